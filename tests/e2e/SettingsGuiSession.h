#pragma once
// The program on a private display with its settings window open, for the
// tests that edit settings through it.
#include <chrono>
#include <string>

#include "GuiHarness.h"

namespace guitest {

inline size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

struct SettingsWindowSession {
    static constexpr int kButtonsY = 507;
    TestDisplay d;
    Program p;
    unsigned long main = 0, window = 0;

    // The test program itself unless `program` names the real one.
    explicit SettingsWindowSession(const std::string& tag, const std::string& program = {}) : p(tag, program) {}

    // A private display, the configuration written, the program started and
    // its settings window open.
    bool start(const std::string& config, const std::string& screen = "1280x800x24") {
        if (!d.start(false, screen)) return false;
        p.writeConfig(config);
        return launch();
    }
    bool launch() {
        p.launch(d);
        main = d.waitWindow("^VORKA \\| N/A$");
        return main != 0 && openSettings();
    }
    bool openSettings() {
        d.click(main, 337, 147);  // the settings button
        window = d.waitWindow("^Settings$");
        return window != 0;
    }
    // Shows the tab whose title lies at x: the test program's widgets are
    // waited for by the clicks that follow; the real program's window is
    // waited for to show another tab.
    void tab(int x) {
        if (d.describesWidgets(window)) {
            d.click(window, x, 13);
        } else {
            EXPECT_TRUE(d.clickRedrawn(window, x, 13)) << "no tab shown at " << x;
        }
    }
    size_t applied() const { return countOf(p.log(), "INFO: Settings: Applied\n"); }
    // Replaces the text of the input at (x, y), leaving the focus in it.
    void replaceText(int x, int y, const std::string& text) { d.replaceText(window, x, y, text); }
    // Clicks the button at x in the bottom row; true once the settings were
    // applied.
    bool pressApplying(int x, std::chrono::milliseconds timeout = kHangLimit) {
        const size_t before = applied();
        d.click(window, x, kButtonsY);
        return waitFor([&] { return applied() > before; }, timeout);
    }
};

}  // namespace guitest
