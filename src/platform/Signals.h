#pragma once
#include <cstdint>

// Installs the handler for SIGINT, SIGTERM, SIGSEGV, SIGFPE and SIGILL.
// SIGINT and SIGTERM are only recorded; the run loops pick them up with
// takePendingSignal. The fatal ones write one line to logFd (when >= 0)
// and end the process with exit code 1.
void installSignalHandlers();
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
