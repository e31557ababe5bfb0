#pragma once
#include <atomic>
#include <cstdint>

// Installs the handler for SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGSEGV, SIGBUS,
// SIGFPE, SIGILL and SIGABRT. The first four ask for the end of the run:
// they are only recorded (the run loops pick them up with
// takePendingSignal) and counted for the shutdown watch. The fatal ones are written to the log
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
// Asks for the end of the run as an end signal does, from anywhere (the
// display went away); async-signal-safe. takeRunEndRequest reports it once.
void requestRunEnd();
bool takeRunEndRequest();
// Read end of a pipe that gets one byte per end signal or requestRunEnd, so
// an event loop can wake on it; -1 before installSignalHandlers or when it
// failed.
int signalWakeFd();
// Sleeps until the monotonic time `until` (Util::getTimeSeconds) or until an
// end signal or requestRunEnd arrives, whichever comes first; true for one
// (it is then pending).
bool waitForSignal(double until);

// The shutdown watch: a thread that, once the shutdown has begun
// (noteRunEnding) and the run was asked to end twice (end signals,
// requestRunEnd, and the run's own end), ends the process with exit code 0
// `grace` seconds after the later of the two, whatever the shutdown is doing
// then. Stopped once the shutdown is done.
void startShutdownWatch(double grace);
void stopShutdownWatch();
// The shutdown begins; a run that ends by itself (its window closed) counts
// it as the first ask, unless one came.
void noteRunEnding();
// How many times the run was asked to end so far.
int runEndAsks();
