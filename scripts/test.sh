#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, and runs
# every test under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build-test}"
JOBS="$(nproc)"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORKA_SANITIZE=ON
cmake --build "$BUILD_DIR" -j "$JOBS"
ROOT="$PWD"
SUPPRESSIONS="$ROOT/tests/lsan.supp"
cd "$BUILD_DIR"
export SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$SUPPRESSIONS}"
# The cases of the unit programs (label `case`) run apart only when picked
# by name; a whole run takes each program once. A choice that picks no test
# fails.
select=(-LE case)
for arg in "$@"; do
  case "$arg" in -R|--tests-regex|-R?*|--tests-regex=*|-I|--tests-information) select=() ;; esac
done
status=0
xvfb-run -a -s "-screen 0 1920x1080x24 -r" ctest --output-on-failure --no-tests=error -j "$JOBS" "${select[@]}" "$@" || status=$?
if [ "$status" -ne 0 ]; then python3 "$ROOT/scripts/failure-digest.py" . || true; fi
exit "$status"
