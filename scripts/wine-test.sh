#!/usr/bin/env bash
# Runs a Windows test program of the build tree under Wine, for CTest. Its
# results go to a file and are printed from there: what a Windows program
# writes to standard output does not always come through Wine's console.
set -uo pipefail
program="$1"; shift
results="$(mktemp --suffix=.txt)"
trap 'rm -f "$results"' EXIT
wine "$program" -o "$(winepath -w "$results"),txt" "$@"
status=$?
cat "$results"
exit "$status"
