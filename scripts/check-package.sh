#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a scratch root
# and checks what it installs: the files, the declared dependencies, the menu
# entry, the software centre's description, the manual pages, the shell
# completion, and the installed programs themselves.
#   scripts/check-package.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?usage: scripts/check-package.sh BUILD_DIR}" && pwd)"
out="$build/package"
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" > "$out/cpack.log")
deb=$(ls "$out"/zoverozidod_*.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

status=0
fail() { echo "package: $*" >&2; status=1; }

for file in usr/bin/zoverozidod usr/bin/zoverozidod-cli \
  usr/share/applications/zoverozidod.desktop usr/share/metainfo/zoverozidod.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/zoverozidod.svg \
  usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/zoverozidod.png \
  usr/share/man/man1/zoverozidod.1.gz usr/share/man/man1/zoverozidod-cli.1.gz \
  usr/share/bash-completion/completions/zoverozidod usr/share/bash-completion/completions/zoverozidod-cli \
  usr/share/doc/zoverozidod/copyright usr/share/doc/zoverozidod/changelog.gz; do
  [ -f "$root/$file" ] || fail "missing /$file"
done
[ -z "$(find "$root" -name '*loggen*' -o -name '*.a' -o -name '*.h')" ] || fail "development files in the package"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6gui6 libqt6core6 libxlsxwriter4 libzip4 libpcre2-8-0; do
  grep -q "$library" <<< "$depends" || fail "Depends lacks $library: $depends"
done

desktop-file-validate "$root/usr/share/applications/zoverozidod.desktop" || fail "desktop entry"
grep -qx 'MimeType=x-scheme-handler/zoverozidod;' "$root/usr/share/applications/zoverozidod.desktop" \
  || fail "desktop entry does not take zoverozidod: links"
appstream-util validate-relax --nonet "$root/usr/share/metainfo/zoverozidod.metainfo.xml" > "$out/appstream.log" \
  || { cat "$out/appstream.log" >&2; fail "metainfo"; }

for page in zoverozidod zoverozidod-cli; do
  text=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2> "$out/man-$page.log") \
    || fail "man -l $page"
  [ ! -s "$out/man-$page.log" ] || { cat "$out/man-$page.log" >&2; fail "man $page warns"; }
  grep -q "^SYNOPSIS" <<< "$text" || fail "man $page has no synopsis"
done
man_cli=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/zoverozidod-cli.1.gz" 2>/dev/null)
for word in "EXIT STATUS" EXAMPLES export memmap follow; do
  grep -q "$word" <<< "$man_cli" || fail "zoverozidod-cli(1) does not mention $word"
done

# The installed programs, with the system's libraries only.
version=$(sed -n 's/^project(ZOVerOzidod VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
[ "$(env -u LD_LIBRARY_PATH "$root/usr/bin/zoverozidod-cli" --version)" = "zoverozidod-cli $version" ] || fail "cli --version"
[ "$(env -u LD_LIBRARY_PATH -u DISPLAY "$root/usr/bin/zoverozidod" --version)" = "zoverozidod $version" ] || fail "viewer --version"
printf '10.11.2017\t12:00:00\t1\tDEV\tuser\t\tEAbort\tfirst\r\n10.11.2017\t12:00:01\t2\tDEV\tuser\t\t\tsecond\r\n' > "$root/small.log"
dump=$(env -u LD_LIBRARY_PATH "$root/usr/bin/zoverozidod-cli" dump --format tsv "$root/small.log") || fail "dump exits $?"
[ "$(sed -n 2p <<< "$dump" | cut -f 9)" = "second" ] || fail "dump printed: $dump"

# Completion as bash offers it.
completion=/usr/share/bash-completion/bash_completion
if [ -f "$completion" ]; then
  offered=$(bash -c '
    source "$1"; source "$2"
    offer() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
              COMPREPLY=(); _zoverozidod_cli; echo "${COMPREPLY[*]}"; }
    offer zoverozidod-cli ""
    offer zoverozidod-cli dump --format ""
    offer zoverozidod-cli memmap --i' _ "$completion" "$root/usr/share/bash-completion/completions/zoverozidod-cli")
  [ "$(sed -n 1p <<< "$offered")" = "dump follow count logs memmap export --help --version" ] || fail "commands offered: $offered"
  [ "$(sed -n 2p <<< "$offered")" = "jsonl tsv" ] || fail "formats offered: $offered"
  [ "$(sed -n 3p <<< "$offered")" = "--index" ] || fail "memmap options offered: $offered"
else
  fail "bash-completion is not installed"
fi

[ $status -eq 0 ] && echo "package: $(basename "$deb") checked"
exit $status
