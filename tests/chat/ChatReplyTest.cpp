// Reading the game's chat answer: text cleanup, escapes, ids and times.
#include <gtest/gtest.h>

#include "chat/Chat.h"
#include "core/Parser.h"

namespace {

struct CleanCase {
    const char* raw;
    const char* shown;
};

class CleanText : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanText, Table) {
    EXPECT_EQ(Chat::cleanText(GetParam().raw), GetParam().shown) << GetParam().raw;
}

INSTANTIATE_TEST_SUITE_P(
    Chat, CleanText,
    ::testing::Values(
        CleanCase{"before<color=#FF0000>inside</color>after", "beforeinsideafter"},
        CleanCase{"<color=#fff>gg</color> ez", "gg ez"},
        CleanCase{"keeps </color> without an opening tag", "keeps </color> without an opening tag"},
        CleanCase{"only the first <color=a>x</color><color=b>y</color>", "only the first x<color=b>y</color>"},
        CleanCase{"open <color=never closed", "open <color=never closed"},
        CleanCase{R"(say \"hi\")", "say \"hi\""},
        CleanCase{R"(\u0416uk)", "\xD0\x96uk"},
        CleanCase{R"(line\nbreak)", "line\nbreak"},
        CleanCase{R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        CleanCase{R"(lone \ud83d high)", "lone \xEF\xBF\xBD high"},
        CleanCase{R"(bad \q escape)", "bad q escape"},
        CleanCase{R"(short \u12)", "short u12"},
        CleanCase{R"(slash \\ kept out)", "slash  kept out"},
        CleanCase{R"(nul \u0000 dropped)", "nul  dropped"},
        CleanCase{"trailing \\", "trailing "},
        CleanCase{R"(\u003ccolor=#f00>tag\u003c/color> from escapes)", "tag from escapes"}));

std::vector<KeyTextMap> parse(const char* json) {
    std::vector<KeyTextMap> items;
    Parser::parseJsonArray(items, json);
    return items;
}

TEST(ChatReply, MessagesAndLastId) {
    auto items = parse(R"([{"id":4,"msg":"a","sender":"S\u00e9b","enemy":true,"mode":"All","time":65.5},
                           {"id":"7x","msg":"b","sender":"T","enemy":"True","mode":"Team"},
                           {"id":8,"msg":"c","sender":"U","enemy":1,"time":"soon"}])");
    std::vector<Chat::Message> out;
    int32_t lastId = -1;
    ASSERT_TRUE(Chat::readReply(items, 12.0, out, lastId));
    EXPECT_EQ(lastId, 8);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[0].enemy);
    EXPECT_FALSE(out[1].enemy);  // only exactly "true"
    EXPECT_FALSE(out[2].enemy);
    EXPECT_EQ(out[0].sender, "S\xC3\xA9" "b");
    EXPECT_EQ(out[0].mode, "All");
    EXPECT_FLOAT_EQ(out[0].time, 65.5f);
    EXPECT_FLOAT_EQ(out[1].time, 12.0f);  // no time: seconds since connected
    EXPECT_FLOAT_EQ(out[2].time, 0.0f);   // not a number
}

TEST(ChatReply, IgnoredWithoutLastId) {
    std::vector<Chat::Message> out;
    int32_t lastId = 5;
    EXPECT_FALSE(Chat::readReply(parse(R"([{"id":6,"msg":"a"},{"msg":"b"}])"), 0.0, out, lastId));
    EXPECT_FALSE(Chat::readReply(parse("[]"), 0.0, out, lastId));
    EXPECT_FALSE(Chat::readReply(parse("not json"), 0.0, out, lastId));
    EXPECT_EQ(lastId, 5);
    EXPECT_TRUE(out.empty());

    // An id text without leading digits reads as 0.
    EXPECT_TRUE(Chat::readReply(parse(R"([{"id":"x1","msg":"a"}])"), 0.0, out, lastId));
    EXPECT_EQ(lastId, 0);
}

}  // namespace
