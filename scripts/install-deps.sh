#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian 12 packages VORI needs, when missing:
#   install-deps.sh run    what building and running the deck and the tool need
#   install-deps.sh test   that, and the test tools (the README's table says why each)
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config libsndfile1-dev libcairo2-dev
  qt6-base-dev libgl-dev libpulse-dev libcli11-dev qt6-wayland
)
test_packages=(
  libgtest-dev libbenchmark-dev
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon xvfb xauth openbox weston
  libxml2-utils desktop-file-utils man-db appstream
  debhelper dpkg-dev fakeroot lintian
  clang libclang-rt-dev
)

case ${1:-} in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
