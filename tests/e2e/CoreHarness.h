#pragma once
// Runs the real program from a private copy in a scratch folder, so its base
// folder, lock folder and home are fresh for every test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

extern char** environ;

namespace coretest {

namespace fs = std::filesystem;

struct Scratch {
    std::string root;
    std::string bin;   // holds the program copy: the base folder
    std::string home;  // $HOME
    std::string run;   // $XDG_RUNTIME_DIR
    std::string exe;

    explicit Scratch(const std::string& tag) {
        root = testsupport::makeTempDir(tag);
        bin = root + "/bin";
        home = root + "/home";
        run = root + "/run";
        for (const auto& d : {bin, home, run}) fs::create_directories(d);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        exe = bin + "/vorka";
        std::error_code ec;
        fs::create_hard_link(VORKA_BINARY, exe, ec);
        if (ec) fs::copy_file(VORKA_BINARY, exe, fs::copy_options::overwrite_existing);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string log() const { return testsupport::readText(bin + "/Logs/VORKA.log"); }
};

// Killed when it goes out of scope still running, so a failed check never
// leaves a program behind.
struct Process {
    pid_t pid = -1;
    std::string out;
    std::string err;
    // Set once running() found it ended and collected it: its pid may pass
    // to another process, which must not be killed in its place.
    bool collected = false;
    int status = 0;

    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& o) noexcept
        : pid(o.pid), out(std::move(o.out)), err(std::move(o.err)), collected(o.collected), status(o.status) {
        o.pid = -1;
    }
    ~Process() {
        if (pid > 0 && !collected) {
            kill(pid, SIGKILL);
            int ignored = 0;
            waitpid(pid, &ignored, 0);
        }
    }
};

// Starts the copy with the scratch home and lock folder and no display;
// extraEnv entries ("DISPLAY=:5") are added to its environment.
inline Process start(const Scratch& s, const std::vector<std::string>& args, const std::string& tag = "p",
                     const std::vector<std::string>& extraEnv = {}) {
    Process p;
    p.out = s.root + "/" + tag + ".out";
    p.err = s.root + "/" + tag + ".err";
    // An extraEnv entry (empty: none) replaces the scratch one and the runner's.
    auto given = [&](const std::string& key) {
        return std::any_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& e) { return e.rfind(key, 0) == 0; });
    };
    // The runner's folders and display never reach the copy.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v(*e);
        const std::string key = v.substr(0, v.find('=') + 1);
        bool dropped = !key.empty() && given(key);
        for (const char* drop : {"HOME=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME=",
                                 "TMPDIR=", "TMP=", "TEMP=", "DISPLAY=", "WAYLAND_DISPLAY="})
            if (key == drop) dropped = true;
        if (!dropped) env.push_back(v);
    }
    if (!given("HOME=")) env.push_back("HOME=" + s.home);
    if (!given("XDG_RUNTIME_DIR=")) env.push_back("XDG_RUNTIME_DIR=" + s.run);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> argv = {s.exe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> av, ev;
    for (auto& a : argv) av.push_back(a.data());
    av.push_back(nullptr);
    for (auto& e : env) ev.push_back(e.data());
    ev.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, s.root.c_str());
    if (posix_spawn(&p.pid, av[0], &fa, nullptr, av.data(), ev.data()) != 0) p.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return p;
}

// Exit code, -1 on timeout (the process is then left running), -2 when it
// died from a signal.
inline int waitExit(Process& p, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = p.status;
        const pid_t r = p.collected ? p.pid : waitpid(p.pid, &status, WNOHANG);
        if (r == p.pid) {
            p.pid = -1;
            p.collected = false;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        }
        if (std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

inline bool running(Process& p) {
    if (p.pid <= 0 || p.collected) return false;
    const pid_t r = waitpid(p.pid, &p.status, WNOHANG);
    if (r == 0) return true;
    p.collected = r == p.pid;
    return false;
}

inline void kill9(Process& p) {
    if (p.pid > 0 && !p.collected) {
        kill(p.pid, SIGKILL);
        waitExit(p, std::chrono::seconds(60));
    }
}

inline bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cond();
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// Every regular file below root, relative to it.
inline std::vector<std::string> filesBelow(const std::string& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), root).string());
    return out;
}

// Folder of one of the stand-in game's bundled scenarios.
inline std::string scenarioDir(const std::string& name) {
    return std::string(VORKA_SOURCE_DIR) + "/tools/fake-game/scenarios/" + name;
}

// The stand-in game serving one scenario folder on a free port (or the one
// asked for); port stays 0 when it did not come up within a minute.
struct FakeGame {
    Process proc;
    int port = 0;

    FakeGame(const Scratch& s, const std::string& scenarioFolder, int wantedPort = 0) {
        static int count = 0;
        const std::string out = s.root + "/game-" + std::to_string(++count) + ".out";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string exe = FAKE_GAME_BINARY, dir = scenarioFolder, portOption = "--port",
                    portText = std::to_string(wantedPort);
        std::vector<char*> av = {exe.data()};
        if (wantedPort > 0) av.insert(av.end(), {portOption.data(), portText.data()});
        av.insert(av.end(), {dir.data(), nullptr});
        if (posix_spawn(&proc.pid, av[0], &fa, nullptr, av.data(), environ) != 0) proc.pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        waitFor(
            [&] {
                const std::string text = testsupport::readText(out);
                return text.rfind("PORT ", 0) == 0 && (port = std::atoi(text.c_str() + 5)) > 0;
            },
            std::chrono::seconds(60));
    }
};

// The body of one GET to the stand-in game; empty on failure.
inline std::string gameGet(int port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string in;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        char buf[65536];
        size_t need = std::string::npos;
        while (need == std::string::npos || in.size() < need) {
            const ssize_t r = recv(fd, buf, sizeof buf, 0);
            if (r <= 0) break;
            in.append(buf, static_cast<size_t>(r));
            const size_t head = in.find("\r\n\r\n");
            if (need == std::string::npos && head != std::string::npos) {
                const size_t cl = in.find("Content-Length: ");
                need = head + 4 + (cl < head ? std::strtoull(in.c_str() + cl + 16, nullptr, 10) : 0);
            }
        }
        if (need != std::string::npos && in.size() >= need) in = in.substr(in.find("\r\n\r\n") + 4);
        else in.clear();
    }
    close(fd);
    return in;
}

// How many state requests the stand-in game answered since it started or
// since "/__reset": one a telemetry cycle.
inline size_t stateRequests(int port) {
    std::istringstream log(gameGet(port, "/__log"));
    size_t n = 0;
    std::string line;
    while (std::getline(log, line))
        if (line.size() > 7 && line.compare(line.size() - 7, 7, " /state") == 0) ++n;
    return n;
}

// Waits until the stand-in game has answered `cycles` more state requests:
// the program under test has run that many telemetry cycles.
inline bool waitCycles(int port, size_t cycles, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const size_t from = stateRequests(port);
    return waitFor([&] { return stateRequests(port) >= from + cycles; }, timeout);
}

}  // namespace coretest
