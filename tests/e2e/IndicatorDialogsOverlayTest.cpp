// The indicator dialogs against the overlay: a hide-if condition and an
// alert range set in the windows change the overlay rows that the stand-in
// game's values produce.
#include <gtest/gtest.h>

#include "FakeRtss.h"
#include "locale/Locale.h"
#include "overlay/rtss/RTSS.h"
#include "GuiHarness.h"

using namespace guitest;

namespace {

// Main window tree rows, the indicator window's OSD tab and alert list, the
// hide-if editor and the alert window (window coordinates).
constexpr int kTreeX = 90;
int treeRowY(int row) { return 18 + row * 19; }
constexpr int kOsdTabX = 90, kTabY = 10;
constexpr int kListRowX = 60, kHideIfRowY = 215, kHideAddX = 320, kHideAddY = 217, kHideEditY = 277;
constexpr int kAlertAddX = 320, kAlertAddY = 267;
constexpr int kIndicatorOkX = 100, kIndicatorApplyX = 280, kIndicatorButtonsY = 442;
constexpr int kSourceX = 120, kOperatorX = 260, kValueX = 335, kFieldY = 22, kEditorOkX = 150, kEditorOkY = 87;
constexpr int kAlertOpX = 225, kAlertValueX = 320, kValueColorX = 197, kColorY = 332, kAlertOkX = 148,
              kAlertOkY = 563;

void pick(TestDisplay& d, unsigned long w, int x, int y, int moves) {
    ASSERT_TRUE(d.pickFromMenu(w, x, y, moves)) << "no menu at " << x << "," << y;
}

void type(TestDisplay& d, unsigned long w, int x, int y, const std::string& text) {
    d.click(w, x, y);
    d.xdo({"key", "--clearmodifiers", "ctrl+a"});
    d.xdo({"key", "--clearmodifiers", "BackSpace"});
    d.xdo({"type", "--delay", "30", text});
}

// The overlay row of a built-in indicator, from its label to the row's end.
std::string overlayRow(const std::string& text, uint32_t id) {
    const size_t at = text.find(">" + Locale::osdLabelsEnglish.at(id) + "<");
    if (at == std::string::npos) return {};
    const size_t end = text.find("<A4> <A>", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

TEST(IndicatorDialogsOverlay, HideIfOnAnotherIndicatorAndAnAlertRangeChangeTheRows) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("dialogs-overlay", VORKA_BINARY);
    StandInGame game(p.root, "plane");
    ASSERT_GT(game.port, 0);
    testsupport::FakeRtss shm;
    ASSERT_TRUE(shm.ok());
    // Altitude 1523 m and Mach 0.37 from the stand-in.
    p.writeConfig("[Settings]\nosd_type=0\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:" +
                  std::to_string(game.port) +
                  "\nindicators=Altitude, m|Mach number\n[Group0]\nname=Flight\nosd_x=20\nosd_y=100\n"
                  "[Altitude, m]\ngroup_id=0\n[Mach number]\ngroup_id=0\n");
    p.launch(d);
    const unsigned long main = d.waitWindow("^VORKA \\| ");
    ASSERT_NE(main, 0u);
    auto text = [&] {
        const int slot = shm.findSlot(RTSS::ownerId);
        return slot > 0 ? shm.text(static_cast<uint32_t>(slot)) : std::string();
    };
    ASSERT_TRUE(waitFor([&] { return !overlayRow(text(), 1).empty() && !overlayRow(text(), 17).empty(); }, 120s))
        << text() << p.log();

    // Hide Altitude while Mach is above 0.3.
    d.click(main, kTreeX, treeRowY(1), 1, 2);
    const unsigned long w = d.waitWindow("^Altitude, m$");
    ASSERT_NE(w, 0u);
    d.click(w, kOsdTabX, kTabY);
    d.click(w, kHideAddX, kHideAddY);
    unsigned long editor = d.waitWindow("^Hide if value$");
    ASSERT_NE(editor, 0u);
    pick(d, editor, kSourceX, kFieldY, 1);    // Mach number
    pick(d, editor, kOperatorX, kFieldY, 1);  // ">"
    type(d, editor, kValueX, kFieldY, "0.3");
    d.click(editor, kEditorOkX, kEditorOkY);
    ASSERT_TRUE(d.waitGone("^Hide if value$"));
    d.click(w, kIndicatorApplyX, kIndicatorButtonsY);  // the window's edits reach the overlay at Apply
    EXPECT_TRUE(waitFor([&] { return overlayRow(text(), 1).empty(); }, 60s)) << text();
    EXPECT_FALSE(overlayRow(text(), 17).empty());

    // "NA" leaves the values alone; Mach is available, so Altitude returns.
    d.click(w, kListRowX, kHideIfRowY);
    d.click(w, kHideAddX, kHideEditY);
    editor = d.waitWindow("^Hide if value$");
    ASSERT_NE(editor, 0u);
    pick(d, editor, kOperatorX, kFieldY, 1);  // "NA"
    type(d, editor, kValueX, kFieldY, "5");
    d.click(editor, kEditorOkX, kEditorOkY);
    ASSERT_TRUE(d.waitGone("^Hide if value$"));
    d.click(w, kIndicatorApplyX, kIndicatorButtonsY);
    EXPECT_TRUE(waitFor([&] { return !overlayRow(text(), 1).empty(); }, 60s)) << text();

    // An alert above 1000 m colours the value with slot 2.
    d.click(w, 33, kTabY);  // General
    d.click(w, kAlertAddX, kAlertAddY);  // Add opens the editor on a new range
    const unsigned long alert = d.waitWindow("^Alert$");
    ASSERT_NE(alert, 0u);
    pick(d, alert, kAlertOpX, kFieldY, 1);  // ">"
    type(d, alert, kAlertValueX, kFieldY, "1000");
    pick(d, alert, kValueColorX, kColorY, 2);
    d.click(alert, kAlertOkX, kAlertOkY);
    ASSERT_TRUE(d.waitGone("^Alert$"));
    d.click(w, kIndicatorApplyX, kIndicatorButtonsY);
    EXPECT_TRUE(waitFor([&] { return overlayRow(text(), 1).find("<C2><A=") != std::string::npos; }, 60s))
        << overlayRow(text(), 1);
    EXPECT_EQ(overlayRow(text(), 17).find("<C2><A="), std::string::npos);
    d.click(w, kIndicatorOkX, kIndicatorButtonsY);
    ASSERT_TRUE(d.waitGone("^Altitude, m$"));

    d.closeWindow(main);
    EXPECT_EQ(p.proc.wait(120s), 0);
    expectCleanRun(p);
    const std::string cfg = p.config();
    const size_t at = cfg.find("[Altitude, m]\n");
    ASSERT_NE(at, std::string::npos);
    const std::string altitude = cfg.substr(at, cfg.find("\n[", at + 1) + 1 - at);
    for (const char* line : {"hide_if=3\n", "hide_if_dep_indc=Mach number\n", "hide_if_value=0.3\n", "alert_exprs=2\n",
                             "alert_values=1000\n", "alert_value_colors=2\n"})
        EXPECT_NE(altitude.find(line), std::string::npos) << line << altitude;
}
