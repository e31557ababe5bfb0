#include "platform/Signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "core/Util.h"

namespace {
// One bit per signal number below 32; lock-free, so safe in a handler.
std::atomic<uint32_t> pendingMask{0};
std::atomic<int> signalLogFd{-1};
// Self-pipe: the handler writes one byte, the event loop reads it.
int wakePipe[2] = {-1, -1};
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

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

extern "C" void recordSignal(int sig) {
    if (sig == SIGINT || sig == SIGTERM) {
        pendingMask.fetch_or(1u << sig);
        if (wakePipe[1] >= 0) {
            const int savedErrno = errno;
            const char byte = static_cast<char>(sig);
            ssize_t ignored = write(wakePipe[1], &byte, 1);
            (void)ignored;
            errno = savedErrno;
        }
        return;
    }
    // A fault cannot be resumed: report it with write(2) only and leave.
    // signalName only returns literals, so it is safe here.
    char line[96];
    size_t pos = appendText(line, 0, sizeof line, "WARNING: SIGNAL: ");
    pos = appendNumber(line, pos, sizeof line, sig);
    pos = appendText(line, pos, sizeof line, " : ");
    pos = appendText(line, pos, sizeof line, Util::signalName(sig));
    pos = appendText(line, pos, sizeof line, "\n");
    const int fd = signalLogFd.load();
    ssize_t ignored = write(fd >= 0 ? fd : STDERR_FILENO, line, pos);
    (void)ignored;
    _exit(1);
}
}  // namespace

void installSignalHandlers() {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
    const int signals[] = {SIGINT, SIGTERM, SIGSEGV, SIGFPE, SIGILL};
    for (int sig : signals) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = recordSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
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

int takePendingSignal() {
    uint32_t mask = pendingMask.load();
    while (mask) {
        const int sig = __builtin_ctz(mask);
        const uint32_t bit = 1u << sig;
        if (pendingMask.fetch_and(~bit) & bit) return sig;
        mask = pendingMask.load();
    }
    return 0;
}
