// The settings window in the running program: opening, Apply, rounding of
// the intervals into the configuration, switching the language.
#include <gtest/gtest.h>

#include "SettingsGuiSession.h"
#include "LocalHttpServer.h"
#include "SilentServer.h"

using namespace guitest;

namespace {

struct SettingsSession : SettingsWindowSession {
    SettingsSession() : SettingsWindowSession("gui-settings") {}

    bool open(const std::string& extra = {}, const std::string& screen = "1280x800x24") {
        return start(quietConfig(extra), screen);
    }
    // Replaces the text of the input at (x, y) and leaves it.
    void typeInto(int x, int y, const std::string& text) {
        replaceText(x, y, text);
        d.key(window, "Tab");
    }
    bool apply(std::chrono::milliseconds timeout = 60s) { return pressApplying(302, timeout); }
    // Moves `down` items down (up when negative) in the pop-up menu of the
    // choice at (x, y), from the selected item or onto the first when none is.
    // The keys go in once the menu is up; it is gone before the next step.
    void choose(int x, int y, int down) {
        XWindowAttributes menu{};
        auto menuShown = [&] { return popupOf(d.display(), window, menu, 30); };
        d.click(window, x, y);
        ASSERT_TRUE(waitFor(menuShown, 120s)) << "the menu opens";
        for (int i = 0; i < std::abs(down); ++i) d.xdo({"key", down > 0 ? "Down" : "Up"});
        d.xdo({"key", "Return"});
        ASSERT_TRUE(waitFor([&] { return !menuShown(); }, 120s)) << "the menu closes";
    }
    std::string configValue(const std::string& key) const {
        const std::string cfg = p.config();
        const size_t pos = cfg.find("\n" + key + "=");
        if (pos == std::string::npos) return {};
        const size_t start = pos + key.size() + 2;
        return cfg.substr(start, cfg.find('\n', start) - start);
    }
};

}  // namespace

TEST(SettingsWindowGui, ApplyIsInactiveUntilAChangeAndCancelDropsEdits) {
    SettingsSession s;
    ASSERT_TRUE(s.open()) << s.p.log() << s.p.err();
    s.d.key(s.window, "ctrl+s");
    // The first ctrl+s is handled before the second: an Apply it made would
    // show once the second's has.
    s.typeInto(210, 291, "300");
    s.d.key(s.window, "ctrl+s");
    ASSERT_TRUE(waitFor([&] { return s.configValue("update_interval") == "300"; })) << "a change activates Apply";
    // The configuration is saved before the Apply is logged.
    ASSERT_TRUE(waitFor([&] { return s.applied() > 0; }));
    EXPECT_EQ(s.applied(), 1u) << "Apply starts inactive";

    s.typeInto(210, 291, "500");
    s.d.click(s.window, 212, 507);  // Cancel
    ASSERT_TRUE(s.d.waitGone("^Settings$"));
    s.d.click(s.main, 337, 147);
    s.window = s.d.waitWindow("^Settings$");
    ASSERT_NE(s.window, 0u);
    s.d.key(s.window, "ctrl+s");
    // Closed after the key: once it is gone the key was handled.
    s.d.click(s.window, 212, 507);  // Cancel
    ASSERT_TRUE(s.d.waitGone("^Settings$"));
    EXPECT_EQ(s.applied(), 1u) << "reopened after Cancel: no marks, Apply inactive";
    stopProgram(s.p);
    EXPECT_EQ(s.configValue("update_interval"), "300");
}

TEST(SettingsWindowGui, IntervalsAreRoundedIntoTheConfiguration) {
    SettingsSession s;
    ASSERT_TRUE(s.open()) << s.p.log() << s.p.err();
    const struct {
        int x, y;
        const char* key;
        const char* typed;
        const char* stored;
    } cases[] = {
        {210, 291, "update_interval", "37", "25"},      {210, 291, "update_interval", "38", "50"},
        {210, 291, "update_interval", "1200", "1000"},  {210, 401, "logging_interval", "149", "100"},
        {210, 401, "logging_interval", "150", "200"},   {210, 401, "logging_interval", "40000", "30000"},
    };
    for (const auto& c : cases) {
        s.typeInto(c.x, c.y, c.typed);
        ASSERT_TRUE(s.apply()) << c.typed;
        EXPECT_EQ(s.configValue(c.key), c.stored) << c.key << " " << c.typed;
    }
    stopProgram(s.p);
}

// The chat and battle-log windows keep the size they were given through the
// switches, both ways.
TEST(SettingsWindowGui, LanguageSwitchesTheTextsOfBothWindowsAndBack) {
    SettingsSession s;
    ASSERT_TRUE(s.open("[Game Chat]\nopen_at_startup=1\nwin_x=40\nwin_y=60\n"
                       "[Battle Log]\nopen_at_startup=1\nwin_x=600\nwin_y=60\n"))
        << s.p.log() << s.p.err();
    const unsigned long lists[] = {s.d.waitWindow("^Game chat$"), s.d.waitWindow("^Battle log$")};
    // The size of each window's list as the program has it: asked after it
    // handled what came before.
    auto sizes = [&] {
        std::string out;
        for (unsigned long w : lists) {
            TestDisplay::WidgetAnswer a;
            out += s.d.askWidget(w, 10, 40, a) ? std::to_string(a.w) + "x" + std::to_string(a.h) : std::string("none");
            out += " ";
        }
        return out;
    };
    ASSERT_NE(lists[0], 0u);
    ASSERT_NE(lists[1], 0u);
    const std::string given = sizes();
    s.d.click(s.window, 140, 121);  // language choice
    ASSERT_TRUE(s.d.waitMenu(s.window));
    s.d.xdo({"key", "Down", "Return"});
    ASSERT_TRUE(s.apply());
    // Non-ASCII titles are compared whole (the window search matches ASCII only).
    EXPECT_TRUE(waitFor([&] { return s.d.title(s.window) == "Настройки"; })) << s.d.title(s.window);
    EXPECT_TRUE(waitFor([&] { return s.d.title(s.main) == "VORKA | Н/Д"; })) << s.d.title(s.main);
    EXPECT_EQ(s.configValue("language"), "1") << s.d.title(s.window) << s.p.log();
    EXPECT_EQ(sizes(), given);

    s.d.click(s.window, 140, 121);
    ASSERT_TRUE(s.d.waitMenu(s.window));
    s.d.xdo({"key", "Up", "Return"});
    // The Russian window is wider and its button row centred: Apply by its
    // shortcut.
    const size_t before = s.applied();
    s.d.key(s.window, "ctrl+s");
    ASSERT_TRUE(waitFor([&] { return s.applied() > before; }));
    EXPECT_TRUE(waitFor([&] { return s.d.title(s.window) == "Settings"; })) << s.d.title(s.window);
    EXPECT_TRUE(waitFor([&] { return s.d.title(s.main) == "VORKA | N/A"; })) << s.d.title(s.main);
    EXPECT_EQ(sizes(), given) << "English again";
    stopProgram(s.p);
}

namespace {
constexpr int kGroupTab = 140, kColorTab = 192, kHotkeysTab = 250;
constexpr int kGroupX = 210, kGroupY = 209, kScale = 180;

// Line n (from 1) of the group list.
int groupLine(int n) { return 34 + 2 + 9 + (n - 1) * 18; }

std::string sectionField(const std::string& cfg, const std::string& section, const std::string& key) {
    const size_t at = cfg.find("[" + section + "]\n");
    if (at == std::string::npos) return "<no section>";
    const size_t end = cfg.find("\n[", at + 1);
    const size_t k = cfg.find("\n" + key + "=", at);
    if (k == std::string::npos || k > end) return "<no key>";
    const size_t start = k + key.size() + 2;
    return cfg.substr(start, cfg.find('\n', start) - start);
}

std::string groups(std::initializer_list<std::pair<const char*, const char*>> nameAndX) {
    std::string out;
    int n = 0;
    for (const auto& [name, x] : nameAndX)
        out += "[Group" + std::to_string(n++) + "]\nname=" + name + "\nosd_x=" + x + "\nosd_y=0\n";
    return out;
}
}  // namespace

TEST(SettingsWindowGui, HotkeysAreCapturedAndProfileSlotsNeedAKey) {
    SettingsSession s;
    ASSERT_TRUE(s.d.start(false));
    s.p.writeConfig(quietConfig("play_sounds_toggle_hotkey=0x2C12\n"));
    for (const char* name : {"Alpha", "Beta"}) testsupport::writeText(s.p.bin + "/Profiles/" + name + ".cfg", "[Settings]\n");
    ASSERT_TRUE(s.launch()) << s.p.log();
    s.tab(kHotkeysTab);

    // Show: cleared, then Ctrl+Alt+K.
    s.d.click(s.window, 330, 122);
    s.d.xdo({"key", "Delete"});
    s.d.xdo({"key", "ctrl+alt+k"});
    // Play sounds keeps its Alt+PrintScreen and gets a second combination.
    s.d.click(s.window, 330, 62);
    s.d.xdo({"key", "j"});
    // Slot 1: a profile and F5; slot 2: a profile without a key; slot 3: a key without a profile.
    s.choose(130, 352, 1);
    s.d.click(s.window, 330, 352);
    s.d.xdo({"key", "F5"});
    s.choose(130, 379, 2);
    s.d.click(s.window, 330, 407);
    s.d.xdo({"key", "F6"});
    ASSERT_TRUE(s.apply());

    EXPECT_EQ(s.configValue("osd_show_toggle_hotkey"), "0x12114B") << "K, Ctrl, Alt";
    EXPECT_EQ(s.configValue("play_sounds_toggle_hotkey"), "0x122C") << "Print and Alt, not a comma";
    EXPECT_EQ(s.configValue("play_sounds_toggle_hotkey2"), "0x4A");
    EXPECT_EQ(s.configValue("profile1_name"), "Alpha");
    EXPECT_EQ(s.configValue("profile1_hotkey"), "0x74");
    EXPECT_EQ(s.configValue("profile2_name"), "") << "a slot without a key has no profile";
    EXPECT_EQ(s.configValue("profile3_name"), "");
    stopProgram(s.p);
}

// The mouse's side buttons pressed into focused hotkey fields are stored as
// codes 5 (back) and 6 (forward); a button with no code is no key.
TEST(SettingsWindowGui, SideButtonsPressedIntoAHotkeyFieldAreStoredAsTheirCodes) {
    SettingsSession s;
    ASSERT_TRUE(s.d.start(false));
    s.p.writeConfig(quietConfig("osd_show_toggle_hotkey=0x2C12\n"));
    ASSERT_TRUE(s.launch()) << s.p.log();
    s.tab(kHotkeysTab);
    const struct {
        int y, button;
        const char* key;
        const char* stored;
    } cases[] = {{122, 8, "osd_show_toggle_hotkey", "0x5"}, {62, 9, "play_sounds_toggle_hotkey", "0x6"}};
    for (const auto& c : cases) {
        s.d.click(s.window, 330, c.y);  // focuses the field
        s.d.xdo({"key", "Delete"});
        s.d.click(s.window, 330, c.y, 10);  // no code: nothing taken
        s.d.click(s.window, 330, c.y, c.button);
    }
    ASSERT_TRUE(s.apply());
    for (const auto& c : cases) EXPECT_EQ(s.configValue(c.key), c.stored) << c.key;
    stopProgram(s.p);
}

TEST(SettingsWindowGui, DeletingAColourSlotRemapsEveryHolder) {
    SettingsSession s;
    ASSERT_TRUE(s.open("colors=FFFF0000|FF00FF00|FF0000FF|7FFFFF00|FF00FFFF\nname_color=2\nvalue_color=4\nunits_color=3\n"
                       "indicators=Altitude, m|IAS, km/h\n[Group0]\nname=Flight\ncolor=2\n[Group1]\nname=Other\n"
                       "color=4\n[Altitude, m]\ngroup_id=0\nname_color=2\nvalue_color=3\nunits_color=1\n"
                       "[IAS, km/h]\ngroup_id=1\nname_color=4\n"))
        << s.p.log();
    s.tab(kColorTab);
    // Slot 3's alpha 0x7F shows as 50 % and is kept by Set without moving the slider.
    s.choose(80, 62, 3);
    s.d.click(s.window, 367, 62);
    s.choose(80, 62, -1);
    s.d.click(s.window, 279, 62);  // Delete slot 2
    // Slot edits are stored at once; OK saves them with the configuration.
    s.d.click(s.window, 120, 507);
    ASSERT_TRUE(waitFor([&] { return s.applied() == 1; }));
    EXPECT_EQ(s.configValue("colors"), "FFFF0000|FF00FF00|7FFFFF00|FF00FFFF");
    EXPECT_EQ(s.configValue("name_color"), "0");
    EXPECT_EQ(s.configValue("value_color"), "3");
    EXPECT_EQ(s.configValue("units_color"), "2");
    const std::string cfg = s.p.config();
    EXPECT_NE(cfg.find("[Altitude, m]\n"), std::string::npos) << cfg;
    auto field = [&](const std::string& section, const std::string& key) { return sectionField(cfg, section, key); };
    EXPECT_EQ(field("Group0", "color"), "0");
    EXPECT_EQ(field("Group1", "color"), "3");
    EXPECT_EQ(field("Altitude, m", "name_color"), "0");
    EXPECT_EQ(field("Altitude, m", "value_color"), "2");
    EXPECT_EQ(field("Altitude, m", "units_color"), "1");
    EXPECT_EQ(field("IAS, km/h", "name_color"), "3");
    stopProgram(s.p);
}

TEST(SettingsWindowGui, GroupsAreAddedRenamedAndDeleted) {
    SettingsSession s;
    ASSERT_TRUE(s.open("indicators=Altitude, m|IAS, km/h|Mach number\n" + groups({{"A", "0"}, {"B", "0"}}) +
                       "[Altitude, m]\ngroup_id=0\n[IAS, km/h]\ngroup_id=1\n[Mach number]\ngroup_id=1\n"))
        << s.p.log();
    s.tab(kGroupTab);
    s.typeInto(335, 48, "G%d");
    s.d.click(s.window, 296, 79);  // Add
    s.d.click(s.window, 60, groupLine(2));
    s.typeInto(335, 48, "B/2");
    s.d.click(s.window, 296, 109);  // Set

    // Deleting the first group moves its indicator behind the second's.
    s.d.click(s.window, 60, groupLine(1));
    s.p.answer("box 0");
    s.d.click(s.window, 374, 79);  // Delete
    ASSERT_TRUE(waitFor([&] { return s.p.err().find("TEST-BOX:  | The selected Group will be deleted") != std::string::npos; }))
        << s.p.err();
    s.d.click(s.window, 120, 507);  // OK saves
    ASSERT_TRUE(waitFor([&] { return s.applied() == 1; }));
    const std::string cfg = s.p.config();
    EXPECT_EQ(sectionField(cfg, "Group0", "name"), "B2") << cfg;
    EXPECT_EQ(sectionField(cfg, "Group1", "name"), "G%d");
    EXPECT_EQ(sectionField(cfg, "Group1", "show_sub_group_number"), "1");
    EXPECT_EQ(sectionField(cfg, "Group2", "name"), "<no section>");
    EXPECT_EQ(sectionField(cfg, "Altitude, m", "group_id"), "0");
    EXPECT_EQ(sectionField(cfg, "Mach number", "group_id"), "0");
    const size_t ias = cfg.find("[IAS, km/h]"), mach = cfg.find("[Mach number]"), alt = cfg.find("[Altitude, m]");
    EXPECT_TRUE(ias < mach && mach < alt) << "the deleted group's indicators come last";
    stopProgram(s.p);
}

TEST(SettingsWindowGui, TheTwentyFifthGroupIsRefused) {
    std::string many;
    for (int i = 0; i < 24; ++i) many += "[Group" + std::to_string(i) + "]\nname=N" + std::to_string(i) + "\n";
    SettingsSession s;
    ASSERT_TRUE(s.open(many)) << s.p.log();
    s.tab(kGroupTab);
    s.typeInto(335, 48, "One more");
    s.d.click(s.window, 296, 79);
    ASSERT_TRUE(waitFor([&] { return s.p.err().find("TEST-BOX: Error | Max Number of Groups") != std::string::npos; }));
    // The program still answers: a change applies.
    s.typeInto(kScale, 239, "150");
    ASSERT_TRUE(s.apply());
    EXPECT_EQ(sectionField(s.p.config(), "Group24", "name"), "<no section>");
    EXPECT_EQ(sectionField(s.p.config(), "Group0", "osd_font_scale"), "1.5");
    stopProgram(s.p);
}

TEST(SettingsWindowGui, SelectedGroupsMoveTogetherAndABadFormulaKeepsTheEdits) {
    SettingsSession s;
    ASSERT_TRUE(s.open(groups({{"A", "100"}, {"B", "300"}, {"C", "500"}}))) << s.p.log();
    s.tab(kGroupTab);
    // B, then A with Ctrl: both selected, A current.
    s.d.click(s.window, 60, groupLine(2));
    s.d.xdo({"keydown", "ctrl"});
    s.d.click(s.window, 60, groupLine(1));
    s.d.xdo({"keyup", "ctrl"});
    s.typeInto(kGroupX, kGroupY, "150");
    ASSERT_TRUE(s.apply());
    std::string cfg = s.p.config();
    EXPECT_EQ(sectionField(cfg, "Group0", "osd_x"), "150");
    EXPECT_EQ(sectionField(cfg, "Group1", "osd_x"), "350");
    EXPECT_EQ(sectionField(cfg, "Group2", "osd_x"), "500");

    // A broken formula: nothing of this Apply is written, the edits stay for the next one.
    s.typeInto(kScale, 239, "50");
    s.typeInto(kGroupX, kGroupY, "sw * (");
    ASSERT_TRUE(s.apply());
    EXPECT_TRUE(waitFor([&] { return s.p.err().find("TEST-BOX: Error | Group Position(X): Grammar error at") != std::string::npos; }));
    cfg = s.p.config();
    EXPECT_EQ(sectionField(cfg, "Group0", "osd_x"), "150");
    EXPECT_EQ(sectionField(cfg, "Group0", "osd_font_scale"), "1");
    s.typeInto(kGroupX, kGroupY, "sw / 4");
    ASSERT_TRUE(s.apply()) << "Apply stays active";
    cfg = s.p.config();
    EXPECT_EQ(sectionField(cfg, "Group0", "osd_x"), "sw / 4");
    EXPECT_EQ(sectionField(cfg, "Group0", "osd_font_scale"), "0.5");
    stopProgram(s.p);
}

TEST(SettingsWindowGui, PositionConversionOnAFullHdScreen) {
    SettingsSession s;
    ASSERT_TRUE(s.open(groups({{"A", "0"}}), "1920x1080x24")) << s.p.log();
    s.tab(kGroupTab);
    const struct {
        const char *x, *y;   // typed before the press, empty to keep
        const char *wantX, *wantY;
    } presses[] = {
        {"1920", "1080", "sw * 1", "sh * 1"},      // numbers, toggle clear: both relative
        {"100", "200", "100", "200"},              // numbers, toggle set: unchanged
        {"", "sh / 2", "sw * 0.052083", "sh / 2"},  // number and expression, clear: X relative
        {"100", "", "100", "540"},                 // number and expression, set: Y absolute
        {"sw / 2", "", "sw / 2", "sh * 0.5"},      // expression and number, clear: Y relative
        {"", "540", "960", "540"},                 // expression and number, set: X absolute
        {"sw / 4", "sh / 4", "480", "270"},        // two expressions: both absolute
    };
    for (const auto& p : presses) {
        if (*p.x) s.typeInto(kGroupX, kGroupY, p.x);
        if (*p.y) s.typeInto(345, kGroupY, p.y);
        s.d.click(s.window, 22, kGroupY);
        ASSERT_TRUE(s.apply());
        const std::string cfg = s.p.config();
        EXPECT_EQ(sectionField(cfg, "Group0", "osd_x"), p.wantX) << p.x << " " << p.y;
        EXPECT_EQ(sectionField(cfg, "Group0", "osd_y"), p.wantY) << p.x << " " << p.y;
    }
    stopProgram(s.p);
}

namespace {
// The OSD tab's group starts 10 px below the tabs.
constexpr int kOsdTab = 85;

// Dark pixels along one row of a window, from x0 to x1.
int darkPixels(TestDisplay& d, unsigned long w, int x0, int x1, int y) {
    int ox = 0, oy = 0;
    d.origin(w, ox, oy);
    int n = 0;
    for (int x = x0; x < x1; ++x) {
        const Rgb c = d.pixel(ox + x, oy + y);
        if (c.r + c.g + c.b < 200) ++n;
    }
    return n;
}
}  // namespace

TEST(SettingsWindowGui, StatusBarWindowPreviewsAndStoresItsFormulas) {
    SettingsSession s;
    ASSERT_TRUE(s.open()) << s.p.log();
    s.tab(kOsdTab);
    s.d.click(s.window, 177, 202);
    const unsigned long bar = s.d.waitWindow("^Status bar$");
    ASSERT_NE(bar, 0u);
    auto type = [&](int x, int y, const std::string& text) {
        s.d.click(bar, x, y);
        s.d.xdo({"key", "ctrl+a", "BackSpace"});
        if (!text.empty()) s.d.xdo({"type", "--delay", "30", text});
    };
    // The format starts empty: once the window is drawn its preview is blank.
    ASSERT_TRUE(waitFor([&] { return darkPixels(s.d, bar, 14, 278, 314) == 0; })) << "an empty preview";
    type(146, 347, "%V %P %U %T");
    EXPECT_TRUE(waitFor([&] { return darkPixels(s.d, bar, 14, 278, 314) > 20; })) << "the preview follows";

    type(173, 22, "");
    type(246, 22, "sh * (");
    s.d.click(bar, 105, 382);  // OK
    ASSERT_TRUE(waitFor([&] { return s.p.err().find("TEST-BOX: Error | Grammar error at") != std::string::npos; }));
    EXPECT_TRUE(s.d.mapped(bar)) << "a bad formula keeps the window open";
    type(246, 22, "sh / 2");
    s.d.click(bar, 105, 382);
    ASSERT_TRUE(s.d.waitGone("^Status bar$"));
    s.d.click(s.window, 120, 507);  // settings OK saves
    ASSERT_TRUE(waitFor([&] { return s.applied() == 1; }));
    const std::string cfg = s.p.config();
    EXPECT_EQ(sectionField(cfg, "Status Info", "osd_pos_x"), "0");
    EXPECT_EQ(sectionField(cfg, "Status Info", "osd_pos_y"), "sh / 2");
    EXPECT_EQ(sectionField(cfg, "Status Info", "format_str"), "%V %P %U %T") << cfg << s.p.log();
    EXPECT_EQ(sectionField(cfg, "Status Info", "osd_color"), "FFFF0000");
    stopProgram(s.p);
}

// Groups added on the Group tab, and the status line when first given a
// format, are stored as placed by the program (positions "0", "0"), so the
// overlay keeps them below the rows above as those grow; the group the
// player placed keeps its place.
TEST(SettingsWindowGui, NewGroupsAndTheStatusLineAreLeftForTheProgramToPlace) {
    SettingsSession s;
    ASSERT_TRUE(s.open("indicators=Altitude, m|IAS, km/h\n[Group0]\nname=Main\nosd_x=40\nosd_y=30\n"
                       "[Altitude, m]\ngroup_id=0\n[IAS, km/h]\ngroup_id=0\n"))
        << s.p.log();
    s.tab(kGroupTab);
    for (const char* name : {"Second", "Third"}) {
        s.typeInto(335, 48, name);
        s.d.click(s.window, 296, 79);  // Add
    }
    s.tab(kOsdTab);
    s.d.click(s.window, 177, 202);
    const unsigned long bar = s.d.waitWindow("^Status bar$");
    ASSERT_NE(bar, 0u);
    s.d.click(bar, 146, 347);
    s.d.xdo({"type", "--delay", "30", "%T"});
    s.d.click(bar, 105, 382);  // OK
    ASSERT_TRUE(s.d.waitGone("^Status bar$"));
    s.d.click(s.window, 120, 507);  // settings OK saves
    ASSERT_TRUE(waitFor([&] { return s.applied() == 1; }));

    const std::string cfg = s.p.config();
    const struct {
        const char *section, *x, *y, *wantX, *wantY;
    } stored[] = {
        {"Group0", "osd_x", "osd_y", "40", "30"},
        {"Group1", "osd_x", "osd_y", "0", "0"},
        {"Group2", "osd_x", "osd_y", "0", "0"},
        {"Status Info", "osd_pos_x", "osd_pos_y", "0", "0"},
    };
    for (const auto& st : stored) {
        SCOPED_TRACE(st.section);
        EXPECT_EQ(sectionField(cfg, st.section, st.x), st.wantX) << cfg;
        EXPECT_EQ(sectionField(cfg, st.section, st.y), st.wantY) << cfg;
    }
    EXPECT_EQ(sectionField(cfg, "Status Info", "format_str"), "%T");
    stopProgram(s.p);
}

TEST(SettingsWindowGui, DefaultProfilesAreChosenAndCleared) {
    SettingsSession s;
    ASSERT_TRUE(s.d.start(false));
    s.p.writeConfig(quietConfig("auto_load_prof=1\ndef_fighter_profile_name=Gone\ndef_bomber_profile_name=Beta\n"
                                "def_jet_profile_name=Alpha\n"));
    for (const char* name : {"Alpha", "Beta"}) testsupport::writeText(s.p.bin + "/Profiles/" + name + ".cfg", "[Settings]\n");
    ASSERT_TRUE(s.launch()) << s.p.log();
    s.d.click(s.window, 182, 97);
    const unsigned long dp = s.d.waitWindow("^Auto-load profiles$");
    ASSERT_NE(dp, 0u);
    s.d.click(dp, 275, 74);  // Strike: Alpha
    ASSERT_TRUE(s.d.waitMenu(dp));
    s.d.xdo({"key", "Down", "Return"});
    s.d.click(dp, 160, 230);  // Jet: X
    s.d.click(dp, 150, 267);  // OK
    ASSERT_TRUE(s.d.waitGone("^Auto-load profiles$"));
    s.d.click(s.window, 120, 507);
    ASSERT_TRUE(waitFor([&] { return s.applied() == 1; }));
    EXPECT_EQ(s.configValue("def_fighter_profile_name"), "") << "a profile file that is gone";
    EXPECT_EQ(s.configValue("def_strike_profile_name"), "Alpha");
    EXPECT_EQ(s.configValue("def_bomber_profile_name"), "Beta");
    EXPECT_EQ(s.configValue("def_jet_profile_name"), "");
    stopProgram(s.p);
}

TEST(SettingsWindowGui, LocaleFontIsDownloadedAndAHostileOneRefused) {
    testsupport::LocalServer server;
    const std::string font = testsupport::readText(std::string(VORKA_SOURCE_DIR) + "/resources/fonts/DejaVuSansMono.ttf");
    ASSERT_FALSE(font.empty());
    server.set("/good.ttf", font);
    server.set("/bad.ttf", "this is no font at all");
    SettingsSession s;
    ASSERT_TRUE(s.d.start(false));
    s.p.writeConfig(quietConfig());
    const struct {
        const char *language, *fontName, *path;
    } locales[] = {{"Goodish", "Good Font", "/good.ttf"}, {"Hostile", "../x", "/good.ttf"}, {"Junk", "Junk", "/bad.ttf"}};
    for (const auto& l : locales) {
        const std::string dir = s.p.bin + "/Localization/" + l.language;
        fs::create_directories(dir);
        testsupport::writeText(dir + "/Description", std::string("[Info]\nlanguage=") + l.language +
                                                         "\nosd_font_name=" + l.fontName + "\nosd_font_url=" +
                                                         server.url() + l.path + "\n");
        testsupport::writeText(dir + "/Translation", "[Main Window]\nsrc \"N/A\"\ndst \"N/A\"\n");
    }
    fs::create_directories(s.p.bin + "/Fonts");
    ASSERT_TRUE(s.launch()) << s.p.log();
    // Items: English, Russian, Goodish, Hostile, Junk.
    s.choose(140, 121, 2);
    ASSERT_TRUE(s.apply());
    ASSERT_TRUE(s.p.waitLog("INFO: Font: Current Font: Fonts/Good Font\n", 60s)) << s.p.log();
    EXPECT_TRUE(fs::exists(s.p.bin + "/Fonts/Good Font.ttf"));

    s.choose(140, 121, 1);
    ASSERT_TRUE(s.apply());
    EXPECT_TRUE(s.p.waitLog("font name refused: ../x")) << s.p.log();
    EXPECT_EQ(server.requests("/good.ttf"), 1);

    s.choose(140, 121, 1);
    ASSERT_TRUE(s.apply());
    EXPECT_TRUE(s.p.waitLog("is not a usable font", 60s)) << s.p.log();
    EXPECT_FALSE(fs::exists(s.p.bin + "/Fonts/Junk.ttf"));
    stopProgram(s.p);
    EXPECT_EQ(s.configValue("osd_font_name"), "Fonts/Good Font");
}

// A locale's font from a server that takes the request and never answers:
// the program ends cleanly with the download in flight, the download's end
// logged before the shutdown completes.
TEST(SettingsWindowGui, TheShutdownWaitsForALocaleFontDownload) {
    testsupport::SilentServer server;
    ASSERT_NE(server.port(), 0);
    SettingsSession s;
    ASSERT_TRUE(s.d.start(false));
    s.p.writeConfig(quietConfig());
    const std::string dir = s.p.bin + "/Localization/Silent";
    fs::create_directories(dir);
    testsupport::writeText(dir + "/Description", "[Info]\nlanguage=Silent\nosd_font_name=Silent Font\nosd_font_url=http://"
                                                 "127.0.0.1:" + std::to_string(server.port()) + "/silent.ttf\n");
    testsupport::writeText(dir + "/Translation", "[Main Window]\nsrc \"N/A\"\ndst \"N/A\"\n");
    ASSERT_TRUE(s.launch()) << s.p.log();
    s.choose(140, 121, 2);  // English, Russian, Silent
    ASSERT_TRUE(s.apply());
    ASSERT_TRUE(waitFor([&] { return server.taken(); }, 60s)) << s.p.log();
    stopProgram(s.p);
    const std::string log = s.p.log();
    const size_t stopped = log.find("INFO: Network: Transfer stopped: the program is ending");
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_LT(stopped, log.find("INFO: Shutdown complete")) << log;
}

TEST(SettingsWindowGui, FontListPutsProgramFontsFirstAndTheChoiceIsStored) {
    SettingsSession s;
    ASSERT_TRUE(s.d.start(false));
    std::string cfg = quietConfig();
    cfg.replace(cfg.find("osd_type=-1"), 11, "osd_type=1");
    s.p.writeConfig(cfg);
    fs::create_directories(s.p.bin + "/Fonts");
    const std::string font = std::string(VORKA_SOURCE_DIR) + "/resources/fonts/DejaVuSansMono.ttf";
    fs::copy_file(font, s.p.bin + "/Fonts/Mine.ttf");
    ASSERT_TRUE(s.launch()) << s.p.log();
    s.tab(kOsdTab);
    s.d.click(s.window, 270, 51);  // "Aa"
    const unsigned long fw = s.d.waitWindow("^Font$");
    ASSERT_NE(fw, 0u);
    // "Default" is selected; one item up is the program's font.
    s.d.click(fw, 110, 37);
    ASSERT_TRUE(s.d.waitMenu(fw));
    s.d.xdo({"key", "Up", "Return"});
    s.d.click(fw, 390, 74);  // OK
    ASSERT_TRUE(s.p.waitLog("INFO: Font: Current Font: Fonts/Mine\n")) << s.p.log();
    ASSERT_TRUE(s.d.waitGone("^Font$"));
    stopProgram(s.p);
    EXPECT_EQ(s.configValue("osd_font_name"), "Fonts/Mine");
}

TEST(SettingsWindowGui, OverlayTypeAndRendererSwitchOnApply) {
    SettingsSession s;
    ASSERT_TRUE(s.open()) << s.p.log();
    s.tab(kOsdTab);
    s.choose(175, 51, 2);  // None -> the program's own overlay window
    ASSERT_TRUE(s.apply());
    EXPECT_TRUE(s.p.waitLog("INFO: OSD: Selected: VORKA\n"));
    EXPECT_TRUE(s.p.waitLog("INFO: OSD: OGL Renderer Enabled\n", 60s)) << s.p.log();
    // The overlay holds its lock until its fonts are made, and a renderer
    // switch waits for it: Apply ends only then, however long that takes.
    EXPECT_TRUE(s.p.waitLog("INFO: OSD: Initialized\n", 60s)) << s.p.log();
    s.choose(175, 76, 1);  // Direct3D 11: the window is closed to come back with it
    ASSERT_TRUE(s.apply(60s));
    EXPECT_TRUE(s.p.logHas("INFO: OSD: Shutdown complete\n")) << "within Apply" << s.p.log();
    EXPECT_EQ(s.configValue("osd_type"), "1");
    EXPECT_EQ(s.configValue("osd_renderer"), "1");
    s.choose(175, 51, -1);  // RTSS
    ASSERT_TRUE(s.apply(60s));
    EXPECT_TRUE(s.p.waitLog("INFO: OSD: Selected: RTSS\n"));
    EXPECT_EQ(s.configValue("osd_type"), "0");
    stopProgram(s.p);
}

TEST(SettingsWindowGui, CheckForUpdatesTwiceStartsOneCheck) {
    testsupport::LocalServer server;
    server.setDelayMs(3000);
    server.set("/feed", "[]");
    SettingsSession s;
    ASSERT_TRUE(s.open("update_feed_url=" + server.url() + "/feed\n")) << s.p.log();
    s.d.click(s.window, 275, 120, 1, 2);  // two quick clicks
    ASSERT_TRUE(waitFor([&] { return server.requests("/feed") >= 1; }));
    // The check ends with the answer it waited for (an empty feed); a second
    // one, started by the second click, would have been waiting beside it.
    const std::string failed = "ERROR: Update: Failed to find tag_name\n";
    ASSERT_TRUE(s.p.waitLog(failed, 120s)) << s.p.log();
    EXPECT_EQ(server.requests("/feed"), 1);
    EXPECT_EQ(countOf(s.p.log(), failed), 1u);
    stopProgram(s.p);
}

// A crash is told where the player looks: the next start shows a box with
// what happened, what was left unsaved (nothing, after an Apply saved the
// change) and where the log of that run is. A start after a normal end
// shows none.
TEST(SettingsWindowGui, ACrashAfterAnApplyIsToldByABoxAtTheNextStartOnly) {
    SettingsSession s;
    ASSERT_TRUE(s.open()) << s.p.log() << s.p.err();
    s.typeInto(210, 291, "300");
    ASSERT_TRUE(s.apply());
    ASSERT_TRUE(s.p.proc.signal(SIGSEGV));
    EXPECT_EQ(s.p.proc.wait(120s), 1);
    const std::string crashed = s.p.log();
    ASSERT_NE(crashed.find("ERROR: The run ended in a crash\n"), std::string::npos) << crashed;
    EXPECT_EQ(crashed.find("ERROR: Not saved"), std::string::npos) << "the Apply saved it: " << crashed;

    const std::string said = "TEST-BOX: VORKA | The last run of VORKA ended in a crash (SIGSEGV";
    ASSERT_TRUE(s.launch()) << s.p.log();
    ASSERT_TRUE(waitFor([&] { return s.p.err().find(said) != std::string::npos; })) << s.p.err();
    const std::string err = s.p.err();
    const std::string box = err.substr(err.find(said));
    EXPECT_NE(box.find("Every change had been saved."), std::string::npos) << box;
    EXPECT_NE(box.find(s.p.bin + "/Logs/VORKA.log_old"), std::string::npos) << box;
    EXPECT_EQ(s.configValue("update_interval"), "300");
    s.d.click(s.window, 212, 507);  // Cancel
    ASSERT_TRUE(s.d.waitGone("^Settings$"));
    stopProgram(s.p);

    // Boxes posted at start have run once the settings window opens.
    ASSERT_TRUE(s.launch()) << s.p.log();
    EXPECT_EQ(countOf(s.p.err(), "ended in a crash"), 1u) << s.p.err();
    stopProgram(s.p);
}
