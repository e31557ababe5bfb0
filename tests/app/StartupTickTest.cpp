/*
 * Runs mainThreadTick() by hand and checks what one tick, or a counted run of ticks, leaves in the
 * shared state. The tests set flags in appState and values in the settings, tick, then read the
 * results back from appState, the settings, the command queue's handlers or the log file. All of
 * this is global to the process, so the fixture puts the parts it relies on back to a known start
 * before each test. Part of the tick's work sits behind a time gate, so tests that check that part
 * wait before ticking.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <tuple>

#include "TestSupport.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "core/MainThreadQueue.h"
#include "indicators/IndicatorSet.h"
#include "app/RunLoop.h"
#include "chat/BattleLog.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "ui/MainWindow.h"
#include "vehicle/Vehicle.h"

namespace {

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// Waits out the 0.25 s gate so the next tick is a slow step.
void nextTickIsSlow() { std::this_thread::sleep_for(std::chrono::milliseconds(260)); }

// Gives each test its own log file, fresh settings and an appState with no vehicle and no game.
// SetUp itself ends with a tick, so a test that needs a slow step must wait out the gate even
// before its first own tick.
class MainThreadTickTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testsupport::makeTempDir("tick");
        logPath = dir + "/VORKA.log";
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test counts lines in a
        // log that was not opened.
        ASSERT_TRUE(logOpenFile(logPath.c_str()));
        *testsettings::write() = Settings{};
        testsettings::write()->osd_type = -1;
        appState.vehicleActive = false;
        appState.gameAnswering = false;
        appState.gameSeen = false;
        appState.osdVisible = false;
        // What earlier tests wrote of the indicator set, outside an edit, goes
        // out before the tick's check.
        indicatorset::commit();
        // A vehicle tick clears the "closed" note left by an earlier test.
        appState.vehicleActive = true;
        mainThreadTick();
        appState.vehicleActive = false;
    }
    // The settings are not put back here; the next SetUp overwrites them with Settings{}.
    void TearDown() override {
        logCloseFile();
        appState.vehicleActive = false;
        appState.gameSeen = false;
    }
    // Reads the whole file again at each call, so a count covers the test so far and not just the
    // latest tick.
    std::string log() { return testsupport::readText(logPath); }

    std::string dir, logPath;
};

}  // namespace

TEST_F(MainThreadTickTest, GameClosedOnTheFourthMissingTickAndOnlyOnce) {
    // Any value other than -1 will do: it lets the check below show that the closing tick reset
    // lastId.
    BattleLog::Data.lastId = 42;
    appState.gameSeen = true;
    // With no vehicle and no answer, these are missing ticks one to three; the fourth, below, is
    // the one that reports.
    for (int i = 0; i < 3; ++i) mainThreadTick();
    EXPECT_EQ(count(log(), "INFO: Game closed\n"), 0u);
    EXPECT_TRUE(appState.gameSeen);

    mainThreadTick();
    EXPECT_EQ(count(log(), "INFO: Game closed\n"), 1u);
    EXPECT_FALSE(appState.gameSeen);
    EXPECT_EQ(BattleLog::Data.lastId.load(), -1);
    EXPECT_EQ(appState.gameWindow, 0u);

    // Seen again without a vehicle in between: nothing more is reported.
    appState.gameSeen = true;
    // Eight ticks are twice the four that closing takes, so a second report would have had time to
    // appear.
    for (int i = 0; i < 8; ++i) mainThreadTick();
    EXPECT_EQ(count(log(), "INFO: Game closed\n"), 1u);
    // close_with_game is still at its Settings{} default here, so closing is reported without
    // asking the window to close.
    EXPECT_EQ(count(log(), "Close with the game"), 0u);
}

TEST_F(MainThreadTickTest, AnsweringGameRestartsTheCount) {
    appState.gameSeen = true;
    // Three rounds make nine missing ticks in all, well past four, but no more than three come in
    // a row.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 3; ++i) mainThreadTick();
        appState.gameAnswering = true;
        mainThreadTick();
        // Must be dropped again, or the next round would hold no missing ticks and the test would
        // prove nothing.
        appState.gameAnswering = false;
    }
    EXPECT_EQ(count(log(), "INFO: Game closed\n"), 0u);
}

TEST_F(MainThreadTickTest, CloseWithGameRequestsTheMainWindowToClose) {
    // The request stays set for the run, so it is started only once.
    const bool requestedBefore = MainWindow::closeWithGameRequested();
    testsettings::write()->close_with_game = true;
    appState.gameSeen = true;
    for (int i = 0; i < 4; ++i) mainThreadTick();
    // The request outlives a single test, so when something earlier in the same process has
    // already made it, no new "Started" line is expected.
    EXPECT_EQ(count(log(), "INFO: Close with the game Started\n"), requestedBefore ? 0u : 1u);
    EXPECT_TRUE(MainWindow::closeWithGameRequested());
}

TEST_F(MainThreadTickTest, OverlayVisibilityFollowsVehicleAndWindowMode) {
    // In this mode an active vehicle is enough; the test puts no game window in front.
    testsettings::write()->osd_win_mode = 1;
    appState.vehicleActive = true;
    nextTickIsSlow();
    mainThreadTick();
    EXPECT_TRUE(appState.osdVisible);

    appState.vehicleActive = false;
    // No wait before this tick: hiding the overlay is expected at once, while showing it is
    // checked only on a slow step.
    mainThreadTick();
    EXPECT_FALSE(appState.osdVisible);

    testsettings::write()->osd_win_mode = 0;  // overlay mode: shown only with the game in front
    appState.vehicleActive = true;
    nextTickIsSlow();
    mainThreadTick();
    EXPECT_FALSE(appState.osdVisible);
}

TEST_F(MainThreadTickTest, StatusLineFollowsItsFormat) {
    appState.vehicleActive = true;
    testsettings::write()->profile_name = "Fighter";
    testsettings::write()->status_info.status_text = "old";
    // Starts from a value other than 0, so the 0 below must come from the tick. Without a format
    // the old text stays and only the shown length drops to 0.
    testsettings::write()->status_info.show = 5;
    nextTickIsSlow();
    mainThreadTick();
    EXPECT_EQ(settings().status_info.show, 0);
    EXPECT_EQ(settings().status_info.status_text, "old");

    testsettings::write()->status_info.format_str = "PF: %P";
    nextTickIsSlow();
    mainThreadTick();
    EXPECT_EQ(settings().status_info.status_text, "PF: Fighter");
    // "PF: Fighter" has 11 characters, so show becomes 11.
    EXPECT_EQ(settings().status_info.show, static_cast<int32_t>(settings().status_info.status_text.size()));

    // The vehicle by its name, or by its type where the tables name none (a tank).
    const CurrentVehicle saved = currentVehicle;
    testsettings::write()->status_info.format_str = "%V";
    for (const auto& [type, name, shown] : {std::tuple<const char*, const char*, const char*>{"p-51d-5", "P-51D-5", "P-51D-5"},
                                            {"ussr_t_34_1941", "", "ussr_t_34_1941"}}) {
        currentVehicle.typeName = type;
        currentVehicle.displayName = name;
        // Publishes after both names are set, so that the tick formats the pair of this round.
        Vehicle::publishView();
        nextTickIsSlow();
        mainThreadTick();
        EXPECT_EQ(settings().status_info.status_text, shown);
    }
    // currentVehicle is global; the saved one is put back and published again so that later tests
    // do not meet the tank.
    currentVehicle = saved;
    Vehicle::publishView();
}

namespace {
// Goes up once per command handled, whatever the command's number.
int ticksSeen = 0;
void countCommand(int32_t) { ++ticksSeen; }
}  // namespace

TEST_F(MainThreadTickTest, QueuedProfileLoadsWithOrWithoutAVehicle) {
    profilesDir = dir;
    appliedProfile.clear();
    for (bool vehicle : {false, true}) {
        testsupport::writeText(dir + "/p.cfg", "[Settings]\n");
        pendingProfilePath = dir + "/p.cfg";
        appState.vehicleActive = vehicle;
        nextTickIsSlow();
        mainThreadTick();
        // An emptied path shows that the tick has taken the request, so the same profile is not
        // loaded again.
        EXPECT_TRUE(pendingProfilePath.empty()) << "vehicle " << vehicle;
        EXPECT_EQ(settings().profile_name, "p") << "vehicle " << vehicle;
        // Without this the second round would pass on the name left by the first.
        testsettings::write()->profile_name.clear();
    }
}

TEST_F(MainThreadTickTest, DrainsTheCommandQueue) {
    // The queue is shared by the whole process, so it is reset before use and again at the end.
    mainThreadQueue.reset(MainThreadQueue::kDefaultSlots);
    mainThreadQueue.setHandler(countCommand);
    ticksSeen = 0;
    mainThreadQueue.post(99);
    mainThreadTick();
    EXPECT_EQ(ticksSeen, 1);
    mainThreadQueue.reset(MainThreadQueue::kDefaultSlots);
}

// The command queue runs with the indicator set free: another thread can take
// it while a command runs.
namespace {
// A plain bool is enough: the probing thread is joined before the command returns, so its write
// comes before the test's read.
bool setFreeInCommand = false;
// Probes from a second thread, because a try-lock by the thread that may already hold the mutex
// would tell nothing reliable. It must not block either: waiting for a mutex held by the ticking
// thread, which itself waits in join(), would hang the test.
void probeTheSet(int32_t) {
    std::thread([] {
        std::unique_lock lock(globalMutex, std::try_to_lock);
        setFreeInCommand = lock.owns_lock();
    }).join();
}
}  // namespace

TEST_F(MainThreadTickTest, CommandsRunWithTheIndicatorSetFree) {
    mainThreadQueue.reset(MainThreadQueue::kDefaultSlots);
    mainThreadQueue.setHandler(probeTheSet);
    // Starts as false, so the test also fails when the command never runs.
    setFreeInCommand = false;
    mainThreadQueue.post(99);
    mainThreadTick();
    EXPECT_TRUE(setFreeInCommand);
    mainThreadQueue.reset(MainThreadQueue::kDefaultSlots);
}
