// The VR settings window in this process, on the recording VR runtime:
// filling, mode switches, Apply (live and stored), rounding, Reset.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Slider.H>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "EnglishTexts.h"
#include "FakeVR.h"
#include "GuiHarness.h"
#include "core/AppState.h"
#include "overlay/vr/VR.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "ui/dialogs/VRSettingsWindow.h"

namespace {

// Three rows of four floats, stored row by row, with the translation at indices 3, 7 and 11. The
// rotation part is the identity but z is -0.5, so this is not a pure identity matrix.
constexpr float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5f};

// Each test starts from default settings, a fresh FakeVR and an empty answers file. The window is
// one shared instance, so widget state left by one test is still there for the next until show()
// fills it again.
class VRSettingsDialog : public guitest::InProcessDisplay {
protected:
    // The base class sets up the display first. Settings, baseDir, the answers file and the
    // overlay matrix are shared by the whole process, so they must all be in place before a test
    // calls show().
    void SetUp() override {
        InProcessDisplay::SetUp();
        uitest::useEnglishTexts();
        *testsettings::write() = Settings{};
        testsettings::write()->vr_mode = true;
        dir_ = testsupport::makeTempDir("vrwin");
        baseDir = dir_;
        answers_ = dir_ + "/answers";
        testsupport::writeText(answers_, "");
        setenv("VORKA_TEST_ANSWERS", answers_.c_str(), 1);
        VR::setOverlayMatrix(kIdentity);
    }
    void TearDown() override {
        VRSettingsWindow& w = VRSettingsWindow::instance();
        // The pointer is null when a test ended before the window was built.
        if (w.window) w.window->hide();
        VR::shutdown();
        VR::setOverlayMatrix(kIdentity);
        *testsettings::write() = Settings{};
        unsetenv("VORKA_TEST_ANSWERS");
    }
    // Reads the file back and rewrites it with the new line at the end, so answers still in it
    // keep their order. Call it before the callback that opens the box, since the box is answered
    // inside that callback.
    void answer(const std::string& line) { testsupport::writeText(answers_, testsupport::readText(answers_) + line + "\n"); }
    static std::string text(Fl_Float_Input* in) { return in->value(); }

    testsupport::FakeVR fake;
    std::string dir_, answers_;
};

}  // namespace

TEST_F(VRSettingsDialog, FillsForTheModeAndClosingDiscardsEdits) {
    testsettings::write()->vr.pos_x = 0.1f;
    testsettings::write()->vr.pos_y = 0.25f;
    testsettings::write()->vr.pos_z = -0.75f;
    const float fixed[12] = {0, -1, 0, 1.5f, 1, 0, 0, 2, 0, 0, 1, -3};  // 90 degrees about Z
    // The matrix and the stored offsets differ on purpose: x is 1.5 here and 0.1 in the settings,
    // so the text of a field tells which source filled it.
    VR::setOverlayMatrix(fixed);
    VRSettingsWindow::show();
    VRSettingsWindow& w = VRSettingsWindow::instance();
    EXPECT_STREQ(w.window->label(), "VR Settings");
    EXPECT_TRUE(w.modeButtons[1]->value());
    EXPECT_EQ(text(w.position[0]), "0.1000");
    EXPECT_EQ(text(w.position[1]), "0.2500");
    EXPECT_EQ(text(w.position[2]), "-0.7500");
    // With a tracked device chosen the rotation fields read zero and are disabled, even though the
    // fixed matrix holds a quarter turn.
    for (auto* r : w.rotation) {
        EXPECT_EQ(text(r), "0.00");
        EXPECT_FALSE(r->active());
    }
    EXPECT_EQ(text(w.sizeInput), "0.5");
    EXPECT_FALSE(w.applyButton->active());
    EXPECT_FALSE(w.sideBySideChoice->active());

    // None: the fixed placement, rotation inputs usable, Apply offered.
    w.modeButtons[0]->setonly();
    // Setting a widget's value from code does not run its callback in FLTK, so each simulated edit
    // needs do_callback() for the window to notice it.
    w.modeButtons[0]->do_callback();
    EXPECT_EQ(text(w.position[0]), "1.5000");
    EXPECT_EQ(text(w.position[2]), "-3.0000");
    // The matrix turns the x axis onto the y axis, +90 degrees in the usual convention; the field
    // shows the opposite sign.
    EXPECT_EQ(text(w.rotation[2]), "-90.00");
    EXPECT_TRUE(w.rotation[0]->active());
    EXPECT_TRUE(w.applyButton->active());
    w.position[0]->value("7");
    w.position[0]->do_callback();

    // Closed without Apply: nothing stored, the next opening refills.
    w.closeButton->do_callback();
    EXPECT_EQ(settings().vr.tracked_device, 1);
    float m[12];
    VR::getOverlayMatrix(m);
    EXPECT_EQ(std::memcmp(m, fixed, sizeof m), 0);
    // The same widgets are reused, so without a refill the mode would still be None and x would
    // still read 7.
    VRSettingsWindow::show();
    EXPECT_TRUE(w.modeButtons[1]->value());
    EXPECT_EQ(text(w.position[0]), "0.1000");
}

TEST_F(VRSettingsDialog, ApplyKeepsUntouchedValuesAndMovesTheLiveOverlay) {
    testsettings::write()->vr.opacity = 0.29f;  // truncated to a percent this would read 28
    testsettings::write()->vr.curvature = 0.07f;
    testsettings::write()->vr.size = 0.37f;
    testsettings::write()->vr.pos_x = 0.123456f;
    testsettings::write()->vr.tracked_device = 0;
    // A 30 degree turn whose cosine and sine have more digits than the two decimals of a rotation
    // field. Rebuilding the matrix from the field texts could change its bits, which the memcmp
    // after apply() would catch.
    const float fixed[12] = {0.8660254f, -0.5f, 0, 0.3f, 0.5f, 0.8660254f, 0, 1.25f, 0, 0, 1, -2};
    VR::setOverlayMatrix(fixed);
    // The runtime must be running for Apply to reach the overlay that the fake records.
    ASSERT_TRUE(VR::init());
    // Copied before the window opens, so a change made by filling the fields would show up as well
    // as one made by apply().
    const Settings::VR before = settings().vr;

    VRSettingsWindow::show();
    VRSettingsWindow& w = VRSettingsWindow::instance();
    EXPECT_EQ(w.opacitySlider->value(), 29);
    EXPECT_STREQ(w.opacitySlider->tooltip(), "29%");
    EXPECT_EQ(w.curvatureSlider->value(), 7);
    w.apply();
    EXPECT_EQ(std::memcmp(&settings().vr, &before, sizeof before), 0);
    float m[12];
    VR::getOverlayMatrix(m);
    EXPECT_EQ(std::memcmp(m, fixed, sizeof m), 0);
    EXPECT_TRUE(fake.absolute);

    // HMD with a new offset and opacity 50 through Ctrl+S: stored and live.
    w.modeButtons[1]->setonly();
    w.modeButtons[1]->do_callback();
    w.position[2]->value("-1.5");
    w.position[2]->do_callback();
    w.opacitySlider->value(50);
    w.opacitySlider->do_callback();
    EXPECT_TRUE(w.applyButton->active());
    EXPECT_STREQ(w.opacitySlider->tooltip(), "50%");
    w.applyButton->do_callback();
    EXPECT_EQ(settings().vr.tracked_device, 1);
    EXPECT_FLOAT_EQ(settings().vr.pos_z, -1.5f);
    EXPECT_FLOAT_EQ(settings().vr.opacity, 0.5f);
    EXPECT_FLOAT_EQ(fake.alpha, 0.5f);
    EXPECT_FALSE(fake.absolute);
    EXPECT_EQ(fake.device, vr::kHmdIndex);
    // Row 2, column 3 is the z translation, the same place as index 11 of the flat array.
    EXPECT_FLOAT_EQ(fake.transform.m[2][3], -1.5f);
    EXPECT_FALSE(w.applyButton->active());
    VR::getOverlayMatrix(m);
    EXPECT_EQ(std::memcmp(m, fixed, sizeof m), 0) << "the fixed placement is kept for mode None";

    // A controller that is not there: the mode in force is stored and shown.
    w.modeButtons[2]->setonly();
    w.modeButtons[2]->do_callback();
    w.apply();
    // The fake has no controller registered yet, so the request for mode 2 falls back to mode 1
    // instead of being stored.
    EXPECT_EQ(settings().vr.tracked_device, 1);
    EXPECT_TRUE(w.modeButtons[1]->value());
    fake.roles[vr::RoleRightHand] = 4;
    w.modeButtons[3]->setonly();
    w.modeButtons[3]->do_callback();
    w.apply();
    EXPECT_EQ(settings().vr.tracked_device, 3);
    // The setting keeps the mode number, 3, while the runtime is given the device index that the
    // right-hand role resolves to, 4.
    EXPECT_EQ(fake.device, 4u);
}

// Apply stores through the settings door alone: it completes while another
// thread holds the global lock (which that thread lets go after two minutes
// at the latest, so a waiting Apply fails the test instead of hanging it).
TEST_F(VRSettingsDialog, ApplyCompletesWhileAnotherThreadHoldsTheGlobalLock) {
    testsettings::write()->vr_settings_in_profile = false;  // no profile mark, which takes the lock
    VRSettingsWindow::show();
    VRSettingsWindow& w = VRSettingsWindow::instance();
    w.modeButtons[1]->setonly();
    w.modeButtons[1]->do_callback();
    // Differs from the default offset of -0.5, so the final check cannot pass on an unchanged
    // setting.
    w.position[2]->value("-1.25");
    w.position[2]->do_callback();

    std::promise<void> held, release;
    std::future<void> heldNow = held.get_future(), released = release.get_future();
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        holding = true;
        held.set_value();
        released.wait_for(std::chrono::minutes(2));
        holding = false;
    });
    heldNow.wait();
    w.apply();
    const bool appliedWhileHeld = holding.load();
    release.set_value();
    holder.join();
    EXPECT_TRUE(appliedWhileHeld);
    EXPECT_EQ(settings().vr.tracked_device, 1);
    EXPECT_FLOAT_EQ(settings().vr.pos_z, -1.25f);
}

TEST_F(VRSettingsDialog, ResetAsksFirstAndProfileMark) {
    // Size, y offset and mode all differ from what Reset restores (0.5, 0 and 1), so a declined
    // and an accepted Reset can be told apart.
    testsettings::write()->vr.size = 0.8f;
    testsettings::write()->vr.pos_y = 0.4f;
    testsettings::write()->vr.tracked_device = 2;
    VRSettingsWindow::show();
    VRSettingsWindow& w = VRSettingsWindow::instance();

    answer("box 0");
    w.resetButton->do_callback();
    EXPECT_FLOAT_EQ(settings().vr.size, 0.8f);
    EXPECT_EQ(settings().vr.tracked_device, 2);

    answer("box 1");
    w.resetButton->do_callback();
    // Reset stores at once, without Apply, and refills the window while it stays open.
    EXPECT_FLOAT_EQ(settings().vr.size, 0.5f);
    EXPECT_EQ(settings().vr.tracked_device, 1);
    EXPECT_TRUE(w.window->shown());
    EXPECT_TRUE(w.modeButtons[1]->value());
    EXPECT_EQ(text(w.position[1]), "0.0000");
    EXPECT_EQ(text(w.position[2]), "-0.5000");
    EXPECT_EQ(text(w.sizeInput), "0.5");

    // The profile is marked changed only with VR settings kept in it.
    w.profileCheck->value(0);
    w.profileCheck->do_callback();
    EXPECT_TRUE(w.applyButton->active());
    // Cleared right before apply(), so an earlier step such as Reset cannot be what set the mark.
    testsettings::write()->modified = false;
    w.apply();
    EXPECT_FALSE(settings().vr_settings_in_profile);
    EXPECT_FALSE(settings().modified);
    w.profileCheck->value(1);
    w.profileCheck->do_callback();
    w.apply();
    EXPECT_TRUE(settings().vr_settings_in_profile);
    // The mark was false after the previous apply(), so it was set by ticking the box and
    // applying.
    EXPECT_TRUE(settings().modified);
}
