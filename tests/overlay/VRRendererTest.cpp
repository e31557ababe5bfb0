// The VR overlay fed by the overlay window's renderers (the software
// Direct3D 11 one and OpenGL), against the recording VR runtime, on a private X display.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "FakeVR.h"
#include "TestSupport.h"
#include "XvfbDisplay.h"
#include "core/AppState.h"
#include "overlay/OSD.h"
#include "overlay/vr/VR.h"
#include "platform/D3D11.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"

namespace {

void tick() {
    OSD::update();
}

// The texture the overlay was last handed, looked up by its shared handle.
d3d11::Ref<d3d11::Texture2D> lastTexture(const testsupport::FakeVR& fake) {
    if (fake.textures.empty()) return nullptr;
    d3d11::Ref<d3d11::Device> device;
    if (d3d11::failed(d3d11::createDevice(nullptr, 0, &device, nullptr, nullptr))) return nullptr;
    return device->openSharedResource(fake.textures.back().handle);
}

// Puts back what a VR renderer test changes: the overlay, VR, the screen,
// the base folder (the test's own is removed) and the settings.
struct Restore {
    Settings savedSettings = settings();
    std::string savedBase = baseDir;
    bool noGui = appState.noGui;
    uint32_t width = appState.screenWidth, height = appState.screenHeight;
    ~Restore() {
        // VR mode off, seen by the overlay's upkeep: it lets the overlay go
        // from VR (else every later frame is handed on as a VR frame).
        testsettings::write()->vr_mode = false;
        tick();
        OSD::select(-1);
        VR::shutdown();
        OSD::setWindowMode(0);
        OSD::setRenderer(0);
        appState.valuesReady = false;
        appState.noGui = noGui;
        appState.screenWidth = width;
        appState.screenHeight = height;
        std::filesystem::remove_all(baseDir);
        baseDir = savedBase;
        *testsettings::write() = savedSettings;
    }
};

}  // namespace

TEST(VRRenderer, FramesFeedTheOverlayAndReconnectAfterQuit) {
    ASSERT_TRUE(testsupport::processDisplay().ok());
    testsupport::FakeVR fake;
    // Puts back what the test changes, however it ends.
    Restore restore;
    baseDir = testsupport::makeTempDir("vr-renderer");
    appState.noGui = true;
    appState.screenWidth = 800;
    appState.screenHeight = 600;
    testsettings::write()->vr = Settings::VR{};
    testsettings::write()->vr_mode = true;
    testsettings::write()->osd_renderer = 1;
    testsettings::write()->osd_win_mode = 1;
    testsettings::write()->osd_win_pos_x = 10;
    testsettings::write()->osd_win_pos_y = 10;
    testsettings::write()->osd_win_width = 400;
    testsettings::write()->osd_win_height = 300;
    OSD::setRenderer(1);
    OSD::setWindowMode(1);
    ASSERT_EQ(OSD::select(1), 1);
    tick();
    ASSERT_NE(OSD::getWindowHandle(), 0u);
    int w = 0, h = 0;
    OSD::getWindowSize(w, h);
    ASSERT_GE(w, 256);
    appState.valuesReady = true;

    OSD::draw();
    EXPECT_EQ(fake.key, "VR.VORKA.OSD");
    EXPECT_EQ(fake.flags, uint32_t(vr::OverlayFlagIsPremultiplied));
    EXPECT_FLOAT_EQ(fake.width, 0.5f);
    ASSERT_EQ(fake.textures.size(), 1u);
    EXPECT_EQ(fake.textures[0].type, vr::TextureDXGISharedHandle);
    auto texture = lastTexture(fake);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(int(texture->desc.width), w);
    EXPECT_EQ(int(texture->desc.height), h);
    OSD::draw();
    EXPECT_EQ(fake.textures.size(), 2u) << "one texture each frame";

    // The runtime quits: disconnected; the next frame connects again.
    fake.events = {vr::EventQuit};
    VR::checkSystem();
    EXPECT_FALSE(fake.connected);
    OSD::draw();
    EXPECT_TRUE(fake.connected);
    EXPECT_EQ(fake.initCalls, 2);
    EXPECT_EQ(fake.textures.size(), 3u);

    // A renderer that starts while VR is connected makes its textures too.
    EXPECT_TRUE(OSD::shutdown());
    tick();
    ASSERT_NE(OSD::getWindowHandle(), 0u);
    OSD::draw();
    EXPECT_EQ(fake.initCalls, 2) << "still connected";
    EXPECT_EQ(fake.textures.size(), 4u);
    EXPECT_NE(lastTexture(fake), nullptr);

    // The OpenGL renderer feeds the overlay with its frame texture as well.
    OSD::select(-1);
    VR::shutdown();
    fake.textures.clear();
    testsettings::write()->osd_renderer = 0;
    OSD::setRenderer(0);
    ASSERT_EQ(OSD::select(1), 1);
    tick();
    ASSERT_NE(OSD::getWindowHandle(), 0u);
    OSD::draw();
    OSD::draw();
    ASSERT_EQ(fake.textures.size(), 2u);
    EXPECT_EQ(fake.textures[0].type, vr::TextureOpenGL);
    EXPECT_NE(fake.textures[0].handle, 0u);
    EXPECT_TRUE(fake.overlayExists);

}

// A VR frame paints the published page and hands it to the runtime while
// another thread holds globalMutex (a dialog's apply, a profile load): the
// frame needs the published page and the window alone.
TEST(VRRenderer, AFrameFeedsVrWhileAnotherThreadHoldsTheGlobalLock) {
    ASSERT_TRUE(testsupport::processDisplay().ok());
    testsupport::FakeVR fake;
    Restore restore;
    baseDir = testsupport::makeTempDir("vr-unlocked");
    appState.noGui = true;
    testsettings::write()->vr = Settings::VR{};
    testsettings::write()->vr.size = 0.75f;
    testsettings::write()->vr_mode = true;
    testsettings::write()->osd_win_mode = 1;
    testsettings::write()->osd_win_width = 300;
    testsettings::write()->osd_win_height = 200;
    for (const uint32_t renderer : {1u, 0u}) {
        SCOPED_TRACE(renderer);
        OSD::select(-1);
        VR::shutdown();
        fake.textures.clear();
        testsettings::write()->osd_renderer = int32_t(renderer);
        OSD::setRenderer(renderer);
        ASSERT_EQ(OSD::select(1), 1);
        tick();
        ASSERT_NE(OSD::getWindowHandle(), 0u);
        appState.valuesReady = true;
        OSD::publishDue();

        std::mutex m;
        std::condition_variable cv;
        bool held = false, release = false, painted = false;
        std::thread holder([&] {
            std::lock_guard global(globalMutex);
            std::unique_lock lock(m);
            held = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        });
        std::thread frame([&] {
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return held; });
            }
            OSD::output();
            std::lock_guard lock(m);
            painted = true;
            cv.notify_all();
        });
        bool paintedWhileHeld;
        {
            std::unique_lock lock(m);
            paintedWhileHeld = cv.wait_for(lock, std::chrono::seconds(60), [&] { return painted; });
            release = true;
            cv.notify_all();
        }
        holder.join();
        frame.join();
        EXPECT_TRUE(paintedWhileHeld) << "the frame waited for globalMutex";
        ASSERT_EQ(fake.textures.size(), 1u);
        EXPECT_FLOAT_EQ(fake.width, 0.75f) << "the connection took the frame's VR section";
    }
}

// VR is an output of its own, put in front of the running window when a
// runtime appears and taken away (VR let go) when it stops; the window stays
// the same one throughout.
TEST(VRRenderer, TheRunningWindowFeedsVrOnlyWhileARuntimeRuns) {
    ASSERT_TRUE(testsupport::processDisplay().ok());
    testsupport::FakeVR fake;
    fake.running = false;
    Restore restore;
    baseDir = testsupport::makeTempDir("vr-output");
    appState.noGui = true;
    {
        testsettings::Write s;
        s->vr = Settings::VR{};
        s->vr_mode = true;
        s->osd_type = 1;
        s->osd_renderer = 0;
        s->osd_win_mode = 1;
        s->osd_win_width = 300;
        s->osd_win_height = 200;
    }
    OSD::setRenderer(0);
    OSD::setWindowMode(1);
    ASSERT_EQ(OSD::select(1), 1);
    tick();
    const unsigned long window = OSD::getWindowHandle();
    ASSERT_NE(window, 0u);
    appState.valuesReady = true;
    // The runtime is looked for about once a second.
    auto tickUntil = [](bool feeding) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            tick();
            if (OSD::vrInUse() == feeding) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };

    OSD::draw();
    EXPECT_TRUE(fake.textures.empty()) << "no runtime: the window alone";
    fake.running = true;
    ASSERT_TRUE(tickUntil(true));
    OSD::draw();
    OSD::draw();
    EXPECT_EQ(fake.textures.size(), 2u) << "a VR frame each frame";
    EXPECT_TRUE(fake.connected);
    EXPECT_EQ(OSD::getWindowHandle(), window);

    fake.running = false;
    ASSERT_TRUE(tickUntil(false));
    EXPECT_FALSE(fake.connected) << "VR let go with its output";
    OSD::draw();
    EXPECT_EQ(fake.textures.size(), 2u) << "the window alone again";
    EXPECT_EQ(OSD::getWindowHandle(), window);
}
