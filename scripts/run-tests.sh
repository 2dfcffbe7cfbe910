#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: the plain
# build, the core again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the reader threads' tests and the record store's (its passes over every
# record run on several threads) under ThreadSanitizer, a short run of every
# fuzzer, and the Windows build cross-built, packed and tested under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"
status=0

echo "== Build and tests"
"$root/scripts/build.sh" "$root/build-tests" RelWithDebInfo
ctest --test-dir "$root/build-tests" --output-on-failure --parallel "$jobs" 2>&1 \
  | tee "$root/build-tests/ctest.log" || status=1

echo "== Debian package"
"$root/scripts/check-package.sh" "$root/build-tests" || status=1

echo "== Windows sources, syntax only"
"$root/scripts/check-windows-sources.sh" || status=1

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
"$root/scripts/build.sh" "$root/build-asan" Debug -DZN_CORE_ONLY=ON -DZN_BUILD_BENCH=OFF \
  -DZN_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$root/tests/sanitizers/lsan.supp" \
  ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs" -E 'tst_badinput' || status=1

echo "== ThreadSanitizer"
"$root/scripts/build.sh" "$root/build-tsan" Debug -DZN_CORE_ONLY=ON -DZN_BUILD_BENCH=OFF \
  -DZN_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$root/tests/sanitizers/tsan.supp" \
  ctest --test-dir "$root/build-tsan" --output-on-failure -R 'tst_backwardlinereader|tst_readerthreads|tst_soak|tst_readreplstrings|tst_recordstore' || status=1

if [ -x "$root/scripts/run-fuzz.sh" ]; then
  echo "== Fuzzing"
  "$root/scripts/run-fuzz.sh" || status=1
fi

# On a fresh machine the Windows stage first builds Qt for Windows (some 20
# minutes on two cores; kept for later runs). ZN_WINDOWS_STAGE=0 leaves it out.
if [ "${ZN_WINDOWS_STAGE:-1}" = 1 ]; then
  echo "== Windows: cross-built, packed, tested under Wine"
  "$root/scripts/test-windows.sh" "$root/build-tests" || status=1
fi

# The plain build's summary closes the run.
echo "== Summary of the plain build"
grep -E '^[0-9]+% tests passed|^Total Test time' "$root/build-tests/ctest.log" || true
if [ "$status" -ne 0 ]; then
  echo "Some of the runs above failed." >&2
fi
exit "$status"
