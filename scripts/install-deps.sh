#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when missing;
# or, given package names, those (the Windows stage names its own).
set -euo pipefail

packages=("$@")
[ ${#packages[@]} -ne 0 ] || packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libpcre2-dev libxcb1-dev libboost-stacktrace-dev
  libxlsxwriter-dev libzip-dev libreoffice-calc-nogui fonts-crosextra-carlito python3-openpyxl
  clang-14 libclang-rt-14-dev
  xvfb xauth xdotool imagemagick
  hyperfine time bc python3
  xdg-utils desktop-file-utils
  dpkg-dev appstream-util bash-completion man-db g++-mingw-w64-x86-64-posix
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
