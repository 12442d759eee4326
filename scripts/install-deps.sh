#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and benchmark.
# Idempotent and quiet: packages already present are not touched.
set -euo pipefail

BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config ccache make python3 lld
  libfmt-dev libimgui-dev libstb-dev libsdl2-dev libgl-dev libgl1-mesa-dri
  libfreetype-dev libharfbuzz-dev libfontconfig-dev
  fonts-dejavu-core fonts-noto-cjk fonts-hack-ttf fonts-symbola
  libpcre2-dev zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libarchive-dev
  libcurl4-openssl-dev libssl-dev libutf8proc-dev libicu-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libre2-dev zenity
  nettle-dev libxml2-dev
  libdbus-1-dev libx11-dev
  libatk1.0-dev libatk-bridge2.0-dev
)
TEST_PACKAGES=(
  p7zip-full zstd xz-utils bzip2 gzip ripgrep hyperfine imagemagick xdotool x11-utils
  diffutils patch jq miller goaccess sqlite3 postgresql mariadb-server mariadb-client
  python3-openpyxl gnumeric nginx-light openssh-server openssh-client curl openssl
  desktop-file-utils xdg-utils
  dbus-daemon xclip
  at-spi2-core python3-pyatspi
  orca speech-dispatcher python3-gi gir1.2-gtk-3.0
  systemd-journal-remote podman
)

missing=()
for p in "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo (missing: ${missing[*]})" >&2; exit 1; }
  SUDO=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
