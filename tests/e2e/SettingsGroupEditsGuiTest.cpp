// The Group tab of the settings window in the real program: what is typed
// for a group stays when another group is chosen, until OK or Apply saves
// every group's edit or Cancel undoes them, group adds and deletes included.
#include <gtest/gtest.h>

#include "ChartRecording.h"
#include "SettingsGuiSession.h"

using namespace guitest;

namespace {

constexpr int kGroupTab = 140, kPosX = 210, kPosY = 209, kScaleX = 180, kScaleY = 239;
constexpr int kNameX = 335, kNameY = 48, kAddX = 296, kAddY = 79, kSetX = 296, kSetY = 109, kDeleteX = 374;
constexpr int kOkX = 120, kCancelX = 212, kApplyX = 302, kButtonsY = SettingsWindowSession::kButtonsY;

// Line n (from 1) of the group list.
int groupLine(int n) { return 34 + 2 + 9 + (n - 1) * 18; }

std::string field(const std::string& cfg, const std::string& section, const std::string& key) {
    const size_t at = cfg.find("[" + section + "]\n");
    if (at == std::string::npos) return "<no section>";
    const size_t end = cfg.find("\n[", at + 1);
    const size_t k = cfg.find("\n" + key + "=", at);
    if (k == std::string::npos || k > end) return "<no key>";
    const size_t start = k + key.size() + 2;
    return cfg.substr(start, cfg.find('\n', start) - start);
}

struct GroupTab : SettingsWindowSession {
    GroupTab() : SettingsWindowSession("group-edits", VORKA_BINARY) {}

    bool start(const std::string& groups) {
        return SettingsWindowSession::start(
                   quietConfig("indicators=Altitude, m|IAS, km/h\n" + groups +
                               "[Altitude, m]\ngroup_id=0\n[IAS, km/h]\ngroup_id=1\n")) &&
               groupTab();
    }
    bool open() { return openSettings() && groupTab(); }
    bool groupTab() {
        tab(kGroupTab);
        return true;
    }
    // Chooses another group's line and waits until it shows as chosen.
    void line(int n) { EXPECT_TRUE(d.clickRedrawn(window, 60, groupLine(n))) << "line " << n << " not chosen"; }
    void typeInto(int x, int y, const std::string& text) { replaceText(x, y, text); }
    bool press(int x) { return pressApplying(x); }
    // The text of the input at (x, y), through the clipboard.
    std::string copyOf(int x, int y) {
        d.click(window, x, y);
        d.key(window, "ctrl+a");
        d.key(window, "ctrl+c");
        return d.clipboard();
    }
};

const char* const kTwoGroups = "[Group0]\nname=A\nosd_x=100\nosd_y=0\n[Group1]\nname=B\nosd_x=300\nosd_y=0\n";

}  // namespace

TEST(SettingsGroupEdits, WhatIsTypedForEachGroupIsSavedByApplyAndOk) {
    GroupTab s;
    ASSERT_TRUE(s.start(kTwoGroups)) << s.p.log();
    // A's position, then B chosen straight away: A's text must stay.
    s.typeInto(kPosX, kPosY, "150");
    s.line(2);
    s.typeInto(kScaleX, kScaleY, "50");
    // Back to A: its typed position is shown marked, and "Set" renames it.
    s.line(1);
    s.typeInto(kNameX, kNameY, "A2");
    s.d.click(s.window, kSetX, kSetY);
    ASSERT_TRUE(s.press(kApplyX));
    std::string cfg = s.p.config();
    EXPECT_EQ(field(cfg, "Group0", "name"), "A2") << cfg;
    EXPECT_EQ(field(cfg, "Group0", "osd_x"), "150") << "typed for A before B was chosen";
    EXPECT_EQ(field(cfg, "Group0", "osd_font_scale"), "1") << "B's scale stays B's";
    EXPECT_EQ(field(cfg, "Group1", "osd_x"), "300");
    EXPECT_EQ(field(cfg, "Group1", "osd_font_scale"), "0.5");

    // OK the same way: A's edit left behind, B's in the controls.
    s.typeInto(kScaleX, kScaleY, "75");
    s.line(2);
    s.typeInto(kPosX, kPosY, "sw / 2");
    ASSERT_TRUE(s.press(kOkX));
    ASSERT_TRUE(s.d.waitGone("^Settings$"));
    cfg = s.p.config();
    EXPECT_EQ(field(cfg, "Group0", "osd_font_scale"), "0.75") << cfg;
    EXPECT_EQ(field(cfg, "Group1", "osd_x"), "sw / 2");
    EXPECT_EQ(field(cfg, "Group1", "osd_font_scale"), "0.5");

    // A broken formula left behind on another group holds the whole Apply.
    ASSERT_TRUE(s.open());
    s.typeInto(kPosX, kPosY, "sw * (");
    s.line(2);
    s.typeInto(kScaleX, kScaleY, "100");
    const size_t before = s.applied();
    s.d.click(s.window, kApplyX, kButtonsY);
    const unsigned long error = s.d.waitWindow("^Error$");
    ASSERT_NE(error, 0u);
    // The box lies above the settings window, which stays above the main window.
    EXPECT_TRUE(s.d.above(error, s.window));
    EXPECT_TRUE(s.d.above(s.window, s.main));
    s.d.key(error, "Return");
    ASSERT_TRUE(waitFor([&] { return s.applied() > before; }));
    // The group the refusal names is shown, with what was typed for it.
    EXPECT_EQ(s.copyOf(kNameX, kNameY), "A2");
    EXPECT_EQ(s.copyOf(kPosX, kPosY), "sw * (");
    cfg = s.p.config();
    EXPECT_EQ(field(cfg, "Group0", "osd_x"), "150") << cfg;
    EXPECT_EQ(field(cfg, "Group1", "osd_font_scale"), "0.5") << "nothing of a failed Apply is written";
    EXPECT_NE(s.p.log().find("Group Position(X): Grammar error at"), std::string::npos);
    stopProgram(s.p);
}

TEST(SettingsGroupEdits, CancelUndoesEditsAddsRenamesAndDeletesSinceTheLastApply) {
    GroupTab s;
    ASSERT_TRUE(s.start(kTwoGroups)) << s.p.log();
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        s.typeInto(kPosX, kPosY, "400");
        s.typeInto(kNameX, kNameY, "C");
        s.d.click(s.window, kAddX, kAddY);
        s.line(2);
        s.typeInto(kNameX, kNameY, "B2");
        s.d.click(s.window, kSetX, kSetY);
        // Deleting A moves its indicator to B.
        s.line(1);
        s.d.click(s.window, kDeleteX, kAddY);
        // "Yes" is the first of the box's two buttons; the focus starts on the last.
        const unsigned long box = s.d.waitWindow("^VORKA$");
        ASSERT_NE(box, 0u);
        s.d.key(box, "shift+Tab");
        s.d.key(box, "space");
        ASSERT_TRUE(s.d.waitGone("^VORKA$"));
        if (closeBox)
            s.d.key(s.window, "Escape");  // the window's close path, as its close box
        else
            s.d.click(s.window, kCancelX, kButtonsY);
        ASSERT_TRUE(s.d.waitGone("^Settings$"));
        ASSERT_TRUE(s.p.waitLog("INFO: Settings: Group changes undone\n"));
        ASSERT_TRUE(s.open());
    }
    // The groups are as they were: a change to B's scale saves them.
    s.line(2);
    s.typeInto(kScaleX, kScaleY, "50");
    s.d.key(s.window, "Tab");
    ASSERT_TRUE(s.press(kApplyX));
    const std::string cfg = s.p.config();
    EXPECT_EQ(field(cfg, "Group0", "name"), "A") << cfg;
    EXPECT_EQ(field(cfg, "Group0", "osd_x"), "100");
    EXPECT_EQ(field(cfg, "Group1", "name"), "B");
    EXPECT_EQ(field(cfg, "Group1", "osd_font_scale"), "0.5");
    EXPECT_EQ(field(cfg, "Group2", "name"), "<no section>");
    EXPECT_EQ(field(cfg, "Altitude, m", "group_id"), "0");
    EXPECT_EQ(field(cfg, "IAS, km/h", "group_id"), "1");
    stopProgram(s.p);
}

// Apply commits the draft's adds, renames and deletes with Settings left
// open; a name deleted in the draft is free at once, one still listed is
// refused with a word.
TEST(SettingsGroupEdits, ApplyCommitsAddsRenamesAndDeletesWithoutClosing) {
    SettingsWindowSession s("group-apply");
    ASSERT_TRUE(s.start(quietConfig("indicators=Altitude, m|IAS, km/h\n" + std::string(kTwoGroups) +
                                    "[Altitude, m]\ngroup_id=0\n[IAS, km/h]\ngroup_id=1\n")))
        << s.p.log();
    s.tab(kGroupTab);
    auto named = [&](int x, int y, const std::string& name) {
        s.replaceText(kNameX, kNameY, name);
        s.d.click(s.window, x, y);
    };
    auto apply = [&] {
        EXPECT_TRUE(s.pressApplying(kApplyX)) << "Apply did not apply";
        EXPECT_NE(s.d.waitWindow("^Settings$", 5s), 0u) << "Settings stays open";
        return s.p.config();
    };
    auto deleteLine = [&](int n) {
        s.d.click(s.window, 60, groupLine(n));
        s.p.answer("box 0");  // Yes
        const size_t asked = countOf(s.p.err(), "TEST-BOX: ");
        s.d.click(s.window, kDeleteX, kAddY);
        ASSERT_TRUE(waitFor([&] { return countOf(s.p.err(), "TEST-BOX: ") > asked; }));
    };

    named(kAddX, kAddY, "C");
    std::string cfg = apply();
    EXPECT_EQ(field(cfg, "Group2", "name"), "C") << cfg;

    s.d.click(s.window, 60, groupLine(3));
    named(kSetX, kSetY, "D");
    cfg = apply();
    EXPECT_EQ(field(cfg, "Group2", "name"), "D") << cfg;

    deleteLine(1);
    cfg = apply();
    EXPECT_EQ(field(cfg, "Group0", "name"), "B") << cfg;
    EXPECT_EQ(field(cfg, "Group1", "name"), "D");
    EXPECT_EQ(field(cfg, "Group2", "name"), "<no section>");
    EXPECT_EQ(field(cfg, "Altitude, m", "group_id"), "0") << "A's indicator went to the first group left";

    // D deleted and at once added again, before any Apply.
    deleteLine(2);
    const size_t boxes = countOf(s.p.err(), "TEST-BOX: ");
    named(kAddX, kAddY, "D");
    cfg = apply();
    EXPECT_EQ(countOf(s.p.err(), "TEST-BOX: "), boxes) << s.p.err();
    EXPECT_EQ(field(cfg, "Group0", "name"), "B") << cfg;
    EXPECT_EQ(field(cfg, "Group1", "name"), "D");
    EXPECT_EQ(field(cfg, "Group2", "name"), "<no section>");

    // A name still listed: the refusal says why.
    named(kAddX, kAddY, "B");
    EXPECT_TRUE(waitFor([&] {
        return s.p.err().find("TEST-BOX: Warning | A group named \"B\" is in the list already") != std::string::npos;
    })) << s.p.err();
    stopProgram(s.p);
}

// A box opened from the settings window belongs to it: above it, with the
// main window left below, while the game retitles the main window all along.
TEST(SettingsGroupEdits, ARefusalBoxOpensAboveSettingsAndLeavesTheMainWindowBelow) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("group-box", VORKA_BINARY);
    StandInGame game(p.root, "plane");
    ASSERT_GT(game.port, 0);
    p.writeConfig("[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:" +
                  std::to_string(game.port) + "\n" + kTwoGroups);
    p.launch(d);
    const unsigned long main = d.waitWindow("^VORKA \\| In battle", 120s);
    ASSERT_NE(main, 0u) << p.log();
    d.click(main, 337, 147);
    const unsigned long settings = d.waitWindow("^Settings$");
    ASSERT_NE(settings, 0u);
    d.click(settings, kGroupTab, 13);
    d.click(settings, kPosX, kPosY);
    d.key(settings, "ctrl+a");
    d.xdo({"type", "--delay", "30", "sw * ("});
    d.xdo({"key", "Tab"});  // hands the text to the field, which enables Apply
    d.click(settings, kApplyX, kButtonsY);
    const unsigned long error = d.waitWindow("^Error$");
    ASSERT_NE(error, 0u);
    EXPECT_EQ(d.owner(error), settings);
    EXPECT_TRUE(d.above(error, settings));
    EXPECT_TRUE(d.above(settings, main));
    d.key(error, "Return");
    ASSERT_TRUE(d.waitGone("^Error$"));
    stopProgram(p);
}

// Benchmark mode and its logging, turned on in the chart while the game
// flies, outlast group edits that leave the logged columns as they are (a
// group added, an empty group deleted): the CSV log keeps growing. A delete
// that reorders the columns ends benchmark mode with a log line and a note
// at OK, and not at all when Settings is cancelled.
TEST(SettingsGroupEdits, BenchmarkModeAndLoggingOutlastGroupAddsAndDeletes) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false, "1920x1080x24"));
    Program p("group-benchmark");
    testsupport::writeText(p.root + "/lsan.supp", testsupport::readText(p.root + "/lsan.supp") + "leak:libLLVM\n");
    StandInGame game(p.root, "plane");
    ASSERT_GT(game.port, 0);
    p.writeConfig("[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:" +
                  std::to_string(game.port) + "\nindicators=Altitude, m|IAS, km/h\n" + kTwoGroups +
                  "[Altitude, m]\ngroup_id=0\n[IAS, km/h]\ngroup_id=1\n"
                  "[Plot Window]\nwin_x=1200\nwin_y=100\nwin_w=640\nwin_h=480\n");
    p.launch(d);
    const unsigned long main = d.waitWindow("^VORKA \\| In battle", 120s);
    ASSERT_NE(main, 0u) << p.log() << p.err();
    ChartRecording chart{d, p};
    ASSERT_NO_FATAL_FAILURE(chart.start(main));
    const unsigned long plot = chart.plot;

    // The Group tab of a freshly opened settings window; OK closes it.
    unsigned long settings = 0;
    auto groupTab = [&] {
        d.click(main, 337, 147);
        settings = d.waitWindow("^Settings$");
        if (settings) d.click(settings, kGroupTab, 13);
        return settings != 0;
    };
    auto ok = [&] {
        d.click(settings, kOkX, kButtonsY);
        return d.waitGone("^Settings$");
    };
    auto deleteLine = [&](int n) {
        d.click(settings, 60, groupLine(n));
        p.answer("box 0");  // Yes
        const size_t asked = countOf(p.err(), "TEST-BOX: ");
        d.click(settings, kDeleteX, kAddY);
        return waitFor([&] { return countOf(p.err(), "TEST-BOX: ") > asked; }, 120s);
    };
    const std::string off = "INFO: Benchmark: Benchmark mode off";
    auto stillLogging = [&] {
        EXPECT_EQ(p.log().find(off), std::string::npos) << p.log();
        EXPECT_NE(d.title(plot).find("Benchmark mode: enabled | Logging..."), std::string::npos) << d.title(plot);
        EXPECT_TRUE(chart.grows()) << "logging goes on";
    };

    // A group added.
    ASSERT_TRUE(groupTab());
    d.click(settings, kNameX, kNameY);
    d.key(settings, "ctrl+a");
    d.xdo({"type", "--delay", "30", "C"});
    d.click(settings, kAddX, kAddY);
    ASSERT_TRUE(ok());
    stillLogging();
    // The empty group deleted again.
    ASSERT_TRUE(groupTab());
    ASSERT_TRUE(deleteLine(3));
    ASSERT_TRUE(ok());
    stillLogging();
    EXPECT_EQ(countOf(p.err(), "TEST-BOX: VORKA | Benchmark mode is off"), 0u);

    // Deleting A puts its indicator after B's: the logged columns change,
    // but only at OK. Cancel leaves the recording as it was.
    ASSERT_TRUE(groupTab());
    ASSERT_TRUE(deleteLine(1));
    d.click(settings, kCancelX, kButtonsY);
    ASSERT_TRUE(d.waitGone("^Settings$"));
    stillLogging();
    EXPECT_EQ(countOf(p.err(), "TEST-BOX: VORKA | Benchmark mode is off"), 0u);
    ASSERT_TRUE(groupTab());
    ASSERT_TRUE(deleteLine(1));
    ASSERT_TRUE(ok());
    ASSERT_TRUE(p.waitLog(off + ": a setting of the profile changed\n", 120s)) << p.log();
    EXPECT_TRUE(waitFor([&] { return countOf(p.err(), "TEST-BOX: VORKA | Benchmark mode is off") == 1; }, 120s))
        << p.err();
    EXPECT_TRUE(waitFor([&] { return d.title(plot).find("Benchmark mode: disabled") != std::string::npos; }, 120s))
        << d.title(plot);
    stopProgram(p);
}
