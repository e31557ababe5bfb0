// The chat and battle-log text logs: what game text turns into on disk, cuts
// on whole characters, and the size limit with one kept older file.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "chat/BattleLog.h"
#include "chat/Chat.h"
#include "chat/Poller.h"
#include "core/AppState.h"
#include "core/Files.h"
#include "telemetry/TelemetryTestSupport.h"

namespace {

TEST(TextLog, Escaping) {
    struct Case {
        const char* text;
        const char* logged;
    };
    const Case cases[] = {
        {"plain text, \\ and \"quotes\"", "plain text, \\ and \"quotes\""},
        {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
        {"a\nb\rc\td\x7F", "a\\nb\\rc\\td\\x7F"},
        {"c1 \xC2\x85 \xC2\x9B" "31m \xC2\x9F", "c1 \\u0085 \\u009B31m \\u009F"},
        {"nbsp \xC2\xA0 kept", "nbsp \xC2\xA0 kept"},
        {"line \xE2\x80\xA8 para \xE2\x80\xA9 dot \xE2\x80\xA7", "line \\u2028 para \\u2029 dot \xE2\x80\xA7"},
        {"\xD0\x96 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xD0\x96 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"raw \x9B" "2J \xFF", "raw \\x9B2J \\xFF"},
        {"overlong \xC0\x8A surrogate \xED\xA0\x80", "overlong \\xC0\\x8A surrogate \\xED\\xA0\\x80"},
        {"too high \xF4\x90\x80\x80", "too high \\xF4\\x90\\x80\\x80"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},
    };
    for (const Case& c : cases) {
        std::string out;
        Poller::appendLogText(out, c.text);
        EXPECT_EQ(out, c.logged) << c.text;
    }

    // Every game text of a line goes through it: sender, chat text, battle message.
    Chat::Message m;
    m.time = 65.5f;
    m.sender = "\x1B[31mS";
    m.text = "hi\nforged 0:0 line";
    EXPECT_EQ(Chat::logLine(m), "1:5 \\x1B[31mS: hi\\nforged 0:0 line\n");
    EXPECT_EQ(BattleLog::logLine(BattleLog::Line{60.0f, "x\xE2\x80\xA8y"}), "1:0 x\\u2028y\n");
}

TEST(TextLog, CutOnWholeCharacters) {
    struct Case {
        const char* text;
        size_t limit;
        const char* kept;
    };
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abc\xE2\x82\xAC", 6, "abc\xE2\x82\xAC"},
        {"abc\xE2\x82\xAC", 5, "abc"},
        {"abc\xE2\x82\xAC", 4, "abc"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7, "\xF0\x9F\x98\x80"},
        {"\xD0\x96", 1, ""},
        {"a\xFF\xFF\xFF", 2, "a\xFF"},  // a stray byte is a unit of its own
        {"\xE2\x82\xAC\x80\x80\x80\x80", 5, "\xE2\x82\xAC\x80\x80"},
        {"\xE2\x82" "ab", 3, "\xE2\x82" "a"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        Poller::cutText(text, c.limit);
        EXPECT_EQ(text, c.kept) << c.text << " " << c.limit;
    }
}

class TextLogFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::makeTempDir("text-log");
        baseDir = dir_;
        logsDir = dir_ + "/Logs";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

// Lines of 8 bytes after a 3-byte byte-order mark: a file holds at most
// (limit - 3) / 8 of them.
TEST_F(TextLogFile, OneOlderFileAtTheLimit) {
    struct Case {
        size_t limit;
        int lines;
        const char* current;  // line numbers in the file
        const char* old;      // and in "<file>_old"; null: none
        size_t turns;
    };
    const Case cases[] = {
        {1000, 5, "12345", nullptr, 0},
        {35, 4, "1234", nullptr, 0},  // exactly full
        {35, 5, "5", "1234", 1},
        {35, 9, "9", "5678", 2},      // the second turn replaces the first older file
        {1, 3, "3", "2", 2},          // a line longer than the limit still goes out alone
    };
    const std::string bom = "\xEF\xBB\xBF";
    for (const Case& c : cases) {
        telemetrytest::LogCapture log;
        Poller::TextLog text;
        text.maxBytes = c.limit;
        for (int i = 1; i <= c.lines; ++i) {
            const std::string line = "line " + std::to_string(i) + "0\n";
            ASSERT_EQ(Poller::appendLogLine(text, "chat_log", "Chat", line), i == 1);
        }
        auto numbers = [&](const char* which) {
            std::string out = bom;
            for (const char* n = which; *n; ++n) out += std::string("line ") + *n + "0\n";
            return out;
        };
        EXPECT_EQ(testsupport::readText(text.path), numbers(c.current)) << c.limit << " " << c.lines;
        const std::string old = text.path + "_old";
        EXPECT_EQ(fileExists(old), c.old != nullptr);
        if (c.old) {
            EXPECT_EQ(testsupport::readText(old), numbers(c.old)) << c.limit << " " << c.lines;
        }
        EXPECT_EQ(log.count("INFO: Chat: LOG File full, kept as " + old), c.turns)
            << c.limit << " " << c.lines;
        std::filesystem::remove_all(logsDir);
    }
}

// The older file's name is taken by a folder: the file stops at its limit,
// the lines are dropped with one error line, and a new file starts afresh.
TEST_F(TextLogFile, FullFileThatCannotTurn) {
    telemetrytest::LogCapture log;
    Poller::TextLog text;
    text.maxBytes = 20;
    ASSERT_TRUE(Poller::appendLogLine(text, "battle_log", "BattleLog", "first line\n"));
    ASSERT_TRUE(createDirectory(text.path + "_old"));
    ASSERT_TRUE(testsupport::writeText(text.path + "_old/keep", "x"));
    for (int i = 0; i < 5; ++i) Poller::appendLogLine(text, "battle_log", "BattleLog", "more text\n");
    EXPECT_EQ(testsupport::readText(text.path), "\xEF\xBB\xBF" "first line\n");
    EXPECT_EQ(log.count("ERROR: BattleLog: LOG File full and cannot be renamed, lines dropped: " + text.path), 1u);

    text.started = false;
    const std::string first = text.path;
    std::filesystem::rename(first, dir_ + "/moved");  // the next file may get the same name
    EXPECT_TRUE(Poller::appendLogLine(text, "battle_log", "BattleLog", "next\n"));
    EXPECT_EQ(testsupport::readText(text.path), "\xEF\xBB\xBF" "next\n");
}

// A hard link planted at a text log's name, to a file outside the folder:
// lines are never appended to it, and a new file never takes its name.
TEST_F(TextLogFile, HardLinksAtTheLogAreNeverWritten) {
    const std::string victim = dir_ + "/outside";
    ASSERT_TRUE(testsupport::writeText(victim, "outside bytes"));
    telemetrytest::LogCapture log;
    for (const char* prefix : {"chat_log", "battle_log"}) {
        SCOPED_TRACE(prefix);
        Poller::TextLog text;
        Poller::TextLogBudget budget;
        text.budget = &budget;
        ASSERT_TRUE(Poller::appendLogLine(text, prefix, "Chat", "first\n"));
        const std::string first = text.path;
        std::filesystem::remove(first);
        std::filesystem::create_hard_link(victim, first);
        EXPECT_FALSE(Poller::appendLogLine(text, prefix, "Chat", "second\n"));
        EXPECT_EQ(testsupport::readText(victim), "outside bytes");
        EXPECT_EQ(log.count(first + " refused: it has another name (a hard link)"), 1u);

        // A new file in the same second finds the name taken and takes the
        // next free one.
        text.started = false;
        EXPECT_TRUE(Poller::appendLogLine(text, prefix, "Chat", "third\n"));
        EXPECT_NE(text.path, first);
        EXPECT_EQ(testsupport::readText(text.path), "\xEF\xBB\xBF" "third\n");
        EXPECT_EQ(testsupport::readText(victim), "outside bytes");
        std::filesystem::remove(first);
    }
}

// Every name of the time-named file taken (for the next 30 s): no file is
// told as made, the log says why; once a name is free the file is made and
// told then.
TEST_F(TextLogFile, ALogWhoseNamesAreAllTakenIsNotToldAsMade) {
    telemetrytest::LogCapture log;
    std::filesystem::create_directories(logsDir);
    std::vector<std::string> taken;
    const std::time_t now = std::time(nullptr);
    for (int second = 0; second < 30; ++second) {
        const std::time_t at = now + second;
        std::tm local{};
        localtime_r(&at, &local);
        char stamp[64];
        std::strftime(stamp, sizeof stamp, "%Y_%m_%d_%H_%M_%S", &local);
        for (int n = 1; n <= 99; ++n) {
            taken.push_back(logsDir + "/chat_log-" + stamp + (n == 1 ? "" : "-" + std::to_string(n)) + ".txt");
            ASSERT_TRUE(testsupport::writeText(taken.back(), ""));
        }
    }
    Poller::TextLog text;
    Poller::TextLogBudget budget;
    text.budget = &budget;
    EXPECT_FALSE(Poller::appendLogLine(text, "chat_log", "Chat", "first\n"));
    EXPECT_EQ(log.count("refused: every name for it is taken"), 1u);
    for (const std::string& name : taken) EXPECT_EQ(testsupport::readText(name), "") << name;
    std::filesystem::remove(text.path);
    EXPECT_TRUE(Poller::appendLogLine(text, "chat_log", "Chat", "second\n"));
    EXPECT_EQ(testsupport::readText(text.path), "\xEF\xBB\xBF" "first\nsecond\n");
}

// Polls one second apart, each asking for a new file (a new battle) or not:
// a file starts with the first line and then at most once a minute.
TEST_F(TextLogFile, NewFileOnlyForANewBattleAndAtMostOnceAMinute) {
    struct Case {
        const char* what;
        int polls;
        int newBattleEvery;  // 0: never
        int files;
    };
    const Case cases[] = {
        {"no new battle for ten minutes", 600, 0, 1},
        {"a new battle on every poll for 45 s", 45, 1, 1},
        {"a new battle on every poll for 150 s", 150, 1, 3},
        {"a new battle every 90 s", 300, 90, 4},
        {"a new battle after 59 s is dropped", 70, 59, 1},
    };
    for (const Case& c : cases) {
        Poller::TextLog text;
        Poller::TextLogBudget budget;
        text.budget = &budget;
        int files = 0;
        for (int poll = 0; poll < c.polls; ++poll) {
            if (c.newBattleEvery && poll > 0 && poll % c.newBattleEvery == 0) text.newFileWanted = true;
            files += Poller::appendLogLine(text, "battle_log", "BattleLog", "line\n", 1000.0 + poll);
        }
        EXPECT_EQ(files, c.files) << c.what;
        std::filesystem::remove_all(logsDir);
    }
}

// Both logs of a run share one budget: past it lines are dropped with one
// warning, whatever files the logs turn over to.
TEST_F(TextLogFile, BothLogsStayUnderTheRunLimit) {
    telemetrytest::LogCapture log;
    Poller::TextLogBudget budget;
    budget.limit = 1000;
    Poller::TextLog chat, battle;
    for (Poller::TextLog* t : {&chat, &battle}) {
        t->budget = &budget;
        t->maxBytes = 300;
        t->minFileSeconds = 0.0;
    }
    for (int i = 0; i < 200; ++i) {
        chat.newFileWanted = i % 7 == 0;
        Poller::appendLogLine(chat, "chat_log", "Chat", "chat line " + std::to_string(i) + "\n");
        Poller::appendLogLine(battle, "battle_log", "BattleLog", "battle line " + std::to_string(i) + "\n");
    }
    uintmax_t onDisk = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir_))
        if (e.is_regular_file()) onDisk += e.file_size();
    EXPECT_LE(onDisk, budget.limit);
    EXPECT_GT(onDisk, budget.limit - 100);
    EXPECT_EQ(log.count("The text logs of this run reached 1000 bytes: no more lines are written"), 1u);
}

}  // namespace
