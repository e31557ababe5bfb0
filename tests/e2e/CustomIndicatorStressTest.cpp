// Custom indicators made, added, edited, removed, added again and deleted
// round after round in the running program while the game flies, beside the
// chart, the chat and the battle log, with groups added and deleted between.
// Five rounds (the chart logs in the first, a group comes and goes in the
// fifth) catch what a hundred do: a release that dropped a freed tree item
// failed the second round every time; VORKA_STRESS_ROUNDS runs more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuiHarness.h"
#include "SettingsGuiSession.h"
#include "TestSupport.h"
#include "locale/Locale.h"

using namespace guitest;

namespace {

// Main window (window coordinates).
constexpr int kButtonX = 337, kAddY = 17, kDeleteY = 47, kSettingsY = 147, kPlotY = 317;
constexpr int kTreeX = 90;
int treeRowY(int row) { return 18 + row * 19; }
// Add window and its editor.
constexpr int kNewX = 23, kEditX = 68, kRemoveX = 121, kMenuY = 12;
constexpr int kLineX = 200, kFirstLineY = 39, kAddCancelX = 362, kAddButtonsY = 390;
constexpr int kAddWidth = 410, kMenuBarHeight = 25;
constexpr int kNameX = 200, kNameY = 42, kKeyX = 200, kKeyY = 72, kEditorOkX = 170, kEditorButtonsY = 282;
// Settings window, Group tab.
constexpr int kGroupTabX = 140, kTabY = 13, kGroupNameX = 335, kGroupNameY = 48, kGroupAddX = 296,
              kGroupEditY = 79, kGroupDeleteX = 374, kSettingsOkX = 120;
int groupLineY(int n) { return 45 + (n - 1) * 18; }
// Chart window.
constexpr int kEnableX = 40, kEnableY = 61, kStartX = 30, kStartY = 112;

struct Stress {
    TestDisplay d;
    Program p{"custom-stress"};
    Display* dpy = nullptr;
    unsigned long main = 0;

    // A click once its window is in place and the widget it aims at is
    // shown, active and drawn.
    void click(unsigned long w, int x, int y) { d.click(w, x, y); }
    // The shown client window of this exact title; 0 when none.
    unsigned long shown(const std::string& title) {
        const unsigned long w = clientNamed(dpy, title, true);
        return w && viewable(dpy, w) ? w : 0;
    }
    // The shown window once the window manager has put it in place, so that
    // a click at its coordinates lands where it aims; 0 when none.
    unsigned long waitShown(const std::string& title) {
        unsigned long w = 0;
        waitFor([&] { return !p.proc.running() || (w = shown(title)) != 0; }, kHangLimit);
        return w && d.settled(w) ? w : 0;
    }
    bool waitGone(const std::string& title) {
        return waitFor([&] { return !p.proc.running() || !shown(title); }, kHangLimit) && p.proc.running();
    }
    // What a failed step shows: the program's standard error once it has
    // ended (a sanitizer's report), else its log and the boxes it asked.
    std::string state() {
        return p.proc.running() ? p.log() + "\nstandard error:\n" + p.err() : "the program ended:\n" + p.err();
    }
    size_t logged(const std::string& line) { return countOf(p.log(), line); }
    bool waitLogged(const std::string& line, size_t count) {
        return waitFor([&] { return !p.proc.running() || logged(line) >= count; }, kHangLimit) && p.proc.running();
    }
    // True once the program has asked `count` boxes whose line holds `text`.
    bool waitAsked(const std::string& text, size_t count) {
        return waitFor([&] { return !p.proc.running() || countOf(p.err(), text) >= count; }, kHangLimit) &&
               p.proc.running();
    }
    // Replaces the text of an input of `w`.
    void type(unsigned long w, int x, int y, const std::string& text) { d.replaceText(w, x, y, text, 20); }
    unsigned long openAdd() {
        click(main, kButtonX, kAddY);
        return waitShown("Add");
    }
    // Chooses the Add list's first line, a user-made indicator, and waits
    // until the menu bar shows Edit and Delete made active by the choice:
    // their items are no widgets the click helper could wait for.
    bool chooseFirstLine(unsigned long add) {
        return d.clickRedrawn(add, kLineX, kFirstLineY, {0, 0, kAddWidth, kMenuBarHeight});
    }
    // A double click on the Add list's first line, as a player makes it:
    // the second press adds and closes the window, and the button comes up
    // over the main window's tree.
    bool addFirstLine(unsigned long add) {
        if (!d.settled(add) || !d.widgetReady(add, kLineX, kFirstLineY)) return false;
        d.xdo({"windowactivate", "--sync", std::to_string(add), "mousemove", "--window", std::to_string(add),
               std::to_string(kLineX), std::to_string(kFirstLineY), "click", "1", "mousedown", "1"});
        const bool closed = waitGone("Add");
        d.xdo({"mouseup", "1"});
        return closed;
    }
};

std::string indicatorList(const std::string& cfg) {
    const size_t at = cfg.find("\nindicators=");
    if (at == std::string::npos) return {};
    return cfg.substr(at + 12, cfg.find('\n', at + 1) - at - 12);
}

}  // namespace

TEST(CustomIndicatorStress, MadeAddedEditedRemovedAndDeletedRoundAfterRound) {
    Stress s;
    ASSERT_TRUE(s.d.start(false, "1920x1080x24"));
    s.dpy = s.d.display();
    testsupport::writeText(s.p.root + "/lsan.supp", testsupport::readText(s.p.root + "/lsan.supp") + "leak:libLLVM\n");
    StandInGame game(s.p.root, "plane");
    ASSERT_GT(game.port, 0);
    // An empty first group, where the new indicators go (its first row
    // stays put while the rows of live values below come and go), and two
    // more; the chart, the chat and the battle log placed clear of the main
    // window, which opens in the middle of the screen.
    s.p.writeConfig("[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:" +
                    std::to_string(game.port) +
                    "\nindicators=Altitude, m|Mach number\n[Group0]\nname=Mine\n[Group1]\nname=Flight\n"
                    "[Group2]\nname=Forces\n[Altitude, m]\ngroup_id=1\n[Mach number]\ngroup_id=2\n"
                    "[Plot Window]\nwin_x=1260\nwin_y=560\nwin_w=640\nwin_h=480\n"
                    "[Game Chat]\nopen_at_startup=1\nwin_x=20\nwin_y=40\n"
                    "[Battle Log]\nopen_at_startup=1\nwin_x=20\nwin_y=520\n");
    s.p.launch(s.d);
    s.main = s.d.waitWindow("^VORKA \\| In battle");
    ASSERT_NE(s.main, 0u) << s.p.log() << s.p.err();
    ASSERT_NE(s.waitShown("Battle log"), 0u) << s.p.log();
    ASSERT_NE(s.waitShown("Game chat"), 0u) << s.p.log();
    s.click(s.main, kButtonX, kPlotY);
    unsigned long plot = 0;
    ASSERT_TRUE(waitFor([&] { return (plot = clientNamed(s.dpy, "Plot | ")) && viewable(s.dpy, plot); }, kHangLimit))
        << s.p.log();

    const std::string deleted = "INFO: Indicator: Deleted: ";
    const std::string updated = "INFO: Indicator: Updated!\n";
    const std::string benchmarkOn = "INFO: Benchmark: Benchmark mode on\n";
    const std::string applied = "INFO: Settings: Applied\n";
    const std::string benchmarkNote = "TEST-BOX: VORKA | Benchmark mode";
    const int wanted = testsupport::stressRounds(5);
    int rounds = 0;
    for (int i = 0; i < wanted; ++i) {
        SCOPED_TRACE(i);
        // Every tenth round the chart logs while the indicators change; the
        // first change of the profile ends benchmark mode.
        const bool logging = i % 10 == 0;
        const size_t notes = countOf(s.p.err(), benchmarkNote);
        if (logging) {
            const size_t on = s.logged(benchmarkOn);
            s.click(plot, kEnableX, kEnableY);
            ASSERT_TRUE(s.waitLogged(benchmarkOn, on + 1)) << s.state();
            s.click(plot, kStartX, kStartY);
            ASSERT_TRUE(waitFor([&] { return s.d.title(plot).find(" | Logging...") != std::string::npos; }, kHangLimit))
                << s.d.title(plot);
        }
        // New: made, and the tree built again.
        unsigned long add = s.openAdd();
        ASSERT_NE(add, 0u) << s.state();
        s.click(add, kNewX, kMenuY);
        unsigned long editor = s.waitShown("New indicator");
        ASSERT_NE(editor, 0u) << s.state();
        s.type(editor, kNameX, kNameY, "G-load");
        s.type(editor, kKeyX, kKeyY, "Ny");
        s.click(editor, kEditorOkX, kEditorButtonsY);
        ASSERT_TRUE(s.waitGone("New indicator")) << s.state();
        // Added from the list (user-made only now), into the first group.
        ASSERT_TRUE(s.addFirstLine(add)) << s.state();
        // The player is told benchmark mode ended before anything else asks.
        if (logging) {
            ASSERT_TRUE(s.waitAsked(benchmarkNote, notes + 1)) << s.state();
        }
        // Edited: the tree built again with it.
        add = s.openAdd();
        ASSERT_NE(add, 0u) << s.state();
        ASSERT_TRUE(s.chooseFirstLine(add)) << s.state();
        s.click(add, kEditX, kMenuY);
        editor = s.waitShown("G-load");
        ASSERT_NE(editor, 0u) << s.state();
        const size_t updates = s.logged(updated);
        s.type(editor, kKeyX, kKeyY, i % 2 ? "Ny" : "Nz");
        s.click(editor, kEditorOkX, kEditorButtonsY);
        ASSERT_TRUE(s.waitLogged(updated, updates + 1)) << s.state();
        ASSERT_TRUE(s.waitGone("G-load")) << s.state();
        s.click(add, kAddCancelX, kAddButtonsY);
        ASSERT_TRUE(s.waitGone("Add")) << s.state();
        // Removed from the tree (the first group's first row), then added again.
        s.click(s.main, kTreeX, treeRowY(1));
        s.p.answer("box 0");
        const size_t asked = countOf(s.p.err(), "TEST-BOX: [U] G-load | ");
        s.click(s.main, kButtonX, kDeleteY);
        ASSERT_TRUE(s.waitAsked("TEST-BOX: [U] G-load | ", asked + 1)) << s.state();
        add = s.openAdd();
        ASSERT_NE(add, 0u) << s.state();
        ASSERT_TRUE(s.addFirstLine(add)) << s.state();
        // Deleted while shown: out of its group, the tree built again.
        add = s.openAdd();
        ASSERT_NE(add, 0u) << s.state();
        ASSERT_TRUE(s.chooseFirstLine(add)) << s.state();
        s.p.answer("box 0");
        const size_t gone = s.logged(deleted);
        s.click(add, kRemoveX, kMenuY);
        ASSERT_TRUE(s.waitLogged(deleted, gone + 1)) << s.state();
        s.click(add, kAddCancelX, kAddButtonsY);
        ASSERT_TRUE(s.waitGone("Add")) << s.state();
        // Every fifth round a group is added and deleted again in Settings.
        if (i % 5 == 4) {
            s.click(s.main, kButtonX, kSettingsY);
            const unsigned long settings = s.waitShown("Settings");
            ASSERT_NE(settings, 0u) << s.state();
            s.click(settings, kGroupTabX, kTabY);
            s.type(settings, kGroupNameX, kGroupNameY, "Extra");
            s.click(settings, kGroupAddX, kGroupEditY);
            s.click(settings, 60, groupLineY(4));
            s.p.answer("box 0");
            const size_t before = countOf(s.p.err(), "TEST-BOX: ");
            s.click(settings, kGroupDeleteX, kGroupEditY);
            ASSERT_TRUE(s.waitAsked("TEST-BOX: ", before + 1)) << s.state();
            const size_t done = s.logged(applied);
            s.click(settings, kSettingsOkX, SettingsWindowSession::kButtonsY);
            ASSERT_TRUE(s.waitLogged(applied, done + 1)) << s.state();
            ASSERT_TRUE(s.waitGone("Settings")) << s.state();
        }
        ++rounds;
    }
    EXPECT_EQ(rounds, wanted);
    ASSERT_TRUE(s.p.proc.running()) << s.p.log() << s.p.err();
    EXPECT_TRUE(viewable(s.dpy, plot));
    EXPECT_NE(s.shown("Game chat"), 0u);
    EXPECT_NE(s.shown("Battle log"), 0u);
    stopProgram(s.p);
    const std::string log = s.p.log();
    EXPECT_EQ(log.find("ERROR: SIGNAL"), std::string::npos) << log;
    // Every custom indicator went with its folder; the groups and their
    // indicators are as they were.
    EXPECT_EQ(countOf(log, deleted), static_cast<size_t>(wanted));
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(s.p.bin + "/Indicators", ec) || !fs::exists(s.p.bin + "/Indicators"));
    EXPECT_EQ(indicatorList(s.p.config()), "Altitude, m|Mach number") << s.p.config();
}
