#pragma once
// Drives the program on a private X display: its own Xvfb with a window
// manager (and a tray host when asked), windows found by title or class,
// keys and clicks through xdotool, pixels read from the screen.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TiedSpawn.h"

extern char** environ;

namespace guitest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The configuration of a quiet start: no overlay, no Welcome window, no
// update check, no game.
inline std::string quietConfig(const std::string& extra = {}) {
    return "[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:9\n" +
           extra;
}

// A child process, killed when it goes out of scope still running.
struct Proc {
    pid_t pid = -1;
    Proc() = default;
    Proc(const Proc&) = delete;
    Proc& operator=(const Proc&) = delete;
    Proc(Proc&& o) noexcept : pid(o.pid), exit_(o.exit_) { o.pid = -1; }
    Proc& operator=(Proc&& o) noexcept {
        std::swap(pid, o.pid);
        std::swap(exit_, o.exit_);
        return *this;
    }
    // Sends sig while the process is ours; never kill(-1), which would reach
    // every process of the user.
    bool signal(int sig) const { return pid > 0 && kill(pid, sig) == 0; }
    ~Proc() { stop(); }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    // False once it has ended; it is then collected (its pid may pass to
    // another process, which stop() must not reach) and wait() reports it.
    bool running() {
        if (pid <= 0) return false;
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == 0) return true;
        if (r == pid) collected(status);
        return false;
    }
    // Exit code, -1 on timeout, -2 when killed by a signal.
    int wait(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (pid > 0) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                collected(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(10ms);
        }
        return exit_;
    }

private:
    int exit_ = -1;
    void collected(int status) {
        pid = -1;
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
};

// The runner's environment with `set` in place; the runner's temporary and
// cache folders never reach a child (a test that wants one sets it).
inline std::vector<std::string> environment(const std::vector<std::pair<std::string, std::string>>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v(*e);
        bool replaced = false;
        for (const auto& [k, val] : set)
            if (v.rfind(k + "=", 0) == 0) replaced = true;
        for (const char* drop : {"TMPDIR=", "TMP=", "TEMP=", "XDG_CACHE_HOME=", "XDG_DATA_HOME="})
            if (v.rfind(drop, 0) == 0) replaced = true;
        if (!replaced) env.push_back(v);
    }
    for (const auto& [k, val] : set) env.push_back(k + "=" + val);
    return env;
}

inline Proc spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& out = "/dev/null", const std::string& err = "/dev/null",
                  const std::string& cwd = {}, int passFd = -1) {
    Proc p;
    std::vector<char*> av, ev;
    std::vector<std::string> a = args, e = env;
    for (auto& s : a) av.push_back(s.data());
    av.push_back(nullptr);
    for (auto& s : e) ev.push_back(s.data());
    ev.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (passFd >= 0) posix_spawn_file_actions_adddup2(&fa, passFd, 3);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = -1;
    if (posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), ev.data()) == 0) p.pid = pid;
    posix_spawn_file_actions_destroy(&fa);
    return p;
}

// The limit of a wait for an event of the program or the display: only a
// hang reaches it, also under the sanitizers beside a fully loaded machine.
inline constexpr std::chrono::milliseconds kHangLimit = 600s;

inline bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kHangLimit) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return cond();
}

// A shown popup (override-redirect) window of the client that owns `sibling`,
// at least minHeight tall.
inline bool popupOf(Display* dpy, unsigned long sibling, XWindowAttributes& popup, int minHeight = 2) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a{};
        found = (children[i] & ~0x1FFFFFul) == (sibling & ~0x1FFFFFul) && XGetWindowAttributes(dpy, children[i], &a) &&
                a.override_redirect && a.map_state == IsViewable && a.width > 1 && a.height >= minHeight;
        if (found) popup = a;
    }
    if (children) XFree(children);
    return found;
}

// A client window whose name starts with `prefix` (or is it, with `exact`):
// a child of the root or of a window manager's frame; 0 when there is none.
// Windows may vanish during the walk: their errors are ignored.
inline unsigned long clientNamed(Display* dpy, const std::string& prefix, bool exact = false) {
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    auto named = [&](Window w) {
        char* name = nullptr;
        bool match = false;
        if (XFetchName(dpy, w, &name) && name) {
            match = exact ? prefix == name : std::string(name).rfind(prefix, 0) == 0;
            XFree(name);
        }
        return match;
    };
    auto children = [&](Window of) {
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned int n = 0;
        std::vector<Window> out;
        if (XQueryTree(dpy, of, &root, &parent, &kids, &n) && kids) {
            out.assign(kids, kids + n);
            XFree(kids);
        }
        return out;
    };
    unsigned long found = 0;
    for (Window top : children(DefaultRootWindow(dpy))) {
        if (named(top)) found = top;
        for (Window client : children(top))
            if (!found && named(client)) found = client;
        if (found) break;
    }
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return found;
}

// True while the window exists and is shown.
inline bool viewable(Display* dpy, unsigned long w) {
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes a{};
    const bool shown = XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return shown;
}

// Output of a short command.
inline std::string capture(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const std::string path = testsupport::makeTempDir("cap") + "/out";
    Proc p = spawn(args, env, path);
    p.wait(120s);
    std::string text = testsupport::readText(path);
    fs::remove_all(fs::path(path).parent_path());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// A rectangle in window coordinates; an empty one stands for the whole window.
struct WindowPart {
    int x = 0, y = 0, w = 0, h = 0;
};

// A private X server with a window manager, and a tray host when asked.
class TestDisplay {
public:
    std::string name;

    bool start(bool withTray, const std::string& screen = "1280x800x24") {
        int fds[2];
        if (pipe(fds) != 0) return false;
        // The server and the window manager end with the test's thread, however it ends.
        testsupport::TiedSpawnFiles files;
        files.passFd = fds[1];
        files.closeFd = fds[0];
        // No key repeat: a key whose release comes late on a loaded machine is not typed twice.
        xvfb_.pid = testsupport::spawnTied(
            {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-r"}, environment({}), files);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        name = ":" + number;
        if (!waitFor([&] { return (dpy_ = XOpenDisplay(name.c_str())) != nullptr; })) return false;
        // The test's side only looks: a window of the program that vanishes
        // between two requests gives an error the looking call reports as a
        // failure, never one that ends the test's process.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        // The window manager's own panel, with a tray host (its dock) or without.
        configDir_ = testsupport::makeTempDir("jwm");
        testsupport::writeText(configDir_ + "/jwmrc",
                               std::string("<?xml version=\"1.0\"?>\n<JWM>\n<Tray x=\"0\" y=\"-1\" height=\"24\">"
                                           "<TaskList/>") +
                                   (withTray ? "<Dock/>" : "") + "</Tray>\n</JWM>\n");
        startWindowManager();
        if (withTray) waitFor([&] { return trayHostRunning(); });
        return !withTray || trayHostRunning();
    }
    ~TestDisplay() {
        if (dpy_) XCloseDisplay(dpy_);
        wm_.stop();
        xvfb_.stop();
        if (!configDir_.empty()) fs::remove_all(configDir_);
    }
    std::vector<std::string> env(const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
        auto set = extra;
        set.push_back({"DISPLAY", name});
        return environment(set);
    }
    Display* display() const { return dpy_; }
    // The display goes away as at a logout: this side's connection closed,
    // then the server stopped (the window manager loses it too).
    void goAway() {
        if (dpy_) XCloseDisplay(dpy_);
        dpy_ = nullptr;
        xvfb_.stop();
        wm_.stop();
    }
    // Waits for a pop-up menu of the program that owns `w`, after a click
    // that opens one: keys sent sooner would go to the window beneath. A
    // menu of one item is lower than the default minHeight.
    bool waitMenu(unsigned long w, int minHeight = 30) {
        XWindowAttributes menu{};
        return waitFor([&] { return popupOf(dpy_, w, menu, minHeight); });
    }

    // Opens the choice or menu at (x, y) of `w`, waits for its menu, moves
    // down (up when negative) and picks; false when no menu opened.
    bool pickFromMenu(unsigned long w, int x, int y, int moves) {
        click(w, x, y);
        if (!waitMenu(w)) return false;
        std::vector<std::string> keys = {"key"};
        for (int i = 0; i < (moves < 0 ? -moves : moves); ++i) keys.push_back(moves < 0 ? "Up" : "Down");
        keys.push_back("Return");
        xdo(keys);
        return true;
    }

    void startWindowManager() {
        wm_.stop();
        wm_.pid = testsupport::spawnTied({"/usr/bin/jwm", "-f", configDir_ + "/jwmrc"}, env());
        waitFor([&] { return windowManagerRunning(); });
    }
    void stopWindowManager() {
        wm_.stop();
        waitFor([&] { return !windowManagerRunning(); });
    }

    bool windowManagerRunning() {
        return XGetSelectionOwner(dpy_, XInternAtom(dpy_, "WM_S0", False)) != None;
    }
    bool trayHostRunning() {
        return XGetSelectionOwner(dpy_, XInternAtom(dpy_, "_NET_SYSTEM_TRAY_S0", False)) != None;
    }

    // Visible windows whose title (or class) matches the pattern.
    std::vector<unsigned long> find(const std::string& how, const std::string& pattern, bool visibleOnly = true) {
        std::vector<std::string> args = {"xdotool", "search"};
        if (visibleOnly) args.push_back("--onlyvisible");
        args.push_back(how);
        args.push_back(pattern);
        const std::string out = capture(args, env());
        std::vector<unsigned long> ids;
        size_t pos = 0;
        while (pos < out.size()) {
            size_t end = out.find('\n', pos);
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(pos, end - pos);
            if (!line.empty()) ids.push_back(std::stoul(line));
            pos = end + 1;
        }
        return ids;
    }
    unsigned long waitWindow(const std::string& pattern, std::chrono::milliseconds timeout = kHangLimit,
                             const std::string& how = "--name") {
        unsigned long id = 0;
        waitFor(
            [&] {
                auto ids = find(how, pattern);
                if (!ids.empty()) id = ids.front();
                return id != 0;
            },
            timeout);
        return id;
    }
    bool waitGone(const std::string& pattern, std::chrono::milliseconds timeout = kHangLimit) {
        return waitFor([&] { return find("--name", pattern).empty(); }, timeout);
    }
    std::string title(unsigned long w) { return capture({"xdotool", "getwindowname", std::to_string(w)}, env()); }
    void xdo(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"xdotool"};
        all.insert(all.end(), args.begin(), args.end());
        capture(all, env());
    }
    // Focuses the window, then sends keys ("F2", "Escape", "ctrl+c").
    void key(unsigned long w, const std::string& keys) {
        xdo({"windowactivate", "--sync", std::to_string(w)});
        // The window manager names the active window before the server moves
        // the keyboard focus: keys sent in between reach the window before.
        EXPECT_TRUE(waitFor([&] { return holdsFocus(w); })) << "window " << w << " never took the keyboard focus";
        xdo({"key", "--clearmodifiers", keys});
    }
    // True when keys typed now reach w: the focus is on it, inside it, or on
    // its frame.
    bool holdsFocus(unsigned long w) {
        const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        Window focus = None;
        int revert = 0;
        XGetInputFocus(dpy_, &focus, &revert);
        bool holds = false;
        const Window root = DefaultRootWindow(dpy_);
        if (focus != None && focus != PointerRoot && focus != root) {
            // Up from the focus to the root, then from w to the root.
            for (Window at = focus; at && at != root && !holds; at = parentOf(at)) holds = at == w;
            for (Window at = parentOf(w); at && at != root && !holds; at = parentOf(at)) holds = at == focus;
        }
        XSync(dpy_, False);
        XSetErrorHandler(previous);
        return holds;
    }
    Window parentOf(Window w) {
        Window root = None, parent = None, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy_, w, &root, &parent, &children, &n)) return None;
        if (children) XFree(children);
        return parent;
    }
    // Waits until `w` is shown and holds its place and size over two looks,
    // so that a click lands on what the test aims at; false when it never does.
    bool settled(unsigned long w) {
        int lastX = 0, lastY = 0, lastW = -1, lastH = -1;
        return waitFor([&] {
            XWindowAttributes a{};
            int x = 0, y = 0;
            const bool shown = shownAt(w, a, x, y);
            const bool still = shown && x == lastX && y == lastY && a.width == lastW && a.height == lastH;
            lastX = x;
            lastY = y;
            lastW = shown ? a.width : -1;
            lastH = shown ? a.height : -1;
            return still;
        });
    }
    // The process showing w when it describes its widgets to the click
    // helper: the test program run as the program under test
    // (tests/e2e/WidgetProbe.h); 0 otherwise.
    long describingProcess(unsigned long w) {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const bool got = XGetWindowProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_PID", False), 0, 1, False,
                                            XA_CARDINAL, &type, &format, &n, &after, &data) == Success;
        XSync(dpy_, False);
        XSetErrorHandler(previous);
        long pid = 0;
        if (got && data && n == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
        if (data) XFree(data);
        if (pid <= 0 || pid == getpid()) return 0;
        const std::string env = testsupport::readText("/proc/" + std::to_string(pid) + "/environ");
        return env.find(std::string("VORKA_GUI_CHILD=1") + '\0') != std::string::npos ? pid : 0;
    }
    bool describesWidgets(unsigned long w) { return describingProcess(w) != 0; }
    // What the program under test said of the widget at a point of a window.
    struct WidgetAnswer {
        bool toolkit = false;  // a window of the toolkit, whose widgets it knows
        bool ready = false;    // shown, active, its window drawn
        int x = 0, y = 0, w = 0, h = 0;
        bool input = false;  // a text input, showing `text`
        std::string text;
    };
    // Asks the program under test about the widget at (x, y) of w; false
    // when no answer came.
    bool askWidget(unsigned long w, int x, int y, WidgetAnswer& out) {
        static long serial = 0;
        const long pid = describingProcess(w);
        if (!pid) return false;
        const long asked = ++serial;
        const Window root = DefaultRootWindow(dpy_);
        const std::string question = std::to_string(asked) + " " + std::to_string(pid) + " " + std::to_string(w) +
                                     " " + std::to_string(x) + " " + std::to_string(y);
        XChangeProperty(dpy_, root, XInternAtom(dpy_, "VORKA_TEST_PROBE", False), XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(question.c_str()), static_cast<int>(question.size()));
        XSync(dpy_, False);
        const Atom told = XInternAtom(dpy_, "VORKA_TEST_PROBED", False);
        return waitFor([&] {
            Atom type = None;
            int format = 0, toolkit = 0, ready = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            long got = 0;
            std::string answer;
            if (XGetWindowProperty(dpy_, root, told, 0, 64, False, XA_STRING, &type, &format, &n, &after, &data) ==
                    Success &&
                data)
                answer.assign(reinterpret_cast<char*>(data), n);
            if (data) XFree(data);
            if (std::sscanf(answer.c_str(), "%ld %d %d %d %d %d %d", &got, &toolkit, &ready, &out.x, &out.y, &out.w,
                            &out.h) != 7 ||
                got != asked)
                return false;
            out.toolkit = toolkit == 1;
            out.ready = ready == 1;
            const size_t bar = answer.find('|');
            out.input = bar != std::string::npos;
            out.text = out.input ? answer.substr(bar + 1) : std::string();
            return true;
        });
    }
    // Waits until the widget at (x, y) of w is ready and in the same place
    // in two answers running; false when it never is.
    bool widgetReady(unsigned long w, int x, int y) {
        WidgetAnswer last;
        return waitFor([&] {
            WidgetAnswer now;
            if (!askWidget(w, x, y, now)) return false;
            if (!now.toolkit) return true;  // the chart: its window is all there is to wait for
            const bool still = now.ready && last.ready && now.x == last.x && now.y == last.y && now.w == last.w &&
                               now.h == last.h;
            last = now;
            return still;
        });
    }
    // True when the widget at (x, y) of w is shown and active.
    bool widgetActive(unsigned long w, int x, int y) {
        WidgetAnswer a;
        return askWidget(w, x, y, a) && a.ready;
    }
    // Clicks at window-relative coordinates once the window is in place and,
    // for the program under test, the widget there is ready.
    void click(unsigned long w, int x, int y, int button = 1, int repeat = 1) {
        EXPECT_TRUE(settled(w)) << "window " << w << " not shown in place for a click at " << x << "," << y;
        if (describesWidgets(w)) {
            EXPECT_TRUE(widgetReady(w, x, y)) << "no widget shown and active at " << x << "," << y << " of " << w;
        }
        press(w, x, y, button, repeat);
    }
    // Clicks where the click must change what `w` shows (another tab, another
    // line chosen), or what its part `watched` shows, and waits until it
    // has; false when it never does. What was shown before is read once the
    // widget aimed at is ready.
    bool clickRedrawn(unsigned long w, int x, int y, const WindowPart& watched = {}) {
        EXPECT_TRUE(settled(w)) << "window " << w << " not shown in place for a click at " << x << "," << y;
        if (describesWidgets(w)) {
            EXPECT_TRUE(widgetReady(w, x, y)) << "no widget shown and active at " << x << "," << y << " of " << w;
        }
        const auto shows = [&] { return watched.w > 0 ? picture(w, watched) : picture(w); };
        const std::vector<Rgb> before = shows();
        press(w, x, y);
        return waitFor([&] {
            const std::vector<Rgb> now = shows();
            return !before.empty() && !now.empty() && !samePicture(now, before);
        });
    }
    // Clicks into an input of w, once it holds the keyboard focus replaces
    // its text, typed with `delayMs` between keys. An input of the program
    // under test is read back once it holds as many bytes as were typed, and
    // typed again while a key was lost or doubled on the way.
    void replaceText(unsigned long w, int x, int y, const std::string& text, int delayMs = 30) {
        click(w, x, y);
        EXPECT_TRUE(waitFor([&] { return holdsFocus(w); })) << "window " << w << " never took the keyboard focus";
        WidgetAnswer shown;
        for (int attempt = 0; attempt < 3; ++attempt) {
            xdo({"key", "--clearmodifiers", "ctrl+a"});
            xdo({"key", "--clearmodifiers", "BackSpace"});
            xdo({"type", "--delay", std::to_string(delayMs), text});
            if (!describesWidgets(w)) return;
            // A lost key leaves it short: the wait ends at its limit, and the text is typed again.
            waitFor([&] { return askWidget(w, x, y, shown) && (!shown.input || shown.text.size() >= text.size()); },
                    attempt < 2 ? 60s : kHangLimit);
            if (!shown.input || shown.text == text) return;
        }
        EXPECT_EQ(shown.text, text) << "typed three times into the input at " << x << "," << y << " of " << w;
    }
    // Activates w and clicks at (x, y) of it, with no wait.
    void press(unsigned long w, int x, int y, int button = 1, int repeat = 1) {
        xdo({"windowactivate", "--sync", std::to_string(w)});
        xdo({"mousemove", "--window", std::to_string(w), std::to_string(x), std::to_string(y)});
        xdo({"click", "--repeat", std::to_string(repeat), "--delay", "80", std::to_string(button)});
    }
    void closeWindow(unsigned long w) { xdo({"windowclose", std::to_string(w)}); }
    // What the window shows, row by row; empty when it cannot be read.
    std::vector<Rgb> picture(unsigned long w) {
        XWindowAttributes a{};
        int x = 0, y = 0;
        return shownAt(w, a, x, y) ? area(x, y, a.width, a.height) : std::vector<Rgb>();
    }
    // What a part of the window shows, row by row; empty when it cannot be read.
    std::vector<Rgb> picture(unsigned long w, const WindowPart& part) {
        XWindowAttributes a{};
        int x = 0, y = 0;
        return shownAt(w, a, x, y) ? area(x + part.x, y + part.y, part.w, part.h) : std::vector<Rgb>();
    }
    // True while w is shown; its attributes and the root position of its
    // client area. A window that is gone answers with an error, which must
    // not end the test program.
    bool shownAt(unsigned long w, XWindowAttributes& a, int& x, int& y) {
        const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const bool shown = XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable && origin(w, x, y);
        XSync(dpy_, False);
        XSetErrorHandler(previous);
        return shown;
    }
    static bool samePicture(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Rgb& p, const Rgb& q) {
                   return p.r == q.r && p.g == q.g && p.b == q.b;
               });
    }

    // Colour of one screen pixel.
    Rgb pixel(int x, int y) {
        Rgb out;
        XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return out;
        const unsigned long p = XGetPixel(img, 0, 0);
        out = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
        XDestroyImage(img);
        return out;
    }
    // Colours of a screen rectangle, row by row; empty when it cannot be read.
    std::vector<Rgb> area(int x, int y, int w, int h) {
        std::vector<Rgb> out;
        XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!img) return out;
        out.reserve(size_t(w) * size_t(h));
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx) {
                const unsigned long p = XGetPixel(img, xx, yy);
                out.push_back({int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)});
            }
        XDestroyImage(img);
        return out;
    }
    // Root position of a window's client area.
    bool origin(unsigned long w, int& x, int& y) {
        Window child;
        return XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    }
    // Place of the window's top level (its frame under a window manager)
    // among the root's children, bottom up; -1 when not found.
    int stackIndex(unsigned long w) {
        const Window root = DefaultRootWindow(dpy_);
        auto children = [&](Window of, Window& parent) {
            Window r = 0, *kids = nullptr;
            unsigned int n = 0;
            std::vector<Window> out;
            if (!XQueryTree(dpy_, of, &r, &parent, &kids, &n)) return out;
            out.assign(kids, kids + n);
            if (kids) XFree(kids);
            return out;
        };
        Window top = w, parent = 0;
        for (int depth = 0; depth < 8; ++depth, top = parent) {
            parent = 0;
            children(top, parent);
            if (parent == root || !parent) break;
        }
        if (parent != root) return -1;
        const std::vector<Window> stack = children(root, parent);
        for (size_t i = 0; i < stack.size(); ++i)
            if (stack[i] == top) return static_cast<int>(i);
        return -1;
    }
    // True when `upper` is stacked above `lower`.
    bool above(unsigned long upper, unsigned long lower) {
        const int u = stackIndex(upper), l = stackIndex(lower);
        return u >= 0 && l >= 0 && u > l;
    }
    // The window that `w` is transient for, 0 when none.
    unsigned long owner(unsigned long w) {
        Window o = 0;
        return XGetTransientForHint(dpy_, w, &o) ? o : 0;
    }
    bool mapped(unsigned long w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
    }
    // The clipboard's text once someone owns it: a program may log its copy
    // before the server has made it the owner.
    std::string copiedText() {
        const Atom clip = XInternAtom(dpy_, "CLIPBOARD", False);
        waitFor([&] { return XGetSelectionOwner(dpy_, clip) != None; });
        return clipboard();
    }
    // Text of the CLIPBOARD selection; empty when nobody owns it. A loaded
    // owner may take long to answer: the answer is waited for widely.
    std::string clipboard() {
        Window win = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        const Atom clip = XInternAtom(dpy_, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
        const Atom prop = XInternAtom(dpy_, "VORKA_TEST_CLIP", False);
        XConvertSelection(dpy_, clip, utf8, prop, win, CurrentTime);
        XFlush(dpy_);
        std::string text;
        waitFor(
            [&] {
                XEvent ev;
                if (!XCheckTypedWindowEvent(dpy_, win, SelectionNotify, &ev)) return false;
                if (ev.xselection.property == None) return true;
                Atom type;
                int format;
                unsigned long n, after;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(dpy_, win, prop, 0, 65536, True, AnyPropertyType, &type, &format, &n, &after,
                                       &data) == Success &&
                    data) {
                    text.assign(reinterpret_cast<char*>(data), n);
                    XFree(data);
                }
                return true;
            });
        XDestroyWindow(dpy_, win);
        return text;
    }

private:
    Display* dpy_ = nullptr;
    Proc xvfb_;
    Proc wm_;
    std::string configDir_;
};

// A private copy of a program in a scratch base folder, run on the display.
// The test program itself serves as the program (its modal boxes answered
// from an answer file) unless `realProgram` is given.
class Program {
public:
    std::string root, bin, home, run, exe, answers, errPath;
    Proc proc;
    // More environment for the starts that follow.
    std::vector<std::pair<std::string, std::string>> extraEnv;

    explicit Program(const std::string& tag, const std::string& realProgram = {}) : real_(!realProgram.empty()) {
        root = testsupport::makeTempDir(tag);
        bin = root + "/bin";
        home = root + "/home";
        run = root + "/run";
        for (const auto& d : {bin, home, run, bin + "/Profiles"}) fs::create_directories(d);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        exe = bin + "/vorka";
        const std::string source = real_ ? realProgram : fs::read_symlink("/proc/self/exe").string();
        std::error_code ec;
        fs::create_hard_link(source, exe, ec);
        if (ec) fs::copy_file(source, exe, fs::copy_options::overwrite_existing);
        answers = root + "/answers";
        testsupport::writeText(answers, "");
        // The toolkit's file chooser brings GLib and the libraries it keeps for the run.
        testsupport::writeText(root + "/lsan.supp",
                               "leak:libfontconfig\nleak:libX11\nleak:libdbus\nleak:libglib\nleak:libgobject\n"
                               "leak:libgtk-x11\nleak:libgdk-x11\nleak:libpango\nleak:libcairo\nleak:libgio\n");
        errPath = root + "/err.txt";
    }
    ~Program() {
        proc.stop();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::vector<std::string> env(const TestDisplay& d) const {
        std::vector<std::pair<std::string, std::string>> set = {{"HOME", home},
                                                                {"XDG_RUNTIME_DIR", run},
                                                                {"XDG_CONFIG_HOME", home + "/.config"},
                                                                {"SDL_AUDIODRIVER", "dummy"},
                                                                {"LSAN_OPTIONS", "suppressions=" + root + "/lsan.supp"},
                                                                {"VORKA_TEST_ANSWERS", answers},
                                                                {"VORKA_GUI_CHILD", real_ ? "0" : "1"}};
        set.insert(set.end(), extraEnv.begin(), extraEnv.end());
        return d.env(set);
    }
    Proc start(const TestDisplay& d, const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv = {exe};
        argv.insert(argv.end(), args.begin(), args.end());
        return spawn(argv, env(d), root + "/out.txt", errPath, root);
    }
    void launch(const TestDisplay& d, const std::vector<std::string>& args = {}) { proc = start(d, args); }
    std::string log() const { return testsupport::readText(bin + "/Logs/VORKA.log"); }
    std::string err() const { return testsupport::readText(errPath); }
    std::string config() const { return testsupport::readText(bin + "/Profiles/VORKA.cfg"); }
    bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }
    bool waitLog(const std::string& text, std::chrono::milliseconds timeout = kHangLimit) const {
        return waitFor([&] { return logHas(text); }, timeout);
    }
    // Queues answers for the next boxes: "box N" or "file PATH" / "cancel".
    // Replaced by a rename: the program may be reading the file for a box
    // still open, and must never find it cut short.
    void answer(const std::string& line) {
        const std::string next = answers + ".next";
        ASSERT_TRUE(testsupport::writeText(next, testsupport::readText(answers) + line + "\n"));
        ASSERT_EQ(std::rename(next.c_str(), answers.c_str()), 0) << answers;
    }
    void writeConfig(const std::string& text) { testsupport::writeText(bin + "/Profiles/VORKA.cfg", text); }

private:
    bool real_;
};

}  // namespace guitest

namespace guitest {

// No sanitizer report on the program's standard error.
inline void expectCleanRun(const Program& p) {
    const std::string err = p.err();
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

// Ends the program with SIGTERM: exit code 0 and a clean run.
inline void stopProgram(Program& p) {
    p.proc.signal(SIGTERM);
    EXPECT_EQ(p.proc.wait(120s), 0);
    expectCleanRun(p);
}

// The process's private display with a window manager, for a test program
// that uses the toolkit in its own process: the toolkit keeps its connection
// for the life of the process, so the display is started once, made the
// process's DISPLAY, and stopped only when the process ends. Call before the
// toolkit first runs: ProcessDisplaySetup.cpp in the test program's folder
// calls it before main.
inline TestDisplay& processGuiDisplay() {
    static TestDisplay display;
    static const bool started = display.start(false) && setenv("DISPLAY", display.name.c_str(), 1) == 0;
    (void)started;
    return display;
}

// For tests that use the toolkit in their own process.
class InProcessDisplay : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(display_.display(), nullptr) << "no private display"; }
    TestDisplay& display_ = processGuiDisplay();
};

// The stand-in game serving one scenario; port 0 picks a free one.
struct StandInGame {
    Proc proc;
    int port = 0;
    StandInGame(const std::string& root, const std::string& scenario, int wantedPort = 0) {
        static int count = 0;
        const std::string out = root + "/game-" + std::to_string(++count) + ".out";
        std::vector<std::string> args = {FAKE_GAME_BINARY};
        if (wantedPort > 0) {
            args.push_back("--port");
            args.push_back(std::to_string(wantedPort));
        }
        // A scenario by name, or a folder the test made.
        args.push_back(scenario.rfind('/', 0) == 0 ? scenario
                                                   : std::string(VORKA_SOURCE_DIR) + "/tools/fake-game/scenarios/" + scenario);
        proc = spawn(args, environment({}), out);
        waitFor(
            [&] {
                const std::string text = testsupport::readText(out);
                return text.rfind("PORT ", 0) == 0 && (port = std::atoi(text.c_str() + 5)) > 0;
            },
            60s);
    }
};

// A window of the given class on the display, as the game's window looks.
struct StandInGameWindow {
    Display* dpy = nullptr;
    Window win = 0;
    StandInGameWindow(Display* d, const char* className) : dpy(d) {
        win = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 150, 0, 0, 0);
        XClassHint hint;
        hint.res_name = const_cast<char*>(className);
        hint.res_class = const_cast<char*>(className);
        XSetClassHint(d, win, &hint);
        XStoreName(d, win, "stand-in game");
        XMapWindow(d, win);
        XFlush(d);
    }
    void close() {
        if (win) XDestroyWindow(dpy, win);
        win = 0;
        XFlush(dpy);
    }
    ~StandInGameWindow() { close(); }
};

}  // namespace guitest

namespace guitest {

// The program started on a private display with a configuration, its main
// window found and shown.
struct MainWindowSession {
    TestDisplay d;
    std::unique_ptr<Program> p;
    unsigned long main = 0;

    bool start(const std::string& tag, const std::string& config) {
        if (!d.start(false)) return false;
        p = std::make_unique<Program>(tag);
        p->writeConfig(config);
        return relaunch();
    }
    // Starts the prepared program (again).
    bool relaunch() {
        p->launch(d);
        main = d.waitWindow("^VORKA \\| ");
        return main != 0 && p->waitLog("INFO: Main Window displayed");
    }
    void click(int x, int y, int button = 1) { d.click(main, x, y, button); }
    // Clicks into an input of window w and replaces its text.
    void type(unsigned long w, int x, int y, const std::string& text) { d.replaceText(w, x, y, text); }
    // True once the program asked a box with this text.
    bool boxAsked(const std::string& text) {
        return waitFor([&] { return p->err().find(text) != std::string::npos; });
    }
    std::string closeAndReadConfig() {
        d.closeWindow(main);
        EXPECT_EQ(p->proc.wait(120s), 0);
        expectCleanRun(*p);
        return p->config();
    }
};

}  // namespace guitest
