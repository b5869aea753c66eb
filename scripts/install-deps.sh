#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the end-to-end tests need; with
# --ci also those of the benchmarks and of CI's checks of the install tree and the package.
# Idempotent: does nothing when everything is already there.
#
#     bash scripts/install-deps.sh [--ci]
set -euo pipefail

packages=(
  build-essential cmake ninja-build
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n libjpeg62-turbo-dev
  libfontconfig-dev
  libgtest-dev
  pkg-config libfuse3-dev fuse3 libwayland-dev
  e2fsprogs exfatprogs exfat-fuse
  xvfb xdotool xclip python3 python3-gi gir1.2-atspi-2.0 at-spi2-core dbus-daemon
  weston qt6-wayland
  fonts-dejavu-core fonts-dejavu-extra
)
if [ "${1:-}" = --ci ]; then
  packages+=(clang libbenchmark-dev libxcb1-dev libxcb-xtest0-dev xfsprogs btrfs-progs
             desktop-file-utils appstream appstream-compose groff-base)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
