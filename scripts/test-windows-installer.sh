#!/usr/bin/env bash
# The installer under Wine: a silent install puts the program under the
# user's local programs, with its Start menu entry and its uninstall entry;
# the installed command-line tool runs; a silent uninstall removes the files,
# the entries and the link scheme, and leaves the user's settings file.
#
#   scripts/test-windows-installer.sh BUILD_DIR RESULTS
#
# WINEPREFIX must name a prefix made by wineboot.
set -euo pipefail
dir="$1"; results="$2"
say() { echo "$*" >&2; }
status=0
fail() { say "FAIL: $*"; status=1; }
installer="$(ls "$dir"/ZOVerOzidod-*-setup.exe | head -n 1)"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZOVerOzidod'

unix_path() { winepath -u "$(wine cmd /c echo "$1" 2> /dev/null | tr -d '\r')"; }
target="$(unix_path '%LOCALAPPDATA%')/Programs/ZOVerOzidod"
menu="$(unix_path '%APPDATA%')/Microsoft/Windows/Start Menu/Programs/ZOVerOzidod.lnk"
settings="$(unix_path '%APPDATA%')/ZOVerOzidod.ini"

wine "$installer" /S
wineserver --wait
for file in zoverozidod.exe zoverozidod-cli.exe uninstall.exe Qt6Core.dll platforms/qwindows.dll \
            styles/qwindowsvistastyle.dll translations/qtbase_ru.qm licenses/README.txt; do
  [ -f "$target/$file" ] || fail "not installed: $file"
done
[ -f "$menu" ] || fail "no Start menu entry"
wine reg query "$key" > "$results/uninstall-key.txt" 2>&1 || fail "no uninstall entry"
grep -q 'QuietUninstallString' "$results/uninstall-key.txt" || fail "the uninstall entry has no quiet command"
# The installed tool runs from its folder.
if wine "$target/zoverozidod-cli.exe" logs > "$results/installed-cli.out" 2>&1; then
  say "installed: the command-line tool ran"
else
  fail "the installed command-line tool did not run"
fi

# What the program leaves for itself: settings and the link scheme.
printf '[LogFolders]\r\n' > "$settings"
wine reg add 'HKCU\Software\Classes\zoverozidod\shell\open\command' /ve \
  /d "\"$(winepath -w "$target/zoverozidod.exe")\" %1" /f > /dev/null

wine "$target/uninstall.exe" /S
wineserver --wait
# The uninstaller copies itself elsewhere and returns at once: wait for it.
for _ in $(seq 1 30); do
  [ -e "$target" ] || break
  sleep 1
done
[ ! -e "$target" ] || fail "left after uninstalling: $(find "$target" | head -n 5 | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "the Start menu entry is left"
if wine reg query "$key" > /dev/null 2>&1; then fail "the uninstall entry is left"; fi
if wine reg query 'HKCU\Software\Classes\zoverozidod' > /dev/null 2>&1; then fail "the link scheme is left"; fi
[ -f "$settings" ] || fail "the uninstaller removed the settings file"
rm -f "$settings"
exit "$status"
