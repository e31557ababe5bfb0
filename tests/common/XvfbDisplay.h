#pragma once
// A private virtual X display for tests that inject keys and mouse buttons,
// so they never meet other tests on a shared display. Keys are sent with
// xdotool (XTest) to this display only. The server ends with the thread
// that made it (the test's main thread), however the program ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "TiedSpawn.h"

extern char** environ;

namespace testsupport {

class XvfbDisplay {
public:
    XvfbDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        // No key repeat: a key whose release comes late on a loaded machine is not typed twice.
        std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-r", "-screen", "0",
                                         "1280x800x24"};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        TiedSpawnFiles files;
        files.closeFd = fds[0];
        pid_ = spawnTied(args, env, files);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        // Xvfb writes the display number and a line break once it listens.
        while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~XvfbDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool ok() const { return !name_.empty(); }
    // The server stops, as at a logout; its clients lose the connection.
    void goAway() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    const std::string& name() const { return name_; }

    // xdotool with these arguments on this display; true when it succeeded.
    bool xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"/usr/bin/xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
        env.push_back("DISPLAY=" + name_);
        std::vector<char*> av, ev;
        for (auto& a : argv) av.push_back(a.data());
        av.push_back(nullptr);
        for (auto& e : env) ev.push_back(e.data());
        ev.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, av[0], nullptr, nullptr, av.data(), ev.data()) != 0) return false;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    bool keyDown(const std::string& keys) const { return xdotool({"keydown", keys}); }
    bool keyUp(const std::string& keys) const { return xdotool({"keyup", keys}); }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// The process's private display, for a test program whose code under test
// opens "the" display itself and keeps that connection for the life of the
// process. Started on the first call and made the process's DISPLAY; it is
// stopped only when the process ends, so it outlives every connection to
// it. Call before that code first runs: ProcessDisplaySetup.cpp in the
// test program's folder calls it before main.
inline XvfbDisplay& processDisplay() {
    static XvfbDisplay display;
    static const bool named = display.ok() && setenv("DISPLAY", display.name().c_str(), 1) == 0;
    (void)named;
    return display;
}

}  // namespace testsupport
