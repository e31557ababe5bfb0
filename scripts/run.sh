#!/usr/bin/env bash
# Installs what is missing, builds an optimised VORKA and starts it; without a
# display it runs headless. Extra arguments go to vorka.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build-release}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORKA_TESTS=OFF -DVORKA_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)" --target vorka fake-game
args=("$@")
if [ -z "${DISPLAY:-}" ] && [[ " ${args[*]-} " != *" --no-gui "* ]]; then
  args+=("--no-gui")
fi
exec "$BUILD_DIR/vorka" "${args[@]}"
