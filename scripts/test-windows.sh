#!/usr/bin/env bash
# The Windows stage: cross-builds both programs and their tests for 64-bit
# Windows against the libraries scripts/build-windows-deps.sh builds, packs the
# shipped folder as a zip and a per-user installer, and tries all of it under
# Wine in a throw-away prefix:
#   1. the test programs;
#   2. the command-line tool's output against the Linux build's, on sample logs;
#   3. the window on a sample log under Xvfb: records shown, an appended record
#      on top, the link scheme in the registry, a link handed to a second start;
#   4. the installer and the uninstaller, silently.
#
#   scripts/test-windows.sh [LINUX_BUILD]
#
# LINUX_BUILD (default build-tests) gives the log generator and the Linux
# command-line tool to compare with. Screenshots and outputs go to
# build-windows/wine-results.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
linux="${1:-$root/build-tests}"
dir="$root/build-windows"
results="$dir/wine-results"
say() { echo "$*" >&2; }
status=0
fail() { say "FAIL: $*"; status=1; }

packages=(wine wine64 nsis icoutils librsvg2-bin fonts-wine qt6-translations-l10n
  xvfb xdotool imagemagick openbox unzip)
"$root/scripts/install-deps.sh" "${packages[@]}"

stage_start=$SECONDS
prefix="$("$root/scripts/build-windows-deps.sh" | tail -n 1)"
deps_took=$((SECONDS - stage_start))

echo "== Windows build"
build_start=$SECONDS
mkdir -p "$dir"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DQT_HOST_PATH=/usr -DZN_BUILD_BENCH=OFF -DZN_BUILD_WINDOW_TESTS=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine-test.sh" > "$dir/configure.log" 2>&1 \
  || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" --parallel "$(nproc)"
cmake --build "$dir" --target zn_windows_packages
build_took=$((SECONDS - build_start))

rm -rf "$results"
mkdir -p "$results"
# Wine reads command lines and file names in the locale's encoding: the
# sample logs' Cyrillic names need UTF-8. Both tools then use the same forms.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEPREFIX="$dir/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
wineboot --init > /dev/null 2>&1
wineserver --wait
# Wine does not pass QT_* variables from Linux: the prefix's own environment
# gives the test programs Qt's offscreen platform. The window's test names
# the windows platform on its command line, which comes first.
wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f > /dev/null
# The Windows Qt and the compiler's runtime, for the programs in the build tree.
runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
pthread="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")"
export WINEPATH="$(winepath -w "$prefix/bin");$(winepath -w "$runtime");$(winepath -w "$pthread")"

echo "== Test programs under Wine"
wine_start=$SECONDS
# Left out, with the reason:
#   tst_errorreport: written for Linux's report (signals, ELF modules, every
#     thread's stack, the __cxa_throw hook, the main thread's id being the
#     process's); the Windows report has none of these, and MinGW's routines
#     have no names that DbgHelp can read.
#   tst_readerthreads: every case passes under Wine, but after a log was
#     truncated under the monitor (monitorReadsReplacedFileFromStart,
#     "truncated in place") the process never ends: its last thread hangs in
#     Wine's process exit, freeing a thread-local slot. Run it by hand with
#     ZN_WINE_EXCLUDE='^(tst_errorreport)$'.
excluded="${ZN_WINE_EXCLUDE:-^(tst_errorreport|tst_readerthreads)$}"
ctest --test-dir "$dir" --output-on-failure --timeout 900 -E "$excluded" 2>&1 | tee "$results/ctest.log" \
  || fail "test programs under Wine"

echo "== The command-line tool against the Linux build's"
loggen="$linux/bench/loggen/zoverozidod-loggen"
linux_cli="$linux/src/cli/zoverozidod-cli"
wine_cli="$dir/ZOVerOzidod/zoverozidod-cli.exe"
samples="$results/samples"
mkdir -p "$samples"
"$loggen" --size 2M --seed 1 "$samples/Журнал_1.log" > /dev/null
"$loggen" --size 2M --seed 7 "$samples/plain-7.log" > /dev/null
"$loggen" --repl --size 2M --seed 3 "$samples/x_Передача_данных_на_ЦО.log" > /dev/null
"$loggen" --repl --size 1M --seed 5 --direction reception "$samples/x_Приём_5.log" > /dev/null
compare() {
  local name="$1"; shift
  local linux_out="$results/$name.linux" wine_out="$results/$name.wine"
  # The Linux and Windows tools read the same file through the same path
  # under Z:, so their outputs may differ only in what the files say.
  "$linux_cli" "$@" > "$linux_out" 2> /dev/null || true
  local args=()
  for arg in "$@"; do
    if [ -e "$arg" ]; then args+=("$(winepath -w "$arg")"); else args+=("$arg"); fi
  done
  wine "$wine_cli" "${args[@]}" > "$wine_out" 2> /dev/null || true
  if cmp -s "$linux_out" "$wine_out"; then
    echo "same: $name ($(wc -c < "$linux_out") bytes)"
  else
    fail "the tools differ on $name: diff $linux_out $wine_out"
  fi
}
# Dates and times are read in the system's forms unless named: Wine's
# system is an English one and Linux's C locale reads Russian forms.
for log in "$samples"/*.log; do
  base="$(basename "$log" .log)"
  compare "dump-jsonl-$base" dump --format jsonl --locale ru_RU "$log"
  compare "dump-tsv-$base" dump --format tsv --locale ru_RU "$log"
  compare "count-$base" count "$log"
  compare "memmap-$base" memmap "$log"
done
# The export's data sheet: the workbooks' sheet1.xml, unpacked.
for log in "$samples"/Журнал_1.log "$samples"/x_Передача_данных_на_ЦО.log; do
  base="$(basename "$log" .log)"
  "$linux_cli" export --locale ru_RU "$log" "$results/$base.linux.xlsx" > /dev/null 2>&1 || fail "Linux export of $base"
  wine "$wine_cli" export --locale ru_RU "$(winepath -w "$log")" "$(winepath -w "$results")\\$base.wine.xlsx" > /dev/null 2>&1 \
    || fail "Windows export of $base"
  if cmp -s <(unzip -p "$results/$base.linux.xlsx" xl/worksheets/sheet1.xml) \
            <(unzip -p "$results/$base.wine.xlsx" xl/worksheets/sheet1.xml 2> /dev/null); then
    echo "same: export data sheet of $base"
  else
    fail "the export's data sheets differ for $base"
  fi
done

echo "== The window under Wine"
"$root/scripts/test-windows-window.sh" "$dir" "$results" "$loggen" || fail "the window under Wine"

echo "== The installer under Wine"
"$root/scripts/test-windows-installer.sh" "$dir" "$results" || fail "the installer under Wine"
wine_took=$((SECONDS - wine_start))
wineserver --kill 2> /dev/null || true

say "Windows stage: libraries ${deps_took}s, build and packages ${build_took}s, under Wine ${wine_took}s"
exit "$status"
