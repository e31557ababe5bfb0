#!/usr/bin/env bash
# CPU share and resident memory of headless VORKA drawing the own overlay
# window (five indicators, 1920x1080 display without a compositor), a
# reference build against the build under test, side by side: each on its
# own display server against its own stand-in game for the same time.
# Prints each one's share of one core, resident memory, frames a second
# (telemetry cycles, one frame each) and the ratios.
#
#   bench/overlay-share.sh REFERENCE_VORKA [BUILD_DIR] [SECONDS]
#
# BUILD_DIR must hold an optimised build of `vorka` and `fake-game`
# (default: build). SECONDS defaults to 60.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
ref="${1:?reference vorka binary}"
build="${2:-$here/build}"
seconds="${3:-60}"
[[ -x "$ref" && -x "$build/vorka" && -x "$build/fake-game" ]] || {
    echo "need $ref, $build/vorka and $build/fake-game" >&2
    exit 2
}

python3 - "$here" "$build" "$seconds" "$ref" <<'PY'
import os, shutil, subprocess, sys, tempfile, time, urllib.request

here, build, seconds, ref = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
sys.path.insert(0, os.path.join(here, "bench"))
from benchkit import HASHES, cpu_seconds, rss_mb, start_game, start_xvfb, stop


def start_vorka(binary, port, display):
    root = tempfile.mkdtemp(prefix="vorka-bench-")
    binf, home, run = (os.path.join(root, d) for d in ("bin", "home", "run"))
    for d in (binf, home, run):
        os.makedirs(d, mode=0o700)
    shutil.copy2(binary, os.path.join(binf, "vorka"))
    cfg = ["[Settings]", "osd_type=1", "show_units=1", f"wt_server=127.0.0.1:{port}",
           "indicators=" + "|".join(h for h, _ in HASHES),
           "[Group0]", "name=Flight", "frame=1", "color=4", "osd_x=sw-300", "osd_y=100",
           "[Group1]", "name=Forces", "frame=1", "color=4", "osd_x=20", "osd_y=sh/2"]
    for h, g in HASHES:
        cfg += [f"[{h}]", f"group_id={g}"]
    os.makedirs(os.path.join(binf, "Profiles"))
    with open(os.path.join(binf, "Profiles", "VORKA.cfg"), "w") as f:
        f.write("\n".join(cfg) + "\n")
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "XDG_CONFIG_HOME")}
    env.update(HOME=home, XDG_RUNTIME_DIR=run, DISPLAY=display)
    return subprocess.Popen([os.path.join(binf, "vorka"), "--no-gui"], cwd=root, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), root


procs, roots = [], []
try:
    runs, ports = {}, {}
    for name, binary in (("reference", ref), ("build", os.path.join(build, "vorka"))):
        xvfb, display = start_xvfb()
        game, port = start_game(here, build)
        ports[name] = port
        vorka, root = start_vorka(binary, port, display)
        procs += [vorka, game, xvfb]
        roots.append(root)
        runs[name] = vorka
    time.sleep(5)  # start-up is not the steady road
    if any(p.poll() is not None for p in runs.values()):
        print("a program ended early", file=sys.stderr)
        sys.exit(1)
    for r in roots:
        with open(os.path.join(r, "bin", "Logs", "VORKA.log"), errors="replace") as f:
            if "INFO: OSD: Initialized" not in f.read():
                print(f"no overlay window in {r}", file=sys.stderr)
                sys.exit(1)
    # One frame a telemetry cycle: the game's answered state requests count them.
    def game_log(name, path):
        with urllib.request.urlopen(f"http://127.0.0.1:{ports[name]}{path}", timeout=10) as r:
            return r.read().decode()

    for n in runs:
        game_log(n, "/__reset")
    t0 = time.monotonic()
    c0 = {n: cpu_seconds(p.pid) for n, p in runs.items()}
    time.sleep(seconds)
    dt = time.monotonic() - t0
    share = {n: 100.0 * (cpu_seconds(p.pid) - c0[n]) / dt for n, p in runs.items()}
    rss = {n: rss_mb(p.pid) for n, p in runs.items()}
    fps = {n: sum(1 for l in game_log(n, "/__log").splitlines() if l.split(" ", 1)[-1] == "/state") / dt
           for n in runs}
    print(f"# {seconds} s side by side, share of one core; load average {os.getloadavg()[0]:.2f}")
    for n in runs:
        print(f"{n:9s} {share[n]:6.2f} %   rss {rss[n]:.1f} MB   {fps[n]:.1f} frames/s")
    print(f"ratio build/reference  cpu {share['build'] / max(share['reference'], 1e-9):.2f}"
          f"  rss {rss['build'] / max(rss['reference'], 1e-9):.2f}"
          f"  frames/s {fps['build'] / max(fps['reference'], 1e-9):.2f}")
finally:
    stop(*procs)
    for r in roots:
        shutil.rmtree(r, ignore_errors=True)
PY
