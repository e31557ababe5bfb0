// The output thread repaints the own window when it asks (exposed) while no
// frame comes and another thread holds globalMutex; it is woken only by a
// frame whose page changed or by a repaint the window asks for.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "OverlayIndicators.h"
#include "IndicatorRuntimes.h"
#include "TestSupport.h"
#include "XvfbDisplay.h"
#include "core/AppState.h"
#include "indicators/Group.h"
#include "indicators/IndicatorSetOwner.h"
#include "overlay/OSD.h"
#include "overlay/OSDWindow.h"
#include "overlay/OutputController.h"
#include "overlay/OverlayRender.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "indicators/IndicatorSet.h"

namespace {

// Whether the window still asks for a repaint; set sets the ask first.
bool redrawAsked(bool set = false) {
    std::lock_guard lock(osdMutex);
    OSD::OSDBase* window = OSD::outputs().ownWindow();
    if (!window) return false;
    if (set) window->redraw = true;
    return window->redraw.load();
}

bool waitUntilPainted() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (!redrawAsked()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace

// A window-mode overlay window of 300 x 200 with values ready; the test
// starts the output thread, which is stopped after it.
class OutputThread : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::processDisplay().ok());
        appState.noGui = true;
        testsettings::write()->osd_win_mode = 1;
        testsettings::write()->osd_win_width = 300;
        testsettings::write()->osd_win_height = 200;
        OSD::setRenderer(0);
        OSD::setWindowMode(1);
        ASSERT_EQ(OSD::select(1), 1);
        OSD::update();
        ASSERT_NE(OSD::getWindowHandle(), 0u);
        appState.valuesReady = true;
    }
    void TearDown() override {
        OSD::stopOutputThread();
        OSD::select(-1);
        OSD::setWindowMode(0);
        appState.valuesReady = false;
        appState.noGui = noGui_;
        indicatorSet().osdGroups.clear();
        indicatorSet().liveIndicators.clear();
        testrt::clear();
        *testsettings::write() = savedSettings_;
    }

private:
    Settings savedSettings_ = settings();
    bool noGui_ = appState.noGui;
};

TEST_F(OutputThread, AnExposedWindowIsRepaintedWhileTheGlobalLockIsHeldElsewhere) {
    OSD::startOutputThread();
    OSD::frameDue(OSD::publishDue());
    ASSERT_TRUE(waitUntilPainted()) << "the first frame";

    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread holder([&] {
        std::lock_guard global(globalMutex);
        std::unique_lock lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return held; });
    }
    redrawAsked(true);
    const bool painted = waitUntilPainted();
    {
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    }
    holder.join();
    EXPECT_TRUE(painted) << "no repaint while globalMutex was held";
}

namespace {

// The output thread has done all it was handed or asked.
bool waitUntilIdle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (OSD::outputCounts().idle) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace

TEST_F(OutputThread, OnlyAChangedFrameOrAnAskedRepaintWakesTheOutput) {
    {
        addIndicator(100, "Speed", "", {"812"});
        indicatorSet().osdGroups.emplace_back().indicatorIds = {100};
    }
    OSD::startOutputThread();
    // The first frames settle: the box takes the size the paint measured.
    uint64_t handed = 0;
    for (int round = 0; round < 10; ++round) {
        handed = OSD::outputCounts().handed;
        OSD::frameDue(OSD::publishDue());
        ASSERT_TRUE(waitUntilIdle());
        if (OSD::outputCounts().handed == handed) break;
    }
    const OSD::OutputCounts settled = OSD::outputCounts();
    ASSERT_EQ(settled.handed, handed) << "the frames do not settle";
    ASSERT_GT(settled.painted, 0u);

    // Unchanged frames: nothing is handed, run or painted.
    for (int k = 0; k < 3; ++k) OSD::frameDue(OSD::publishDue());
    ASSERT_TRUE(waitUntilIdle());
    OSD::OutputCounts now = OSD::outputCounts();
    EXPECT_EQ(now.handed, settled.handed);
    EXPECT_EQ(now.runs, settled.runs);
    EXPECT_EQ(now.painted, settled.painted);

    // A changed value is one frame handed and painted.
    std::strcpy(testrt::of(100).texts[0].text, "813");
    OSD::frameDue(OSD::publishDue());
    ASSERT_TRUE(waitUntilIdle());
    now = OSD::outputCounts();
    EXPECT_EQ(now.handed, settled.handed + 1);
    EXPECT_EQ(now.painted, settled.painted + 1);

    // What the window asks for is painted without a new frame.
    struct Ask {
        const char* what;
        void (*ask)();
    };
    const Ask asks[] = {
        {"exposed", [] { redrawAsked(true); }},
        {"shown", [] { OSD::showWindow(); }},
        {"font", [] { OSD::setFontName("Fonts/NoSuchFont"); }},
    };
    for (const Ask& a : asks) {
        SCOPED_TRACE(a.what);
        const OSD::OutputCounts before = OSD::outputCounts();
        a.ask();
        ASSERT_TRUE(waitUntilIdle());
        now = OSD::outputCounts();
        EXPECT_EQ(now.handed, before.handed);
        EXPECT_EQ(now.painted, before.painted + 1);
        EXPECT_FALSE(redrawAsked());
    }
}
