// Both pollers against the stand-in game: requests, lines, text logs and
// what happens when the game goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "LocalHttpServer.h"
#include "chat/BattleLog.h"
#include "chat/Chat.h"
#include "chat/Poller.h"
#include "core/AppState.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Telemetry.h"
#include "telemetry/TelemetryTestSupport.h"

namespace {

using telemetrytest::FakeGame;

template <class Pred>
bool waitFor(Pred pred, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
}

// Paths the game answered, in order, that start with `prefix`.
std::vector<std::string> requests(int port, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& [ms, path] : telemetrytest::fakeGameLog(port))
        if (path.rfind(prefix, 0) == 0) out.push_back(path);
    return out;
}

void switchScenario(const FakeGame& game, const std::string& name) {
    ASSERT_EQ(telemetrytest::httpGet(game.port(), "/__scenario/" + name), "ok");
}

void resetTextLog(Poller::TextLog& log) {
    log.path.clear();
    log.pendingText.clear();
    log.started = false;
    log.newFileWanted = false;
    log.fileStartedAt = 0.0;
    log.minFileSeconds = Poller::kMinTextLogFileSeconds;
    log.maxBytes = Poller::kMaxTextLogBytes;
    log.budget = &Poller::runTextLogBudget();
    log.renameFailed = false;
}

// Both pollers' records, and the run's text log budget, as at start.
void resetPollerRecords() {
    {
        std::lock_guard lock(BattleLog::mutex);
        BattleLog::Data.lines.clear();
        BattleLog::Data.shownCount = 0;
    }
    BattleLog::Data.lastId = -1;
    BattleLog::Data.connected = false;
    BattleLog::Data.startTime = 0.0;
    BattleLog::Data.recent.clear();
    resetTextLog(BattleLog::Data.log);
    {
        std::lock_guard lock(Chat::mutex);
        Chat::Data.messages.clear();
        Chat::Data.shownCount = 0;
        Chat::Data.dropped = 0;
        Chat::Data.startTime = 0.0;
    }
    Chat::Data.lastId = -1;
    Chat::Data.connected = false;
    Chat::Data.recent.clear();
    resetTextLog(Chat::Data.log);
    Poller::runTextLogBudget().written = 0;
    Poller::runTextLogBudget().reached = false;
}

class PollerRun : public ::testing::Test {
protected:
    void SetUp() override {
        savedSettings_ = settings();
        savedBase_ = baseDir;
        savedLogs_ = logsDir;
        dir_ = testsupport::makeTempDir("chat-poller");
        baseDir = dir_;
        logsDir = dir_ + "/Logs";
        NETBase::init();
        // What the pollers do is tested here, not how often they ask.
        Poller::setPeriodForTests(std::chrono::milliseconds(50));
        appState.gameAnswering = true;
        testsettings::write()->battle_log.logging = false;
        testsettings::write()->game_chat.logging = false;
        resetPollerRecords();
    }
    void TearDown() override {
        BattleLog::stop();
        Chat::stop();
        EXPECT_TRUE(waitFor([] { return BattleLog::activeThreads() == 0 && Chat::activeThreads() == 0; }, 60.0));
        Poller::setPeriodForTests(std::chrono::milliseconds(0));
        appState.gameAnswering = false;
        resetPollerRecords();
        *testsettings::write() = savedSettings_;
        baseDir = savedBase_;
        logsDir = savedLogs_;
        std::filesystem::remove_all(dir_);
    }
    std::vector<std::string> logFiles(const char* prefix) const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(logsDir, ec))
            if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
        return out;
    }
    std::string dir_, savedBase_, savedLogs_;
    Settings savedSettings_;
};

TEST_F(PollerRun, BattleLogRequestsLinesAndNewBattle) {
    FakeGame game("chat");
    ASSERT_GT(game.port(), 0);
    setGameAddress(game.address().c_str());
    testsettings::write()->battle_log.logging = true;
    telemetrytest::LogCapture log;
    BattleLog::Data.lastId = -1;
    BattleLog::start();

    ASSERT_TRUE(waitFor([] {
        std::lock_guard lock(BattleLog::mutex);
        return BattleLog::Data.lines.size() == 3;
    }, 60.0));
    {
        std::lock_guard lock(BattleLog::mutex);
        EXPECT_EQ(BattleLog::Data.lines[1].message, "Pilot3 destroyed a@b target");
        EXPECT_FLOAT_EQ(BattleLog::Data.lines[0].time, 65.5f);
    }
    EXPECT_TRUE(BattleLog::Data.connected.load());
    EXPECT_TRUE(waitFor([&] { return requests(game.port(), "/hudmsg").back() == "/hudmsg?lastEvt=0&lastDmg=3"; }, 60.0));
    EXPECT_EQ(requests(game.port(), "/hudmsg")[0], "/hudmsg?lastEvt=0&lastDmg=-1");

    auto files = logFiles("battle_log-");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(testsupport::readText(files[0]),
              "\xEF\xBB\xBF" "1:5 Pilot1 (Bf 109) shot down Pilot2 (Spitfire)\n1:10 Pilot3 destroyed a@b target\n"
              "2:5 Pilot4 crashed\n");

    // Later ids with earlier times: a new battle, asked for again from its start.
    switchScenario(game, "chat_battle2");
    ASSERT_TRUE(waitFor([] {
        std::lock_guard lock(BattleLog::mutex);
        return BattleLog::Data.lines.size() == 2 && BattleLog::Data.lines[0].message == "New battle begins";
    }, 60.0));
    EXPECT_EQ(log.count("INFO: BattleLog: Erase DATA"), 1u);
    // Within a minute of the last new file a new battle goes on in the same file.
    files = logFiles("battle_log-");
    ASSERT_EQ(files.size(), 1u);
    const std::string text = testsupport::readText(files[0]);
    EXPECT_NE(text.find("2:5 Pilot4 crashed\n"), std::string::npos) << text;
    EXPECT_NE(text.find("New battle begins"), std::string::npos) << text;

    // The game goes away: the list is emptied after the failure wait.
    game.kill();
    ASSERT_TRUE(waitFor([] {
        std::lock_guard lock(BattleLog::mutex);
        return BattleLog::Data.lines.empty();
    }, 60.0));
    EXPECT_EQ(log.count("INFO: BattleLog: Erase DATA"), 2u);
    EXPECT_FALSE(BattleLog::Data.connected.load());
}

TEST_F(PollerRun, ChatRequestsMessagesAndLog) {
    FakeGame game("chat");
    ASSERT_GT(game.port(), 0);
    setGameAddress(game.address().c_str());
    testsettings::write()->game_chat.logging = true;
    Chat::start();

    ASSERT_TRUE(waitFor([] {
        std::lock_guard lock(Chat::mutex);
        return Chat::Data.messages.size() == 4;
    }, 60.0));
    {
        std::lock_guard lock(Chat::mutex);
        const auto& m = Chat::Data.messages;
        EXPECT_EQ(m[1].text, "gg ez");
        EXPECT_TRUE(m[1].enemy);
        EXPECT_EQ(m[2].text, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80");
        EXPECT_EQ(m[3].text, "@C1 \"quoted\"\nsecond line");
    }
    EXPECT_TRUE(waitFor([&] { return requests(game.port(), "/gamechat").back() == "/gamechat?lastId=4"; }, 60.0));
    EXPECT_EQ(requests(game.port(), "/gamechat")[0], "/gamechat?lastId=-1");
    // The probe goes before every chat request.
    EXPECT_GE(requests(game.port(), "/mission.json").size(), requests(game.port(), "/gamechat").size());

    auto files = logFiles("chat_log-");
    ASSERT_EQ(files.size(), 1u);
    const std::string text = testsupport::readText(files[0]);
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF" "1:5 Ally1: hello team\n1:10 Enemy1: gg ez\n", 0), 0u) << text;

    // The game stops answering the chat, then answers with new messages: the
    // same file goes on.
    const size_t before = text.size();
    switchScenario(game, "no_battle");
    ASSERT_TRUE(waitFor([] { return !Chat::Data.connected.load(); }, 60.0));
    switchScenario(game, "chat_battle2");
    ASSERT_TRUE(waitFor([&] { return testsupport::readText(files[0]).size() > before; }, 60.0));
    EXPECT_EQ(logFiles("chat_log-").size(), 1u);

    // A restart asks from -1 again (the earlier thread ended first, so that
    // none of its requests comes after the reset).
    Chat::stop();
    ASSERT_TRUE(waitFor([] { return Chat::activeThreads() == 0; }, 60.0));
    telemetrytest::httpGet(game.port(), "/__reset");
    Chat::start();
    ASSERT_TRUE(waitFor([&] { return !requests(game.port(), "/gamechat").empty(); }, 60.0));
    EXPECT_EQ(requests(game.port(), "/gamechat")[0], "/gamechat?lastId=-1");
}

// A server that answers the same 20,000 messages to every request: each is
// stored and logged once, the lists stay bounded and the text logs stop
// growing.
TEST_F(PollerRun, RepeatedAnswersStoredOnce) {
    testsupport::LocalServer server;
    constexpr int kCount = 20000;
    std::string chat = "[", hud = R"({"damage":[)";
    for (int id = 1; id <= kCount; ++id) {
        const std::string n = std::to_string(id);
        chat += std::string(id > 1 ? "," : "") + R"({"id":)" + n + R"(,"msg":"message )" + n +
                R"(","sender":"S","enemy":false,"mode":"All","time":)" + n + "}";
        hud += std::string(id > 1 ? "," : "") + R"({"id":)" + n + R"(,"msg":"line )" + n + R"(","time":)" + n + "}";
    }
    chat += "]";
    hud += "]}";
    server.set("/mission.json", "{}");
    for (const std::string last : {"-1", "20000"}) {
        server.set("/gamechat?lastId=" + last, chat);
        server.set("/hudmsg?lastEvt=0&lastDmg=" + last, hud);
    }
    setGameAddress(server.url().substr(7).c_str());
    testsettings::write()->game_chat.logging = true;
    testsettings::write()->battle_log.logging = true;
    BattleLog::Data.lastId = -1;
    Chat::start();
    BattleLog::start();

    // Once the second repeat is asked for, the first one has been handled.
    auto repeats = [&] {
        return std::min(server.requests("/gamechat?lastId=20000"), server.requests("/hudmsg?lastEvt=0&lastDmg=20000"));
    };
    // Each repeat is 20000 items read again: slow under the sanitizers on a
    // busy machine, so the waits are the widest the test's time allows.
    ASSERT_TRUE(waitFor([&] { return repeats() >= 2; }, 120.0));
    auto logSizes = [this] {
        uintmax_t total = 0;
        for (const char* prefix : {"chat_log-", "battle_log-"})
            for (const std::string& f : logFiles(prefix)) total += std::filesystem::file_size(f);
        return total;
    };
    const uintmax_t size = logSizes();
    EXPECT_GT(size, 2u * kCount * 10);
    ASSERT_TRUE(waitFor([&] { return repeats() >= 5; }, 120.0));
    EXPECT_EQ(logSizes(), size);
    {
        std::lock_guard lock(Chat::mutex);
        EXPECT_EQ(Chat::Data.messages.size(), Poller::kMaxLines);
        EXPECT_EQ(Chat::Data.messages.back().text, "message 20000");
        EXPECT_EQ(Chat::Data.lastId.load(), kCount);
    }
    {
        std::lock_guard lock(BattleLog::mutex);
        EXPECT_EQ(BattleLog::Data.lines.size(), Poller::kMaxLines);
        EXPECT_EQ(BattleLog::Data.lines.back().message, "line 20000");
    }
}

// A game answering the same chat messages without ids, and the same battle
// lines with text ids, to every request: the text logs hold each once.
TEST_F(PollerRun, RepeatedAnswersWithoutIdsLoggedOnce) {
    testsupport::LocalServer server;
    std::string chat = "[", hud = R"({"damage":[)", chatLog, hudLog;
    for (int i = 1; i <= 50; ++i) {
        const std::string n = std::to_string(i);
        chat += R"({"msg":"message )" + n + R"(","sender":"S","time":)" + n + "},";
        hud += std::string(i > 1 ? "," : "") + R"({"id":"e)" + n + R"(","msg":"line )" + n + R"(","time":)" + n + "}";
        chatLog += "0:" + n + " S: message " + n + "\n";
        hudLog += "0:" + n + " line " + n + "\n";
    }
    chat += R"({"id":1,"msg":"last","sender":"S","time":60}])";
    chatLog += "1:0 S: last\n";
    hud += "]}";
    server.set("/mission.json", "{}");
    server.set("/gamechat?lastId=-1", chat);
    server.set("/gamechat?lastId=1", chat);
    server.set("/hudmsg?lastEvt=0&lastDmg=-1", hud);
    setGameAddress(server.url().substr(7).c_str());
    testsettings::write()->game_chat.logging = true;
    testsettings::write()->battle_log.logging = true;
    BattleLog::Data.lastId = -1;
    {
        std::lock_guard lock(BattleLog::mutex);
        BattleLog::Data.lines.clear();
    }
    Chat::start();
    BattleLog::start();

    // A poller asks again only after it has handled the answer before.
    ASSERT_TRUE(waitFor([&] {
        return server.requests("/gamechat?lastId=1") >= 4 && server.requests("/hudmsg?lastEvt=0&lastDmg=-1") >= 5;
    }, 60.0));
    auto chatFiles = logFiles("chat_log-"), hudFiles = logFiles("battle_log-");
    ASSERT_EQ(chatFiles.size(), 1u);
    ASSERT_EQ(hudFiles.size(), 1u);
    EXPECT_EQ(testsupport::readText(chatFiles[0]), "\xEF\xBB\xBF" + chatLog);
    EXPECT_EQ(testsupport::readText(hudFiles[0]), "\xEF\xBB\xBF" + hudLog);
    std::lock_guard lock(BattleLog::mutex);
    EXPECT_EQ(BattleLog::Data.lines.size(), 50u);
}

TEST_F(PollerRun, StopEndsThePollerPromptly) {
    FakeGame game("chat");
    setGameAddress(game.address().c_str());
    BattleLog::start();
    Chat::start();
    ASSERT_TRUE(waitFor([] { return BattleLog::Data.connected.load() && Chat::Data.connected.load(); }, 60.0));
    BattleLog::stop();
    Chat::stop();
    ASSERT_TRUE(waitFor([] { return BattleLog::activeThreads() == 0 && Chat::activeThreads() == 0; }, 60.0));

    // The pollers' own wait, with a period no test outlasts: ending at all
    // means stop() woke it.
    static std::atomic<bool> running{false}, connected{false}, waiting{false};
    static Poller::Thread poller(running, connected);
    waiting = false;
    poller.start([](unsigned generation) {
        waiting = true;
        poller.wait(generation, 3600.0);
    });
    ASSERT_TRUE(waitFor([] { return waiting.load(); }, 30.0));
    poller.stop();
    EXPECT_TRUE(waitFor([] { return poller.activeThreads() == 0; }, 30.0));
}

// An answer of 200 bytes, one every 100 ms.
telemetrytest::ScriptedServer::Response tricklingAnswer() {
    telemetrytest::ScriptedServer::Response r;
    const std::string body(200, 'x');
    r.pieces.push_back("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    for (char c : body) r.pieces.emplace_back(1, c);
    r.pauseMs = 100;
    return r;
}

// stop() never waits for a request in flight, and a start after it neither;
// join() waits for every thread started, the stopped ones too.
TEST_F(PollerRun, JoinWaitsForStoppedPollersInTheirRequest) {
    telemetrytest::ScriptedServer server;
    const telemetrytest::ScriptedServer::Response r = tricklingAnswer();
    server.set("/chat", r);
    telemetrytest::LogCapture log;
    struct Running {
        ~Running() { appState.running = true; }
    } restore;

    static std::atomic<bool> running{false}, connected{false};
    static Poller::Thread poller(running, connected);
    const std::string url = server.base() + "/chat";
    // Each asks once and ignores the stop until its answer has ended.
    auto ask = [url](unsigned) {
        std::vector<char> out;
        Poller::fetch(out, url, Poller::kMaxGameAnswer);
    };
    poller.start(ask);
    ASSERT_TRUE(waitFor([&] { return server.piecesSent() >= 2; }, 60.0));
    poller.stop();
    EXPECT_EQ(poller.activeThreads(), 1);
    poller.start(ask);  // its request waits for the first one's client
    EXPECT_EQ(poller.activeThreads(), 2);

    // As the shutdown does: requests end, then the threads are waited for.
    appState.running = false;
    poller.join();
    EXPECT_EQ(poller.activeThreads(), 0);
    EXPECT_EQ(log.count("INFO: Network: Transfer stopped: the program is ending"), 2u);
}

// The program ending aborts an answer that trickles in: the transfer is
// dropped, not waited for.
TEST_F(PollerRun, EndingTheProgramAbortsATricklingAnswer) {
    telemetrytest::ScriptedServer server;
    const telemetrytest::ScriptedServer::Response r = tricklingAnswer();
    server.set("/chat", r);
    telemetrytest::LogCapture log;

    appState.running = true;
    std::atomic<size_t> got{1};
    std::thread poll([&] {
        std::vector<char> out;
        got = Poller::fetch(out, server.base() + "/chat", Poller::kMaxGameAnswer);
    });
    EXPECT_TRUE(waitFor([&] { return server.piecesSent() >= 3; }, 30.0));
    appState.running = false;
    poll.join();
    appState.running = true;

    EXPECT_EQ(got.load(), 0u);
    EXPECT_EQ(log.count("INFO: Network: Transfer stopped: the program is ending"), 1u);
    EXPECT_TRUE(waitFor([&] { return server.cutShort() == 1; }, 30.0)) << server.piecesSent();
    EXPECT_LT(server.piecesSent(), static_cast<int>(r.pieces.size()));
}

}  // namespace
