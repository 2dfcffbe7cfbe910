#!/usr/bin/env bash
# The Windows window under Wine and Xvfb, started from the shipped folder (no
# Qt but the one beside it): it opens a sample log, shows a record appended
# by a writer, registers the link scheme, and a second start with a link
# opens the linked log. Screenshots go to RESULTS/window-*.png.
#
#   scripts/test-windows-window.sh BUILD_DIR RESULTS LOGGEN
#
# WINEPREFIX must name a prefix made by wineboot.
set -euo pipefail
dir="$1"; results="$2"; loggen="$3"
program="$dir/ZOVerOzidod/zoverozidod.exe"
say() { echo "$*" >&2; }
status=0
fail() { say "FAIL: $*"; status=1; }

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
cleanup() {
  wineserver --kill 2> /dev/null || true
  kill "$wm" "$xvfb" 2> /dev/null || true
}
trap cleanup EXIT
sleep 1
openbox > /dev/null 2>&1 &
wm=$!
sleep 1

# The shipped folder only: no WINEPATH to the build's Qt.
unset WINEPATH
window_log="$results/window/Журнал_окна.log"
mkdir -p "$(dirname "$window_log")"
"$loggen" --size 300K --seed 11 "$window_log" > /dev/null
wine "$program" -platform windows "$(winepath -w "$window_log")" > "$results/window.out" 2>&1 &

# The window's caption carries the program's name and version.
window=""
for _ in $(seq 1 120); do
  window="$(xdotool search --name '^ZOVerOzidod' 2> /dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  sleep 1
done
if [ -z "$window" ]; then
  fail "no window within 120 s"
  import -window root "$results/window-none.png" 2> /dev/null || true
  exit 1
fi
sleep 6
say "caption: $(xdotool getwindowname "$window")"
import -window root "$results/window-1-opened.png"

# A record appended by a writer comes on top.
"$loggen" --append --rate 50 --seed 12 "$window_log" > /dev/null 2>&1 &
writer=$!
sleep 3
kill "$writer" 2> /dev/null || true
wait "$writer" 2> /dev/null || true
sleep 3
import -window root "$results/window-2-appended.png"
if cmp -s <(convert "$results/window-1-opened.png" -crop 1000x300+50+150 rgb:-) \
          <(convert "$results/window-2-appended.png" -crop 1000x300+50+150 rgb:-); then
  fail "the table's top did not change after records were appended"
fi

# The link scheme, registered at the start.
if wine reg query 'HKCU\Software\Classes\zoverozidod\shell\open\command' > "$results/registry.txt" 2>&1 \
   && grep -qi 'zoverozidod.exe' "$results/registry.txt"; then
  say "registry: $(grep -i 'zoverozidod.exe' "$results/registry.txt" | tr -s ' ')"
else
  fail "the link scheme is not in the registry"
fi

# A second start with a link opens the linked log in a window of its own.
second_log="$results/window/Второй журнал.log"
"$loggen" --size 100K --seed 13 "$second_log" > /dev/null
link="zoverozidod:$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$(winepath -w "$second_log")")"
wine "$program" -platform windows "$link" > "$results/window-second.out" 2>&1 &
windows=0
for _ in $(seq 1 60); do
  windows="$(xdotool search --name '^ZOVerOzidod' 2> /dev/null | wc -l)"
  [ "$windows" -ge 2 ] && break
  sleep 1
done
sleep 5
import -window root "$results/window-3-link.png"
[ "$windows" -ge 2 ] || fail "no second window after a start with $link"
exit "$status"
