#!/usr/bin/env bash
# Installs what is missing, builds a Release build and opens a log: the one
# given, or a sample log that the project writes itself.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build-release"
mkdir -p "$build"
"$root/scripts/build.sh" "$build" Release

log="${1:-}"
if [ -z "$log" ]; then
  log="$build/sample/ZOVerOzidod-sample.log"
  if [ ! -f "$log" ]; then
    mkdir -p "$(dirname "$log")"
    "$build/bench/loggen/zoverozidod-loggen" --seed 7 --size 20M "$log"
  fi
fi

if [ -x "$build/src/viewer/zoverozidod" ]; then
  exec "$build/src/viewer/zoverozidod" "$log"
fi
# Until the window exists: the newest records, as the window will show them.
"$build/src/cli/zoverozidod-cli" dump --format tsv "$log" | head -n 40 | cut -c1-200
echo "Records: $("$build/src/cli/zoverozidod-cli" count "$log")"
