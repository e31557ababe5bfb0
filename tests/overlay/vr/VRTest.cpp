/*
 * Drives the VR module against a fake runtime and checks what reaches that runtime, the settings
 * and the log. The connected tests go through init, which looks for the runtime, connects, creates
 * the overlay and registers the actions; a quit event or an error takes the connection down again.
 * The overlay matrix, the settings and the hotkeys are process-wide, so tests put back what they
 * change. Most of the timing tests hold the program's clock and step it past the one-second pauses
 * instead of waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "FakeVR.h"
#include "HeldClock.h"
#include "StderrCapture.h"
#include "TestSupport.h"
#include "core/AppState.h"
#include "input/Hotkeys.h"
#include "overlay/vr/VR.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"

using testsupport::FakeVR;

// The matrix is 3 x 4 in row order, so the translation sits at indices 3, 7 and 11, and -0.5 at
// index 11 is half a metre ahead. It is kept by the module and not by the overlay, which is why it
// can be read and written with nothing connected.
TEST(VRSeam, StoredTransformStartsAtHalfMetreAheadAndRoundTrips) {
    float m[12];
    VR::getOverlayMatrix(m);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5f};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], identity[i]) << i;

    const float moved[12] = {0, -1, 0, 0.25f, 1, 0, 0, 1.5f, 0, 0, 1, -2};
    VR::setOverlayMatrix(moved);
    testing::internal::CaptureStderr();
    VR::setOverlayParams();  // no overlay here: only the error line
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: VR: Overlay is not created!\n");
    VR::getOverlayMatrix(m);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], moved[i]) << i;
    // Later tests expect the starting matrix, and the module keeps it for the whole process.
    VR::setOverlayMatrix(identity);
}

namespace {

// Past the one-second pauses. The tests hold the program's clock, so every
// call is judged inside or past a pause however slowly the test runs.
constexpr auto kRecheck = std::chrono::milliseconds(1100);

// A connected VR module on a fake runtime with default "[VR]" settings.
class VRConnected : public testing::Test {
protected:
    // Starts from default settings and no connection, whatever ran before. The base directory
    // points to a temporary one because init writes the action manifest below it.
    void SetUp() override {
        testsettings::write()->vr = Settings::VR{};
        testsettings::write()->vr_mode = true;
        dir = testsupport::makeTempDir("vr");
        baseDir = dir;
        VR::shutdown();
    }
    // The connection is closed first, while the fake still exists. The matrix has to be put back
    // by hand, as it does not depend on a connection.
    void TearDown() override {
        VR::shutdown();
        const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5f};
        VR::setOverlayMatrix(identity);
        testsettings::write()->vr = Settings::VR{};
        testsettings::write()->vr_mode = false;
    }
    FakeVR fake;
    std::string dir;
};

}  // namespace

TEST_F(VRConnected, InitCreatesTheOverlayWithTheStoredParameters) {
    ASSERT_TRUE(VR::init());
    EXPECT_TRUE(VR::overlayExists());
    EXPECT_EQ(fake.key, "VR.VORKA.OSD");
    EXPECT_EQ(fake.name, "VORKA OSD");
    // Compared for equality, so an additional flag would fail the test as well.
    EXPECT_EQ(fake.flags, uint32_t(vr::OverlayFlagIsPremultiplied));
    EXPECT_TRUE(fake.shown);
    EXPECT_FLOAT_EQ(fake.width, 0.5f);
    EXPECT_FLOAT_EQ(fake.alpha, 1.0f);
    EXPECT_FLOAT_EQ(fake.curvature, 0.0f);
    EXPECT_FALSE(fake.absolute);
    // The default placement follows the headset, and the transform handed over carries the stored
    // distance of half a metre in row 2, column 3.
    EXPECT_EQ(fake.device, vr::kHmdIndex);
    EXPECT_FLOAT_EQ(fake.transform.m[2][3], -0.5f);

    // A texture handed over each frame.
    VR::submitTextureD3D11(42);
    VR::submitTextureOGL(7);
    ASSERT_EQ(fake.textures.size(), 2u);
    EXPECT_EQ(fake.textures[0].handle, 42u);
    EXPECT_EQ(fake.textures[0].type, vr::TextureDXGISharedHandle);
    EXPECT_EQ(fake.textures[1].type, vr::TextureOpenGL);
}

TEST_F(VRConnected, QuitEventDisconnectsAndTheNextInitReconnects) {
    ASSERT_TRUE(VR::init());
    // The quit event sits between two others to show where reading stops: the first is consumed,
    // the quit closes the connection, and 5 is left in the queue because there is no session to
    // read it from any more.
    fake.events = {1, vr::EventQuit, 5};
    VR::checkSystem();
    EXPECT_FALSE(VR::overlayExists());
    EXPECT_FALSE(fake.connected);
    EXPECT_EQ(fake.events.size(), 1u) << "events after the quit stay queued";
    // Frames can still arrive after the disconnect, and a submission without an overlay is
    // dropped.
    VR::submitTextureD3D11(1);
    EXPECT_TRUE(fake.textures.empty());
    // An ordinary quit sets no pause, unlike a failed start or submission, so this init connects
    // at once and is the second call to reach the runtime.
    ASSERT_TRUE(VR::init());
    EXPECT_TRUE(fake.overlayExists);
    EXPECT_EQ(fake.initCalls, 2);
}

TEST_F(VRConnected, RuntimeStartedLaterIsFoundWithoutRestart) {
    fake.running = false;
    testsupport::HeldClock clock;
    testsupport::StderrCapture capture;
    EXPECT_FALSE(VR::init());
    EXPECT_FALSE(VR::init());
    const std::string log = capture.text();
    EXPECT_EQ(log, "INFO: VR: The VR runtime is not running: VR is unavailable\n") << "logged once";
    // The process is looked for before any connection is tried, so the runtime's own init is not
    // called while it is down.
    EXPECT_EQ(fake.initCalls, 0);
    // The negative answer is kept for about a second. The clock is held, so the next init still
    // uses it, and advancing 1100 ms makes the module look again.
    fake.running = true;
    EXPECT_FALSE(VR::init()) << "the process is looked for about once a second";
    clock.advance(kRecheck);
    EXPECT_TRUE(VR::init());
}

// With VR mode on and no frame drawn to connect from, the upkeep alone
// tells the log whether the runtime runs, once each way.
TEST_F(VRConnected, UpkeepWithoutFramesLogsWhetherTheRuntimeRuns) {
    fake.running = false;
    // Calls the upkeep every 20 ms until the line shows up, on the real clock since none is held
    // here. The 60 seconds merely bound a failing run. The whole output is gathered, so the exact
    // comparisons below also prove that nothing was logged twice.
    auto checkUntil = [](const char* line) {
        std::string log;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (log.find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            testing::internal::CaptureStderr();
            VR::checkSystem();
            log += testing::internal::GetCapturedStderr();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return log;
    };
    std::string log = checkUntil("VR is unavailable");
    EXPECT_EQ(log, "INFO: VR: The VR runtime is not running: VR is unavailable\n");
    EXPECT_EQ(fake.initCalls, 0) << "the upkeep only looks";
    fake.running = true;
    log = checkUntil("has started");
    EXPECT_EQ(log, "INFO: VR: The VR runtime has started\n") << "the unavailable line came once";
    EXPECT_FALSE(VR::overlayExists());
    // The upkeep has already seen the runtime start, so init need not wait out the one-second
    // recheck.
    EXPECT_TRUE(VR::init()) << "the next frame connects at once";
}

TEST_F(VRConnected, FailuresLeaveNoHalfConnection) {
    // A connection error is logged once and retried after a pause.
    testsupport::HeldClock clock;
    // Two attempts under a held clock: the first reaches the runtime and logs, the second returns
    // false inside the pause without a call or a line.
    fake.initError = vr::InitErrorNoServerForBackgroundApp;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VR::init());
    EXPECT_FALSE(VR::init());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: VR: Overlay: Not starting vrserver for background app (121)\n");
    EXPECT_EQ(fake.initCalls, 1) << "no second attempt within the pause";

    // An overlay that cannot be created is a failed start: retried later.
    VR::shutdown();
    // The shutdown above also ends the pause. The clock has not moved since the failed connection,
    // yet the next init gets as far as creating the overlay.
    fake.initError = vr::InitErrorNone;
    fake.createError = vr::OverlayErrorKeyInUse;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VR::init());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("VR: Overlay: VROverlayError_KeyInUse"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: VR: Overlay is not created!"), std::string::npos) << log;
    // The connection itself had succeeded here, so it must be closed again when the overlay cannot
    // be made.
    EXPECT_FALSE(fake.connected);
    EXPECT_FALSE(VR::overlayExists());
    VR::showPendingError();  // no GUI: the box is only its log line
    EXPECT_FALSE(VR::init()) << "within the pause";
    clock.advance(kRecheck);
    fake.createError = vr::OverlayErrorNone;
    EXPECT_TRUE(VR::init());
}

TEST_F(VRConnected, SubmissionErrorDisconnectsAndBacksOff) {
    ASSERT_TRUE(VR::init());
    // Held from after the connection on, so the pause that follows the failed submission cannot
    // run out by itself during the checks.
    testsupport::HeldClock clock;
    fake.textureError = vr::OverlayErrorInvalidTexture;
    testing::internal::CaptureStderr();
    // The call returns nothing, so the failure shows in the log line and in the closed connection.
    VR::submitTextureD3D11(3);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("ERROR: VR: Overlay: VROverlayError_InvalidTexture"), std::string::npos) << log;
    EXPECT_FALSE(fake.connected);
    EXPECT_FALSE(VR::init()) << "no reconnect loop: a pause first";
    EXPECT_EQ(fake.initCalls, 1);
    clock.advance(kRecheck);
    fake.textureError = vr::OverlayErrorNone;
    ASSERT_TRUE(VR::init());
    VR::submitTextureD3D11(4);
    // The refused texture was not recorded, so the single entry is the one sent after
    // reconnecting.
    EXPECT_EQ(fake.textures.size(), 1u);
}

TEST_F(VRConnected, ActionsFromASnapshotOfNamedHotkeys) {
    // Both hotkeys are added before init, because init writes the manifest from those it finds.
    // The second key set shares id 9001 and so its action, and one press is reported as one id.
    addHotkey(9001, {65}, [] {}, nullptr, 0, "TestToggle");
    addHotkeyKeys(9001, {66});
    addHotkey(9002, {67}, [] {}, nullptr, 0, "");
    ASSERT_TRUE(VR::init());
    EXPECT_EQ(fake.manifestPath, dir + "/VR/action_manifest.json");
    const std::string manifest = testsupport::readText(fake.manifestPath);
    EXPECT_NE(manifest.find("\"/actions/hotkeys/in/TestToggle\""), std::string::npos);
    // The closing quote matters: it matches the action set itself and not the start of an action's
    // path.
    EXPECT_NE(manifest.find("\"/actions/hotkeys\""), std::string::npos);
    EXPECT_EQ(fake.actions.count("/actions/hotkeys/in/"), 0u) << "a hotkey without a name has no action";

    fake.pressed["/actions/hotkeys/in/TestToggle"] = true;
    uint32_t ids[8];
    ASSERT_EQ(VR::pollActions(ids, 8), 1u);
    EXPECT_EQ(ids[0], 9001u);
    fake.pressed.clear();
    EXPECT_EQ(VR::pollActions(ids, 8), 0u);

    // A mismatching manifest: one line with the code, and no actions.
    VR::shutdown();
    // Actions are optional for the overlay: init still succeeds with a refused manifest, but a
    // pressed action is no longer reported.
    fake.manifestError = vr::InputErrorMismatchedActionManifest;
    testsupport::StderrCapture stderrCapture;
    ASSERT_TRUE(VR::init());
    EXPECT_NE(stderrCapture.text().find("ERROR: VR: Mismatch Action Manifest : 15\n"),
              std::string::npos);
    fake.pressed["/actions/hotkeys/in/TestToggle"] = true;
    EXPECT_EQ(VR::pollActions(ids, 8), 0u);
    // The hotkey list outlives the fixture, so the entries are taken out here.
    removeHotkey(9001);
    removeHotkey(9002);
}

// A wanted device is not always present, so the update returns the mode in force and the caller
// stores it. Asking for the right hand without one gives 1, the headset. Index 0 is the headset's
// own, so a hand reported there counts as missing. Mode 0 fixes the overlay in the room, where
// universe 1 is standing and 0 or 2 would be told apart only by the origin passed on.
TEST_F(VRConnected, DeviceRelativePlacement) {
    struct Case {
        int32_t setting;  // "tracked_device"
        int32_t universe;
        int32_t leftIndex, rightIndex;  // 0xFFFFFFFF: no controller
        int32_t mode;                   // in force afterwards
        bool absolute;
        vr::TrackedDeviceIndex device;
        vr::TrackingOrigin origin;
    };
    const int32_t none = -1;
    const Case cases[] = {
        {1, 0, none, none, 1, false, 0, vr::TrackingSeated},
        {2, 0, 3, 4, 2, false, 3, vr::TrackingSeated},
        {3, 0, 3, 4, 3, false, 4, vr::TrackingSeated},
        {3, 0, 3, none, 1, false, 0, vr::TrackingSeated},  // no right hand: headset
        {2, 0, 0, 4, 1, false, 0, vr::TrackingSeated},     // index 0 counts as none
        {0, 1, none, none, 0, true, 0, vr::TrackingStanding},
        {0, 2, none, none, 0, true, 0, vr::TrackingSeated},  // 2 is seated
    };
    ASSERT_TRUE(VR::init());
    for (const Case& c : cases) {
        // Puts the setting in the tens and the universe in the units, so 30 means setting 3 in
        // universe 0.
        SCOPED_TRACE(c.setting * 10 + c.universe);
        fake.roles.clear();
        if (c.leftIndex != none) fake.roles[vr::RoleLeftHand] = uint32_t(c.leftIndex);
        if (c.rightIndex != none) fake.roles[vr::RoleRightHand] = uint32_t(c.rightIndex);
        testsettings::write()->vr.tracked_device = c.setting;
        testsettings::write()->vr.tracking_universe = c.universe;
        testsettings::write()->vr.pos_x = 0.1f;
        // Captured and thrown away: what is logged during a placement is not part of this test.
        testing::internal::CaptureStderr();
        testsettings::write()->vr.tracked_device = VR::updateOverlayTransform(c.setting);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings().vr.tracked_device, c.mode);
        EXPECT_EQ(fake.absolute, c.absolute);
        if (c.absolute) {
            EXPECT_EQ(fake.origin, c.origin);
        } else {
            EXPECT_EQ(fake.device, c.device);
            EXPECT_FLOAT_EQ(fake.transform.m[0][3], 0.1f);
            EXPECT_FLOAT_EQ(fake.transform.m[0][0], 1.0f);
        }
    }
}

TEST_F(VRConnected, MovesResetsAndPoseFix) {
    ASSERT_TRUE(VR::init());
    float before[12], after[12];
    VR::getOverlayMatrix(before);
    // While the overlay follows a device, a move changes the position in the settings: -0.5 - 0.25
    // = -0.75. The stored matrix stays as it was, since it serves the fixed placement.
    VR::moveOverlay(0, 0, -0.25f);  // relative to the headset
    EXPECT_FLOAT_EQ(settings().vr.pos_z, -0.75f);
    VR::getOverlayMatrix(after);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(after[i], before[i]);

    // Mode 0 fixes the overlay in the room, so from here the same call changes the stored matrix
    // and passes it on to the runtime.
    testsettings::write()->vr.tracked_device = VR::updateOverlayTransform(0);
    VR::moveOverlay(0.5f, 0, 0);
    VR::getOverlayMatrix(after);
    EXPECT_FLOAT_EQ(after[3], 0.5f);
    EXPECT_FLOAT_EQ(fake.transform.m[0][3], 0.5f);
    VR::resetOverlayPosition();
    VR::getOverlayMatrix(after);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5f};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(after[i], identity[i]);

    // The headset at (1, 2, 3) turned a quarter about y: its -z axis points
    // along world -x, so 0.5 m ahead lands at x = 0.5.
    testsettings::write()->vr.tracked_device = VR::updateOverlayTransform(1);
    const float pose[12] = {0, 0, 1, 1, 0, 1, 0, 2, -1, 0, 0, 3};
    std::memcpy(fake.poses[0].deviceToAbsoluteTracking.m, pose, sizeof pose);
    // The offset is turned by the pose and added to its position: x = 1 + 1 * (-0.5) = 0.5, while
    // y stays 2 and z stays 3. The rotation is taken over too, hence the 1 at index 2.
    VR::setOverlayFromDevicePose(0, 0, -0.5f);
    VR::getOverlayMatrix(after);
    EXPECT_FLOAT_EQ(after[3], 0.5f);
    EXPECT_FLOAT_EQ(after[7], 2.0f);
    EXPECT_FLOAT_EQ(after[11], 3.0f);
    EXPECT_EQ(after[2], 1.0f);
}

TEST(VRRotation, AnglesRoundTripAndZeroIsIdentity) {
    const float cases[][3] = {{0.3f, -0.7f, 1.1f}, {-1.2f, 2.5f, -3.0f}, {0.0f, 0.0f, 0.0f}};
    for (const auto& angles : cases) {
        VR::setOverlayRotation(angles);
        float back[3];
        VR::getOverlayRotation(back);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], angles[i], 1e-5) << i;
    }
    // The last case was all zeros, so the matrix must now hold an exact identity rotation. The
    // stored rows are four wide and the expected ones three, which skips the translation column.
    float m[12];
    VR::getOverlayMatrix(m);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m[r * 4 + c], identity[r * 3 + c]);
    // A pure rotation about x by a2 is Rx(-a2).
    const float aboutX[3] = {0, 0, 0.5f};
    // With 0.5 as the third angle, index 6 is +sin(0.5), about 0.479, and index 9 its negative.
    // The signs fix the direction of turning, which a round trip alone would not reveal.
    VR::setOverlayRotation(aboutX);
    VR::getOverlayMatrix(m);
    EXPECT_NEAR(m[6], std::sin(0.5f), 1e-6);   // row 1, column 2 of Rx(-0.5)
    EXPECT_NEAR(m[9], -std::sin(0.5f), 1e-6);  // row 2, column 1
    EXPECT_FLOAT_EQ(m[11], -0.5f) << "translation untouched";
    const float zero[3] = {0, 0, 0};
    // Leaves no rotation behind in the matrix the module keeps.
    VR::setOverlayRotation(zero);
}
