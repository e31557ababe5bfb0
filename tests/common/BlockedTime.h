#pragma once
// How long a thread was blocked (asleep or waiting on I/O), as opposed to
// running or waiting for a free core. A loaded machine stretches the other
// two; a timed wait shows here whatever the CPU speed.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace testsupport {

class BlockedTime {
public:
    // Follows the calling thread, or the thread `tid` of this process.
    explicit BlockedTime(long tid = 0)
        : path_(tid ? "/proc/self/task/" + std::to_string(tid) + "/schedstat" : "/proc/thread-self/schedstat") {
        restart();
    }
    static long currentTid() { return static_cast<long>(::syscall(SYS_gettid)); }

    void restart() {
        wall_ = std::chrono::steady_clock::now();
        readSched(path_, sched_);
    }
    // Milliseconds blocked since the start.
    double ms() const {
        int64_t now = 0;
        readSched(path_, now);
        return msTo(now, std::chrono::steady_clock::now());
    }
    // Up to a reading taken by the thread itself (as it ends).
    double msTo(int64_t schedNs, std::chrono::steady_clock::time_point wall) const {
        return std::chrono::duration<double, std::milli>(wall - wall_).count() -
               static_cast<double>(schedNs - sched_) / 1e6;
    }
    // On-CPU plus run-queue nanoseconds of a thread so far.
    static bool readSched(const std::string& path, int64_t& out) {
        std::FILE* f = std::fopen(path.c_str(), "r");
        if (!f) return false;
        long long run = 0, wait = 0;
        const bool ok = std::fscanf(f, "%lld %lld", &run, &wait) == 2;
        std::fclose(f);
        if (ok) out = run + wait;
        return ok;
    }

private:
    std::string path_;
    std::chrono::steady_clock::time_point wall_;
    int64_t sched_ = 0;
};

}  // namespace testsupport
