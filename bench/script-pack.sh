#!/usr/bin/env bash
# Packs of hostile indicator scripts listed before three well-behaved ones,
# in headless VORKA with RTSS output against the stand-in game:
#   calls    32 scripts in costly library calls
#   collect  64 scripts that keep their collector busy
#   stops    32 scripts stopped in two runs of three
# For each pack: frames a second, CPU a frame (one cycle draws one frame),
# in how many successive frame pairs each good row showed a new count, the
# size of VORKA.log after 26 s, and how long SIGTERM took to end the run.
#
#   bench/script-pack.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR must hold an optimised build of `vorka` and `fake-game`
# (default: build). SECONDS of frames are sampled per pack (default 20).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
seconds="${2:-20}"

source "$here/bench/isolated.sh"
isolated "$build" "$seconds"

exec python3 - "$here" "$build" "$seconds" <<'PY'
import os, re, shutil, signal, sys, time

here, build, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
sys.path.insert(0, os.path.join(here, "bench"))
from benchkit import Segment, cpu_seconds, start_game, start_vorka, stop

COUNTING = "n = 0 function value_proc(v) n = n + 1 return n end"
PACKS = {
    "calls": (32, "s = s or ('x'):rep(2^18)\n"
                  "function value_proc(v) for i = 1, 1000 do local _ = s:upper() end return v end"),
    "collect": (64, "function value_proc(v)\n"
                    "  for i = 1, 20000 do local t = {i, tostring(i)} end return v\nend"),
    "stops": (32, "n = 0 function value_proc(v)\n"
                  "  n = n + 1 if n % 3 ~= 0 then while true do end end return v\nend"),
}

def start_pack(port, count, script):
    rows = [(f"Bad{i}", script) for i in range(count)] + [(f"Good{k}", COUNTING) for k in (1, 2, 3)]
    files = {}
    for name, text in rows:
        files[f"Indicators/{name}/Description"] = (f"[Info]\nname={name}\nhash=Indc-{name}\nwt_name=H, m\n"
                                                  f"osd_name={name}\nvalue_prec=0\ncustom_update_proc=1\n")
        files[f"Indicators/{name}/update.lua"] = text + "\n"
    return start_vorka(build, port, hashes=[("Indc-" + name, 0) for name, _ in rows],
                       groups=[["name=Pack", "osd_x=20", "osd_y=20"]], files=files)

def row_value(text, name):
    m = re.search(">" + re.escape(name) + r"<.*?<A=[^>]*>([^<]*)<", text)
    return m.group(1) if m else ""

status = 0
game, port = start_game(here, build)
try:
    for pack, (count, script) in PACKS.items():
        seg = Segment()
        vorka, root, binf = start_pack(port, count, script)
        started = time.monotonic()
        try:
            # Until the good rows show.
            while time.monotonic() - started < 60:
                slot = seg.own_slot()
                if slot > 0 and row_value(seg.slot_text(slot), "Good3"):
                    break
                time.sleep(0.05)
            else:
                print(f"{pack}: the good rows never showed")
                status = 1
                continue
            f0, c0, t0 = seg.frame(), cpu_seconds(vorka.pid), time.monotonic()
            pairs, updated, last_frame, last = 0, [0, 0, 0], 0, ""
            while time.monotonic() - t0 < seconds:
                f = seg.frame()
                text = seg.slot_text(slot)
                if f == last_frame or seg.frame() != f:
                    time.sleep(0.001)
                    continue
                if f == last_frame + 1:
                    pairs += 1
                    for k in range(3):
                        if row_value(text, f"Good{k + 1}") != row_value(last, f"Good{k + 1}"):
                            updated[k] += 1
                last_frame, last = f, text
            frames, cpu, wall = seg.frame() - f0, cpu_seconds(vorka.pid) - c0, time.monotonic() - t0
            while time.monotonic() - started < 26:
                time.sleep(0.1)
            log_mb = os.path.getsize(os.path.join(binf, "Logs", "VORKA.log")) / 1048576.0
            t_term = time.monotonic()
            vorka.send_signal(signal.SIGTERM)
            code = vorka.wait(timeout=30)
            term = time.monotonic() - t_term
            print(f"{pack}: {count} scripts, {frames / wall:.1f} frames/s, "
                  f"{1000 * cpu / max(frames, 1):.1f} ms CPU a frame, good rows new in "
                  f"{updated[0]}/{updated[1]}/{updated[2]} of {pairs} frame pairs, "
                  f"VORKA.log {log_mb:.2f} MB after 26 s, SIGTERM exit {code} in {term:.2f} s")
        finally:
            stop(vorka)
            seg.close()
            shutil.rmtree(root, ignore_errors=True)
finally:
    stop(game)
sys.exit(status)
PY
