// List lines of the battle log and chat windows: time column, highlights,
// side colours, and remote text that never turns into format codes.
#include <gtest/gtest.h>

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

}  // namespace
