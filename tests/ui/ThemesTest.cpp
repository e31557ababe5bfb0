// The colour map each theme leaves behind.
#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <gtest/gtest.h>

#include <cmath>

#include "GuiHarness.h"
#include <array>
#include <mutex>

#include "core/AppState.h"
#include "plot/ChartRecord.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "ui/Themes.h"

#include <FL/x.H>

// Each test ends in the classic theme, the colours the program starts with.
class Themes : public guitest::InProcessDisplay {
protected:
    // The colour map and the settings outlive a test, so both are put back here; this also runs
    // when an assertion ended the test early.
    void TearDown() override {
        applyTheme(0);
        *testsettings::write() = startSettings_;
    }
    // A copy made when the fixture is constructed, before the test body can change the settings.
    const Settings startSettings_ = settings();
};

namespace {

struct Rgb {
    int r, g, b;
    // EXPECT_EQ needs this comparison.
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// The index must be 0 to 255; FLTK reads larger values as packed RGB colours, not as places in its
// map.
Rgb colorOf(int index) {
    uchar r, g, b;
    Fl::get_color(static_cast<Fl_Color>(index), r, g, b);
    return {r, g, b};
}

std::array<Rgb, 256> colorMap() {
    std::array<Rgb, 256> map{};
    for (int i = 0; i < 256; ++i) map[static_cast<size_t>(i)] = colorOf(i);
    return map;
}

}  // namespace

TEST_F(Themes, ClassicAfterBlackRestoresTheStartupColours) {
    // Taken before the first theme change; it holds the startup colours only because the tests
    // before it end in the classic theme.
    const std::array<Rgb, 256> startup = colorMap();
    applyTheme(4);
    // The parentheses around Rgb{...} are needed: the preprocessor would otherwise split the
    // macro's arguments at the commas inside the braces.
    EXPECT_EQ(colorOf(7), (Rgb{32, 32, 32}));
    EXPECT_STREQ(Fl::scheme(), "gtk+");
    applyTheme(0);
    const std::array<Rgb, 256> after = colorMap();
    for (int i = 0; i < 256; ++i) {
        if (i == 29) continue;  // every theme derives it from the background
        EXPECT_EQ(after[static_cast<size_t>(i)], startup[static_cast<size_t>(i)]) << "colour " << i;
    }
    EXPECT_TRUE(Fl::scheme() == nullptr || std::string(Fl::scheme()) == "none");
    EXPECT_EQ(iconColor(), 33u);
}

TEST_F(Themes, DarkPalettesAndWhatTheyLeaveAlone) {
    // Applied first so that entries 16 to 31 hold known values when theme 3, which does not set
    // them, follows.
    applyTheme(2);
    EXPECT_EQ(colorOf(16), (Rgb{250, 234, 247}));
    EXPECT_EQ(iconColor(), 13u);
    applyTheme(3);
    EXPECT_EQ(colorOf(16), (Rgb{250, 234, 247})) << "dark palettes keep 16..31";
    EXPECT_EQ(colorOf(0), (Rgb{225, 225, 225}));
    EXPECT_EQ(colorOf(32), (Rgb{200, 200, 200}));
    EXPECT_EQ(colorOf(55), (Rgb{17, 17, 17}));
    EXPECT_EQ(colorOf(59), (Rgb{60, 160, 60})) << "a later entry wins";
    // FLTK's colour cube starts at 56 and runs through green fastest, then red, then blue: 56 + (b
    // * 5 + r) * 8 + g. This one is 88, the grey below 106.
    const int red = 56 + (0 * 5 + 4) * 8 + 0;    // r 4, g 0, b 0
    const int grey = 56 + (1 * 5 + 1) * 8 + 2;   // r 1, g 2, b 1
    EXPECT_EQ(colorOf(red), (Rgb{130, 20, 20}));
    EXPECT_EQ(colorOf(grey), (Rgb{28 + 17, 31 + 17, 28 + 17}));
    // Background 49 darkened by 15 for the dark themes.
    const Rgb bg = colorOf(49);
    EXPECT_EQ(colorOf(29), (Rgb{std::max(0, bg.r - 15), std::max(0, bg.g - 15), std::max(0, bg.b - 15)}));
    applyTheme(4);
    EXPECT_EQ(colorOf(red), (Rgb{110, 0, 0}));
    EXPECT_EQ(colorOf(56 + (3 * 5 + 4) * 8 + 7), (Rgb{110, 110, 83}));
    EXPECT_EQ(colorOf(255), (Rgb{70, 70, 70}));
    // The chart gets 1 for the dark theme 4 and 0 for theme 1 below.
    EXPECT_EQ(chartRecord().theme, 1);
    applyTheme(1);
    EXPECT_EQ(chartRecord().theme, 0);
    EXPECT_EQ(colorOf(15), (Rgb{60, 100, 150}));
    EXPECT_EQ(iconColor(), 32u);
}

TEST_F(Themes, CustomThemeFromTheSettings) {
    {
        // Colours are written as 0xRRGGBB and must be set before applyTheme(), which takes them
        // over: 0x3366CC comes back as 0x33, 0x66, 0xCC.
        testsettings::write()->bkg_color = 0x141414;
        testsettings::write()->bkg2_color = 0x202020;
        testsettings::write()->font_color = 0xE0E0E0;
        testsettings::write()->selection_color = 0x3366CC;
        testsettings::write()->free_color = 0x010203;
        testsettings::write()->icon_color_id = 95;
    }
    applyTheme(-1);
    // 0x14 is 20, so the 15 of the dark themes would leave 5; the expected 0 needs a step of at
    // least 20.
    EXPECT_EQ(colorOf(29), (Rgb{0, 0, 0})) << "darkening stops at 0";
    EXPECT_EQ(colorOf(15), (Rgb{0x33, 0x66, 0xCC}));
    // The one free colour fills both entry 16 and entry 255.
    EXPECT_EQ(colorOf(16), (Rgb{1, 2, 3}));
    EXPECT_EQ(colorOf(255), (Rgb{1, 2, 3}));
    EXPECT_EQ(colorOf(FL_FOREGROUND_COLOR), (Rgb{0xE0, 0xE0, 0xE0}));
    EXPECT_EQ(iconColor(), 95u);
    applyTheme(7);
    EXPECT_EQ(iconColor(), 95u) << "any other number is the custom theme";
    applyTheme(0);
}

namespace {

// Relative luminance as WCAG defines it, from 0 for black to 1 for white: each channel is made
// linear before weighting, since the stored values are not proportional to light.
double luminance(Rgb c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

// The lighter colour always goes on top, so the order of the arguments does not matter. Equal
// colours give 1, black and white 1.05 / 0.05 = 21; the 0.05 also prevents a division by zero.
double contrast(Rgb a, Rgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// An unticked check box as drawn on the screen: its outline stands out
// 3:1 from the window around it in every theme.
TEST_F(Themes, UntickedBoxOutlineReadsInEveryTheme) {
    Fl_Double_Window win(120, 40);
    Fl_Check_Button box(10, 8, 100, 25, "Box");
    win.end();
    win.show();
    // Nothing is drawn into the window before the server has mapped it.
    win.wait_for_expose();
    for (int theme : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE("theme " + std::to_string(theme));
        applyTheme(theme);
        win.redraw();
        Fl::flush();
        // Flushing only sends the drawing requests; this waits until the server has carried them
        // out, so the image read below is not an older one.
        XSync(fl_display, False);
        ASSERT_EQ(win.damage(), 0) << "the window was drawn";
        XImage* img = XGetImage(fl_display, fl_xid(&win), 0, 0, win.w(), win.h(), AllPlanes, ZPixmap);
        ASSERT_NE(img, nullptr);
        // Takes 8 bits per channel with red highest. It reads from img, so it must not be called
        // after the image is destroyed.
        auto at = [&](int x, int y) {
            const unsigned long p = XGetPixel(img, x, y);
            return Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                       static_cast<int>(p & 0xFF)};
        };
        // Down the middle of the box (14 pixels square, 2 in from the
        // button's left, centred on its height), from the window above it.
        const Rgb around = at(19, 2);
        double best = 0.0;
        // The button covers rows 8 to 32, so the scan crosses the box's top and bottom edges. The
        // strongest row decides; one edge reaching 3:1 is enough.
        for (int y = 3; y < 38; ++y) best = std::max(best, contrast(at(19, y), around));
        XDestroyImage(img);
        EXPECT_GE(best, 3.0);
    }
    applyTheme(0);
    win.hide();
}
