// The Group tab of the settings window in the real program: what is typed
// for a group stays when another group is chosen, until OK or Apply saves
// every group's edit or Cancel undoes them, group adds and deletes included.
#include <gtest/gtest.h>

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
    void line(int n) {
        d.click(window, 60, groupLine(n));
        std::this_thread::sleep_for(150ms);
    }
    void typeInto(int x, int y, const std::string& text) { replaceText(x, y, text); }
    bool press(int x) { return pressApplying(x); }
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
    const unsigned long error = s.d.waitWindow("^ERROR$");
    ASSERT_NE(error, 0u);
    s.d.key(error, "Return");
    ASSERT_TRUE(waitFor([&] { return s.applied() > before; }));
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
