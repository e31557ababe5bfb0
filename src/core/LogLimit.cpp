/*
 * Decides per reason whether an occurrence is written, counted or folded into a count line, using
 * a small table searched from the start. print asks note for the decision, which takes and
 * releases the mutex, and then writes outside it. The count pushed out by a new reason and the
 * counts in flush are written with the mutex held, which the log functions allow.
 */
#include "core/LogLimit.h"

#include <cstdarg>

#include "core/Log.h"
#include "core/Util.h"

namespace {

void printCount(std::string_view reason, uint64_t count, double seconds) {
    logPrintf("%.*s: %llu more in %.0f s\n", static_cast<int>(reason.size()), reason.data(),
              static_cast<unsigned long long>(count), seconds);
}

}  // namespace

LogLimit::Entry* LogLimit::find(std::string_view reason) {
    for (size_t i = 0; i < used_; ++i)
        if (entries_[i].reason == reason) return &entries_[i];
    return nullptr;
}

LogLimit::Decision LogLimit::note(std::string_view reason, double now) {
    std::lock_guard lock(mutex_);
    Entry* e = find(reason);
    if (!e) {
        // A new reason; when the table is full it takes the place of the one
        // written longest ago, whose count is written first.
        if (used_ < kMaxReasons) {
            e = &entries_[used_++];
        } else {
            e = &entries_[0];
            for (Entry& other : entries_)
                if (other.lastWritten < e->lastWritten) e = &other;
            if (e->pending) printCount(e->reason, e->pending, now - e->lastWritten);
        }
        e->reason.assign(reason);
        e->pending = 0;
        e->lastWritten = now;
        return {Decision::Line};
    }
    // With a period of 60, a line at 0 and five occurrences up to 50 leave pending at 5; the next
    // one at 61 gives Count 6 over 61 s.
    if (now - e->lastWritten < period_) {
        ++e->pending;
        return {};
    }
    const double since = now - e->lastWritten;
    e->lastWritten = now;
    if (e->pending == 0) return {Decision::Line};
    const uint64_t count = e->pending + 1;
    e->pending = 0;
    return {Decision::Count, count, since};
}

void LogLimit::print(std::string_view reason, const char* fmt, ...) {
    const Decision d = note(reason, Util::getTimeSeconds());
    if (d.kind == Decision::Count) {
        printCount(reason, d.count, d.seconds);
    } else if (d.kind == Decision::Line) {
        va_list ap;
        va_start(ap, fmt);
        logVPrintf(fmt, ap);
        va_end(ap);
    }
}

void LogLimit::flush() {
    std::lock_guard lock(mutex_);
    const double now = Util::getTimeSeconds();
    for (size_t i = 0; i < used_; ++i) {
        Entry& e = entries_[i];
        if (e.pending == 0) continue;
        printCount(e.reason, e.pending, now - e.lastWritten);
        e.pending = 0;
        e.lastWritten = now;
    }
}

void LogLimit::reset() {
    std::lock_guard lock(mutex_);
    // The old texts stay in place, but find looks no further than used_ and note overwrites an
    // entry before using it.
    used_ = 0;
}
