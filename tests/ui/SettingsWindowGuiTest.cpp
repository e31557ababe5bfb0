// The settings window in the running program: opening, Apply, rounding of
// the intervals into the configuration, switching the language.
#include <gtest/gtest.h>

#include "GuiHarness.h"

using namespace guitest;

namespace {

constexpr const char* kMainTitle = "^VORKA v2\\.3\\.4 \\| ";

std::string quietConfig(const std::string& extra = {}) {
    return "[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:9\n" +
           extra;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

struct SettingsSession {
    TestDisplay d;
    Program p{"gui-settings"};
    unsigned long main = 0, window = 0;

    bool open(const std::string& extra = {}) {
        if (!d.start(false)) return false;
        p.writeConfig(quietConfig(extra));
        p.launch(d);
        main = d.waitWindow(std::string(kMainTitle) + "N/A$", 20s);
        if (!main) return false;
        d.click(main, 337, 147);  // the settings button
        window = d.waitWindow("^Settings$");
        return window != 0;
    }
    size_t applied() const { return count(p.log(), "INFO: Settings: Applied\n"); }
    // Replaces the text of the input at (x, y) and leaves it.
    void typeInto(int x, int y, const std::string& text) {
        d.click(window, x, y);
        d.key(window, "ctrl+a");
        d.xdo({"type", "--delay", "30", text});
        d.key(window, "Tab");
    }
    bool apply() {
        const size_t before = applied();
        d.click(window, 302, 507);
        return waitFor([&] { return applied() > before; });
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
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(s.applied(), 0u) << "Apply starts inactive";

    s.typeInto(210, 291, "300");
    s.d.key(s.window, "ctrl+s");
    ASSERT_TRUE(waitFor([&] { return s.applied() == 1; })) << "a change activates Apply";
    EXPECT_EQ(s.configValue("update_interval"), "300");

    s.typeInto(210, 291, "500");
    s.d.click(s.window, 212, 507);  // Cancel
    ASSERT_TRUE(s.d.waitGone("^Settings$"));
    s.d.click(s.main, 337, 147);
    s.window = s.d.waitWindow("^Settings$");
    ASSERT_NE(s.window, 0u);
    s.d.key(s.window, "ctrl+s");
    std::this_thread::sleep_for(500ms);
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

    s.d.click(s.window, 140, 121);
    std::this_thread::sleep_for(300ms);
    s.d.xdo({"key", "Up", "Return"});
    ASSERT_TRUE(s.apply());
    EXPECT_TRUE(waitFor([&] { return s.d.title(s.window) == "Settings"; })) << s.d.title(s.window);
    EXPECT_TRUE(waitFor([&] { return s.d.title(s.main) == "VORKA v2.3.4 | N/A"; })) << s.d.title(s.main);
    stopProgram(s.p);
}
