#!/usr/bin/env bash
# CPU share of headless VORKA (RTSS output, five indicators, default 50 ms
# interval) against the floor of the same road: a small C program doing the
# same two kept-alive GETs per cycle with one sleep and no parsing. Both run
# side by side against their own stand-in game for the same time; prints each
# one's share of one core from /proc/<pid>/stat and the ratio VORKA/floor.
#
#   bench/cpu-share.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR must hold an optimised build of `vorka` and `fake-game`
# (default: build). SECONDS defaults to 60.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
seconds="${2:-60}"

source "$here/bench/isolated.sh"
isolated "$build" "$seconds"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/floor" "$here/bench/floor.c"

python3 - "$here" "$build" "$seconds" "$work/floor" <<'PY'
import os, shutil, subprocess, sys, time

here, build, seconds, floor_bin = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
sys.path.insert(0, os.path.join(here, "bench"))
from benchkit import Segment, cpu_seconds, rss_mb, start_game, start_vorka, stop

seg = Segment()
game_v, port_v = start_game(here, build)
game_f, port_f = start_game(here, build)
vorka, root, _ = start_vorka(build, port_v)
floor = subprocess.Popen([floor_bin, str(port_f), "50"])
status = 0
try:
    time.sleep(3)  # start-up is not the steady road
    if vorka.poll() is not None or floor.poll() is not None:
        print("a program ended early", file=sys.stderr)
        sys.exit(1)
    t0 = time.monotonic()
    c0 = {p.pid: cpu_seconds(p.pid) for p in (vorka, floor)}
    time.sleep(seconds)
    dt = time.monotonic() - t0
    share = {p.pid: 100.0 * (cpu_seconds(p.pid) - c0[p.pid]) / dt for p in (vorka, floor)}
    sv, sf = share[vorka.pid], share[floor.pid]
    print(f"# {seconds} s side by side, share of one core")
    print(f"vorka  {sv:6.2f} %   rss {rss_mb(vorka.pid):.1f} MB   frames {seg.frame()}")
    print(f"floor  {sf:6.2f} %")
    print(f"ratio vorka/floor {sv / sf if sf > 0 else float('inf'):.2f}")
finally:
    stop(vorka, floor, game_v, game_f)
    seg.close()
    shutil.rmtree(root, ignore_errors=True)
PY
