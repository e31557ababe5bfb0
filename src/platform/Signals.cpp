#include "platform/Signals.h"

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>

#include "core/Util.h"

namespace {
// One bit per signal number below 32; lock-free, so safe in a handler. Bit 0
// (no signal has that number) is an end asked for by requestRunEnd.
std::atomic<uint32_t> pendingMask{0};
constexpr uint32_t kRunEndBit = 1u;
// Asks to end the run so far: end signals and requestRunEnd calls, and the
// run's own end (noteRunEnding) when nothing asked before it.
std::atomic<int> endAsks{0};
// Posted at every ask, so the shutdown watch wakes (sem_post is safe in a
// handler).
sem_t endAsked;
std::atomic<bool> watchStarted{false};
std::atomic<bool> shutdownBegun{false};
std::atomic<bool> watchStopped{false};
std::atomic<int> signalLogFd{-1};
// Self-pipe: the handler writes one byte, the event loop reads it.
int wakePipe[2] = {-1, -1};
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// Ends the process with SIGKILL once armed by the fatal report: a report
// that blocks (a lock the interrupted code holds) still ends the run.
timer_t fatalWatchdog;
bool fatalWatchdogMade = false;
constexpr time_t kFatalReportSeconds = 5;

// Watched things a crash would leave unsaved.
constexpr int kMaxWatches = 4;
std::atomic<const std::atomic<bool>*> watchFlags[kMaxWatches];
std::atomic<const char*> watchTexts[kMaxWatches];
// The handler's own stack: a fault from a stack overflow still reports.
alignas(16) char altStack[64 * 1024];

size_t appendText(char* buf, size_t pos, size_t cap, const char* text) {
    while (*text && pos + 1 < cap) buf[pos++] = *text++;
    return pos;
}

size_t appendNumber(char* buf, size_t pos, size_t cap, int value) {
    char digits[12];
    int n = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 11);
    while (n > 0 && pos + 1 < cap) buf[pos++] = digits[--n];
    return pos;
}

size_t appendHex(char* buf, size_t pos, size_t cap, uintptr_t value) {
    pos = appendText(buf, pos, cap, "0x");
    char digits[2 * sizeof value];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value && n < static_cast<int>(sizeof digits));
    while (n > 0 && pos + 1 < cap) buf[pos++] = digits[--n];
    return pos;
}

void writeAll(int fd, const char* text, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, text, size);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        text += n;
        size -= static_cast<size_t>(n);
    }
}

struct Frames {
    void** out;
    int capacity;
    int count;
};

_Unwind_Reason_Code collectFrame(_Unwind_Context* context, void* arg) {
    auto* frames = static_cast<Frames*>(arg);
    if (frames->count >= frames->capacity) return _URC_END_OF_STACK;
    const uintptr_t ip = _Unwind_GetIP(context);
    if (ip == 0) return _URC_END_OF_STACK;
    frames->out[frames->count++] = reinterpret_cast<void*>(ip);
    return _URC_NO_REASON;
}

// The unwinder called directly: a sanitizer's wrapper of backtrace(3)
// allocates under a lock the interrupted code may hold.
int collectBacktrace(void** out, int capacity) {
    Frames frames{out, capacity, 0};
    _Unwind_Backtrace(collectFrame, &frames);
    return frames.count;
}

// The memory faults: their address is the one the program touched. (For an
// arithmetic or instruction fault the backtrace shows the place.)
bool hasAddress(int sig) { return sig == SIGSEGV || sig == SIGBUS; }

// A fault cannot be resumed: it is reported with write(2), the unwinder and
// backtrace_symbols_fd only (signalName returns literals), and the process
// leaves. Kept free of sanitizer hooks: the one before a call that does not
// return reads the thread's stack bounds under the thread's own lock, which
// the interrupted code may hold.
[[gnu::no_sanitize("address", "undefined")]] void reportFatal(int sig, const siginfo_t* info) {
    if (fatalWatchdogMade) {
        itimerspec its{};
        its.it_value.tv_sec = kFatalReportSeconds;
        timer_settime(fatalWatchdog, 0, &its, nullptr);
    }
    const int fd = signalLogFd.load() >= 0 ? signalLogFd.load() : STDERR_FILENO;
    char line[256];
    size_t pos = appendText(line, 0, sizeof line, "ERROR: SIGNAL: ");
    pos = appendNumber(line, pos, sizeof line, sig);
    pos = appendText(line, pos, sizeof line, " : ");
    pos = appendText(line, pos, sizeof line, Util::signalName(sig));
    // A sent signal (si_code <= 0) has no faulting address.
    if (info && info->si_code > 0 && hasAddress(sig)) {
        pos = appendText(line, pos, sizeof line, " at ");
        pos = appendHex(line, pos, sizeof line, reinterpret_cast<uintptr_t>(info->si_addr));
    }
    pos = appendText(line, pos, sizeof line, "\n");
    writeAll(fd, line, pos);
    void* frames[24];
    const int count = collectBacktrace(frames, 24);
    if (count > 0) {
        const char head[] = "ERROR: Backtrace:\n";
        writeAll(fd, head, sizeof head - 1);
        backtrace_symbols_fd(frames, count, fd);
    }
    for (int i = 0; i < kMaxWatches; ++i) {
        const std::atomic<bool>* flag = watchFlags[i].load();
        const char* what = watchTexts[i].load();
        if (!flag || !what || !flag->load()) continue;
        pos = appendText(line, 0, sizeof line, "ERROR: Not saved: ");
        pos = appendText(line, pos, sizeof line, what);
        pos = appendText(line, pos, sizeof line, "\n");
        writeAll(fd, line, pos);
    }
    writeAll(fd, kCrashLine, std::strlen(kCrashLine));
    _exit(1);
}

extern "C" [[gnu::no_sanitize("address", "undefined")]] void onFatalSignal(int sig, siginfo_t* info, void*) {
    reportFatal(sig, info);
}

// Records an ask for the end and wakes whoever waits for one; only
// async-signal-safe calls.
void recordEnd(uint32_t bit, char byte) {
    const int savedErrno = errno;
    pendingMask.fetch_or(bit);
    endAsks.fetch_add(1);
    if (watchStarted.load()) sem_post(&endAsked);
    if (wakePipe[1] >= 0) {
        ssize_t ignored = write(wakePipe[1], &byte, 1);
        (void)ignored;
    }
    errno = savedErrno;
}

// SIGHUP, SIGINT, SIGQUIT and SIGTERM.
extern "C" void recordSignal(int sig) { recordEnd(1u << sig, static_cast<char>(sig)); }

// The shutdown watch: once the shutdown has begun and two asks to end have
// come, the process leaves at the deadline whatever the shutdown is doing.
// A slow start is never cut short: the deadline only bounds the shutdown.
// Saves replace their files whole, so what was saved by then stays saved.
void watchShutdown(double grace) {
    while (!watchStopped.load() && (endAsks.load() < 2 || !shutdownBegun.load()))
        while (sem_wait(&endAsked) != 0 && errno == EINTR) {
        }
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(grace);
    deadline.tv_nsec += static_cast<long>((grace - std::floor(grace)) * 1e9);
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (!watchStopped.load()) {
        if (sem_clockwait(&endAsked, CLOCK_MONOTONIC, &deadline) == 0 || errno != ETIMEDOUT) continue;
        if (watchStopped.load()) return;
        const int fd = signalLogFd.load() >= 0 ? signalLogFd.load() : STDERR_FILENO;
        static constexpr char kLine[] = "WARNING: Shutdown: not done by its deadline; the run ends now\n";
        writeAll(fd, kLine, sizeof kLine - 1);
        _exit(0);
    }
}
}  // namespace

void installSignalHandlers() {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
    // The first backtrace readies the unwinder, which a handler must not do.
    void* frame[1];
    collectBacktrace(frame, 1);
    if (!fatalWatchdogMade) {
        sigevent ev{};
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = SIGKILL;
        fatalWatchdogMade = timer_create(CLOCK_MONOTONIC, &ev, &fatalWatchdog) == 0;
    }
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    sigaltstack(&stack, nullptr);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = recordSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
    // A second fault inside the report ends the process the default way.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = onFatalSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
}

bool watchUnsaved(const std::atomic<bool>* flag, const char* what) {
    for (int i = 0; i < kMaxWatches; ++i) {
        if (watchFlags[i].load() == flag) {
            watchTexts[i].store(what);
            return true;
        }
    }
    for (int i = 0; i < kMaxWatches; ++i) {
        const std::atomic<bool>* expected = nullptr;
        if (watchFlags[i].compare_exchange_strong(expected, flag)) {
            watchTexts[i].store(what);
            return true;
        }
    }
    return false;
}

void clearUnsavedWatches() {
    for (int i = 0; i < kMaxWatches; ++i) {
        watchTexts[i].store(nullptr);
        watchFlags[i].store(nullptr);
    }
}

int signalWakeFd() { return wakePipe[0]; }

bool waitForSignal(double until) {
    for (;;) {
        if (pendingMask.load() != 0) return true;
        const double left = until - Util::getTimeSeconds();
        if (left <= 0.0) return false;
        timespec ts;
        ts.tv_sec = static_cast<time_t>(left);
        ts.tv_nsec = static_cast<long>((left - std::floor(left)) * 1e9);
        if (wakePipe[0] < 0) {
            // No pipe: the handler still ends the sleep early with EINTR.
            nanosleep(&ts, nullptr);
            continue;
        }
        pollfd p{wakePipe[0], POLLIN, 0};
        const int r = ppoll(&p, 1, &ts, nullptr);
        if (r > 0) {
            char bytes[64];
            while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
            }
        } else if (r < 0 && errno != EINTR) {
            nanosleep(&ts, nullptr);
        }
    }
}

void setSignalLogFd(int fd) { signalLogFd.store(fd); }

void requestRunEnd() { recordEnd(kRunEndBit, 0); }

bool takeRunEndRequest() { return pendingMask.fetch_and(~kRunEndBit) & kRunEndBit; }

void noteRunEnding() {
    int none = 0;
    endAsks.compare_exchange_strong(none, 1);
    shutdownBegun.store(true);
    if (watchStarted.load()) sem_post(&endAsked);
}

int runEndAsks() { return endAsks.load(); }

void startShutdownWatch(double grace) {
    if (watchStarted.load() || sem_init(&endAsked, 0, 0) != 0) return;
    watchStarted.store(true);
    // Detached: an exit from anywhere never waits for it.
    std::thread(watchShutdown, grace).detach();
}

void stopShutdownWatch() {
    if (!watchStarted.load() || watchStopped.exchange(true)) return;
    sem_post(&endAsked);
}

int takePendingSignal() {
    uint32_t mask = pendingMask.load() & ~kRunEndBit;
    while (mask) {
        const int sig = __builtin_ctz(mask);
        const uint32_t bit = 1u << sig;
        if (pendingMask.fetch_and(~bit) & bit) return sig;
        mask = pendingMask.load() & ~kRunEndBit;
    }
    return 0;
}
