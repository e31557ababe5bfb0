#!/usr/bin/env bash
# Installs every Debian 12 package the build, the program and the tests need.
# Idempotent: packages already present are skipped by apt.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libfltk1.3-dev libimgui-dev libglfw3-dev libluajit-5.1-dev
  libcurl4-openssl-dev nlohmann-json3-dev
  libminizip-dev zlib1g-dev libstb-dev libsodium-dev
  libsdl2-dev libsdl2-mixer-dev libfontconfig1-dev
  libx11-dev libxext-dev libxfixes-dev libxrandr-dev libxi-dev libxtst-dev
  libgl-dev libegl-dev libglx-dev libgl1-mesa-dri libegl-mesa0
  xvfb xauth xdotool imagemagick jwm trayer sox
  python3 procps curl
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: run as root or install sudo" >&2; exit 1; fi
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"; exit 0
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
