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

enum class HandoverResult { NoInstance, Restored, Hung };
// Sends "RESTORE" and waits up to timeoutMs for the answer. Hung: the
// socket took the command but no answer came; peerPid is its process.
HandoverResult handoverRequestRestore(const std::string& path, int timeoutMs, int& peerPid);

// True when pid runs this very executable under our user id.
bool isOwnProgram(pid_t pid);
// True when the process has ended (also when its parent has not yet
// collected it).
bool processGone(pid_t pid);
enum class EndResult { Failed, Closed, Killed };
// Asks the process to end (SIGTERM) and gives it graceMs to save and go;
// only a process still there then is killed (SIGKILL). Closed: it went on
// its own; Failed: it could not be signalled.
EndResult endProcess(pid_t pid, int graceMs);
// Starts this executable again (its absolute path) with the arguments.
bool restartOwnProgram(const std::vector<std::string>& args);
