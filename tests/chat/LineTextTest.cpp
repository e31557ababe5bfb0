// List lines of the battle log and chat windows: time column, highlights,
// side colours, and remote text that never turns into format codes.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>

#include "chat/LineText.h"
#include "settings/Settings.h"

namespace {

TEST(LineText, BattleLineHighlights) {
    struct Case {
        const char* message;
        std::vector<Highlight> highlights;
        const char* line;
    };
    const Case cases[] = {
        {"hit target", {{"hit", 1, -1}}, "1:5\t@C1hit@. target"},
        {"a@b and @C3x", {}, "1:5\tab and C3x"},
        {"tab\there\nnext", {}, "1:5\ttab here next"},
        {"hit hit", {{"hit", -1, 3}}, "1:5\t@B3hit@. @B3hit@."},
        {"no colours", {{"colours", -1, -1}}, "1:5\tno colours@."},
        // Matched on the message: a later keyword never rewrites codes.
        {"hit C1 now", {{"hit", 1, -1}, {"C1", 2, 4}}, "1:5\t@C1hit@. @C2@B4C1@. now"},
        {"abcd", {{"abc", 1, -1}, {"bcd", 2, -1}}, "1:5\t@C1abc@.d"},
        {"xbcd abc", {{"abc", 1, -1}, {"bcd", 2, -1}}, "1:5\tx@C2bcd@. @C1abc@."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LineText::battleLine(BattleLog::Line{65.5f, c.message}, c.highlights), c.line) << c.message;
}

TEST(LineText, ChatLineSidesAndPlainText) {
    Chat::Message m;
    m.time = 70.0f;
    m.sender = "@C1Bob";
    m.text = "@l big?\ttab";
    EXPECT_EQ(LineText::chatLine(m), "1:10\t@B238@.@C1Bob\t@.@l big? tab");
    m.enemy = true;
    const std::string translated = "@Ctranslated";
    EXPECT_EQ(LineText::chatLine(m, &translated), "1:10\t@B9@.@C1Bob\t@.@Ctranslated");
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A line full of matches costs as much as the same text in short lines:
// the work grows with the length, not with its square. The large line is a
// hundred short ones, so work that grows with the square costs about a
// hundred times as much. Both are timed in this thread's CPU time,
// alternately, the least of several runs each: a busy machine slows both
// alike, and the bound leaves it room five times over.
TEST(LineText, HighlightWorkLinearInLength) {
    const std::vector<Highlight> highlights = {{"hit", 1, -1}, {"it ", 2, -1}, {"t h", -1, 3}, {"hit hit", 4, -1}};
    std::string unit;
    for (int i = 0; i < 1125; ++i) unit += "hit ";  // 4.5 kB
    std::string big;
    for (int i = 0; i < 100; ++i) big += unit;  // 450 kB
    const BattleLog::Line small{1.0f, unit}, large{1.0f, big};

    size_t smallSize = 0, largeSize = 0;
    double smallTime = 1e9, largeTime = 1e9;
    for (int run = 0; run < 5; ++run) {
        double t0 = threadCpuSeconds();
        smallSize = 0;
        for (int i = 0; i < 100; ++i) smallSize += LineText::battleLine(small, highlights).size();
        smallTime = std::min(smallTime, threadCpuSeconds() - t0);
        t0 = threadCpuSeconds();
        largeSize = LineText::battleLine(large, highlights).size();
        largeTime = std::min(largeTime, threadCpuSeconds() - t0);
    }
    EXPECT_NEAR(static_cast<double>(largeSize), static_cast<double>(smallSize), 1000.0);
    EXPECT_LT(largeTime, 20.0 * smallTime) << largeTime << " s against " << smallTime << " s";
}

}  // namespace
