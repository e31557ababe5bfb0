/*
 * Lets a second start of the program reach the running one over a Unix socket and, if that one
 * does not respond, end it. The running side listens with handoverListen and answers one
 * connection per handoverServe call; the starting side calls handoverRequestRestore, which sends
 * the command and waits for the answer. A Hung result comes with a PeerProcess, a handle on the
 * other process that endProcess can then use for SIGTERM and, after a grace time, SIGKILL. Both
 * sides turn away a peer that runs under another user id.
 */
#include "platform/InstanceHandover.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "core/FileDoor.h"
#include "core/Log.h"
#include "platform/Spawn.h"

namespace {

// Sent without the terminating null, hence the "sizeof minus 1" at each use: 8 bytes here and 3
// for the answer.
constexpr char kCommand[] = "RESTORE\n";
constexpr char kAnswer[] = "OK\n";

bool fillAddress(sockaddr_un& addr, const std::string& path) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path has to leave room for a terminating zero, which the memset supplies: with Linux's
    // 108-byte field, 107 bytes fit and 108 do not.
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
        // A signal restarts the wait with the full timeout.
        rc = poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & events);
}

// Negative means that endProcess keeps the grace time its caller gave.
int endGraceForTestsMs = -1;

std::string linkTarget(const std::string& link) {
    char buffer[4096];
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    // readlink adds no terminator, so the length comes from its result; failure gives an empty
    // string.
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
    FileDoor::remove(path);
    // The mask makes the socket file private from the moment bind creates it, rather than only
    // after the chmod. It applies to the whole process, so it is put back at once.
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
    // The listening socket does not block, so with nobody waiting this returns at once.
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return false;
    bool restore = false;
    ucred cred{};
    if (!peerCredentials(fd, cred) || cred.uid != getuid()) {
        logPrintf("WARNING: Instance: Hand-over refused for another user\n");
    } else if (waitFor(fd, POLLIN, 500)) {
        char buffer[16] = {};
        const ssize_t n = recv(fd, buffer, sizeof buffer - 1, 0);
        // Only the exact command counts: "RESTORE\n" followed by one more byte reads as 9 and is
        // refused.
        if (n == static_cast<ssize_t>(sizeof kCommand - 1) && std::memcmp(buffer, kCommand, n) == 0) {
            restore = true;
            // The restore stands even if the answer cannot be delivered; MSG_NOSIGNAL keeps a
            // closed peer from raising SIGPIPE.
            const ssize_t sent = send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
            (void)sent;
        }
    }
    close(fd);
    return restore;
}

void handoverClose(int listenFd, const std::string& path) {
    if (listenFd >= 0) close(listenFd);
    FileDoor::remove(path);
}

// Failures up to the credential check give NoInstance and leave peer empty. After that the result
// is Hung unless the exact answer arrives in time.
HandoverResult handoverRequestRestore(const std::string& path, int timeoutMs, PeerProcess& peer) {
    peer = PeerProcess();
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
    // Held while the connection shows the peer alive, before its pid could
    // pass to another process.
    if (cred.pid > 0 && cred.pid != getpid()) peer = PeerProcess(cred.pid);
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

PeerProcess::PeerProcess(pid_t pid) : pid_(pid) {
    if (pid <= 0) return;
    // A pidfd stays tied to this one process even if its number is used again later.
    fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd_ < 0) logPrintf("ERROR: Instance: Cannot hold process %d: %s\n", static_cast<int>(pid), std::strerror(errno));
}

// The source is left with -1 and 0, so the descriptor is closed once.
PeerProcess::PeerProcess(PeerProcess&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(std::exchange(other.pid_, 0)) {}

PeerProcess& PeerProcess::operator=(PeerProcess&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        pid_ = std::exchange(other.pid_, 0);
    }
    return *this;
}

PeerProcess::~PeerProcess() {
    if (fd_ >= 0) close(fd_);
}

bool PeerProcess::waitGone(int timeoutMs) const {
    // A pidfd becomes readable when its process ends.
    return fd_ < 0 || waitFor(fd_, POLLIN, timeoutMs);
}

bool PeerProcess::isOwnProgram() const {
    if (fd_ < 0 || pid_ == getpid() || gone()) return false;
    const std::string proc = "/proc/" + std::to_string(pid_);
    struct stat st {};
    if (stat(proc.c_str(), &st) != 0 || st.st_uid != getuid()) return false;
    const std::string exe = proc + "/exe";
    struct stat theirs {}, ours {};
    // Device and inode identify the same file under different paths; equal link texts are accepted
    // as the second way.
    const bool same = (stat(exe.c_str(), &theirs) == 0 && stat("/proc/self/exe", &ours) == 0 &&
                       theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino) ||
                      (!linkTarget(exe).empty() && linkTarget(exe) == linkTarget("/proc/self/exe"));
    // Still alive after the look: the pid was this process's all along.
    return same && !gone();
}

bool PeerProcess::signal(int sig) const {
    return fd_ >= 0 && syscall(SYS_pidfd_send_signal, fd_, sig, nullptr, 0) == 0;
}

EndResult endProcess(const PeerProcess& peer, int graceMs) {
    // Sends sig only to a process that still runs this program.
    const auto send = [&peer](int sig) {
        // A process that has already ended counts as success, here and when it exits between the
        // check and the signal.
        if (peer.gone()) return true;
        if (!peer.isOwnProgram()) {
            logPrintf("ERROR: Instance: Process %d is not VORKA any more: not signalled\n",
                      static_cast<int>(peer.pid()));
            return false;
        }
        return peer.signal(sig) || peer.gone();
    };
    if (endGraceForTestsMs >= 0) graceMs = endGraceForTestsMs;
    if (!peer.valid()) return EndResult::Failed;
    if (peer.gone()) return EndResult::Closed;
    if (!send(SIGTERM)) return EndResult::Failed;
    // Only a process that outlasts the grace time goes on to SIGKILL, after its identity is
    // checked afresh.
    if (peer.waitGone(graceMs)) return EndResult::Closed;
    if (!send(SIGKILL)) return EndResult::Failed;
    // SIGKILL takes effect asynchronously, so the process gets up to a second to disappear.
    peer.waitGone(1000);
    return EndResult::Killed;
}

void setEndGraceForTests(int graceMs) { endGraceForTestsMs = graceMs; }

bool restartOwnProgram(const std::vector<std::string>& args) {
    const std::string self = linkTarget("/proc/self/exe");
    // An unreadable link or a path that is not absolute starts nothing.
    if (self.empty() || self[0] != '/') return false;
    std::vector<std::string> argv{self};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawnProcess(argv);
}
