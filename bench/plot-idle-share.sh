#!/usr/bin/env bash
# CPU share of VORKA with its chart window open and idle (nothing plotted,
# benchmark mode off) against VORKA with the main window alone, side by
# side: each on its own display server (software OpenGL) with a window
# manager, against its own stand-in game, for the same time. Then the chart
# window is closed and the resident memory before opening, while open and
# after closing is printed.
#
#   bench/plot-idle-share.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR must hold an optimised build of `vorka` and `fake-game`
# (default: build). SECONDS defaults to 60.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
seconds="${2:-60}"
[[ -x "$build/vorka" && -x "$build/fake-game" ]] || {
    echo "need $build/vorka and $build/fake-game" >&2
    exit 2
}

python3 - "$here" "$build" "$seconds" <<'PY'
import ctypes, os, shutil, subprocess, sys, tempfile, time

here, build, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
sys.path.insert(0, os.path.join(here, "bench"))
from benchkit import cpu_seconds, smaps_by_file, start_game, start_xvfb, stop

# The main window's "Plot" button, in client coordinates.
PLOT_BUTTON = (337, 317)


def start_display(root):
    xvfb, display = start_xvfb()
    rc = os.path.join(root, "jwmrc")
    with open(rc, "w") as f:
        f.write('<?xml version="1.0"?>\n<JWM>\n<Tray x="0" y="-1" height="24"><TaskList/></Tray>\n</JWM>\n')
    wm = subprocess.Popen(["jwm", "-f", rc], env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return [xvfb, wm], display


def start_vorka(port, display, root):
    binf, home, run = (os.path.join(root, d) for d in ("bin", "home", "run"))
    for d in (binf, home, run):
        os.makedirs(d, mode=0o700)
    shutil.copy2(os.path.join(build, "vorka"), binf)
    os.makedirs(os.path.join(binf, "Profiles"))
    with open(os.path.join(binf, "Profiles", "VORKA.cfg"), "w") as f:
        f.write(f"[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\n"
                f"wt_server=127.0.0.1:{port}\n")
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "XDG_CONFIG_HOME")}
    env.update(HOME=home, XDG_RUNTIME_DIR=run, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1", SDL_AUDIODRIVER="dummy")
    return subprocess.Popen([os.path.join(binf, "vorka")], cwd=root, env=env, stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(root, "stderr.txt"), "w"))


def xdo(display, *args):
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), capture_output=True,
                          text=True).stdout.split()


def wait_window(display, pattern, timeout=120):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        ids = xdo(display, "search", "--onlyvisible", "--name", pattern)
        if ids:
            return ids[0]
        time.sleep(0.2)
    return None


def ask_to_close(display, window):
    """What the window manager sends when the close box is clicked."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 19)]

    dpy = x.XOpenDisplay(display.encode())
    ev = ClientMessage()
    ev.type = 33  # ClientMessage
    ev.window = int(window)
    ev.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    ev.format = 32
    ev.l[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(dpy, int(window), 0, 0, ctypes.byref(ev))
    x.XFlush(dpy)
    x.XCloseDisplay(dpy)


def rss_split(pid):
    """Resident MB as (anonymous and heap, mapped files such as the GL driver)."""
    anon = files = 0
    for name, (rss, _, _) in smaps_by_file(pid).items():
        if name.startswith("["):
            anon += rss
        else:
            files += rss
    return f"{(anon + files) / 1024.0:.1f} MB ({anon / 1024.0:.1f} anonymous, {files / 1024.0:.1f} files)"


def share(procs, span):
    c0 = {n: cpu_seconds(p.pid) for n, p in procs.items()}
    t0 = time.monotonic()
    time.sleep(span)
    dt = time.monotonic() - t0
    return {n: 100.0 * (cpu_seconds(p.pid) - c0[n]) / dt for n, p in procs.items()}


procs, roots = [], []
try:
    runs = {}
    for name in ("main window", "chart open"):
        root = tempfile.mkdtemp(prefix="vorka-bench-")
        roots.append(root)
        extra, display = start_display(root)
        game, port = start_game(here, build)
        vorka = start_vorka(port, display, root)
        procs += [vorka, game] + extra
        main = wait_window(display, "^VORKA ")
        if not main:
            with open(os.path.join(root, "stderr.txt"), errors="replace") as f:
                print(f"{name}: no main window\n{f.read()[-2000:]}", file=sys.stderr)
            sys.exit(1)
        runs[name] = (vorka, display, main)
    time.sleep(5)  # start-up is not the steady road
    vorka, display, main = runs["chart open"]
    rss_before = rss_split(vorka.pid)
    plot = None
    for attempt in range(3):
        xdo(display, "windowactivate", "--sync", main)
        xdo(display, "mousemove", "--window", main, str(PLOT_BUTTON[0]), str(PLOT_BUTTON[1]))
        xdo(display, "click", "--delay", "80", "1")
        plot = wait_window(display, "^Plot ", 30)
        if plot:
            break
    if not plot:
        print("no chart window", file=sys.stderr)
        sys.exit(1)
    # Pointer away from both windows: nothing hovered, nothing to redraw.
    xdo(display, "mousemove", "1900", "1060")
    time.sleep(3)
    s = share({n: r[0] for n, r in runs.items()}, seconds)
    rss_open = rss_split(vorka.pid)
    ask_to_close(display, plot)
    time.sleep(3)
    rss_closed = rss_split(vorka.pid)
    if any(r[0].poll() is not None for r in runs.values()):
        print("a program ended early", file=sys.stderr)
        sys.exit(1)
    print(f"# {seconds} s side by side, software OpenGL, share of one core; load average {os.getloadavg()[0]:.2f}")
    for n in runs:
        print(f"{n:12s} {s[n]:6.2f} %")
    print(f"chart window idle costs {s['chart open'] - s['main window']:+.2f} % of one core")
    print(f"rss before opening {rss_before}")
    print(f"rss open           {rss_open}")
    print(f"rss after closing  {rss_closed}")
finally:
    stop(*procs)
    for r in roots:
        shutil.rmtree(r, ignore_errors=True)
PY
