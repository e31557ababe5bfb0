#pragma once
// Starts a helper server (an X server, a window manager) that the kernel
// ends when the thread that started it ends: however the test program ends
// (a crash, an abort, a kill), the helper does not outlive it. Start it
// from the thread that lives as long as it is needed (the test's own).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

struct TiedSpawnFiles {
    std::string out = "/dev/null", err = "/dev/null";
    int passFd = -1;   // given to the helper as descriptor 3
    int closeFd = -1;  // closed in the helper
};

// args[0] is an absolute path; env the whole environment. -1 on failure.
inline pid_t spawnTied(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const TiedSpawnFiles& files = {}) {
    std::vector<std::string> a = args, e = env;
    std::vector<char*> av, ev;
    for (auto& s : a) av.push_back(s.data());
    av.push_back(nullptr);
    for (auto& s : e) ev.push_back(s.data());
    ev.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid < 0 ? -1 : pid;
    // The child: only calls that are safe after fork in a threaded program.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
    if (files.closeFd >= 0) ::close(files.closeFd);
    auto openAs = [](const char* path, int flags, int fd) {
        const int f = ::open(path, flags, 0644);
        if (f < 0) _exit(127);
        if (f != fd) {
            ::dup2(f, fd);
            ::close(f);
        }
    };
    if (files.passFd >= 0 && files.passFd != 3) {
        ::dup2(files.passFd, 3);
        ::close(files.passFd);
    }
    openAs("/dev/null", O_RDONLY, 0);
    openAs(files.out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 1);
    openAs(files.err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 2);
    ::execve(av[0], av.data(), ev.data());
    _exit(127);
}

}  // namespace testsupport
