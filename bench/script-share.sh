#!/usr/bin/env bash
# What indicator scripts share, in headless VORKA with RTSS output against
# the stand-in game:
#   memory   32 scripts grow to about 64 MiB together in 8 KiB steps, then
#            fail on purpose; an honest one builds 2 MiB after that
#   entries  16 scripts that take 8 state entries a cycle before an honest
#            one that publishes one, read by a plain row
#   keys     a script before an honest one writes the honest one's key
#            (from its third second on), read by a plain row
#   idle     an honest script of a few tenths of a millisecond first, before
#            128 idle indicators
# For each: frames a second, in how many successive frame pairs the honest
# rows showed a new value, what the reading row showed, resident memory,
# and the script lines of VORKA.log.
#
#   bench/script-share.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR must hold an optimised build of `vorka` and `fake-game`
# (default: build). SECONDS of frames are sampled per case (default 10).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
seconds="${2:-10}"

source "$here/bench/isolated.sh"
isolated "$build" "$seconds"

exec python3 - "$here" "$build" "$seconds" <<'PY'
import os, re, shutil, signal, sys, time

here, build, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
sys.path.insert(0, os.path.join(here, "bench"))
from benchkit import Segment, rss_mb, start_game, start_vorka, stop

GROW = ("t = {} function value_proc(v)\n"
        "  if #t < 256 then t[#t + 1] = ('m'):rep(8180) .. #t return #t end\n"
        "  error('done on purpose')\nend")
AFTER = ("n = 0 t = {} function value_proc(v) n = n + 1\n"
         "  if getTime() > 22 and #t < 128 then t[#t + 1] = ('h'):rep(16350) .. #t end\n"
         "  return n\nend")
HOG = "function value_proc(v) for i = 1, 8 do setStateValue('hog{k}_' .. i, i) end return v end"
PUBLISH = "n = 0 function value_proc(v) n = n + 1 setStateValue('honest_n', n) return n end"
FORGE = "function value_proc(v) if getTime() > 3 then setStateValue('honest_n', 999) end return v end"
COSTLY = "n = 0 function value_proc(v) local x = 0 for i = 1, 15000 do x = x + i % 7 end n = n + 1 return n end"
IDLE = "function value_proc(v) return v end"

CASES = {
    "memory": ([(f"Grow{i:02d}", GROW) for i in range(32)] + [("Honest", AFTER)], None, 40),
    "entries": ([(f"Hog{k:02d}", HOG.replace("{k}", str(k))) for k in range(16)] + [("Honest", PUBLISH)], "honest_n", 8),
    "keys": ([("Forger", FORGE), ("Honest", PUBLISH)], "honest_n", 8),
    "idle": ([("Honest", COSTLY)] + [(f"Idle{k:03d}", IDLE) for k in range(128)], None, 8),
}

def start_case(port, rows, reads):
    files = {}
    names = [name for name, _ in rows] + (["Reader"] if reads else [])
    for name, text in rows:
        files[f"Indicators/{name}/Description"] = (f"[Info]\nname={name}\nhash=Indc-{name}\nwt_name=H, m\n"
                                                  f"osd_name={name}\nvalue_prec=0\ncustom_update_proc=1\n")
        files[f"Indicators/{name}/update.lua"] = text + "\n"
    if reads:
        files["Indicators/Reader/Description"] = (f"[Info]\nname=Reader\nhash=Indc-Reader\nwt_name={reads}\n"
                                                 "osd_name=Reader\nvalue_prec=0\ncustom_update_proc=0\n")
    return start_vorka(build, port, hashes=[("Indc-" + n, 0) for n in names],
                       groups=[["name=Share", "osd_x=20", "osd_y=20"]], files=files)

def row_value(text, name):
    m = re.search(">" + re.escape(name) + r"<.*?<A=[^>]*>([^<]*)<", text)
    return m.group(1) if m else ""

status = 0
game, port = start_game(here, build)
try:
    for case, (rows, reads, settle) in CASES.items():
        seg = Segment()
        vorka, root, binf = start_case(port, rows, reads)
        started = time.monotonic()
        try:
            while time.monotonic() - started < 60:
                slot = seg.own_slot()
                if slot > 0 and row_value(seg.slot_text(slot), "Honest"):
                    break
                time.sleep(0.05)
            else:
                print(f"{case}: the honest row never showed")
                status = 1
                continue
            rss_start, rss_peak = rss_mb(vorka.pid), 0.0
            while time.monotonic() - started < settle:
                rss_peak = max(rss_peak, rss_mb(vorka.pid))
                time.sleep(0.2)
            f0, t0 = seg.frame(), time.monotonic()
            pairs, honest_new, reader_new, last_frame, last = 0, 0, 0, 0, ""
            forged, reader_seen = 0, set()
            while time.monotonic() - t0 < seconds:
                f = seg.frame()
                text = seg.slot_text(slot)
                if f == last_frame or seg.frame() != f:
                    time.sleep(0.001)
                    continue
                if reads:
                    value = row_value(text, "Reader")
                    reader_seen.add(value)
                    forged += value == "999"
                if f == last_frame + 1:
                    pairs += 1
                    honest_new += row_value(text, "Honest") != row_value(last, "Honest")
                    if reads:
                        reader_new += row_value(text, "Reader") != row_value(last, "Reader")
                last_frame, last = f, text
            frames, wall = seg.frame() - f0, time.monotonic() - t0
            rss_end = rss_mb(vorka.pid)
            vorka.send_signal(signal.SIGTERM)
            vorka.wait(timeout=30)
            with open(os.path.join(binf, "Logs", "VORKA.log"), errors="replace") as f:
                lua = [l.rstrip() for l in f if ": LUA: " in l and "Script Registered" not in l]
            honest_lines = [l for l in lua if re.search(r"LUA: \S*/Indicators/Honest/update\.lua: ", l)]
            line = (f"{case}: {frames / wall:.1f} frames/s, honest row new in {honest_new} of {pairs} frame pairs")
            if reads:
                line += (f", reading row new in {reader_new} of {pairs}, showed 999 in {forged} frames"
                         f" (values {min(reader_seen, default='')}..{max(reader_seen, default='')})")
            line += (f", RSS {rss_start:.1f} MB at start, {rss_peak:.1f} MB peak, {rss_end:.1f} MB at the end;"
                     f" {len(lua)} script log lines, {len(honest_lines)} on the honest script")
            print(line)
            for l in lua[:3] + honest_lines[:2]:
                print("   ", l[:300])
        finally:
            stop(vorka)
            seg.close()
            shutil.rmtree(root, ignore_errors=True)
finally:
    stop(game)
sys.exit(status)
PY
