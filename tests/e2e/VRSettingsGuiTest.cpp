// The VR settings window in the running program without a VR runtime: the
// edits are stored all the same.
#include <gtest/gtest.h>

#include "GuiHarness.h"

using namespace guitest;

TEST(VRSettingsGui, WithoutARuntimeTheWindowStoresItsValues) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("vrsettings-gui");
    p.writeConfig("[Settings]\nosd_type=-1\nvr_mode=1\nwelcome_banner_is_shown2=1\nauto_update_check=0\n"
                  "wt_server=127.0.0.1:9\n[Vehicle Info]\nfm_db_update_period2=0\n"
                  "[VR]\nopacity=1\ncurvature=0.3\nsize=0.5\ntracked_device=1\n");
    p.launch(d);
    const unsigned long main = d.waitWindow("^VORKA \\| ");
    ASSERT_NE(main, 0u) << p.log() << p.err();
    ASSERT_TRUE(p.waitLog("INFO: Main Window displayed"));

    d.click(main, 337, 287);
    const unsigned long w = d.waitWindow("^VR Settings$");
    ASSERT_NE(w, 0u) << p.log();
    // Size 0.75, opacity lowered by a click left on its slider, then Ctrl+S.
    d.click(w, 124, 186);
    d.xdo({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
    d.xdo({"type", "0.75"});
    d.click(w, 120, 211);
    // Ctrl+S applies: Apply goes inactive until the next edit.
    ASSERT_TRUE(d.widgetActive(w, 55, 342));
    d.key(w, "ctrl+s");
    EXPECT_TRUE(waitFor([&] { return !d.widgetActive(w, 55, 342); }));
    d.click(w, 155, 342);  // Close
    ASSERT_TRUE(d.waitGone("^VR Settings$"));

    stopProgram(p);
    const std::string cfg = p.config();
    EXPECT_NE(cfg.find("\nsize=0.75\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\ncurvature=0.3\n"), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("\nopacity=1\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\ntracked_device=1\n"), std::string::npos) << cfg;
}
