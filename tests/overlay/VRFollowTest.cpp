#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "FakeVR.h"
#include "WithoutDisplay.h"
#include "core/AppState.h"
#include "overlay/OSD.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"

using testsupport::FakeVR;

namespace {

// VR mode takes the overlay (the own window, "Windowed") only while a VR
// runtime runs; without one, and once it stops, the overlay is the output
// and window mode the player set.
void theOverlayGoesToVrOnlyWhileARuntimeRuns() {
    FakeVR fake;
    fake.running = false;
    appState.noGui = true;
    testsettings::write()->osd_type = OSD::OutputRtss;
    testsettings::write()->osd_win_mode = OSD::WindowOverlay;
    ASSERT_EQ(OSD::select(settings().osd_type), OSD::OutputRtss);
    OSD::setWindowMode(settings().osd_win_mode);
    auto tick = [] {
        OSD::update();
    };
    auto arranged = [] {
        return OSD::getType() == OSD::OutputWindow && OSD::getWindowMode() == OSD::WindowNormal && OSD::vrInUse();
    };
    auto players = [] {
        return OSD::getType() == OSD::OutputRtss && OSD::getWindowMode() == OSD::WindowOverlay && !OSD::vrInUse();
    };
    // The runtime is looked for about once a second.
    auto tickUntil = [&](bool (*state)()) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            tick();
            if (state()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    testsettings::write()->vr_mode = true;
    for (int i = 0; i < 3; ++i) {
        tick();
        EXPECT_TRUE(players()) << "no runtime: as the player had it";
    }
    fake.running = true;
    EXPECT_TRUE(tickUntil(arranged));
    EXPECT_EQ(settings().osd_type, OSD::OutputRtss) << "the player's choice stays in the settings";
    EXPECT_EQ(settings().osd_win_mode, OSD::WindowOverlay);
    fake.running = false;
    EXPECT_TRUE(tickUntil(players));
    fake.running = true;
    testsettings::write()->vr_mode = false;
    tick();
    EXPECT_TRUE(players()) << "VR mode off";
    OSD::select(OSD::OutputNone);
}

}  // namespace

TEST(VRFollow, TheOverlayGoesToVrOnlyWhileARuntimeRuns) {
    // Only the choice of output is looked at: no window is made.
    testsupport::expectWithoutDisplay(theOverlayGoesToVrOnlyWhileARuntimeRuns);
}

