// What the built-in hotkeys do when they fire.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "FakeVR.h"
#include "GlobalLockHeld.h"
#include "TestSupport.h"
#include "app/HotkeyActions.h"
#include "core/AppState.h"
#include "core/MainThreadQueue.h"
#include "input/BuiltinHotkeys.h"
#include "input/Hotkeys.h"
#include "indicators/Group.h"
#include "indicators/IndicatorSetOwner.h"
#include "overlay/OSD.h"
#include "overlay/vr/VR.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Benchmark.h"
#include "telemetry/BenchmarkSwitches.h"
#include "ui/MainWindow.h"
#include "vehicle/Vehicle.h"
#include "indicators/IndicatorSet.h"

namespace {

// Calls the action directly, without any key input, so registerHotkeyActions() must have run
// before.
void fire(uint32_t id) { getHotkey(id).onPress(); }
void release(uint32_t id) { getHotkey(id).onRelease(); }

// The actions work on process-wide state, so settings, groups and benchmark mode are put back both
// before and after each test.
class HotkeyActions : public ::testing::Test {
protected:
    void SetUp() override {
        registerHotkeyActions();
        *testsettings::write() = Settings{};
        indicatorSet().osdGroups.clear();
        // Two groups, with the second selected, let a test see that a move leaves the other one
        // alone.
        for (int i = 0; i < 2; ++i) indicatorSet().osdGroups.emplace_back();
        MainWindow::selectedGroup = 1;
        appState.benchmarkMode = false;
        // Three rows of four, the last column being the position: element 11 is z, here -0.5.
        float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5f};
        VR::setOverlayMatrix(identity);
    }
    void TearDown() override {
        indicatorSet().osdGroups.clear();
        *testsettings::write() = Settings{};
        appState.benchmarkMode = false;
    }
};

// Each press moves one axis by 5 and replaces only that axis's formula with the resulting number.
TEST_F(HotkeyActions, DesktopMovesStepTheSelectedGroupAndFixItsPosition) {
    struct Case {
        uint32_t id;
        int32_t x, y;        // before
        int32_t wantX, wantY;
        const char* osdX;    // text after the move
        const char* osdY;
    };
    // Left and up stop rather than go below 0: 5 becomes 0, while 4 stays 4 and keeps its formula.
    // Down from -20 still steps, to -15.
    const Case cases[] = {
        {503, 4, 10, 4, 10, "sw/2", "sh/2"},  // left stops above 4: nothing changes
        {504, 4, 10, 9, 10, "9", "sh/2"},
        {501, 4, 5, 4, 0, "sw/2", "0"},
        {501, 4, 4, 4, 4, "sw/2", "sh/2"},
        {502, 4, -20, 4, -15, "sw/2", "-15"},
        {503, 100, 0, 95, 0, "95", "sh/2"},
    };
    for (const Case& c : cases) {
        Groups::Group& g = indicatorSet().osdGroups[1];
        g.x = c.x;
        g.y = c.y;
        // Both texts start as formulas in each case, so a changed text shows which axis was
        // written.
        g.osdX = "sw/2";
        g.osdY = "sh/2";
        // Cleared for each case, so that the mark checked below comes from this press.
        testsettings::write()->modified = false;
        fire(c.id);
        EXPECT_EQ(g.x, c.wantX) << c.id << " " << c.x;
        EXPECT_EQ(g.y, c.wantY) << c.id << " " << c.y;
        EXPECT_EQ(g.osdX, c.osdX) << c.id;
        EXPECT_EQ(g.osdY, c.osdY) << c.id;
        EXPECT_TRUE(settings().modified) << "marked also when nothing moved";
        EXPECT_EQ(indicatorSet().osdGroups[0].x, 0) << "other groups stay";
    }
}

TEST_F(HotkeyActions, OutOfRangeSelectionMovesTheFirstGroupAndMovingEndsBenchmarkMode) {
    // With two groups, 2 is the first index past the end; it falls back to group 0 just as -1 and
    // 99 do.
    for (int32_t index : {2, -1, 99}) {
        MainWindow::selectedGroup = index;
        indicatorSet().osdGroups[0].x = 10;
        indicatorSet().osdGroups[0].osdX = "10";  // where it stands
        appState.benchmarkMode = true;
        fire(504);
        EXPECT_EQ(indicatorSet().osdGroups[0].x, 15) << index;
        EXPECT_FALSE(appState.benchmarkMode) << "the modified mark leaves benchmark mode";
    }
    indicatorSet().osdGroups.clear();
    fire(504);  // no group: nothing to move, no failure
}

// A group placed by a formula moves from where the worker placed it last; the
// main thread's copy knows only the formula.
TEST_F(HotkeyActions, AFormulaGroupMovesFromWhereTheWorkerPlacedIt) {
    MainWindow::selectedGroup = 1;
    indicatorSet().osdGroups[1].osdX = "sw/2";
    // Hands the formula to the worker's side before the block below plays the worker.
    indicatorset::commit();
    {
        // The block ends the worker's tick before the key fires, so the press acts as the main
        // thread again.
        const indicatorset::Tick worker;
        indicatorSet().osdGroups[1].x = 960;
        indicatorset::publishBoard();
    }
    // The formula itself gives no number, so the step starts from the published 960 and writes
    // 965.
    fire(504);
    EXPECT_EQ(indicatorSet().osdGroups[1].osdX, "965");
    // Nothing was published since, so starting from the board's 960 again would give 965 instead
    // of 970.
    fire(504);  // a number moves from itself, before the worker placed it
    EXPECT_EQ(indicatorSet().osdGroups[1].osdX, "970");
    indicatorSet().osdGroups.clear();
    indicatorset::commit();
    // Publishes a board without groups, so that the 960 does not stay behind for later tests.
    const indicatorset::Tick emptied;
    indicatorset::publishBoard();
}

TEST_F(HotkeyActions, VrActionsActOnlyInVrMode) {
    const uint32_t vrOnly[] = {518, 519, 520, 521, 512, 522, 523, 524, 513};
    // VR mode is still off here, so none of these keys may change a setting or set the modified
    // mark.
    for (uint32_t id : vrOnly) fire(id);
    EXPECT_EQ(settings().vr.pos_z, -0.5f);
    EXPECT_EQ(settings().vr.size, 0.5f);
    EXPECT_EQ(settings().vr.tracked_device, 1);
    EXPECT_FALSE(settings().modified);

    testsettings::write()->vr_mode = true;
    indicatorSet().osdGroups[1].x = 50;
    // The desktop move keys now step the overlay by 0.0125. Up adds to y here, whereas on the
    // desktop it subtracts.
    fire(504);
    fire(501);
    fire(518);
    EXPECT_FLOAT_EQ(settings().vr.pos_x, 0.0125f);
    EXPECT_FLOAT_EQ(settings().vr.pos_y, 0.0125f);
    EXPECT_FLOAT_EQ(settings().vr.pos_z, -0.5125f);
    EXPECT_EQ(indicatorSet().osdGroups[1].x, 50) << "desktop groups stay in VR mode";
    // Two steps up and one down leave a single step, from 0.5 to 0.50875.
    fire(520);
    fire(520);
    fire(521);
    EXPECT_FLOAT_EQ(settings().vr.size, 0.50875f);
    // Undoes the step to -0.5125 made above.
    fire(512);
    EXPECT_EQ(settings().vr.pos_z, -0.5f);

    // Fixed in the room, moves change the stored transform.
    testsettings::write()->vr.tracked_device = 0;
    fire(519);
    float m[12];
    VR::getOverlayMatrix(m);
    // One step from the fixture's matrix: -0.5 + 0.0125 = -0.4875, while the position in the
    // settings stays as it was.
    EXPECT_FLOAT_EQ(m[11], -0.4875f);
    EXPECT_EQ(settings().vr.pos_z, -0.5f);
}

TEST_F(HotkeyActions, TrackingTogglesAndSavePosition) {
    testsettings::write()->vr_mode = true;
    testsettings::write()->vr.tracked_device = 2;
    // The same key goes from device 2 to 1, and from 1 to 0, which means fixed in the room.
    fire(522);
    EXPECT_EQ(settings().vr.tracked_device, 1);
    fire(522);
    EXPECT_EQ(settings().vr.tracked_device, 0);
    // Cleared so that the check below sees only what saving the position does.
    testsettings::write()->modified = false;
    fire(513);
    EXPECT_FALSE(settings().modified) << "fixed already: nothing happens";
    fire(524);
    EXPECT_EQ(settings().vr.tracked_device, 3);
    // Now the overlay follows device 3, so saving has something to do: it fixes the overlay in the
    // room and sets the mark.
    fire(513);
    EXPECT_EQ(settings().vr.tracked_device, 0);
    EXPECT_TRUE(settings().modified);
}

TEST_F(HotkeyActions, OverlaySoundAndBenchmarkSwitches) {
    fire(505);
    EXPECT_FALSE(settings().show_osd);
    fire(505);
    EXPECT_TRUE(settings().show_osd);
    // Showing or hiding the overlay by key does not count as an edit of the settings.
    EXPECT_FALSE(settings().modified);

    fire(506);
    EXPECT_TRUE(OSD::hideOsdHold);
    release(506);
    EXPECT_FALSE(OSD::hideOsdHold);
    fire(507);
    EXPECT_TRUE(OSD::showVehInfoHold);
    release(507);
    EXPECT_FALSE(OSD::showVehInfoHold);

    // Both switches start on, so that the first press has to turn both off and the second both on.
    alertSoundsEnabled = alertSoundsAllowed = true;
    fire(510);
    EXPECT_FALSE(alertSoundsEnabled);
    EXPECT_FALSE(alertSoundsAllowed);
    fire(510);
    EXPECT_TRUE(alertSoundsEnabled);
    EXPECT_TRUE(alertSoundsAllowed);

    std::vector<int32_t> posted;
    // The handler has no captures and reaches the local vector through this static pointer, so it
    // must not run once the test has returned.
    static std::vector<int32_t>* sink;
    sink = &posted;
    mainThreadQueue.reset(MainThreadQueue::kDefaultSlots);
    mainThreadQueue.setHandler([](int32_t code) { sink->push_back(code); });
    fire(508);
    // The key only queues a code, so the test sets the mode itself to make the second press ask
    // for the opposite.
    appState.benchmarkMode = true;
    fire(508);
    mainThreadQueue.drain();
    EXPECT_EQ(posted, (std::vector<int32_t>{BenchmarkOn, BenchmarkOff}));
    mainThreadQueue.reset(MainThreadQueue::kDefaultSlots);
}

// The hold marks are atomic, the logging switch has the benchmark log's lock
// and the benchmark key only queues: none waits for a cycle holding
// globalMutex.
TEST_F(HotkeyActions, HoldAndBenchmarkKeysRunWhileAnotherThreadHoldsTheGlobalLock) {
    std::vector<int32_t> posted;
    static std::vector<int32_t>* sink;
    sink = &posted;
    mainThreadQueue.reset(MainThreadQueue::kDefaultSlots);
    mainThreadQueue.setHandler([](int32_t code) { sink->push_back(code); });
    appState.benchmarkMode = true;
    // Starts off, so that a single toggle has to read as true.
    appState.loggingEnabled = false;

    testsupport::GlobalLockHeld global;
    fire(HotkeyHideOsdHold);
    // The marks are copied while the other thread still holds the lock and checked after its
    // release.
    const bool hidden = OSD::hideOsdHold;
    release(HotkeyHideOsdHold);
    fire(HotkeyShowVehInfoHold);
    const bool vehiclePage = OSD::showVehInfoHold;
    release(HotkeyShowVehInfoHold);
    fire(HotkeyLoggingToggle);
    const bool logging = appState.loggingEnabled;
    fire(HotkeyBenchmarkMode);
    EXPECT_TRUE(global.release()) << "a key waited for globalMutex";

    EXPECT_TRUE(hidden);
    EXPECT_FALSE(OSD::hideOsdHold);
    EXPECT_TRUE(vehiclePage);
    EXPECT_FALSE(OSD::showVehInfoHold);
    EXPECT_TRUE(logging);
    mainThreadQueue.drain();
    // Benchmark mode was on, so the single press queued only the request to turn it off.
    EXPECT_EQ(posted, (std::vector<int32_t>{BenchmarkOff}));
    mainThreadQueue.reset(MainThreadQueue::kDefaultSlots);
    // Undoes the toggle, since the fixture does not reset logging.
    setLoggingEnabled(false);
}

TEST_F(HotkeyActions, ProfileSlotsQueueOnlyPlainNamesOfExistingFiles) {
    const std::string root = testsupport::makeTempDir("slot-names");
    // The profiles folder sits one level below the root, so "../outside" leads to a file that
    // really exists.
    profilesDir = root + "/Profiles";
    ASSERT_TRUE(testsupport::writeText(profilesDir + "/Tank.cfg", "[Settings]\n"));
    // The hidden, outer and nested files exist too, so those names are refused for their form and
    // not for a missing file.
    ASSERT_TRUE(testsupport::writeText(profilesDir + "/.hidden.cfg", "[Settings]\n"));
    ASSERT_TRUE(testsupport::writeText(root + "/outside.cfg", "[Settings]\n"));
    ASSERT_TRUE(testsupport::writeText(profilesDir + "/sub/inner.cfg", "[Settings]\n"));
    struct Case {
        std::string name;
        bool queued;
    };
    // The explicit length 6 keeps the embedded null and the x; read as a C string the name would
    // be "Tank" and match an existing file.
    const Case cases[] = {
        {"Tank", true},          {"", false},       {"Missing", false},      {"../outside", false},
        {".hidden", false},      {"sub/inner", false}, {"sub\\inner", false}, {std::string("Tank\0x", 6), false},
    };
    for (const Case& c : cases) {
        // A path left by the previous case would pass for one queued by this press.
        pendingProfilePath.clear();
        testsettings::write()->profile_slots[1].name = c.name;
        fire(526);
        EXPECT_EQ(!pendingProfilePath.empty(), c.queued) << c.name;
    }
    testsettings::write()->profile_slots[1].name = "Tank";
    fire(526);
    EXPECT_EQ(pendingProfilePath, profilesDir + "/Tank.cfg");
    pendingProfilePath.clear();
    std::filesystem::remove_all(root);
}

}  // namespace

// Runs without the fixture, so it registers the actions itself.
TEST(HotkeyActionsBuiltins, CarryTheirKeysAndProfileSlotsQueueExistingFiles) {
    registerHotkeyActions();
    // One key code per byte, lowest first: 0x12 Alt, 0x11 Ctrl, 0x7B F12.
    EXPECT_EQ(std::get<uint32_t>(getHotkeyCodes(HotkeyShowOsdToggle)), 0x7B1112u);  // Alt, Ctrl, F12
    EXPECT_EQ(std::get<uint32_t>(getHotkeyCodes(HotkeyHideOsdHold)), 0u);
    EXPECT_EQ(std::get<uint32_t>(getHotkeyCodes(HotkeyLoggingToggle)), 88u);
    // Names count from 1 and slots from 0: offset 2 is "LoadProfile3" and loads profile_slots[2].
    EXPECT_EQ(getHotkey(HotkeyLoadProfile1 + 2).name, "LoadProfile3");
    // The table of keys lives in input/; every entry gets its action here.
    for (const BuiltinHotkey& b : builtinHotkeys()) EXPECT_TRUE(getHotkey(b.id).onPress) << b.id;
    // A hold key without a release action would leave its mark set for good.
    EXPECT_TRUE(getHotkey(HotkeyHideOsdHold).onRelease);
    EXPECT_TRUE(getHotkey(HotkeyShowVehInfoHold).onRelease);

    const std::string dir = testsupport::makeTempDir("slots");
    profilesDir = dir;
    testsettings::write()->profile_slots[2].name = "Jets";
    testsettings::write()->profile_slots[3].name = "Missing";
    ASSERT_TRUE(testsupport::writeText(dir + "/Jets.cfg", "[Settings]\n"));
    pendingProfilePath.clear();
    // Slot 3 names a profile without a file, so nothing may be queued.
    getHotkey(HotkeyLoadProfile1 + 3).onPress();
    EXPECT_TRUE(pendingProfilePath.empty());
    getHotkey(HotkeyLoadProfile1 + 2).onPress();
    EXPECT_EQ(pendingProfilePath, dir + "/Jets.cfg");
    pendingProfilePath.clear();
    std::filesystem::remove_all(dir);
}

// The VR size and position hotkeys reach the live overlay.
TEST(HotkeyActionsVR, SizeAndPositionReachTheLiveOverlay) {
    // Declared first, so that it outlives the VR session started and shut down below.
    testsupport::FakeVR fake;
    testsettings::write()->vr = Settings::VR{};
    testsettings::write()->vr_mode = true;
    const std::string dir = testsupport::makeTempDir("vr-keys");
    baseDir = dir;
    // Ends any session left by an earlier test, so that init() starts anew.
    VR::shutdown();
    ASSERT_TRUE(VR::init());
    registerHotkeyActions();
    getHotkey(520).onPress();
    // The step has to show in both places: the width given to the overlay and the stored size.
    EXPECT_NEAR(fake.width, 0.50875f, 1e-6);
    EXPECT_NEAR(settings().vr.size, 0.50875f, 1e-6);
    getHotkey(518).onPress();
    EXPECT_NEAR(settings().vr.pos_z, -0.5125f, 1e-6);
    // Row 2, column 3 is z, the same place as element 11 of the flat matrix.
    EXPECT_NEAR(fake.transform.m[2][3], -0.5125f, 1e-6);
    VR::shutdown();
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5f};
    // No fixture cleans up here, so the matrix and the VR settings are put back by hand for later
    // tests.
    VR::setOverlayMatrix(identity);
    testsettings::write()->vr = Settings::VR{};
    testsettings::write()->vr_mode = false;
    std::filesystem::remove_all(dir);
}
