// Reading the game's chat answer: text cleanup, escapes, ids and times.
#include <gtest/gtest.h>

#include "chat/Chat.h"
#include "chat/Poller.h"
#include "core/Parser.h"
#include "telemetry/TelemetryTestSupport.h"

namespace {

struct CleanCase {
    const char* raw;
    const char* shown;
};

// Each row of the table below runs as a test of its own.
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

// Turns a reply into the maps that readReply takes. Parse errors are not reported here; a broken
// reply shows only through what readReply makes of the list.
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
    Poller::RecentItems recent;
    ASSERT_TRUE(Chat::readReply(items, 12.0, out, lastId, recent));
    // The text id "7x" reads as 7 from its leading digits, so the ids rise 4, 7, 8 and all three
    // messages are kept.
    EXPECT_EQ(lastId, 8);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[0].enemy);
    EXPECT_FALSE(out[1].enemy);  // only exactly "true"
    EXPECT_FALSE(out[2].enemy);
    // The literal is split because a hex escape takes every hex digit that follows: "\xA9b" would
    // swallow the b.
    EXPECT_EQ(out[0].sender, "S\xC3\xA9" "b");
    EXPECT_EQ(out[0].mode, "All");
    EXPECT_FLOAT_EQ(out[0].time, 65.5f);
    EXPECT_FLOAT_EQ(out[1].time, 12.0f);  // no time: seconds since connected
    EXPECT_FLOAT_EQ(out[2].time, 0.0f);   // not a number
}

TEST(ChatReply, IgnoredWithoutLastId) {
    std::vector<Chat::Message> out;
    int32_t lastId = 5;
    Poller::RecentItems recent;
    // The last item decides: without an id there, the whole reply is refused. Even id 6, which is
    // new, is not stored, and lastId stays 5.
    EXPECT_FALSE(Chat::readReply(parse(R"([{"id":6,"msg":"a"},{"msg":"b"}])"), 0.0, out, lastId, recent));
    EXPECT_FALSE(Chat::readReply(parse("[]"), 0.0, out, lastId, recent));
    EXPECT_FALSE(Chat::readReply(parse("not json"), 0.0, out, lastId, recent));
    EXPECT_EQ(lastId, 5);
    EXPECT_TRUE(out.empty());

    // An id text without leading digits reads as 0.
    lastId = -1;
    // The id 0 is still above the starting -1, so the message is accepted.
    EXPECT_TRUE(Chat::readReply(parse(R"([{"id":"x1","msg":"a"}])"), 0.0, out, lastId, recent));
    EXPECT_EQ(lastId, 0);
}

// Ids already received are skipped: those up to lastId and repeats within
// the reply; lastId becomes the largest id, wherever it stands.
TEST(ChatReply, SeenIdsSkipped) {
    struct Case {
        int32_t lastId;
        const char* reply;
        const char* texts;
        int32_t newLastId;
    };
    // In the third case the second id 3 is a repeat by the time it is reached. In the last one, id
    // 4 comes after 9 and counts as received, so "y" is dropped and lastId stays 9.
    const Case cases[] = {
        {-1, R"([{"id":1,"msg":"a"},{"id":2,"msg":"b"}])", "ab", 2},
        {2, R"([{"id":1,"msg":"a"},{"id":2,"msg":"b"}])", "", 2},
        {2, R"([{"id":2,"msg":"b"},{"id":3,"msg":"c"},{"id":3,"msg":"c"}])", "c", 3},
        {-1, R"([{"id":9,"msg":"x"},{"msg":"untimed"},{"id":4,"msg":"y"}])", "xu", 9},
    };
    for (const Case& c : cases) {
        std::vector<Chat::Message> out;
        int32_t lastId = c.lastId;
        Poller::RecentItems recent;
        // True means the reply was usable, not that it brought anything new: the second case adds
        // no text and still returns true.
        EXPECT_TRUE(Chat::readReply(parse(c.reply), 0.0, out, lastId, recent)) << c.reply;
        std::string texts;
        for (const Chat::Message& m : out) texts += m.text.substr(0, 1);
        EXPECT_EQ(texts, c.texts) << c.reply;
        EXPECT_EQ(lastId, c.newLastId) << c.reply;
    }
}

// The same answer asked for again and again: an item without an id is kept
// once, as long as one of the same sender, mode, side, text and time came
// within the latest RecentItems::kCapacity.
TEST(ChatReply, RepeatedAnswersKeptOnce) {
    struct Case {
        const char* name;
        std::vector<const char*> polls;
        const char* texts;  // first letters of the messages kept, in order
    };
    // The closing item with an id is needed, or the reply would be ignored like the second case
    // below.
    const char* noIds = R"([{"msg":"a","sender":"S"},{"msg":"b","time":"5"},{"id":1,"msg":"c"}])";
    const char* mixed = R"([{"id":1,"msg":"a"},{"msg":"b"},{"id":2,"msg":"c"}])";
    // In the last case a different time, sender, mode or side each makes a separate message: five
    // "a" are kept from six, then "z".
    const Case cases[] = {
        {"all but the last without an id", {noIds, noIds, noIds}, "abc"},
        {"none with an id: ignored", {R"([{"msg":"a"}])", R"([{"msg":"a"}])"}, ""},
        {"rising ids", {R"([{"id":1,"msg":"a"}])", R"([{"id":2,"msg":"b"}])", R"([{"id":3,"msg":"a"}])"}, "aba"},
        {"mixed, growing",
         {mixed, mixed, R"([{"id":1,"msg":"a"},{"msg":"b"},{"id":2,"msg":"c"},{"msg":"d"},{"id":3,"msg":"e"}])"},
         "abcde"},
        {"repeats within one answer",
         {R"([{"msg":"a"},{"msg":"a"},{"msg":"a","time":"2"},{"msg":"a","sender":"T"},{"msg":"a","mode":"Team"},)"
          R"({"msg":"a","enemy":"true"},{"id":1,"msg":"z"}])"},
         "aaaaaz"},
    };
    for (const Case& c : cases) {
        std::vector<Chat::Message> out;
        // lastId and the remembered items last across the polls of one case, as they must for
        // repeats to be noticed, and start anew for the next case.
        int32_t lastId = -1;
        Poller::RecentItems recent;
        // The result is not checked, since the case without any id is expected to be refused.
        for (const char* reply : c.polls) Chat::readReply(parse(reply), 1.0, out, lastId, recent);
        std::string texts;
        for (const Chat::Message& m : out) texts += m.text.substr(0, 1);
        EXPECT_EQ(texts, c.texts) << c.name;
    }
}

// More items without an id in one answer than are remembered: only the last
// ones are read, so that the answer asked for again adds nothing.
TEST(ChatReply, AnswerLargerThanTheMemory) {
    telemetrytest::LogCapture log;
    // One thousand more than can be remembered, so m0 to m999 are the ones passed over.
    const size_t count = Poller::RecentItems::kCapacity + 1000;
    std::string reply = "[";
    for (size_t i = 0; i < count; ++i) reply += R"({"msg":"m)" + std::to_string(i) + R"("},)";
    // Without an id on the last item the whole answer would be refused.
    reply += R"({"id":1,"msg":"last"}])";
    const auto items = parse(reply.c_str());
    std::vector<Chat::Message> out;
    int32_t lastId = -1;
    Poller::RecentItems recent;
    ASSERT_TRUE(Chat::readReply(items, 0.0, out, lastId, recent));
    // The latest kCapacity items without an id, plus the one with id 1.
    ASSERT_EQ(out.size(), Poller::RecentItems::kCapacity + 1);
    EXPECT_EQ(out.front().text, "m1000");
    // Were the passed-over items read after all, they would push remembered ones out and each poll
    // would add messages again.
    for (int poll = 0; poll < 2; ++poll) {
        out.clear();
        EXPECT_TRUE(Chat::readReply(items, 0.0, out, lastId, recent));
        EXPECT_TRUE(out.empty());
    }
    // The answer is read three times, but the warning comes once.
    EXPECT_EQ(log.count("WARNING: Chat: " + std::to_string(count) + " items without an id in one answer"), 1u);
}

TEST(ChatReply, LongTextsCutOnAWholeCharacter) {
    std::string euros;
    for (int i = 0; i < 100000; ++i) euros += "\\u20ac";  // 3 bytes each
    // Sender and mode share the name limit, apart from the limit for the text. The mode is made of
    // one-byte letters to show that a cut can land exactly on the limit.
    const std::string reply = R"([{"id":1,"msg":")" + euros + R"(","sender":")" + euros + R"(","mode":")" +
                              std::string(300000, 'm') + R"("}])";
    std::vector<Chat::Message> out;
    int32_t lastId = -1;
    Poller::RecentItems recent;
    ASSERT_TRUE(Chat::readReply(parse(reply.c_str()), 0.0, out, lastId, recent));
    ASSERT_EQ(out.size(), 1u);
    // The euro sign takes three bytes, so the cut falls on the largest multiple of 3 within the
    // limit.
    EXPECT_EQ(out[0].text.size(), Poller::kMaxTextBytes / 3 * 3);
    EXPECT_EQ(out[0].text.substr(out[0].text.size() - 3), "\xE2\x82\xAC");
    EXPECT_EQ(out[0].sender.size(), Poller::kMaxNameBytes / 3 * 3);
    // No rounding here: with one-byte characters, each byte of the limit is used.
    EXPECT_EQ(out[0].mode.size(), Poller::kMaxNameBytes);
}

}  // namespace
