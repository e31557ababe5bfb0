"""Shared pieces of the whole-program bench scripts: a stand-in display
server segment, the stand-in game, a headless VORKA with RTSS output, and
CPU and memory readings from /proc."""
import fcntl, mmap, os, shutil, struct, subprocess, tempfile

SHM = "/dev/shm/RTSSSharedMemoryV2"
OWNER = b"RTSSSharedMemory_VORKA"
TICK = os.sysconf("SC_CLK_TCK")

# Five indicators in two groups.
HASHES = [("Mach number", 0), ("AoA, deg", 0), ("Load factor, g", 0), ("AoS, deg", 1), ("Roll rate, deg/s", 1)]


class Segment:
    """Server layout: header, 4 application entries, 8 slots (text 2.20+ at 266752)."""
    header_size, app_size, app_count = 96, 600, 4
    slot_size, slot_count = 299520 + 1024, 8

    def __init__(self):
        # Without a private /dev/shm, take turns with tests using the same name.
        self.lock = None
        if not os.environ.get("SOAK_ISOLATED"):
            self.lock = open(os.path.join(tempfile.gettempdir(), "vorka-fake-rtss.lock"), "a+")
            fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.app_off = self.header_size + 64
        self.slot_off = self.app_off + self.app_size * self.app_count
        size = self.slot_off + self.slot_size * self.slot_count
        with open(SHM, "wb") as f:
            f.truncate(size)
        fd = os.open(SHM, os.O_RDWR)
        self.shm = mmap.mmap(fd, size)
        os.close(fd)
        struct.pack_into("<8I", self.shm, 0, 0x52545353, 0x20016, self.app_size, self.app_off, self.app_count,
                         self.slot_size, self.slot_off, self.slot_count)

    def u32(self, off):
        return struct.unpack_from("<I", self.shm, off)[0]

    def frame(self):
        return self.u32(32)

    def own_slot(self):
        for i in range(1, self.slot_count):
            base = self.slot_off + i * self.slot_size
            if self.shm[base + 256:base + 256 + len(OWNER) + 1] == OWNER + b"\0":
                return i
        return -1

    def slot_text(self, i):
        base = self.slot_off + i * self.slot_size + 266752
        raw = self.shm[base:base + 32768]
        return raw[:raw.find(b"\0")].decode("utf-8", "replace")

    def slot_zeroed(self, i):
        return i > 0 and not any(self.shm[self.slot_off + i * self.slot_size:self.slot_off + (i + 1) * self.slot_size])

    def close(self):
        self.shm.close()
        os.unlink(SHM)


def start_game(here, build, scenario="plane"):
    game = subprocess.Popen([os.path.join(build, "fake-game"), os.path.join(here, "tools/fake-game/scenarios", scenario)],
                            stdout=subprocess.PIPE, text=True)
    port = int(game.stdout.readline().split()[1])
    return game, port


def start_vorka(build, port, hashes=None, groups=None, files=None):
    """A private copy of vorka with RTSS output, showing `hashes` (default
    HASHES) as (hash, group) in `groups` (lists of cfg lines, default two);
    `files` maps paths below the program folder to their text. Returns
    (process, root, program folder)."""
    hashes = HASHES if hashes is None else hashes
    groups = groups or [["name=Flight", "osd_x=sw-300", "osd_y=100"], ["name=Forces", "osd_x=20", "osd_y=sh/2"]]
    root = tempfile.mkdtemp(prefix="vorka-bench-")
    binf, home, run = (os.path.join(root, d) for d in ("bin", "home", "run"))
    for d in (binf, home, run):
        os.makedirs(d, mode=0o700)
    shutil.copy2(os.path.join(build, "vorka"), binf)
    cfg = ["[Settings]", "osd_type=0", f"wt_server=127.0.0.1:{port}", "indicators=" + "|".join(h for h, _ in hashes)]
    for i, lines in enumerate(groups):
        cfg += [f"[Group{i}]"] + lines
    for h, g in hashes:
        cfg += [f"[{h}]", f"group_id={g}"]
    for path, text in dict(files or {}, **{"Profiles/VORKA.cfg": "\n".join(cfg) + "\n"}).items():
        os.makedirs(os.path.dirname(os.path.join(binf, path)), exist_ok=True)
        with open(os.path.join(binf, path), "w") as f:
            f.write(text)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME")}
    env.update(HOME=home, XDG_RUNTIME_DIR=run)
    proc = subprocess.Popen([os.path.join(binf, "vorka"), "--no-gui"], cwd=root, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc, root, binf


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def start_xvfb():
    """A private Xvfb on the first free display; returns (process, ":N")."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-screen", "0", "1920x1080x24"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = os.read(r, 16).decode().strip()
    os.close(r)
    return xvfb, ":" + number


def stop(*procs):
    for p in procs:
        if p is not None and p.poll() is None:
            p.kill()
            p.wait()


def smaps_by_file(pid):
    """Resident memory per mapped file from /proc/<pid>/smaps, in kB:
    {name: [Rss, Private_Dirty, Shared_Clean + Shared_Dirty]}; anonymous
    mappings without a name count as "[anon]"."""
    totals = {}
    row = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head, _, rest = line.partition(" ")
            if not head.endswith(":"):
                parts = rest.split(None, 4)
                row = totals.setdefault(parts[4].strip() if len(parts) > 4 else "[anon]", [0, 0, 0])
            elif head == "Rss:":
                row[0] += int(rest.split()[0])
            elif head == "Private_Dirty:":
                row[1] += int(rest.split()[0])
            elif head in ("Shared_Clean:", "Shared_Dirty:"):
                row[2] += int(rest.split()[0])
    return totals
