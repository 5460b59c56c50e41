#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs; skips what is already present.
set -euo pipefail
packages=(
  build-essential g++ cmake ninja-build pkg-config git
  zlib1g-dev libdeflate-dev libssl-dev libicu-dev libgumbo-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  clang libclang-rt-14-dev clang-format
  qt6-base-dev qt6-webengine-dev libqt6webenginecore6-bin libgl-dev libvulkan-dev
  xvfb xauth fonts-ipafont-gothic
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: run as root (or install sudo) to install: ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
