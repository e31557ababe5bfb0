#pragma once
// Keeps lines that outside events can repeat without end (refused clients,
// refused segments, malformed rows) from flooding the log: the first line of
// each reason is written, later ones are only counted, and the count is
// written at most once per period.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include "core/Lock.h"

class LogLimit {
public:
    // What one more occurrence of a reason calls for.
    struct Decision {
        enum Kind { Line, Count, Nothing } kind = Nothing;
        uint64_t count = 0;     // Count: occurrences not written, this one included
        double seconds = 0.0;   // Count: time since the reason's last written line
        bool operator==(const Decision&) const = default;
    };

    explicit LogLimit(double periodSeconds = 60.0) : period_(periodSeconds) {}

    // The reason's first occurrence, and the first after a quiet period,
    // gives Line; later ones give Nothing until a period has passed since
    // the last written line, when they give Count. `now` in seconds on any
    // steady clock.
    Decision note(std::string_view reason, double now);

    // Logs one occurrence: the formatted line, or the count line
    // "<reason>: <n> more in <s> s", or nothing. The reason is a fixed text
    // that reads as the start of the line, e.g. "WARNING: TCP: Client refused".
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    void print(std::string_view reason, const char* fmt, ...);

    // Writes the count line of every reason with occurrences not yet
    // written, for a batch (one file, one download) that has ended.
    void flush();

    // Forgets every reason, so each is written again at its next occurrence.
    void reset();

private:
    struct Entry {
        std::string reason;
        double lastWritten = 0.0;
        uint64_t pending = 0;
    };
    static constexpr size_t kMaxReasons = 16;

    Entry* find(std::string_view reason);

    Mutex<LockRank::LogLimit> mutex_;
    double period_;
    Entry entries_[kMaxReasons];
    size_t used_ = 0;
};
