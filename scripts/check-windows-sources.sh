#!/usr/bin/env bash
# Compiles, syntax only, with the mingw-w64 cross compiler, every source that
# only a Windows build selects (named *Win.cpp) and the shared sources that
# have Windows branches: a quick check for CI, which has no time yet for the
# full Windows build (scripts/test-windows.sh first builds Qt for Windows).
# Linux's Qt headers stand in; Q_OS_WIN comes from the compiler, not from
# Qt's configuration, so the Windows branches are the ones compiled.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# GCC 12's win32 thread model has no std::mutex, which the project's headers
# use; the posix model has it, as in Qt's own MinGW kits.
cxx="${ZN_MINGW_CXX:-}"
if [ -z "$cxx" ]; then
  if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    cxx=x86_64-w64-mingw32-g++-posix
  else
    cxx=x86_64-w64-mingw32-g++
  fi
fi
if ! command -v "$cxx" >/dev/null; then
  echo "$cxx not found (Debian: g++-mingw-w64-x86-64-posix)" >&2
  exit 2
fi

qt=/usr/include/x86_64-linux-gnu/qt6
# Boost's folder alone: all of /usr/include would put glibc's headers before
# mingw's own.
boost="$(mktemp -d)"
trap 'rm -rf "$boost"' EXIT
ln -s /usr/include/boost "$boost/boost"

version="$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"

flags=(-std=c++20 -fsyntax-only -DUNICODE -D_UNICODE -DNOMINMAX -DWIN32_LEAN_AND_MEAN -Wall -Wno-attributes
  # As zn_options and a WIN32 zn_crash define them. With BOOST_STACKTRACE_LINK
  # Boost.Stacktrace's headers only declare what its library provides, so no
  # backend needs choosing here.
  -DQT_NO_CONTEXTLESS_CONNECT -DQT_NO_CAST_FROM_ASCII -DQT_NO_URL_CAST_FROM_STRING
  "-DZN_VERSION_STRING=\"$version\"" -DBOOST_STACKTRACE_LINK -DZN_NO_THROW_HOOK
  -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets"
  -isystem "$boost")
for dir in src/*/; do
  flags+=(-I "${dir%/}")
done

# Shared sources with Windows branches, and the shared halves of the crash
# files split by system.
shared=(
  src/crash/ZNExceptionTracking.cpp
  src/crash/ZNFatalSignal.cpp
  src/crash/ZNStackList.cpp
  src/crash/ZNSystemFacts.cpp
  src/crash/ZNThreadRegistry.cpp
  src/crash/ZNThrowHook.cpp
  src/reading/ZNLogFile.cpp
  src/tools/ZNStagingFile.cpp
  src/viewer/window/ZNFileNameEdit.cpp
)
mapfile -t windows < <(find src -name '*Win.cpp' | sort)

echo "Compiler: $cxx"
failed=0
for file in "${windows[@]}" "${shared[@]}"; do
  if output="$("$cxx" "${flags[@]}" "$file" 2>&1)"; then
    echo "ok     $file"
  else
    echo "FAILED $file"
    failed=$((failed + 1))
  fi
  [ -n "$output" ] && printf '%s\n' "$output"
done
if [ "$failed" -ne 0 ]; then
  echo "$failed of $((${#windows[@]} + ${#shared[@]})) files do not compile for Windows"
  exit 1
fi
echo "All $((${#windows[@]} + ${#shared[@]})) files compile for Windows"
