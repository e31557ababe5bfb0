#include "platform/InstanceHandover.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/Log.h"
#include "platform/Spawn.h"

namespace {

constexpr char kCommand[] = "RESTORE\n";
constexpr char kAnswer[] = "OK\n";

bool fillAddress(sockaddr_un& addr, const std::string& path) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

bool peerCredentials(int fd, ucred& cred) {
    socklen_t length = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred;
}

// Waits for the descriptor; false on timeout or error.
bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & events);
}

std::string linkTarget(const std::string& link) {
    char buffer[4096];
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

std::string handoverSocketPath(const std::string& lockPath) { return lockPath + ".sock"; }

int handoverListen(const std::string& path) {
    sockaddr_un addr;
    if (!fillAddress(addr, path)) {
        logPrintf("ERROR: Instance: Socket path too long: %s\n", path.c_str());
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The lock is ours, so a socket file left here belongs to a dead run.
    unlink(path.c_str());
    const mode_t old = umask(0077);
    const int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (bound != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd, 4) != 0) {
        logPrintf("ERROR: Instance: Cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

bool handoverServe(int listenFd) {
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return false;
    bool restore = false;
    ucred cred{};
    if (!peerCredentials(fd, cred) || cred.uid != getuid()) {
        logPrintf("WARNING: Instance: Hand-over refused for another user\n");
    } else if (waitFor(fd, POLLIN, 500)) {
        char buffer[16] = {};
        const ssize_t n = recv(fd, buffer, sizeof buffer - 1, 0);
        if (n == static_cast<ssize_t>(sizeof kCommand - 1) && std::memcmp(buffer, kCommand, n) == 0) {
            restore = true;
            const ssize_t sent = send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
            (void)sent;
        }
    }
    close(fd);
    return restore;
}

void handoverClose(int listenFd, const std::string& path) {
    if (listenFd >= 0) close(listenFd);
    unlink(path.c_str());
}

HandoverResult handoverRequestRestore(const std::string& path, int timeoutMs, int& peerPid) {
    peerPid = 0;
    sockaddr_un addr;
    if (!fillAddress(addr, path)) return HandoverResult::NoInstance;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return HandoverResult::NoInstance;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return HandoverResult::NoInstance;
    }
    ucred cred{};
    if (!peerCredentials(fd, cred) || cred.uid != getuid()) {
        logPrintf("WARNING: Instance: The hand-over socket belongs to another user\n");
        close(fd);
        return HandoverResult::NoInstance;
    }
    peerPid = cred.pid;
    HandoverResult result = HandoverResult::Hung;
    if (send(fd, kCommand, sizeof kCommand - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kCommand - 1) &&
        waitFor(fd, POLLIN, timeoutMs)) {
        char buffer[8] = {};
        const ssize_t n = recv(fd, buffer, sizeof buffer - 1, 0);
        if (n == static_cast<ssize_t>(sizeof kAnswer - 1) && std::memcmp(buffer, kAnswer, n) == 0)
            result = HandoverResult::Restored;
    }
    close(fd);
    return result;
}

bool isOwnProgram(pid_t pid) {
    if (pid <= 0 || pid == getpid()) return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat st {};
    if (stat(proc.c_str(), &st) != 0 || st.st_uid != getuid()) return false;
    const std::string theirs = linkTarget(proc + "/exe");
    const std::string ours = linkTarget("/proc/self/exe");
    return !theirs.empty() && theirs == ours;
}

bool processGone(pid_t pid) {
    if (kill(pid, 0) != 0) return errno == ESRCH;
    // A zombie has ended; its parent has not collected it yet.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0) return true;
    buffer[n] = '\0';
    const char* end = std::strrchr(buffer, ')');
    if (!end || end[1] != ' ') return false;
    return end[2] == 'Z' || end[2] == 'X';
}

EndResult endProcess(pid_t pid, int graceMs) {
    const auto waitGone = [pid](int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (processGone(pid)) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    if (kill(pid, SIGTERM) != 0) return errno == ESRCH ? EndResult::Closed : EndResult::Failed;
    if (waitGone(graceMs)) return EndResult::Closed;
    if (kill(pid, SIGKILL) != 0 && errno != ESRCH) return EndResult::Failed;
    waitGone(1000);
    return EndResult::Killed;
}

bool restartOwnProgram(const std::vector<std::string>& args) {
    const std::string self = linkTarget("/proc/self/exe");
    if (self.empty() || self[0] != '/') return false;
    std::vector<std::string> argv{self};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawnProcess(argv);
}
