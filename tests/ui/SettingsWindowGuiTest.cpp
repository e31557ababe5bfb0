// The settings window in the running program: opening, Apply, rounding of
// the intervals into the configuration, switching the language.
#include <gtest/gtest.h>

#include "GuiHarness.h"

using namespace guitest;

namespace {

// Drives the settings window of the launched program with clicks and keys at fixed pixel
// positions, then judges the outcome from the program's log, its configuration file and its window
// titles. SettingsSession carries the display, the program and both window ids through a test. The
// configuration is written first, then launch() finds the main window and opens the settings from
// it; the other helpers need the window id this yields. Edits stay in the window until apply()
// sees a new log line, after which configValue() reads what was stored.
constexpr const char* kMainTitle = "^VORKA v2\\.3\\.4 \\| ";

// The extra text follows the last [Settings] key, so bare keys at its start join that section, and
// sections of its own have to come after them.
std::string quietConfig(const std::string& extra = {}) {
    return "[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:9\n" +
           extra;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

struct SettingsSession {
    TestDisplay d;
    // Declared after the display, so it is destroyed first, while the display object still exists.
    Program p{"gui-settings"};
    // X window ids; 0 stands for a window not found yet.
    unsigned long main = 0, window = 0;

    bool open(const std::string& extra = {}) {
        if (!d.start(false)) return false;
        p.writeConfig(quietConfig(extra));
        return launch();
    }
    bool launch() {
        p.launch(d);
        // The pattern ends in the English "N/A", so a start in another language would not be
        // recognised here.
        main = d.waitWindow(std::string(kMainTitle) + "N/A$", 20s);
        if (!main) return false;
        d.click(main, 337, 147);  // the settings button
        window = d.waitWindow("^Settings$");
        return window != 0;
    }
    // Counts over the whole log, so the number grows through a test and does not restart when the
    // window is reopened.
    size_t applied() const { return count(p.log(), "INFO: Settings: Applied\n"); }
    // Replaces the text of the input at (x, y) and leaves it.
    void typeInto(int x, int y, const std::string& text) {
        d.click(window, x, y);
        // Selects the old text so that typing replaces it; otherwise the new digits would be
        // inserted among the old ones.
        d.key(window, "ctrl+a");
        d.xdo({"type", "--delay", "30", text});
        d.key(window, "Tab");
    }
    bool apply() {
        // Counted before the click: a line logged quickly would otherwise already be part of the
        // old count, and the wait would fail although the change was applied.
        const size_t before = applied();
        d.click(window, 302, 507);
        return waitFor([&] { return applied() > before; });
    }
    // Moves `down` items down (up when negative) in the pop-up menu of the
    // choice at (x, y), from the selected item or onto the first when none is.
    void choose(int x, int y, int down) {
        d.click(window, x, y);
        // The keys below name no window, so the menu has to be open before they are sent.
        std::this_thread::sleep_for(300ms);
        // The sign picks the key and the size the number of presses: -1 sends one Up, and 0 leaves
        // just the Return.
        for (int i = 0; i < std::abs(down); ++i) d.xdo({"key", down > 0 ? "Down" : "Up"});
        d.xdo({"key", "Return"});
        std::this_thread::sleep_for(200ms);
    }
    void tab(int x) {
        d.click(window, x, 13);
        std::this_thread::sleep_for(200ms);
    }
    // Matches the key at the start of a line and takes the first hit in the file, whatever its
    // section. A missing key and an empty value both give an empty string.
    std::string configValue(const std::string& key) const {
        const std::string cfg = p.config();
        const size_t pos = cfg.find("\n" + key + "=");
        if (pos == std::string::npos) return {};
        // The 2 skips the line break before the key and the "=" after it.
        const size_t start = pos + key.size() + 2;
        return cfg.substr(start, cfg.find('\n', start) - start);
    }
};

}  // namespace

TEST(SettingsWindowGui, ApplyIsInactiveUntilAChangeAndCancelDropsEdits) {
    SettingsSession s;
    ASSERT_TRUE(s.open()) << s.p.log() << s.p.err();
    s.d.key(s.window, "ctrl+s");
    // There is no event to wait for when nothing should happen, so a fixed pause gives an unwanted
    // log line time to appear.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(s.applied(), 0u) << "Apply starts inactive";

    s.typeInto(210, 291, "300");
    s.d.key(s.window, "ctrl+s");
    ASSERT_TRUE(waitFor([&] { return s.applied() == 1; })) << "a change activates Apply";
    EXPECT_EQ(s.configValue("update_interval"), "300");

    s.typeInto(210, 291, "500");
    s.d.click(s.window, 212, 507);  // Cancel
    // The old window must be gone before the search by title below, which could otherwise return
    // it instead of the new one.
    ASSERT_TRUE(s.d.waitGone("^Settings$"));
    s.d.click(s.main, 337, 147);
    s.window = s.d.waitWindow("^Settings$");
    ASSERT_NE(s.window, 0u);
    s.d.key(s.window, "ctrl+s");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(s.applied(), 1u) << "reopened after Cancel: no marks, Apply inactive";
    stopProgram(s.p);
    // Read again after the program has ended: the dropped 500 must not be written on exit either.
    EXPECT_EQ(s.configValue("update_interval"), "300");
}

TEST(SettingsWindowGui, IntervalsAreRoundedIntoTheConfiguration) {
    SettingsSession s;
    ASSERT_TRUE(s.open()) << s.p.log() << s.p.err();
    // Update intervals go to the nearest 25: 37 is nearer to 25, 38 nearer to 50. Logging
    // intervals go to the nearest 100 with the half going up, so 149 gives 100 and 150 gives 200.
    // The last case of each key lies above its upper limit and is stored as that limit.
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

TEST(SettingsWindowGui, LanguageSwitchesTheTextsOfBothWindowsAndBack) {
    SettingsSession s;
    ASSERT_TRUE(s.open()) << s.p.log() << s.p.err();
    s.d.click(s.window, 140, 121);  // language choice
    std::this_thread::sleep_for(300ms);
    s.d.xdo({"key", "Down", "Return"});
    ASSERT_TRUE(s.apply());
    // Non-ASCII titles are compared whole (the window search matches ASCII only).
    EXPECT_TRUE(waitFor([&] { return s.d.title(s.window) == "Настройки"; })) << s.d.title(s.window);
    EXPECT_TRUE(waitFor([&] { return s.d.title(s.main) == "VORKA v2.3.4 | Н/Д"; })) << s.d.title(s.main);
    EXPECT_EQ(s.configValue("language"), "1") << s.d.title(s.window) << s.p.log();

    // The choice is found by position, not by text, so the same click works while the window is in
    // the other language.
    s.d.click(s.window, 140, 121);
    std::this_thread::sleep_for(300ms);
    s.d.xdo({"key", "Up", "Return"});
    ASSERT_TRUE(s.apply());
    EXPECT_TRUE(waitFor([&] { return s.d.title(s.window) == "Settings"; })) << s.d.title(s.window);
    EXPECT_TRUE(waitFor([&] { return s.d.title(s.main) == "VORKA v2.3.4 | N/A"; })) << s.d.title(s.main);
    stopProgram(s.p);
}

namespace {
// Horizontal positions for tab().
constexpr int kColorTab = 192, kHotkeysTab = 250;
}

TEST(SettingsWindowGui, HotkeysAreCapturedAndProfileSlotsNeedAKey) {
    SettingsSession s;
    // The steps of open() are done one by one here because the profile files have to be in place
    // before the launch.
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

    // One byte per key, the main key lowest: 0x4B is K, 0x11 Ctrl and 0x12 Alt.
    EXPECT_EQ(s.configValue("osd_show_toggle_hotkey"), "0x12114B") << "K, Ctrl, Alt";
    // Configured as 0x2C12 and stored as 0x122C: the same two codes, with the key moved to the low
    // byte and the modifier above it.
    EXPECT_EQ(s.configValue("play_sounds_toggle_hotkey"), "0x122C") << "Print and Alt, not a comma";
    EXPECT_EQ(s.configValue("play_sounds_toggle_hotkey2"), "0x4A");
    EXPECT_EQ(s.configValue("profile1_name"), "Alpha");
    EXPECT_EQ(s.configValue("profile1_hotkey"), "0x74");
    EXPECT_EQ(s.configValue("profile2_name"), "") << "a slot without a key has no profile";
    EXPECT_EQ(s.configValue("profile3_name"), "");
    stopProgram(s.p);
}

// Slots count from 0. Deleting slot 2 sends its holders to 0, lowers higher numbers by one and
// leaves lower ones: 2 becomes 0, 3 becomes 2, 4 becomes 3 and 1 stays. The settings, groups and
// indicators are set up to hold such numbers.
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
    // These three keys also occur in indicator sections; configValue() takes the first hit, which
    // is meant to be the one in [Settings].
    EXPECT_EQ(s.configValue("name_color"), "0");
    EXPECT_EQ(s.configValue("value_color"), "3");
    EXPECT_EQ(s.configValue("units_color"), "2");
    const std::string cfg = s.p.config();
    EXPECT_NE(cfg.find("[Altitude, m]\n"), std::string::npos) << cfg;
    // Reads a key within one section: a hit beyond the next "\n[" belongs to a later section and
    // counts as missing. In the last section that search gives npos, which no hit exceeds.
    auto field = [&](const std::string& section, const std::string& key) {
        const size_t at = cfg.find("[" + section + "]\n");
        const size_t end = cfg.find("\n[", at + 1);
        const size_t k = cfg.find("\n" + key + "=", at);
        if (at == std::string::npos || k == std::string::npos || k > end) return std::string();
        // For "\ncolor=0\n" the next line break is 8 characters after k; less 5 for the key and 2
        // for the break and "=", one character remains.
        return cfg.substr(k + key.size() + 2, cfg.find('\n', k + 1) - k - key.size() - 2);
    };
    EXPECT_EQ(field("Group0", "color"), "0");
    EXPECT_EQ(field("Group1", "color"), "3");
    EXPECT_EQ(field("Altitude, m", "name_color"), "0");
    EXPECT_EQ(field("Altitude, m", "value_color"), "2");
    EXPECT_EQ(field("Altitude, m", "units_color"), "1");
    EXPECT_EQ(field("IAS, km/h", "name_color"), "3");
    stopProgram(s.p);
}
