#pragma once
// Hand-over between a second start and the running instance: a Unix socket
// beside the lock file (mode 0600) that takes one "RESTORE" command from a
// process of the same user.
#include <sys/types.h>

#include <string>
#include <vector>

std::string handoverSocketPath(const std::string& lockPath);

// Binds and listens (non-blocking); -1 on failure (logged).
int handoverListen(const std::string& path);
// Accepts one pending connection; true when a peer of our own user sent
// "RESTORE" (it gets "OK" back). Never blocks for long.
bool handoverServe(int listenFd);
void handoverClose(int listenFd, const std::string& path);

// Another process held by a pidfd taken when its pid was learnt: once the
// process has ended, a process that takes the same pid is never reached
// through it. Move-only; closes the pidfd.
class PeerProcess {
public:
    PeerProcess() = default;
    // Takes a pidfd of pid now; invalid when that fails (logged).
    explicit PeerProcess(pid_t pid);
    PeerProcess(PeerProcess&& other) noexcept;
    PeerProcess& operator=(PeerProcess&& other) noexcept;
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess();

    bool valid() const { return fd_ >= 0; }
    pid_t pid() const { return pid_; }
    // True when the held process has ended (also when its parent has not
    // yet collected it), or nothing is held.
    bool gone() const { return waitGone(0); }
    // Waits up to timeoutMs for the held process to end; true when it has.
    bool waitGone(int timeoutMs) const;
    // True while the held process runs this very executable under our user id.
    bool isOwnProgram() const;
    // Sends sig to the held process; false when it could not be sent.
    bool signal(int sig) const;

private:
    int fd_ = -1;
    pid_t pid_ = 0;
};

enum class HandoverResult { NoInstance, Restored, Hung };
// Sends "RESTORE" and waits up to timeoutMs for the answer. Hung: the
// socket took the command but no answer came; peer then holds its process.
HandoverResult handoverRequestRestore(const std::string& path, int timeoutMs, PeerProcess& peer);

enum class EndResult { Failed, Closed, Killed };
// Asks the held process to end (SIGTERM) and gives it graceMs to save and
// go; only a process still there then is killed (SIGKILL). Before each
// signal it checks again that the process runs this program; when it does
// not, nothing is sent and the result is Failed (logged). Closed: it went on
// its own; Failed: it could not be signalled.
EndResult endProcess(const PeerProcess& peer, int graceMs);
// Test programs only: every later endProcess gives graceMs instead of its
// own (a closing instance of a sanitizer build on a loaded machine takes
// longer than a player's would; a stopped one ignores any grace).
void setEndGraceForTests(int graceMs);
// Starts this executable again (its absolute path) with the arguments.
bool restartOwnProgram(const std::vector<std::string>& args);
