#!/usr/bin/env bash
# Installs every Debian package that building, running, testing and measuring the project needs.
# Idempotent and quiet: packages already present are left alone. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential binutils cmake ninja-build pkg-config git
  clang-format
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  qt6-base-dev qt6-svg-dev libqt6svg6 libxcb1-dev xvfb xauth adwaita-icon-theme fonts-inter
  openbox xdotool x11-apps x11-utils
  sox python3
  libsamplerate0-dev libspeexdsp-dev libsoxr-dev
  clang-22 libclang-rt-22-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
  sudo=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq >/dev/null
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
