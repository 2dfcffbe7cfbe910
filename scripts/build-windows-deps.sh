#!/usr/bin/env bash
# Cross-builds, with mingw-w64, the Windows libraries the program links with
# (Qt's qtbase, zlib, PCRE2, libzip, libxlsxwriter) from Debian's source
# packages into a prefix outside the checkout, and prints the prefix's path as
# its last line. Nothing is built when the prefix is complete for the same
# source versions.
#
# ZN_BUILD_NICE: the niceness of the compiler-heavy steps, 10 unless given.
# ZN_WINDOWS_PREFIX: where to install, instead of a folder named after the
# versions under ~/.cache/zoverozidod. The sources and build trees go to a
# folder beside it (windows-build/, or the prefix's name with -build), which
# can be removed afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/zoverozidod"
# The host's Qt runs moc, rcc and uic for the Windows Qt, so the two must be
# the same release.
qt_version=6.4.2
# Raised when the build options below change, so that old prefixes are not
# taken as complete.
recipe=1
sources=(qt6-base pcre2 zlib libzip libxlsxwriter)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
say() { echo "$*" >&2; }

# What the builds need; not the source packages' build dependencies, as
# every library but the compiler's own comes from the sources.
packages=(
  g++-mingw-w64-x86-64-posix dpkg-dev xz-utils cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools perl python3
)
"$root/scripts/install-deps.sh" "${packages[@]}" >&2

# A deb-src twin of every deb entry the machine has, unless it has source
# entries already.
have_deb_src() {
  grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    || grep -qsiE '^Types:.*[[:space:]]deb-src([[:space:]]|$)' /etc/apt/sources.list.d/*.sources
}
added_deb_src=0
if ! have_deb_src; then
  twin="$(mktemp)"
  shopt -s nullglob
  lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  stanzas=(/etc/apt/sources.list.d/*.sources)
  shopt -u nullglob
  if [ ${#lists[@]} -ne 0 ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "${lists[@]}" 2>/dev/null > "$twin" || true
    if [ -s "$twin" ]; then
      "${sudo[@]}" install -m 644 "$twin" /etc/apt/sources.list.d/zoverozidod-src.list
      say "Added /etc/apt/sources.list.d/zoverozidod-src.list"
    fi
  fi
  if [ ${#stanzas[@]} -ne 0 ]; then
    # Stanzas are separated by blank lines; enabled ones with the deb type
    # are copied with the deb-src type, without their comments.
    awk '
      function flush() {
        if (n && deb && !disabled) {
          if (out++) print ""
          for (i = 1; i <= n; i++) print lines[i]
        }
        n = 0; deb = 0; disabled = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      tolower($1) == "types:" {
        for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1
        lines[++n] = "Types: deb-src"; next
      }
      tolower($1) == "enabled:" && tolower($2) == "no" { disabled = 1 }
      { lines[++n] = $0 }
      END { flush() }
    ' "${stanzas[@]}" > "$twin"
    if [ -s "$twin" ]; then
      "${sudo[@]}" install -m 644 "$twin" /etc/apt/sources.list.d/zoverozidod-src.sources
      say "Added /etc/apt/sources.list.d/zoverozidod-src.sources"
    fi
  fi
  rm -f "$twin"
  have_deb_src || { say "No deb entries to copy into deb-src entries"; exit 1; }
  added_deb_src=1
fi
if [ "$added_deb_src" -eq 1 ]; then
  "${sudo[@]}" apt-get update -q >&2
fi

if [ -n "${ZN_WINDOWS_PREFIX:-}" ]; then
  work="${ZN_WINDOWS_PREFIX%/}-build"
else
  work="$cache/windows-build"
fi
mkdir -p "$work/src"

# The newest version of each source package whose .dsc can be fetched: an
# archive may list sources it does not serve (a mirror without the security
# archive's sources), and an older version is then taken, with a warning.
# The .dsc files stay in the work folder, so a second run needs no network.
declare -A version
resolve_versions() {
  local name ver dsc uri i j
  local -a candidates
  for name in "${sources[@]}"; do
    mapfile -t candidates < <(apt-cache showsrc --only-source "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
    [ ${#candidates[@]} -ne 0 ] || return 1
    # Newest first, as dpkg compares versions.
    for ((i = 1; i < ${#candidates[@]}; i++)); do
      for ((j = i; j > 0; j--)); do
        dpkg --compare-versions "${candidates[j]}" gt "${candidates[j-1]}" || break
        ver="${candidates[j]}"; candidates[j]="${candidates[j-1]}"; candidates[j-1]="$ver"
      done
    done
    version[$name]=""
    for ver in "${candidates[@]}"; do
      dsc="$work/src/${name}_${ver#*:}.dsc"
      if [ ! -s "$dsc" ]; then
        uri="$(apt-get source --print-uris --only-source "$name=$ver" 2>/dev/null \
          | sed -n "s/^'\([^']*\.dsc\)' .*/\1/p" | head -n 1)"
        if [ -z "$uri" ] || ! /usr/lib/apt/apt-helper download-file "$uri" "$dsc.part" > /dev/null 2>&1; then
          rm -f "$dsc.part"
          say "Warning: cannot fetch the source of $name $ver; trying an older one"
          continue
        fi
        mv "$dsc.part" "$dsc"
      fi
      version[$name]="$ver"
      break
    done
    [ -n "${version[$name]}" ] || return 1
  done
}
if ! resolve_versions; then
  "${sudo[@]}" apt-get update -q >&2
  resolve_versions || { say "apt-get source cannot fetch all of: ${sources[*]}"; exit 1; }
fi

# Names the prefix after the upstream versions, and a short hash of the
# exact ones (Debian revisions, security updates) and the recipe.
stamp_text=""
label=""
name_prefix() {
  local name upstream short
  stamp_text="recipe $recipe"$'\n'
  label=""
  for name in "${sources[@]}"; do
    stamp_text+="$name ${version[$name]}"$'\n'
    upstream="${version[$name]#*:}"
    upstream="${upstream%-*}"
    upstream="${upstream%%[+~]*}"
    upstream="${upstream%.dfsg}"
    case "$name" in
      qt6-base) short=qt ;;
      libxlsxwriter) short=xlsxwriter ;;
      *) short="$name" ;;
    esac
    label+="${label:+-}${short}_${upstream}"
  done
  label+="-$(printf '%s' "$stamp_text" | sha256sum | cut -c1-8)"
  prefix="${ZN_WINDOWS_PREFIX:-$cache/windows-$label}"
  stamp="$prefix/share/zoverozidod/windows-deps.stamp"
}
complete() {
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${stamp_text%$'\n'}" ]
}
name_prefix
if complete; then
  say "Complete for these versions; nothing to do."
  echo "$prefix"
  exit 0
fi

# Fresh lists before fetching, in case the archive has moved on.
if [ "$added_deb_src" -eq 0 ]; then
  "${sudo[@]}" apt-get update -q >&2
  resolve_versions
  name_prefix
  if complete; then
    say "Complete for these versions; nothing to do."
    echo "$prefix"
    exit 0
  fi
fi
case "${version[qt6-base]#*:}" in
  "$qt_version"*) ;;
  *) say "qt6-base ${version[qt6-base]} is not Qt $qt_version"; exit 1 ;;
esac
host_qt="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"
case "${host_qt#*:}" in
  "$qt_version"*) ;;
  *) say "The host's Qt tools are $host_qt, not Qt $qt_version"; exit 1 ;;
esac

logs="$work/logs"
mkdir -p "$work/src" "$work/build" "$logs" "$prefix"
say "Prefix: $prefix"
say "Work folder: $work"

# Compiler-heavy steps yield to other builds on the machine. nice alone only
# ranks processes within one autogroup, and with autogroups on each session
# is one: these steps get a session of their own, niced as a whole. Against
# several busy sessions that nearly stops them; ZN_BUILD_NICE=0 leaves them
# an equal share.
nice_level="${ZN_BUILD_NICE:-10}"
heavy_pid="$work/heavy.pid"
niced() {
  if [ "$(cat /proc/sys/kernel/sched_autogroup_enabled 2>/dev/null)" != 1 ]; then
    nice -n "$nice_level" "$@"
    return
  fi
  local status=0
  rm -f "$heavy_pid"
  setsid --wait bash -c 'echo $$ > "$0"; echo "$1" > /proc/self/autogroup 2>/dev/null; exec nice -n "$1" "${@:2}"' \
    "$heavy_pid" "$nice_level" "$@" &
  wait $! || status=$?
  rm -f "$heavy_pid"
  return "$status"
}
# Its own session takes no Ctrl-C from the terminal.
stop_heavy() {
  [ -s "$heavy_pid" ] && kill -- -"$(cat "$heavy_pid")" 2>/dev/null
  rm -f "$heavy_pid"
  exit 130
}
trap stop_heavy INT TERM

# Runs a step with its output in the component's log; shows the log's end if
# it fails.
step() {
  local log="$logs/$1.log"; shift
  echo "+ $*" >> "$log"
  if ! "$@" >> "$log" 2>&1; then
    say "Failed: $*"
    say "--- last lines of $log"
    tail -n 60 "$log" >&2
    exit 1
  fi
}
started() {
  component_start=$SECONDS
  : > "$logs/$1.log"
  say "==> $1 $(date '+%H:%M:%S')"
}
finished() {
  local took=$((SECONDS - component_start))
  say "<== $1 done in $((took / 60))m$((took % 60))s"
}

# Downloads a source package and unpacks it with Debian's patches into
# src/NAME-VERSION; prints that folder. No build dependencies needed.
unpack() {
  local name="$1" ver="${version[$1]}" dir
  dir="$work/src/$name-${ver#*:}"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir"
    (cd "$work/src" && apt-get source --download-only --only-source "$name=$ver") >> "$logs/sources.log" 2>&1 \
      || { say "apt-get source $name=$ver failed; see $logs/sources.log"; exit 1; }
    (cd "$work/src" && dpkg-source -x "${name}_${ver#*:}.dsc" "$dir") >> "$logs/sources.log" 2>&1 \
      || { say "dpkg-source -x ${name}_${ver#*:}.dsc failed; see $logs/sources.log"; exit 1; }
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

# Licence texts go with the prefix, since the work folder may be removed.
keep_licences() {
  local name="$1" dir="$2"; shift 2
  local to="$prefix/share/licenses/$name" file
  mkdir -p "$to"
  cp "$dir/debian/copyright" "$to/copyright.debian"
  for file in "$@"; do
    cp -r "$dir/$file" "$to/"
  done
}

# The prefix keeps a copy of the toolchain file: Qt's qt.toolchain.cmake
# loads the one Qt was built with, by its path.
prefix_toolchain="$prefix/share/zoverozidod/mingw-w64-x86_64.cmake"
mkdir -p "$(dirname "$prefix_toolchain")"
cp "$toolchain" "$prefix_toolchain"
target=(
  -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$prefix_toolchain"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix"
)
# The libraries find the ones built before them in the prefix.
cross=("${target[@]}" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix")
# Only the prefix's .pc files, never the host's.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
unset PKG_CONFIG_PATH
build_and_install() {
  local name="$1"
  step "$name" niced cmake --build "$work/build/$name" --parallel "$(nproc)"
  step "$name" cmake --install "$work/build/$name"
}
# Static libraries: what their .pc files keep for static linking (other
# libraries, the define that drops dllimport) is needed by every link here.
static_pc() {
  local pc="$prefix/lib/pkgconfig/$1.pc" private requires
  private="$(sed -n 's/^Libs\.private:[[:space:]]*//p' "$pc")"
  requires="$(sed -n 's/^Requires\.private:[[:space:]]*//p' "$pc")"
  if [ -n "$private" ]; then
    sed -i -e '/^Libs\.private:/d' -e "s|^Libs:.*|& $private|" "$pc"
  fi
  if [ -n "$requires" ]; then
    sed -i '/^Requires\.private:/d' "$pc"
    if grep -q '^Requires:' "$pc"; then
      sed -i "s|^Requires:.*|&, $requires|" "$pc"
    else
      echo "Requires: $requires" >> "$pc"
    fi
  fi
  if [ $# -gt 1 ] && ! grep -q -- "$2" "$pc"; then
    sed -i "s|^Cflags:.*|& $2|" "$pc"
  fi
}

rm -f "$stamp"
total_start=$SECONDS

started sources
for name in "${sources[@]}"; do
  dir="$(unpack "$name")"
  say "    $name ${version[$name]}: $dir"
done
finished sources

started zlib
src="$(unpack zlib)"
rm -rf "$work/build/zlib"
step zlib niced cmake -S "$src" -B "$work/build/zlib" "${cross[@]}"
# The static library alone: Debian's source lacks win32/, which the DLL's
# resources come from. zlib.pc says -lz, hence libz.a.
step zlib niced cmake --build "$work/build/zlib" --parallel "$(nproc)" --target zlibstatic
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
install -m 644 "$src/zlib.h" "$work/build/zlib/zconf.h" "$prefix/include/"
install -m 644 "$work/build/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
install -m 644 "$work/build/zlib/zlib.pc" "$prefix/lib/pkgconfig/"
keep_licences zlib "$src" LICENSE README
finished zlib

started pcre2
src="$(unpack pcre2)"
rm -rf "$work/build/pcre2"
step pcre2 niced cmake -S "$src" -B "$work/build/pcre2" "${cross[@]}" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
  -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
  -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON \
  -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
  -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF \
  -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF
build_and_install pcre2
static_pc libpcre2-8 -DPCRE2_STATIC
# The POSIX wrapper and the manuals come with the 8-bit library; neither is
# used.
rm -rf "$prefix/lib/libpcre2-posix.a" "$prefix/lib/pkgconfig/libpcre2-posix.pc" \
  "$prefix/include/pcre2posix.h" "$prefix/bin/pcre2-config" "$prefix/man" "$prefix/share/doc/pcre2"
keep_licences pcre2 "$src" LICENCE
finished pcre2

started libzip
src="$(unpack libzip)"
rm -rf "$work/build/libzip"
step libzip niced cmake -S "$src" -B "$work/build/libzip" "${cross[@]}" \
  -DBUILD_SHARED_LIBS=OFF \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
build_and_install libzip
static_pc libzip -DZIP_STATIC
keep_licences libzip "$src" LICENSE
finished libzip

started libxlsxwriter
src="$(unpack libxlsxwriter)"
rm -rf "$work/build/libxlsxwriter"
step libxlsxwriter niced cmake -S "$src" -B "$work/build/libxlsxwriter" "${cross[@]}" \
  -DBUILD_SHARED_LIBS=OFF -DUSE_SYSTEM_MINIZIP=OFF \
  -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
build_and_install libxlsxwriter
static_pc xlsxwriter
keep_licences libxlsxwriter "$src" License.txt
finished libxlsxwriter

started qtbase
src="$(unpack qt6-base)"
# Qt uses its bundled libraries, so it is not shown the prefix's: the
# toolchain file then gives pkg-config only mingw's folders. The build tree is
# kept: it saves work when a run failed midway.
# Tablet events need wintab.h, which Debian's source leaves out. The windows
# platform plugin of 6.4 does not compile without OpenGL; dynamic OpenGL
# loads opengl32.dll only when something asks for it. The DirectWrite font
# engine and font database are built with Direct2D only; the direct2d
# platform plugin (Direct2D 1.1) is not wanted.
step qtbase niced env -u PKG_CONFIG_LIBDIR cmake -S "$src" -B "$work/build/qtbase" "${target[@]}" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
  -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
  -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_doubleconversion=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
  -DFEATURE_tabletevent=OFF -DFEATURE_zstd=OFF -DFEATURE_androiddeployqt=OFF \
  -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF \
  -DINPUT_opengl=dynamic
build_and_install qtbase
cp "$work/build/qtbase/config.summary" "$prefix/share/zoverozidod/qtbase-config.summary"
keep_licences qtbase "$src" LICENSES
# The bundled libraries' licences, and what Qt records about each.
for dir in "$src"/src/3rdparty/*/; do
  mapfile -t files < <(find "$dir" -maxdepth 1 -type f \( -iname 'licen[cs]e*' -o -iname 'copying*' \
    -o -iname '*-license.txt' -o -name qt_attribution.json \))
  if [ ${#files[@]} -ne 0 ]; then
    mkdir -p "$prefix/share/licenses/qtbase/3rdparty/$(basename "$dir")"
    cp "${files[@]}" "$prefix/share/licenses/qtbase/3rdparty/$(basename "$dir")/"
  fi
done
finished qtbase

took=$((SECONDS - total_start))
say "All built in $((took / 60))m$((took % 60))s"
mkdir -p "$(dirname "$stamp")"
printf '%s' "${stamp_text%$'\n'}" > "$stamp"
echo "$prefix"
