#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "FakeRtss.h"
#include "IndicatorRuntimes.h"
#include "WithoutDisplay.h"
#include "core/AppState.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/Group.h"
#include "overlay/OSD.h"
#include "overlay/OutputController.h"
#include "overlay/OverlayRender.h"
#include "overlay/rtss/RTSS.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"

namespace {

class OSDControl : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shm.ok());
        savedSettings_ = settings();
        savedWidth_ = appState.screenWidth;
        savedHeight_ = appState.screenHeight;
        *testsettings::write() = Settings{};
        indicatorSet().osdGroups.clear();
        indicatorSet().liveIndicators.clear();
        testrt::clear();
        appState.screenWidth = 1920;
        appState.screenHeight = 1080;
        appState.valuesReady = false;
        OSD::select(-1);
        OSD::setWindowMode(0);
        OSD::setRenderer(0);
    }
    void TearDown() override {
        OSD::select(-1);
        indicatorSet().osdGroups.clear();
        indicatorSet().liveIndicators.clear();
        testrt::clear();
        appState.screenWidth = savedWidth_;
        appState.screenHeight = savedHeight_;
        *testsettings::write() = savedSettings_;
    }
    // One group of one shown row: "SPD 321".
    static void addSpeedRow() {
        Indicator ind;
        ind.no_key = 0;
        ind.custom = 1;
        ind.has_osd_name = 1;
        ind.osd_name = "SPD";
        indicatorSet().liveIndicators[100] = ind;
        IndicatorRuntime& rt = testrt::restart(100);
        rt.available = 1;
        rt.texts.resize(1, 16);
        std::strcpy(rt.texts[0].text, "321");
        indicatorSet().osdGroups.emplace_back();
        indicatorSet().osdGroups.back().indicatorIds = {100};
    }

    // Whether slot 1 is this program's and its text holds `text`.
    bool slotShows(const char* text) {
        return shm.findSlot(RTSS::ownerId) == 1 && shm.text(1).find(text) != std::string::npos;
    }
    // Waits up to a minute for `done`.
    template <class Done>
    static bool waitFor(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Runs the output thread until the test ends.
    struct OutputThreadRuns {
        OutputThreadRuns() { OSD::startOutputThread(); }
        ~OutputThreadRuns() { OSD::stopOutputThread(); }
    };

    // Runs `fn` and returns what it logged.
    template <class Fn>
    static std::string logOf(Fn fn) {
        testing::internal::CaptureStderr();
        fn();
        return testing::internal::GetCapturedStderr();
    }

    testsupport::FakeRtss shm;
    Settings savedSettings_;
    uint32_t savedWidth_ = 0, savedHeight_ = 0;
};

}  // namespace

TEST_F(OSDControl, SelectSwitchesOutputsAndLogsEachChangeOnce) {
    EXPECT_EQ(logOf([] { EXPECT_EQ(OSD::select(-1), -1); }), "");
    EXPECT_EQ(logOf([] { EXPECT_EQ(OSD::select(7), 7); }), "INFO: OSD: Selected: None\n");
    EXPECT_EQ(OSD::getType(), 7);
    EXPECT_EQ(logOf([] { EXPECT_EQ(OSD::select(0), 0); }), "INFO: OSD: Selected: RTSS\n");
    EXPECT_EQ(logOf([] { OSD::select(0); }), "");
    // Leaving RTSS gives the slot back.
    EXPECT_EQ(logOf([] { OSD::select(-1); }), "INFO: OSD: RTSS: Released\nINFO: OSD: Selected: None\n");
}

TEST_F(OSDControl, OwnWindowWithoutADisplayIsReportedOnceAndDoesNotBlockVehicles) {
    testsupport::expectWithoutDisplay([] {
        std::string log = logOf([] { EXPECT_EQ(OSD::select(1), 1); });
        EXPECT_NE(log.find("INFO: OSD: Selected: VORKA\n"), std::string::npos);
        EXPECT_EQ(OSD::getType(), 1);
        log = logOf([] {
            EXPECT_TRUE(OSD::isReady());
            OSD::update();
            OSD::update();
        });
        const std::string warning = "WARNING: OSD: The VORKA OSD window is not available: no X display\n";
        ASSERT_NE(log.find(warning), std::string::npos) << log;
        EXPECT_EQ(log.find(warning, log.find(warning) + 1), std::string::npos) << log;
        OSD::draw();  // a no-op, not a crash
        EXPECT_FALSE(OSD::shutdown());
    });
}

TEST_F(OSDControl, RuntimeSwitchToNoneAndBackWritesAgain) {
    appState.valuesReady = true;
    addSpeedRow();

    OSD::select(0);
    OSD::draw();
    ASSERT_EQ(shm.findSlot(RTSS::ownerId), 1);
    EXPECT_NE(shm.text(1).find("SPD"), std::string::npos);
    uint32_t frame = shm.frame();

    OSD::select(-1);
    EXPECT_TRUE(shm.slotIsZero(1));
    OSD::draw();  // nothing is written while the output is none
    EXPECT_TRUE(shm.slotIsZero(1));
    EXPECT_EQ(shm.frame(), frame + 1);

    OSD::select(0);
    OSD::draw();
    EXPECT_NE(shm.text(1).find("321"), std::string::npos);
    EXPECT_EQ(shm.frame(), frame + 2);
}

TEST_F(OSDControl, SelectingRtssRebuildsThePrologueFromThePalette) {
    testsettings::write()->colors = {{0x00123456, "x"}};
    OSD::select(0);
    EXPECT_EQ(RTSS::colorPrologue()->rfind("<C0=01123456><C33=", 0), 0u);
    EXPECT_TRUE(RTSS::markupText.empty());
    EXPECT_GE(RTSS::markupText.capacity(), 32768u);
}

TEST_F(OSDControl, RendererAndWindowModeChoices) {
    EXPECT_EQ(OSD::setRenderer(2), 0u);
    EXPECT_EQ(OSD::setRenderer(uint32_t(-1)), 0u);
    EXPECT_EQ(OSD::setRenderer(1), 1u);
    EXPECT_EQ(OSD::getRenderer(), 1u);

    // While RTSS is the output a mode change is only stored.
    OSD::select(0);
    OSD::OutputController& outputs = OSD::outputs();
    EXPECT_EQ(OSD::setWindowMode(5), 5);
    EXPECT_FALSE(outputs.geometryDirty());
    EXPECT_EQ(OSD::setWindowMode(1), 1);

    // Selecting the own window applies the texture-size rule of the mode.
    OSD::select(1);
    EXPECT_TRUE(outputs.geometryDirty());
    EXPECT_EQ(outputs.textureSize().width, 256u);
    EXPECT_EQ(outputs.textureSize().height, 256u);

    outputs.limitTextureSize(1024);
    OSD::setWindowMode(0);
    EXPECT_EQ(outputs.textureSize().width, 1024u);
    EXPECT_EQ(outputs.textureSize().height, 1024u);
    outputs.limitTextureSize(4096);
    OSD::updateTextureSize();
    EXPECT_EQ(outputs.textureSize().width, 1920u);
    EXPECT_EQ(outputs.textureSize().height, 1080u);
}

TEST_F(OSDControl, GeometryPlacesGroupsStatusLineAndVehiclePage) {
    struct Case {
        const char* formula;
        int32_t group;   // rounded, halves away from zero
        int32_t status;  // truncated toward zero
    };
    const Case cases[] = {
        {"sw-200", 1720, 1720}, {"sh/3", 360, 360}, {"0.5", 1, 0},     {"-0.5", -1, 0},
        {"sw/2-0.6", 959, 959}, {"2sw", 0, 0},      {"1/0", 0, 0},     {"", 0, 0},
        {"1e12", INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        indicatorSet().osdGroups.clear();
        indicatorSet().osdGroups.emplace_back();
        indicatorSet().osdGroups.back().osdX = c.formula;
        indicatorSet().osdGroups.back().osdY = c.formula;
        indicatorSet().osdGroups.back().x = 77;
        testsettings::write()->status_info.osd_pos_x = c.formula;
        testsettings::write()->vehicle_info.osd_pos_y = c.formula;
        OSD::updateGeometry();
        OSD::placeGroupsIfDue();  // the compose's part
        EXPECT_EQ(indicatorSet().osdGroups[0].x, c.group);
        EXPECT_EQ(indicatorSet().osdGroups[0].y, c.group);
        EXPECT_EQ(indicatorSet().osdGroups[0].positionExprX, nullptr);
        EXPECT_EQ(indicatorSet().osdGroups[0].positionExprY, nullptr);
        const OSD::ItemPlaces& places = OSD::itemPlaces(settings());
        EXPECT_EQ(places.statusX, c.status);
        EXPECT_EQ(places.vehicleY, c.status);
    }
    testsettings::write()->status_info.osd_pos_x = "sw/2";
    // A new screen size is seen by the next update.
    appState.screenWidth = 2560;
    indicatorSet().osdGroups[0].osdX = "sw/2-100";
    OSD::updateGeometry();
    OSD::placeGroupsIfDue();
    EXPECT_EQ(indicatorSet().osdGroups[0].x, 1180);
    EXPECT_EQ(OSD::itemPlaces(settings()).statusX, 1280);
    EXPECT_EQ(appState.sw, 2560.0);
}

// A font name that is a path is never opened, whoever passes it.
TEST(OverlayFonts, NameThatIsAPathIsNotOpened) {
    for (const char* name : {"../../usr/share/fonts/x", "/usr/share/fonts/x", "Fonts/../x", "Fonts/a/b"}) {
        SCOPED_TRACE(name);
        OSD::Painter painter;
        painter.loadedFontName = "Fonts/earlier";
        testing::internal::CaptureStderr();
        painter.loadFonts(name);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(std::string("ERROR: FONS: Font name refused, not a font name: ") + name + "\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Trying to load FONT"), std::string::npos) << log;
        EXPECT_EQ(painter.loadedFontName, "Default");
    }
}

// The worker hands its frames to the output thread and goes on: an output
// that is held up (its lock taken) holds up neither the worker's cycle nor
// the frames after it, and the output thread writes the latest frame once
// it may.
TEST_F(OSDControl, TheOutputThreadWritesTheLatestFrameWithoutHoldingUpTheWorker) {
    appState.valuesReady = true;
    addSpeedRow();
    OSD::select(0);
    const OutputThreadRuns runs;
    auto waitForText = [&](const char* text) { return waitFor([&] { return slotShows(text); }); };
    OSD::frameDue(OSD::publishDue());
    EXPECT_TRUE(waitForText("321"));

    std::unique_lock outputHeld(osdMutex);
    std::atomic<int> cycles{0};
    std::thread worker([&] {
        for (const char* value : {"654", "987"}) {
            std::strcpy(testrt::of(100).texts[0].text, value);
            OSD::frameDue(OSD::publishDue());
            ++cycles;
        }
    });
    worker.join();  // returns although the output cannot run
    EXPECT_EQ(cycles.load(), 2);
    EXPECT_NE(shm.text(1).find("321"), std::string::npos) << "nothing written while the output is held";
    outputHeld.unlock();
    EXPECT_TRUE(waitForText("987"));
}

// The RTSS text is written when it changed and only then; a text the server
// lost, or that the busy bit kept out, is placed again without a new frame.
TEST_F(OSDControl, TheRtssTextIsWrittenOnlyWhenItChangedAndPlacedAgainWhenLost) {
    appState.valuesReady = true;
    addSpeedRow();
    OSD::select(0);
    const OutputThreadRuns runs;
    auto shows = [&](const char* text) { return slotShows(text); };
    auto setValue = [](const char* value) {
        std::strcpy(testrt::of(100).texts[0].text, value);
    };
    OSD::frameDue(OSD::publishDue());
    ASSERT_TRUE(waitFor([&] { return shows("321"); }));
    ASSERT_TRUE(waitFor([] { return OSD::outputCounts().idle; }));
    const uint32_t written = shm.frame();
    const OSD::OutputCounts first = OSD::outputCounts();

    for (int k = 0; k < 3; ++k) OSD::frameDue(OSD::publishDue());
    EXPECT_EQ(OSD::outputCounts().handed, first.handed) << "an unchanged frame is not handed";

    setValue("654");
    OSD::frameDue(OSD::publishDue());
    EXPECT_EQ(OSD::outputCounts().handed, first.handed + 1);
    ASSERT_TRUE(waitFor([&] { return shows("654"); }));
    EXPECT_EQ(shm.frame(), written + 1);

    // The server forgets the slot: the text comes back with no frame.
    std::memset(shm.slot(1), 0, 1024);
    ASSERT_TRUE(waitFor([&] { return shows("654"); }));
    EXPECT_EQ(shm.frame(), written + 2);

    // A write the busy bit skipped is placed once the bit is let go.
    shm.setBusy(1);
    setValue("987");
    OSD::frameDue(OSD::publishDue());
    ASSERT_TRUE(waitFor([&] { return shm.frame() > written + 2; }));
    EXPECT_TRUE(shows("654"));
    shm.setBusy(0);
    ASSERT_TRUE(waitFor([&] { return shows("987"); }));
    EXPECT_EQ(OSD::outputCounts().handed, first.handed + 2);
}
