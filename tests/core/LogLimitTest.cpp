#include <gtest/gtest.h>

#include <string>

#include "core/LogLimit.h"

namespace {

using Decision = LogLimit::Decision;

}  // namespace

// The first line of each reason, then nothing until a minute has passed
// since the last written line, then the count of what was left out.
TEST(LogLimit, FirstLineThenACountAtMostOncePerPeriod) {
    struct Step {
        double now;
        const char* reason;
        Decision expected;
    };
    const Step steps[] = {
        {0.0, "A", {Decision::Line}},
        {0.5, "A", {}},
        {1.0, "B", {Decision::Line}},  // each reason on its own
        {59.9, "A", {}},
        {60.0, "A", {Decision::Count, 3, 60.0}},  // the two left out and this one
        {61.0, "B", {Decision::Line}},            // quiet for a period: a line again
        {90.0, "A", {}},
        {119.0, "A", {}},
        {200.0, "A", {Decision::Count, 3, 140.0}},
        {400.0, "A", {Decision::Line}},
    };
    LogLimit limit;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.reason << " at " << s.now);
        EXPECT_EQ(limit.note(s.reason, s.now), s.expected);
    }
}

// More reasons than the table holds: the one written longest ago gives way,
// and its pending count is written first.
TEST(LogLimit, FullTableDropsTheOldestReason) {
    LogLimit limit;
    testing::internal::CaptureStderr();
    EXPECT_EQ(limit.note("R0", 0.0).kind, Decision::Line);
    EXPECT_EQ(limit.note("R0", 1.0).kind, Decision::Nothing);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(limit.note("R" + std::to_string(i), 10.0 + i).kind, Decision::Line);
    EXPECT_EQ(limit.note("R16", 30.0).kind, Decision::Line);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "R0: 1 more in 30 s\n");
    EXPECT_EQ(limit.note("R0", 31.0).kind, Decision::Line);  // forgotten: written anew
}

// What print and flush write: the caller's line once, counts after.
TEST(LogLimit, PrintAndFlushWriteLinesAndCounts) {
    LogLimit limit;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1000; ++i) limit.print("WARNING: FM: Row skipped", "WARNING: FM: Row skipped: row %d\n", i);
    limit.print("ERROR: Other", "ERROR: Other: %s\n", "x");
    limit.flush();
    limit.flush();  // nothing left to count
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string head = "WARNING: FM: Row skipped: row 0\nERROR: Other: x\nWARNING: FM: Row skipped: 999 more in ";
    EXPECT_EQ(log.substr(0, head.size()), head) << log;
    EXPECT_EQ(log.substr(log.size() - 3), " s\n") << log;
    EXPECT_EQ(log.find('\n', head.size()), log.size() - 1) << log;

    limit.reset();
    testing::internal::CaptureStderr();
    limit.print("ERROR: Other", "ERROR: Other: %s\n", "again");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Other: again\n");
}
