#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the end-to-end tests need; with
# --ci also those of the benchmarks and of CI's checks of the install tree and the package.
# Idempotent: does nothing when everything is already there. Waits, and says so, while another
# package manager holds apt's or dpkg's lock.
#
#     bash scripts/install-deps.sh [--ci]
set -euo pipefail

packages=(
  build-essential cmake ninja-build
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n libjpeg62-turbo-dev
  libfontconfig-dev libicu-dev
  libgtest-dev
  pkg-config libfuse3-dev fuse3 libwayland-dev
  e2fsprogs exfatprogs exfat-fuse
  xvfb xdotool xclip python3 python3-gi gir1.2-atspi-2.0 at-spi2-core dbus-daemon
  weston qt6-wayland
  fonts-dejavu-core fonts-dejavu-extra
)
if [ "${1:-}" = --ci ]; then
  packages+=(clang libbenchmark-dev libxcb1-dev libxcb-xtest0-dev xfsprogs btrfs-progs
             desktop-file-utils appstream appstream-compose groff-base lintian clang-format)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Another package manager (a desktop's update check, say) may hold apt's or dpkg's locks; an
# upgrade can hold them for minutes.
wait_seconds=1200
locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# The first of the locks that a process holds, if any. apt and dpkg take fcntl locks, which
# /proc/locks lists by device and inode.
held_lock() {
  local lock id
  for lock in "${locks[@]}"; do
    id=$(stat -c '%Hd %Ld %i' "$lock" 2>/dev/null) || continue
    if awk -v id="$id" 'BEGIN { split(id, f, " "); file = sprintf("%02x:%02x:%s", f[1], f[2], f[3]) }
                        $2 != "->" && $6 == file { found = 1 } END { exit !found }' /proc/locks; then
      echo "$lock"
      return
    fi
  done
}

wait_for_other_package_managers() {
  local lock said="" deadline=$((SECONDS + wait_seconds))
  while lock=$(held_lock) && [ -n "$lock" ]; do
    if [ -z "$said" ]; then
      echo "waiting for another package manager to finish (it holds $lock)…" >&2
      said=yes
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "another package manager still holds $lock after $wait_seconds s" >&2
      exit 1
    fi
    sleep 1
  done
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
wait_for_other_package_managers
# apt-get update does not wait for the lists' lock: when it fails while another holds it, again.
until $sudo apt-get update -qq; do
  [ -n "$(held_lock)" ] || exit 1
  wait_for_other_package_managers
done
wait_for_other_package_managers
# dpkg's lock apt-get waits for itself, should another take it first.
$sudo apt-get install -y -qq -o DPkg::Lock::Timeout=$wait_seconds --no-install-recommends "${missing[@]}"
