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
[[ -x "$build/vorka" && -x "$build/fake-game" ]] || {
    echo "need $build/vorka and $build/fake-game" >&2
    exit 2
}

# Where possible run with a private /dev/shm, so tests that use the same
# segment name at the same time are neither disturbed nor kept waiting.
if [[ -z "${SOAK_ISOLATED:-}" ]] && unshare -m true 2>/dev/null; then
    exec unshare -m bash -c 'mount -t tmpfs -o size=64m tmpfs /dev/shm && SOAK_ISOLATED=1 exec "$0" "$@"' \
        "$0" "$build" "$seconds"
fi

exec python3 - "$here" "$build" "$seconds" <<'PY'
import fcntl, mmap, os, shutil, signal, struct, subprocess, sys, tempfile, time

here, build, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
SHM = "/dev/shm/RTSSSharedMemoryV2"
OWNER = b"RTSSSharedMemory_VORKA"

# Without a private /dev/shm, take turns with tests using the same name.
if not os.environ.get("SOAK_ISOLATED"):
    lock = open(os.path.join(tempfile.gettempdir(), "vorka-fake-rtss.lock"), "a+")
    fcntl.flock(lock, fcntl.LOCK_EX)

# Server layout: header, 4 application entries, 8 slots (text 2.20+ at 266752).
header_size, app_size, app_count = 96, 600, 4
slot_size, slot_count = 299520 + 1024, 8
app_off = header_size + 64
slot_off = app_off + app_size * app_count
size = slot_off + slot_size * slot_count
with open(SHM, "wb") as f:
    f.truncate(size)
fd = os.open(SHM, os.O_RDWR)
shm = mmap.mmap(fd, size)
os.close(fd)
struct.pack_into("<8I", shm, 0, 0x52545353, 0x20016, app_size, app_off, app_count,
                 slot_size, slot_off, slot_count)

def u32(off):
    return struct.unpack_from("<I", shm, off)[0]

def own_slot():
    for i in range(1, slot_count):
        base = slot_off + i * slot_size
        if shm[base + 256:base + 256 + len(OWNER) + 1] == OWNER + b"\0":
            return i
    return -1

def slot_text(i):
    base = slot_off + i * slot_size + 266752
    raw = shm[base:base + 32768]
    return raw[:raw.find(b"\0")].decode("utf-8", "replace")

root = tempfile.mkdtemp(prefix="vorka-soak-")
binf, home, run = (os.path.join(root, d) for d in ("bin", "home", "run"))
for d in (binf, home, run):
    os.makedirs(d, mode=0o700)
shutil.copy2(os.path.join(build, "vorka"), binf)

game = subprocess.Popen([os.path.join(build, "fake-game"), os.path.join(here, "tools/fake-game/scenarios/plane")],
                        stdout=subprocess.PIPE, text=True)
port = int(game.stdout.readline().split()[1])

# Two groups of indicators, RTSS output, default update interval.
hashes = [("Mach number", 0), ("AoA, deg", 0), ("Load factor, g", 0), ("AoS, deg", 1), ("Roll rate, deg/s", 1)]
cfg = ["[Settings]", "osd_type=0", f"wt_server=127.0.0.1:{port}", "indicators=" + "|".join(h for h, _ in hashes),
       "[Group0]", "name=Flight", "osd_x=sw-300", "osd_y=100", "[Group1]", "name=Forces", "osd_x=20", "osd_y=sh/2"]
for h, g in hashes:
    cfg += [f"[{h}]", f"group_id={g}"]
os.makedirs(os.path.join(binf, "Profiles"))
with open(os.path.join(binf, "Profiles", "VORKA.cfg"), "w") as f:
    f.write("\n".join(cfg) + "\n")

env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME")}
env.update(HOME=home, XDG_RUNTIME_DIR=run)
vorka = subprocess.Popen([os.path.join(binf, "vorka"), "--no-gui"], cwd=root, env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
tick = os.sysconf("SC_CLK_TCK")

def cpu_seconds():
    with open(f"/proc/{vorka.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick

def rss_mb():
    with open(f"/proc/{vorka.pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0

status = 0
try:
    print(f"# {seconds} s, samples every 10 s; cpu = % of one core over the interval")
    print(f"{'t/s':>6} {'cpu%':>6} {'rss/MB':>8} {'frames/s':>9} slot")
    t0 = last_t = time.monotonic()
    last_cpu, last_frame = cpu_seconds(), u32(32)
    cpu_total0 = last_cpu
    rss_at_60, rss_max_after_60, rows = None, 0.0, []
    while True:
        time.sleep(10)
        now = time.monotonic()
        if vorka.poll() is not None:
            print("vorka ended early", file=sys.stderr)
            status = 1
            break
        cpu, frame, rss = cpu_seconds(), u32(32), rss_mb()
        share = 100.0 * (cpu - last_cpu) / (now - last_t)
        fps = (frame - last_frame) / (now - last_t)
        slot = own_slot()
        print(f"{now - t0:6.0f} {share:6.2f} {rss:8.1f} {fps:9.1f} {slot}"
              + ("" if slot > 0 and slot_text(slot) else " (empty)"), flush=True)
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
        slot = own_slot()
        vorka.send_signal(signal.SIGTERM)
        vorka.wait(timeout=20)
        released = slot > 0 and not any(shm[slot_off + slot * slot_size:slot_off + (slot + 1) * slot_size])
        print(f"# exit code {vorka.returncode}; slot {slot} released: {released}")
        log = open(os.path.join(binf, "Logs", "VORKA.log"), errors="replace").read()
        print("# log: " + ("has" if "INFO: OSD: RTSS: Released\n" in log else "lacks") + " the release line")
        if vorka.returncode != 0 or not released:
            status = 1
finally:
    for p in (vorka, game):
        if p.poll() is None:
            p.kill()
            p.wait()
    shm.close()
    os.unlink(SHM)
    shutil.rmtree(root, ignore_errors=True)
sys.exit(status)
PY
