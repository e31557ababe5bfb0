#!/usr/bin/env bash
# Soak run: headless VORKA with RTSS output against the stand-in game, with a
# fake on-screen-display server segment, for a while (default ten minutes).
# Reports CPU share of one core and resident memory over time, and checks
# that the slot text keeps being refreshed and is released on SIGTERM.
#
#   bench/soak-rtss.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR must hold an optimised build of `vorka` and `fake-game`
# (default: build). SECONDS defaults to 600; samples every 10 s.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
seconds="${2:-600}"

source "$here/bench/isolated.sh"
isolated "$build" "$seconds"

exec python3 - "$here" "$build" "$seconds" <<'PY'
import os, shutil, signal, sys, time

here, build, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
sys.path.insert(0, os.path.join(here, "bench"))
from benchkit import Segment, cpu_seconds, rss_mb, start_game, start_vorka, stop

seg = Segment()
game, port = start_game(here, build)
vorka, root, binf = start_vorka(build, port)

status = 0
try:
    print(f"# {seconds} s, samples every 10 s; cpu = % of one core over the interval")
    print(f"{'t/s':>6} {'cpu%':>6} {'rss/MB':>8} {'frames/s':>9} slot")
    t0 = last_t = time.monotonic()
    last_cpu, last_frame = cpu_seconds(vorka.pid), seg.frame()
    cpu_total0 = last_cpu
    rss_at_60, rss_max_after_60, rows = None, 0.0, []
    while True:
        time.sleep(10)
        now = time.monotonic()
        if vorka.poll() is not None:
            print("vorka ended early", file=sys.stderr)
            status = 1
            break
        cpu, frame, rss = cpu_seconds(vorka.pid), seg.frame(), rss_mb(vorka.pid)
        share = 100.0 * (cpu - last_cpu) / (now - last_t)
        fps = (frame - last_frame) / (now - last_t)
        slot = seg.own_slot()
        print(f"{now - t0:6.0f} {share:6.2f} {rss:8.1f} {fps:9.1f} {slot}"
              + ("" if slot > 0 and seg.slot_text(slot) else " (empty)"), flush=True)
        if now - t0 >= 55 and rss_at_60 is None:
            rss_at_60 = rss
        elif rss_at_60 is not None:
            rss_max_after_60 = max(rss_max_after_60, rss)
        last_t, last_cpu, last_frame = now, cpu, frame
        if now - t0 >= seconds:
            break
    if status == 0:
        total_share = 100.0 * (last_cpu - cpu_total0) / (last_t - t0)
        if rss_at_60 is None:
            print(f"# mean cpu {total_share:.2f} % of one core; rss {rss:.1f} MB (run shorter than a minute)")
        else:
            print(f"# mean cpu {total_share:.2f} % of one core; rss after 1 min {rss_at_60:.1f} MB, "
                  f"max later {max(rss_max_after_60, rss_at_60):.1f} MB")
        slot = seg.own_slot()
        vorka.send_signal(signal.SIGTERM)
        vorka.wait(timeout=20)
        released = seg.slot_zeroed(slot)
        print(f"# exit code {vorka.returncode}; slot {slot} released: {released}")
        log = open(os.path.join(binf, "Logs", "VORKA.log"), errors="replace").read()
        print("# log: " + ("has" if "INFO: OSD: RTSS: Released\n" in log else "lacks") + " the release line")
        if vorka.returncode != 0 or not released:
            status = 1
finally:
    stop(vorka, game)
    seg.close()
    shutil.rmtree(root, ignore_errors=True)
sys.exit(status)
PY
