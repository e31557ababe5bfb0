// The output thread repaints the own window when it asks (exposed) while no
// frame comes and another thread holds globalMutex.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "TestSupport.h"
#include "XvfbDisplay.h"
#include "core/AppState.h"
#include "overlay/OSD.h"
#include "overlay/OSDWindow.h"
#include "overlay/OverlayRender.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace {

// Whether the window still asks for a repaint; set sets the ask first.
bool redrawAsked(bool set = false) {
    std::lock_guard<std::mutex> lock(osdMutex);
    if (!OSD::window) return false;
    if (set) OSD::window->redraw = true;
    return OSD::window->redraw.load();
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

TEST(OutputThread, AnExposedWindowIsRepaintedWhileTheGlobalLockIsHeldElsewhere) {
    ASSERT_TRUE(testsupport::processDisplay().ok());
    struct Restore {
        Settings savedSettings = settings;
        bool noGui = appState.noGui;
        ~Restore() {
            OSD::stopOutputThread();
            OSD::select(-1);
            OSD::setWindowMode(0);
            appState.valuesReady = false;
            appState.noGui = noGui;
            settingsdoor::wholeRecord() = savedSettings;
        }
    } restore;
    appState.noGui = true;
    settingsdoor::wholeRecord().osd_win_mode = 1;
    settingsdoor::wholeRecord().osd_win_width = 300;
    settingsdoor::wholeRecord().osd_win_height = 200;
    OSD::setRenderer(0);
    OSD::setWindowMode(1);
    ASSERT_EQ(OSD::select(1), 1);
    {
        std::lock_guard<std::recursive_mutex> lock(globalMutex);
        OSD::update();
    }
    ASSERT_NE(OSD::getWindowHandle(), 0u);
    appState.valuesReady = true;
    OSD::startOutputThread();
    OSD::frameDue();
    ASSERT_TRUE(waitUntilPainted()) << "the first frame";

    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> global(globalMutex);
        std::unique_lock<std::mutex> lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return held; });
    }
    redrawAsked(true);
    const bool painted = waitUntilPainted();
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
        cv.notify_all();
    }
    holder.join();
    EXPECT_TRUE(painted) << "no repaint while globalMutex was held";
}
