// Reading the game's battle-log answer and keeping the lines of one battle.
#include <gtest/gtest.h>

#include <filesystem>

#include "chat/BattleLog.h"
#include "chat/Poller.h"
#include "core/AppState.h"
#include "telemetry/TelemetryTestSupport.h"

namespace {

struct TimeCase {
    double seconds;
    const char* text;
};

TEST(PollerTime, Prefix) {
    // Minutes and seconds carry no leading zero, and fractions are cut, not rounded: 59.99 gives
    // 0:59. Minutes do not roll over into hours: 3725 s is 62 * 60 + 5. Huge times are capped:
    // 16666666 * 60 + 40 is 1000000000 s.
    const TimeCase cases[] = {{65.5, "1:5 "}, {60.0, "1:0 "}, {0.0, "0:0 "}, {59.99, "0:59 "},
                              {3725.0, "62:5 "}, {1e30, "16666666:40 "}};
    for (const TimeCase& c : cases) {
        char out[64];
        Poller::formatTime(out, sizeof out, c.seconds, ' ');
        EXPECT_STREQ(out, c.text) << c.seconds;
    }
}

TEST(BattleLogReply, ParseItems) {
    struct Case {
        const char* body;
        size_t count;
    };
    // A reply whose "damage" is absent or not an array yields no items. Inside the array each
    // element counts, even the bare 7, so the last case gives 3.
    const Case cases[] = {
        {R"({"events":[],"damage":[]})", 0},
        {R"({"events":[]})", 0},
        {R"({"damage":{"id":1}})", 0},
        {R"([1,2])", 0},
        {R"({"damage":[{"id":1,"msg":"a","time":1},7,{"msg":"b"}]})", 3},
    };
    for (const Case& c : cases) {
        std::vector<BattleLog::Item> items;
        BattleLog::parseReply(c.body, items);
        EXPECT_EQ(items.size(), c.count) << c.body;
    }

    std::vector<BattleLog::Item> items;
    // Each field is accepted by its JSON type on its own, so a bad one does not drop the item. The
    // third id, 29000000000, does not fit in 32 bits and is treated as absent.
    BattleLog::parseReply(R"({"damage":[{"id":3,"msg":"x","time":12.5},{"id":"4","msg":5},{"id":2.9e10}]})", items);
    // An ASSERT, since the lines below index the items.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].hasTime && items[0].hasId);
    EXPECT_EQ(items[0].id, 3);
    EXPECT_EQ(items[0].msg, "x");
    EXPECT_FALSE(items[1].hasTime || items[1].hasId);  // a text id is no id
    EXPECT_EQ(items[1].msg, "");
    EXPECT_FALSE(items[2].hasId);  // out of range
}

TEST(BattleLogReply, BrokenJsonIsLogged) {
    telemetrytest::LogCapture log;
    std::vector<BattleLog::Item> items;
    // The text breaks off inside the first item; nothing of that item is handed out.
    BattleLog::parseReply(R"({"damage":[{"id":1,)", items);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(log.count("ERROR: BattleLog: JSON: "), 1u);
}

// Works on the global BattleLog::Data. SetUp clears the lines, lastId and the remembered items,
// but not shownCount or the log file's state, so tests that change those must put them back
// themselves.
class BattleLogApply : public ::testing::Test {
protected:
    void SetUp() override {
        BattleLog::Data.lines.clear();
        BattleLog::Data.lastId = -1;
        BattleLog::Data.recent.clear();
    }
    // Clears again afterwards, so that tests outside this fixture do not find these lines.
    void TearDown() override { SetUp(); }

    // A negative id or time stands for a missing one: item(-1, 32, "no id") has a time but no id.
    static BattleLog::Item item(int id, double time, const char* msg) {
        BattleLog::Item i;
        i.hasId = id >= 0;
        i.id = id;
        i.hasTime = time >= 0;
        i.time = time;
        i.msg = msg;
        return i;
    }
    // Applies one reply with file logging off, holding the mutex as the tests that call applyItems
    // directly do. It must not be called with the mutex already held.
    bool apply(std::vector<BattleLog::Item> items, double elapsed = 0.0) {
        std::lock_guard lock(BattleLog::mutex);
        return BattleLog::applyItems(items, previous, elapsed, false);
    }
    // Carries the time of the last item from one reply to the next. gtest builds a new fixture for
    // each test, so it starts at 0 there; within a test it has to be reset by hand.
    double previous = 0.0;
};

TEST_F(BattleLogApply, LinesAndLastId) {
    EXPECT_TRUE(apply({item(1, 10, "a"), item(2, -1, "untimed"), item(3, 30, "c")}, 20.0));
    ASSERT_EQ(BattleLog::Data.lines.size(), 3u);
    // The untimed item takes the elapsed time passed in, 20.0.
    EXPECT_FLOAT_EQ(BattleLog::Data.lines[1].time, 20.0f);
    EXPECT_EQ(BattleLog::Data.lastId.load(), 3);
    EXPECT_DOUBLE_EQ(previous, 30.0);

    // A last item without an id: lastId is still the largest id of the
    // reply, and the same reply asked again adds nothing.
    EXPECT_TRUE(apply({item(4, 31, "d"), item(-1, 32, "no id")}));
    EXPECT_EQ(BattleLog::Data.lastId.load(), 4);
    EXPECT_EQ(BattleLog::Data.lines.size(), 5u);
    // Nothing is added: id 4 is not above lastId, and the item without an id is recognised by its
    // time and message.
    EXPECT_TRUE(apply({item(4, 31, "d"), item(-1, 32, "no id")}));
    EXPECT_EQ(BattleLog::Data.lines.size(), 5u);
    EXPECT_EQ(BattleLog::Data.lines.back().message, "no id");
}

// The same answer asked for again and again, with logging on: an item
// without a numeric id is kept and logged once, as long as one of the same
// time and message came within the latest RecentItems::kCapacity.
TEST_F(BattleLogApply, RepeatedAnswersKeptAndLoggedOnce) {
    struct Case {
        const char* name;
        std::vector<const char*> polls;
        const char* messages;  // first letters of the lines kept, in order
    };
    const char* stringIds = R"({"damage":[{"id":"e1","msg":"a","time":1},{"id":"e2","msg":"b","time":2}]})";
    // These items get the elapsed time, which grows with each poll (10, 11, 12), yet they must
    // still be recognised as the same. The comparison therefore cannot rest on the time filled in.
    const char* untimed = R"({"damage":[{"msg":"a"},{"msg":"b"}]})";
    const char* mixed = R"({"damage":[{"id":1,"msg":"a","time":1},{"msg":"b","time":2},{"id":2,"msg":"c","time":3}]})";
    // With ids, the id decides: "a" under id 1 and again under id 3 are two lines. Without ids,
    // time and message decide: in the last case "a" at 1, "a" at 2 and the untimed "a" are kept
    // once each, giving "aaa".
    const Case cases[] = {
        {"string ids", {stringIds, stringIds, stringIds}, "ab"},
        {"no ids, no times", {untimed, untimed, untimed}, "ab"},
        {"rising ids",
         {R"({"damage":[{"id":1,"msg":"a","time":1}]})", R"({"damage":[{"id":2,"msg":"b","time":2}]})",
          R"({"damage":[{"id":3,"msg":"a","time":3}]})"},
         "aba"},
        {"mixed, growing",
         {mixed, mixed, R"({"damage":[{"id":2,"msg":"c","time":3},{"msg":"b","time":2},{"msg":"d","time":4}]})"},
         "abcd"},
        {"repeats within one answer",
         {R"({"damage":[{"msg":"a","time":1},{"msg":"a","time":1},{"msg":"a","time":2},{"msg":"a"},{"msg":"a"}]})"},
         "aaa"},
    };
    for (const Case& c : cases) {
        SetUp();
        // Makes the case open a log file of its own under the new logsDir; the check below expects
        // only this case's lines in it.
        BattleLog::Data.log.started = false;
        const std::string dir = testsupport::makeTempDir("battle-log-repeat");
        baseDir = dir;
        logsDir = dir + "/Logs";
        // SetUp does not touch this, and a time left by the case before could make this one look
        // like a battle starting over.
        previous = 0.0;
        double elapsed = 10.0;
        for (const char* reply : c.polls) {
            std::vector<BattleLog::Item> items;
            BattleLog::parseReply(reply, items);
            std::lock_guard lock(BattleLog::mutex);
            EXPECT_TRUE(BattleLog::applyItems(items, previous, elapsed++, true)) << c.name;
        }
        std::string kept, logged;
        for (const BattleLog::Line& line : BattleLog::Data.lines) {
            kept += line.message.substr(0, 1);
            logged += BattleLog::logLine(line);
        }
        EXPECT_EQ(kept, c.messages) << c.name;
        // The file must be a UTF-8 byte order mark followed by exactly the kept lines, so a line
        // logged twice would show up here.
        EXPECT_EQ(testsupport::readText(BattleLog::Data.log.path), "\xEF\xBB\xBF" + logged) << c.name;
        std::filesystem::remove_all(dir);
    }
    // The last case's directory is gone, so later logging must not go on with its file.
    BattleLog::Data.log.started = false;
}

TEST_F(BattleLogApply, TimeGoingBackWithoutNewIdIsNoNewBattle) {
    BattleLog::Data.lastId = 10;
    // Kept are 11 at 50 s, the late item without an id, and 12. Ids 9 and the second 11 are
    // skipped as seen, so their earlier times do not count as a new battle.
    EXPECT_TRUE(apply({item(11, 50, "a"), item(-1, 40, "late, no id"), item(9, 40, "seen"), item(11, 45, "seen"),
                       item(12, 60, "b")}));
    ASSERT_EQ(BattleLog::Data.lines.size(), 3u);
    EXPECT_EQ(BattleLog::Data.lines[1].message, "late, no id");
    EXPECT_EQ(BattleLog::Data.lastId.load(), 12);
}

// A server answering the same items on every request, and more new lines
// than a list keeps: nothing is stored twice, the oldest lines go first,
// and the window's count of shown lines follows.
TEST_F(BattleLogApply, SeenItemsSkippedAndListBounded) {
    std::vector<BattleLog::Item> items;
    for (int id = 1; id <= 5000; ++id) items.push_back(item(id, id, ("line " + std::to_string(id)).c_str()));
    BattleLog::Data.shownCount = 0;
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_TRUE(apply(items));
        // The next poll starts again at 1 s; measured against the 5000 s reached here, time would
        // seem to run back.
        previous = 0.0;
        EXPECT_EQ(BattleLog::Data.lines.size(), Poller::kMaxLines);
        EXPECT_EQ(BattleLog::Data.lines.back().message, "line 5000");
        EXPECT_EQ(BattleLog::Data.lastId.load(), 5000);
    }
    // Ids up to 5000 are kept, so the oldest is 5001 minus the limit; a limit of 1000 would leave
    // 4001 to 5000.
    EXPECT_EQ(BattleLog::Data.lines.front().message, "line " + std::to_string(5001 - Poller::kMaxLines));

    // Held for the rest of the test to cover shownCount as well, which is why applyItems is called
    // directly: apply() would lock the same mutex again.
    std::lock_guard lock(BattleLog::mutex);
    BattleLog::Data.shownCount = static_cast<int>(Poller::kMaxLines);
    std::vector<BattleLog::Item> more;
    for (int id = 5001; id <= 5010; ++id) more.push_back(item(id, id, "new"));
    EXPECT_TRUE(BattleLog::applyItems(more, previous, 0.0, false));
    EXPECT_EQ(BattleLog::Data.lines.size(), Poller::kMaxLines);
    // Ten new lines push out the ten oldest, which were among those shown, so the count falls by
    // ten.
    EXPECT_EQ(BattleLog::Data.shownCount, static_cast<int>(Poller::kMaxLines) - 10);
    BattleLog::Data.shownCount = 0;
}

TEST(BattleLogReply, LongMessagesCutOnAWholeCharacter) {
    std::string euros;
    for (int i = 0; i < 100000; ++i) euros += "\\u20ac";  // 3 bytes each
    std::vector<BattleLog::Item> items;
    BattleLog::parseReply(R"({"damage":[{"id":1,"msg":")" + euros + R"("}]})", items);
    ASSERT_EQ(items.size(), 1u);
    // Dividing and multiplying by 3 rounds the limit down to whole characters: a limit of 100
    // bytes would give 99.
    EXPECT_EQ(items[0].msg.size(), Poller::kMaxTextBytes / 3 * 3);
    EXPECT_EQ(items[0].msg.substr(items[0].msg.size() - 3), "\xE2\x82\xAC");
}

TEST_F(BattleLogApply, NewBattleEmptiesAndAsksAgain) {
    telemetrytest::LogCapture log;
    EXPECT_TRUE(apply({item(1, 100, "old 1"), item(2, 120, "old 2")}));
    // Id 7 is new but its time falls from 125 to 5, which marks a new battle. The call returns
    // false and keeps nothing of this reply, not even "new 1"; setting lastId to 7 - 1 lets the
    // repeated request deliver it.
    EXPECT_FALSE(apply({item(3, 125, "old 3"), item(7, 5, "new 1"), item(8, 9, "new 2")}));
    EXPECT_TRUE(BattleLog::Data.lines.empty());
    EXPECT_EQ(BattleLog::Data.lastId.load(), 6);  // the next request starts at "new 1"
    EXPECT_EQ(log.count("INFO: BattleLog: Erase DATA"), 1u);

    // The new battle's times start low, so the old battle's time must not be carried into the
    // second request.
    previous = 0.0;
    EXPECT_TRUE(apply({item(7, 5, "new 1"), item(8, 9, "new 2")}));
    ASSERT_EQ(BattleLog::Data.lines.size(), 2u);
    EXPECT_EQ(BattleLog::Data.lines[0].message, "new 1");
}

}  // namespace
