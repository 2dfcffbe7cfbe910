#!/usr/bin/env bash
# scripts/run-viewer.sh builds only what it runs (the viewer, and the log
# generator when it needs a sample), never the tests, then opens the log.
# cmake and the built programs are stand-ins that note how they were called.
set -euo pipefail
source_root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

root="$work/project"
mkdir -p "$root/scripts" "$work/bin"
cp "$source_root/scripts/run-viewer.sh" "$source_root/scripts/build.sh" "$root/scripts/"
# Everything is installed already.
printf '#!/usr/bin/env bash\nexit 0\n' > "$root/scripts/install-deps.sh"
chmod +x "$root/scripts/"*.sh

calls="$work/cmake-calls"
cat > "$work/viewer" <<'STUB'
#!/usr/bin/env bash
echo "viewer $*"
STUB
cat > "$work/loggen" <<'STUB'
#!/usr/bin/env bash
echo sample > "${@: -1}"
STUB
cat > "$work/bin/cmake" <<STUB
#!/usr/bin/env bash
echo "\$*" >> "$calls"
[ "\$1" = --build ] || exit 0
mkdir -p "\$2/src/viewer" "\$2/bench/loggen"
cp "$work/viewer" "\$2/src/viewer/zoverozidod"
cp "$work/loggen" "\$2/bench/loggen/zoverozidod-loggen"
STUB
chmod +x "$work/bin/cmake" "$work/viewer" "$work/loggen"

fail() { echo "FAIL: $*"; [ -f "$calls" ] && sed 's/^/  cmake /' "$calls"; exit 1; }

# build_targets: the targets of the last build call, in order; "ALL" when none is named.
build_targets() {
  local line
  line="$(grep '^--build ' "$calls" | tail -n 1)"
  local targets
  targets="$(echo "$line" | grep -o -- '--target [^ ]*' | cut -d' ' -f2 | tr '\n' ' ' | sed 's/ $//')"
  echo "${targets:-ALL}"
}

# A log given: the viewer alone is built, and opens it.
out="$(PATH="$work/bin:$PATH" "$root/scripts/run-viewer.sh" /logs/given.log)"
[ "$out" = "viewer /logs/given.log" ] || fail "opened: $out"
[ "$(build_targets)" = "zoverozidod" ] || fail "a log given: built $(build_targets)"

# No log: the sample is written by the log generator, built for it.
: > "$calls"
sample="$root/build-release/sample/ZOVerOzidod-sample.log"
out="$(PATH="$work/bin:$PATH" "$root/scripts/run-viewer.sh")"
[ "$out" = "viewer $sample" ] || fail "opened: $out"
[ "$(cat "$sample")" = sample ] || fail "no sample written"
[ "$(build_targets)" = "zoverozidod zoverozidod-loggen" ] || fail "no log: built $(build_targets)"

# The sample is there from before: the viewer alone again.
: > "$calls"
out="$(PATH="$work/bin:$PATH" "$root/scripts/run-viewer.sh")"
[ "$out" = "viewer $sample" ] || fail "opened: $out"
[ "$(build_targets)" = "zoverozidod" ] || fail "sample there: built $(build_targets)"

# A plain scripts/build.sh still builds everything.
: > "$calls"
PATH="$work/bin:$PATH" "$root/scripts/build.sh" "$work/other" Release
[ "$(build_targets)" = "ALL" ] || fail "build.sh: built $(build_targets)"
echo PASS
