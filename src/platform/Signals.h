#pragma once
#include <atomic>
#include <cstdint>

// Installs the handler for SIGINT, SIGTERM, SIGSEGV, SIGBUS, SIGFPE, SIGILL
// and SIGABRT. SIGINT and SIGTERM are only recorded; the run loops pick them
// up with takePendingSignal. The fatal ones are written to the log
// descriptor with write(2) alone: an ERROR line with the signal's name and
// the faulting address, a short backtrace, a line for each watched thing
// left unsaved and kCrashLine last; then the process ends with exit code 1.
void installSignalHandlers();
// The fatal report's last line; the next start looks for it.
inline constexpr const char* kCrashLine = "ERROR: The run ended in a crash\n";
// Something a crash would lose while `flag` is set; `what` is a literal
// that lives for the run. At most four; false when there is no room.
bool watchUnsaved(const std::atomic<bool>* flag, const char* what);
void clearUnsavedWatches();
// Descriptor the fatal-signal line goes to; -1 for standard error.
void setSignalLogFd(int fd);
// The next recorded signal number, or 0 when none is pending.
int takePendingSignal();
// Read end of a pipe that gets one byte per SIGINT or SIGTERM, so an event
// loop can wake on it; -1 before installSignalHandlers or when it failed.
int signalWakeFd();
// Sleeps until the monotonic time `until` (Util::getTimeSeconds) or until a
// SIGINT or SIGTERM arrives, whichever comes first; true for a signal (it is
// then pending for takePendingSignal).
bool waitForSignal(double until);
