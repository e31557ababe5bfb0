#!/usr/bin/env bash
# Where the resident memory of headless VORKA (RTSS output, five indicators)
# sits: per mapped file, Rss, Private_Dirty and Shared pages from smaps, after
# the start-up settles. Shared pages are file pages also mapped elsewhere; they
# still count towards the process's RSS.
#
#   bench/mem-map.sh [BUILD_DIR] [SECONDS] [ROWS]
#
# BUILD_DIR must hold `vorka` and `fake-game` (default: build); SECONDS of
# running before the reading (default 5); ROWS largest files shown (default 30).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
seconds="${2:-5}"
rows="${3:-30}"

source "$here/bench/isolated.sh"
isolated "$build" "$seconds" "$rows"

python3 - "$here" "$build" "$seconds" "$rows" <<'PY'
import os, shutil, sys, time

here, build, seconds, rows = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
sys.path.insert(0, os.path.join(here, "bench"))
from benchkit import Segment, rss_mb, smaps_by_file, start_game, start_vorka, stop

seg = Segment()
game, port = start_game(here, build)
vorka, root, binf = start_vorka(build, port)
try:
    time.sleep(seconds)
    if vorka.poll() is not None:
        print("vorka ended early", file=sys.stderr)
        sys.exit(1)
    files = smaps_by_file(vorka.pid)
    rss = rss_mb(vorka.pid)
finally:
    stop(vorka, game)
    seg.close()
    shutil.rmtree(root, ignore_errors=True)

libs = [n for n in files if ".so" in os.path.basename(n)]
own = sum(v[0] for n, v in files.items() if n.startswith("[") or n.startswith(binf))
print(f"# headless vorka after {seconds:g} s: rss {rss:.1f} MB, {len(libs)} shared libraries "
      f"{sum(files[n][0] for n in libs) / 1024:.1f} MB, program + heap + anonymous {own / 1024:.1f} MB")
print(f"{'Rss kB':>8} {'Priv_D':>8} {'Shared':>8}  file")
for name, (r, p, s) in sorted(files.items(), key=lambda kv: -kv[1][0])[:rows]:
    shown = "vorka" if name.startswith(binf) else name
    print(f"{r:8d} {p:8d} {s:8d}  {shown}")
PY
