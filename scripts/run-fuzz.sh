#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang-14, ASan + UBSan) in
# build-fuzz and runs each for a while on a copy of its corpus:
#
#   scripts/run-fuzz.sh [SECONDS_PER_TARGET] [TARGET...]    (default 20 s, every target)
#
# Exits non-zero when a target finds a fault; the input that shows it is kept
# in build-fuzz/tests/fuzz/findings/<target>/ and printed. The checked-in
# corpus is never written to.
# ZN_FUZZ_STRICT=1 also checks faults known and not fixed yet, and first runs
# the inputs kept in tests/fuzz/crashes/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
shift || true
build="${ZN_FUZZ_BUILD_DIR:-$root/build-fuzz}"
strict="${ZN_FUZZ_STRICT:-0}"

# Longest input per target: a few log lines, a command-line argument, a file
# read in tiny blocks, a batch of records.
declare -A max_len=(
  [fuzz_lineparser]=4096
  [fuzz_urldecode]=1024
  [fuzz_backwardreader]=2048
  [fuzz_recordstore]=8192
  [fuzz_replparser]=4096
  [fuzz_memoryreport]=4096
)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_lineparser fuzz_urldecode fuzz_backwardreader fuzz_recordstore fuzz_replparser fuzz_memoryreport)

if ! command -v clang++-14 > /dev/null; then
  echo "clang++-14 is missing: run scripts/install-deps.sh" >&2
  exit 1
fi

strict_option=OFF
[ "$strict" = 1 ] && strict_option=ON
mkdir -p "$build"
nice -n 10 cmake -S "$root" -B "$build" -G Ninja \
  -DZN_FUZZ=ON -DZN_FUZZ_STRICT="$strict_option" -DCMAKE_CXX_COMPILER=clang++-14 -DZN_CORE_ONLY=ON \
  -DZN_BUILD_BENCH=OFF -DZN_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
nice -n 10 cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=()
for target in "${targets[@]}"; do
  binary="$build/tests/fuzz/$target"
  findings="$build/tests/fuzz/findings/$target"
  rm -rf "$findings"
  mkdir -p "$findings" "$scratch/$target"
  cp -r "$root/tests/fuzz/corpus/$target/." "$scratch/$target/"
  dict=()
  [ -f "$root/tests/fuzz/$target.dict" ] && dict=(-dict="$root/tests/fuzz/$target.dict")

  crashes="$root/tests/fuzz/crashes/$target"
  if [ "$strict" = 1 ] && [ -d "$crashes" ] && [ -n "$(ls -A "$crashes")" ]; then
    echo "== $target: inputs of known faults"
    if ! nice -n 10 "$binary" "$crashes"/* > "$findings/crashes.log" 2>&1; then
      grep -E "check failed|ERROR|runtime error|Running:" "$findings/crashes.log" || true
      failed+=("$target (tests/fuzz/crashes)")
    fi
  fi

  echo "== $target: ${seconds} s"
  log="$findings/fuzz.log"
  if nice -n 10 "$binary" -max_total_time="$seconds" -max_len="${max_len[$target]:-4096}" -timeout=30 \
       -print_final_stats=1 "${dict[@]}" -artifact_prefix="$findings/" "$scratch/$target" > "$log" 2>&1; then
    grep -E "^#[0-9]+[[:space:]]+DONE" "$log" || tail -n 1 "$log"
  else
    echo "$target found a fault (log: $log):"
    grep -E "check failed|ERROR:|runtime error|SUMMARY" "$log" | head -n 10 || true
    for input in "$findings"/crash-* "$findings"/leak-* "$findings"/timeout-* "$findings"/oom-*; do
      [ -f "$input" ] || continue
      echo "input $input:"
      od -A x -t x1z -v "$input" | head -n 32
    done
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "Fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "Fuzzing found nothing."
