// The mouse's side buttons in the headless program on a private display:
// X buttons 8 (back) and 9 (forward) held through XTest by the test, the
// effect read back from the fake on-screen-display server's memory.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "CoreHarness.h"
#include "FakeRtss.h"
#include "XTestButtons.h"
#include "XvfbDisplay.h"
#include "locale/Locale.h"
#include "overlay/rtss/RTSS.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {

class SideButtonsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
        if (!x.ok()) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(hold.ok());
        ASSERT_GT(game.port, 0);
        ASSERT_TRUE(shm.ok());
    }
    std::string text() {
        const int slot = shm.findSlot(RTSS::ownerId);
        return slot > 0 ? shm.text(static_cast<uint32_t>(slot)) : std::string();
    }
    bool shows(const std::string& part) { return text().find(part) != std::string::npos; }
    std::string settings() const { return "[Settings]\nosd_type=0\nwt_server=127.0.0.1:" + std::to_string(game.port); }

    testsupport::XvfbDisplay x;
    testsupport::XTestButtons hold{x.name()};
    Scratch s{"side-buttons"};
    FakeGame game{s, scenarioDir("plane")};
    testsupport::FakeRtss shm;
};

// Both script names of the back button give code 5: a key query and a
// script hotkey follow X button 8 down and up again.
TEST_F(SideButtonsE2E, ScriptKeyQueryAndHotkeyFollowTheBackButton) {
    const std::string dir = s.bin + "/Indicators/Side";
    testsupport::writeText(dir + "/Description", "[Info]\nname=Side\nhash=Indc-Side\nwt_name=H, m\nosd_name=Side\n"
                                                 "value_prec=0\ncustom_update_proc=1\n");
    testsupport::writeText(dir + "/update.lua",
                           "local forward = createHotkey('MButton_F')\n"
                           "function value_proc(v)\n"
                           "  local n = 0\n"
                           "  if keyIsDown('MButton_B') then n = n + 1 end\n"
                           "  if hotkeyIsDown(forward) then n = n + 2 end\n"
                           "  return n\n"
                           "end\n"
                           "function value_str_proc(v) return string.format('side=%d', v) end\n");
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg", settings() +
                                                              "\nindicators=Indc-Side\n[Group0]\nname=Script\n"
                                                              "osd_x=20\nosd_y=20\n[Indc-Side]\ngroup_id=0\n");
    Process p = start(s, {"--no-gui"}, "p", {"DISPLAY=" + x.name()});
    ASSERT_TRUE(waitFor([&] { return shows("side=0"); }, 120s)) << text() << s.log();

    ASSERT_TRUE(hold.press(8));
    EXPECT_TRUE(waitFor([&] { return shows("side=3"); }, 120s)) << text() << s.log();
    ASSERT_TRUE(hold.release(8));
    EXPECT_TRUE(waitFor([&] { return shows("side=0"); }, 120s)) << text();

    kill(p.pid, SIGTERM);
    EXPECT_EQ(waitExit(p, 120s), 0) << s.log();
    EXPECT_EQ(s.log().find("side buttons are not read"), std::string::npos) << s.log();
}

// Built-in hold keys stored as codes 5 and 6: back shows the vehicle page,
// forward hides the overlay, each only while its button is held; the stored
// codes are written back unchanged.
TEST_F(SideButtonsE2E, BuiltInHoldKeysOnBackAndForward) {
    const std::string flight = Locale::osdLabelsEnglish.at(17);
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg",
                           settings() + "\nosd_hide_hold_hotkey=0x06\nindicators=" + Locale::indicatorHashNames.at(17) +
                               "\n[Group0]\nname=Flight\nosd_x=100\nosd_y=200\n[" + Locale::indicatorHashNames.at(17) +
                               "]\ngroup_id=0\n[Vehicle Info]\nosd_show_hold_hotkey=0x05\n");
    Process p = start(s, {"--no-gui"}, "p", {"DISPLAY=" + x.name()});
    ASSERT_TRUE(waitFor([&] { return shows(flight); }, 120s)) << s.log();

    ASSERT_TRUE(hold.press(8));
    EXPECT_TRUE(waitFor([&] { const std::string t = text(); return !t.empty() && t.find(flight) == std::string::npos; }, 120s))
        << text();
    ASSERT_TRUE(hold.release(8));
    EXPECT_TRUE(waitFor([&] { return shows(flight); }, 120s)) << text();

    ASSERT_TRUE(hold.press(9));
    EXPECT_TRUE(waitFor([&] { return text().empty(); }, 120s)) << text();
    ASSERT_TRUE(hold.release(9));
    EXPECT_TRUE(waitFor([&] { return shows(flight); }, 120s)) << text();

    kill(p.pid, SIGTERM);
    ASSERT_EQ(waitExit(p, 120s), 0) << s.log();
    const std::string cfg = testsupport::readText(s.bin + "/Profiles/VORKA.cfg");
    EXPECT_NE(cfg.find("osd_show_hold_hotkey=0x5\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("osd_hide_hold_hotkey=0x6\n"), std::string::npos) << cfg;
}

}  // namespace
