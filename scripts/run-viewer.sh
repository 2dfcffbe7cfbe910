#!/usr/bin/env bash
# Installs what is missing, builds the viewer (Release) and opens a log: the
# one given, or a sample log that the project writes itself. Only what it
# runs is built, not the tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build-release"

log="${1:-}"
sample="$build/sample/ZOVerOzidod-sample.log"
targets="zoverozidod"
if [ -z "$log" ] && [ ! -f "$sample" ]; then
  targets="$targets zoverozidod-loggen"
fi
ZN_TARGETS="$targets" "$root/scripts/build.sh" "$build" Release

if [ -z "$log" ]; then
  log="$sample"
  if [ ! -f "$log" ]; then
    mkdir -p "$(dirname "$log")"
    "$build/bench/loggen/zoverozidod-loggen" --seed 7 --size 20M "$log"
  fi
fi
exec "$build/src/viewer/zoverozidod" "$log"
