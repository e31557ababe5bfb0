#include "ui/Themes.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Tree.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "core/AppState.h"
#include "core/MainThreadQueue.h"
#include "plot/PlotWindow.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace {

struct ThemedIcon {
    Fl_Image* original = nullptr;
    Fl_Image* shown = nullptr;
};

// The theme in force and what follows it.
struct ThemeState {
    Fl_Color iconColor = 33;
    std::unordered_map<Fl_Widget*, ThemedIcon> icons;
    Fl_Tree* treeWithIcons = nullptr;
    Fl_Image* treeOpenOriginal = nullptr;
    Fl_Image* treeCloseOriginal = nullptr;
    // The tree keeps pointers to its icons, so the shown ones live here.
    Fl_Image* treeOpenShown = nullptr;
    Fl_Image* treeCloseShown = nullptr;
    std::vector<Fl_Widget*> iconColoredLabels;
    // The gtk+ down box the outlined one draws over, and its outline.
    Fl_Box_Draw_F* gtkDownBox = nullptr;
    Fl_Color downOutline = FL_BLACK;
};
// Never destroyed, like the widgets: the icons stay valid until exit.
ThemeState& themeState = *new ThemeState();

Palette captureClassic() {
    Palette p;
    p.reserve(256);
    for (int i = 0; i < 256; ++i) {
        uchar r = 0, g = 0, b = 0;
        Fl::get_color(static_cast<Fl_Color>(i), r, g, b);
        p.push_back({static_cast<uint8_t>(i), r, g, b});
    }
    return p;
}

// Taken before anything can change the map: FLTK's own start-up colours.
const Palette& startupColors() {
    static const Palette p = captureClassic();
    return p;
}
[[maybe_unused]] const bool startupColorsTaken = (startupColors(), true);

struct Rgb {
    uint8_t r, g, b;
};

struct DarkTable {
    Rgb low[16];
    uint8_t ramp[24];
    Rgb extra[15];  // indices 0, 1, 2, 4, 5, 9, 13, 15, 59, 90, 94, 95, 124, 254, 255
    bool lifted;
};

constexpr uint8_t kExtraIndex[15] = {0, 1, 2, 4, 5, 9, 13, 15, 59, 90, 94, 95, 124, 254, 255};

constexpr DarkTable kDarkGrey = {
    {{225, 225, 225}, {200, 60, 60}, {20, 140, 20}, {140, 140, 20}, {120, 120, 255}, {180, 80, 180},
     {20, 140, 140}, {49, 49, 49}, {120, 120, 120}, {120, 20, 20}, {20, 120, 20}, {120, 120, 20},
     {20, 20, 120}, {77, 37, 77}, {20, 120, 120}, {160, 50, 50}},
    {200, 160, 137, 132, 126, 121, 116, 110, 107, 102, 91, 86, 81, 75, 70, 65, 59, 54, 49, 43, 38, 33, 27, 17},
    {{225, 225, 225}, {200, 60, 60}, {20, 140, 20}, {120, 120, 255}, {180, 80, 180}, {120, 20, 20},
     {77, 37, 77}, {160, 50, 50}, {60, 160, 60}, {180, 140, 60}, {140, 100, 40}, {220, 220, 220},
     {110, 88, 50}, {67, 87, 87}, {87, 87, 87}},
    true,
};

constexpr DarkTable kBlack = {
    {{200, 200, 200}, {180, 40, 40}, {0, 120, 0}, {120, 120, 0}, {100, 100, 240}, {160, 60, 160},
     {0, 120, 120}, {32, 32, 32}, {100, 100, 100}, {100, 0, 0}, {0, 100, 0}, {100, 100, 0}, {0, 0, 100},
     {60, 20, 60}, {0, 100, 100}, {140, 40, 40}},
    {180, 145, 117, 112, 106, 101, 96, 90, 85, 80, 74, 69, 64, 58, 53, 48, 42, 37, 32, 26, 21, 16, 10, 0},
    {{200, 200, 200}, {180, 40, 40}, {0, 120, 0}, {100, 100, 240}, {160, 60, 160}, {100, 0, 0},
     {60, 20, 60}, {140, 40, 40}, {40, 140, 40}, {160, 120, 40}, {120, 80, 20}, {200, 200, 200},
     {90, 68, 30}, {50, 70, 70}, {70, 70, 70}},
    false,
};

uint8_t cubeLevel(int level, int steps) {
    // Nearest integer of 110 * level / steps, a half going up.
    return static_cast<uint8_t>((110 * level * 2 + steps) / (2 * steps));
}

Palette buildDark(const DarkTable& t) {
    Palette p;
    p.reserve(16 + 224 + 15);
    for (int i = 0; i < 16; ++i) p.push_back({static_cast<uint8_t>(i), t.low[i].r, t.low[i].g, t.low[i].b});
    for (int i = 0; i < 24; ++i) p.push_back({static_cast<uint8_t>(32 + i), t.ramp[i], t.ramp[i], t.ramp[i]});
    for (int b = 0; b < 5; ++b)
        for (int r = 0; r < 5; ++r)
            for (int g = 0; g < 8; ++g) {
                const int index = 56 + (b * 5 + r) * 8 + g;
                int lift = 0;
                if (t.lifted) {
                    if (r == 4 || b == 4 || g >= 6)
                        lift = 20;
                    else if (r == 3 || b == 3 || g == 5)
                        lift = 22;
                    else
                        lift = 17;
                }
                p.push_back({static_cast<uint8_t>(index), static_cast<uint8_t>(cubeLevel(r, 4) + lift),
                             static_cast<uint8_t>(cubeLevel(g, 7) + lift),
                             static_cast<uint8_t>(cubeLevel(b, 4) + lift)});
            }
    for (int i = 0; i < 15; ++i) p.push_back({kExtraIndex[i], t.extra[i].r, t.extra[i].g, t.extra[i].b});
    return p;
}

void setRgb(Fl_Color index, uint32_t rgb) {
    Fl::set_color(index, static_cast<uchar>(rgb >> 16), static_cast<uchar>(rgb >> 8), static_cast<uchar>(rgb));
}

Fl_Image* blendedCopy(Fl_Image* original, Fl_Color color) {
    Fl_Image* copy = original->copy();
    copy->color_average(color, 0.0f);
    return copy;
}

double luminance(Fl_Color c) {
    uchar r, g, b;
    Fl::get_color(c, r, g, b);
    auto lin = [](uchar v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

double contrast(Fl_Color a, Fl_Color b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The gtk+ look draws the outline of a sunken box (check boxes, inputs)
// half way between black and the box colour, which vanishes on a dark
// background. Where it would, the outline is drawn in a colour between it
// and the text colour that stands out 3:1 from the box and what is around it.

void outlinedDownBox(int x, int y, int w, int h, Fl_Color c) {
    themeState.gtkDownBox(x, y, w, h, c);
    fl_color(Fl::draw_box_active() ? themeState.downOutline : fl_inactive(themeState.downOutline));
    fl_begin_loop();
    fl_vertex(x, y + 2);
    fl_vertex(x + 2, y);
    fl_vertex(x + w - 3, y);
    fl_vertex(x + w - 1, y + 2);
    fl_vertex(x + w - 1, y + h - 3);
    fl_vertex(x + w - 3, y + h - 1);
    fl_vertex(x + 2, y + h - 1);
    fl_vertex(x, y + h - 3);
    fl_end_loop();
}

double outlineContrast(Fl_Color outline) {
    return std::min(contrast(outline, FL_BACKGROUND_COLOR), contrast(outline, FL_BACKGROUND2_COLOR));
}

// After the gtk+ scheme is loaded and the colours are set.
void fixDownBoxOutline() {
    const Fl_Color gtk = fl_color_average(FL_BLACK, FL_BACKGROUND2_COLOR, 0.5f);
    if (outlineContrast(gtk) >= 3.0) return;
    themeState.downOutline = FL_FOREGROUND_COLOR;
    for (int step = 1; step <= 20; ++step) {
        const Fl_Color c = fl_color_average(FL_FOREGROUND_COLOR, gtk, step / 20.0f);
        if (outlineContrast(c) >= 3.0) {
            themeState.downOutline = c;
            break;
        }
    }
    if (!themeState.gtkDownBox) themeState.gtkDownBox = Fl::get_boxtype(FL_GTK_DOWN_BOX);
    Fl::set_boxtype(FL_DOWN_BOX, outlinedDownBox, static_cast<uchar>(Fl::box_dx(FL_GTK_DOWN_BOX)),
                    static_cast<uchar>(Fl::box_dy(FL_GTK_DOWN_BOX)), static_cast<uchar>(Fl::box_dw(FL_GTK_DOWN_BOX)),
                    static_cast<uchar>(Fl::box_dh(FL_GTK_DOWN_BOX)));
}

}  // namespace

Fl_Color iconColor() { return themeState.iconColor; }

const Palette& classicPalette() { return startupColors(); }

const Palette& darkGreyPalette() {
    static const Palette p = buildDark(kDarkGrey);
    return p;
}

const Palette& blackPalette() {
    static const Palette p = buildDark(kBlack);
    return p;
}

void applyThemeColors(const Palette& palette) {
    for (const PaletteEntry& e : palette) Fl::set_color(e.index, e.r, e.g, e.b);
    Fl::reload_scheme();
}

void registerThemedIcon(Fl_Widget* widget) {
    if (!widget || !widget->image()) return;
    ThemedIcon& icon = themeState.icons[widget];
    // The widget's first picture becomes the original every blend starts from.
    if (!icon.original) icon.original = widget->image();
}

void registerTreeIcons(Fl_Widget* tree) {
    auto* t = dynamic_cast<Fl_Tree*>(tree);
    if (!t) return;
    themeState.treeWithIcons = t;
    if (t->openicon()) themeState.treeOpenOriginal = t->openicon()->copy();
    if (t->closeicon()) themeState.treeCloseOriginal = t->closeicon()->copy();
    themeState.treeOpenShown = t->openicon();
    themeState.treeCloseShown = t->closeicon();
}

void registerIconColoredLabel(Fl_Widget* widget) {
    if (widget) themeState.iconColoredLabels.push_back(widget);
}

void applyIconColor(Fl_Color color) {
    for (auto& [widget, icon] : themeState.icons) {
        if (!icon.original) continue;
        Fl_Image* next = blendedCopy(icon.original, color);
        widget->image(next);
        delete icon.shown;
        icon.shown = next;
        widget->redraw();
    }
    if (themeState.treeWithIcons) {
        // The chevrons keep colour 33 under every theme; the tree copies them.
        if (themeState.treeOpenOriginal) {
            Fl_Image* open = blendedCopy(themeState.treeOpenOriginal, 33);
            themeState.treeWithIcons->openicon(open);
            delete themeState.treeOpenShown;
            themeState.treeOpenShown = open;
        }
        if (themeState.treeCloseOriginal) {
            Fl_Image* close = blendedCopy(themeState.treeCloseOriginal, 33);
            themeState.treeWithIcons->closeicon(close);
            delete themeState.treeCloseShown;
            themeState.treeCloseShown = close;
        }
        themeState.treeWithIcons->redraw();
    }
}

void watchThemeSettings(settingsdoor::Watch& watch) {
    watch.listen<&Settings::theme>([](const Settings&, const Settings& now) { applyTheme(now.theme); });
}

void applyTheme(int theme) {
    const bool dark = theme == 3 || theme == 4;
    if (theme == 0) {
        themeState.iconColor = 33;
        Fl::scheme("none");
        applyThemeColors(classicPalette());
    } else {
        Fl::scheme("gtk+");
        themeState.iconColor = 33;
        switch (theme) {
        case 1:
            applyThemeColors(classicPalette());
            themeState.iconColor = 32;
            Fl::background(235, 235, 235);
            Fl::set_color(49, 235, 235, 235);
            Fl::set_color(15, 60, 100, 150);
            Fl::set_color(32, 55, 55, 55);
            Fl::set_color(40, 150, 150, 150);
            break;
        case 2:
            applyThemeColors(classicPalette());
            themeState.iconColor = 13;
            Fl::background(255, 203, 246);
            Fl::background2(255, 223, 246);
            Fl::foreground(76, 30, 18);
            Fl::set_color(8, 96, 76, 76);
            // Highlighted items carry white or black text (whichever the
            // toolkit picks): both read on it.
            Fl::set_color(15, 172, 92, 132);
            Fl::set_color(16, 250, 234, 247);
            // Value rows of the indicator tree, readable on the second background.
            Fl::set_color(33, 120, 70, 105);
            break;
        case 3:
            applyThemeColors(darkGreyPalette());
            // Check marks and radio dots are drawn in it on the second
            // background, and highlighted items carry black text on it. The
            // toolkit's menus fall back to a black highlight unless it differs
            // from the menu by more than 99 in grey level, so it is that light.
            Fl::set_color(15, 240, 125, 125);
            break;
        case 4:
            applyThemeColors(blackPalette());
            Fl::set_color(15, 230, 110, 110);
            break;
        default: {
            // Options written on this thread only (the settings window, the
            // configuration reader): read without a lock.
            const uint32_t bkg = settings().bkg_color;
            const uint32_t bkg2 = settings().bkg2_color;
            const uint32_t font = settings().font_color;
            const uint32_t border = settings().border_color;
            const uint32_t freeColor = settings().free_color;
            const uint32_t inactive = settings().inactive_color;
            const uint32_t selection = settings().selection_color;
            const int32_t iconId = settings().icon_color_id;
            Fl::background(static_cast<uchar>(bkg >> 16), static_cast<uchar>(bkg >> 8), static_cast<uchar>(bkg));
            Fl::background2(static_cast<uchar>(bkg2 >> 16), static_cast<uchar>(bkg2 >> 8),
                            static_cast<uchar>(bkg2));
            // After the second background, so it wins over FLTK's contrast fix.
            setRgb(FL_FOREGROUND_COLOR, font);
            setRgb(40, border);
            setRgb(255, freeColor);
            setRgb(16, freeColor);
            setRgb(8, inactive);
            setRgb(15, selection);
            themeState.iconColor = static_cast<Fl_Color>(iconId);
            break;
        }
        }
    }

    if (theme != 0) fixDownBoxOutline();

    applyIconColor(themeState.iconColor);
    for (Fl_Widget* w : themeState.iconColoredLabels) {
        w->labelcolor(themeState.iconColor);
        w->redraw();
    }

    uchar r = 0, g = 0, b = 0;
    Fl::get_color(FL_BACKGROUND_COLOR, r, g, b);
    const int darken = dark ? 15 : 30;
    Fl::set_color(29, static_cast<uchar>(std::max(0, r - darken)), static_cast<uchar>(std::max(0, g - darken)),
                  static_cast<uchar>(std::max(0, b - darken)));

    Fl_Tooltip::color(dark ? fl_rgb_color(200, 200, 200) : fl_rgb_color(250, 250, 250));
    Fl_Tooltip::textcolor(fl_rgb_color(32, 32, 32));

    {
        std::lock_guard lock(plotMutex);
        chartRecord().theme = dark ? 1 : 0;
    }
    mainThreadQueue.post(ApplyPlotTheme);

    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) w->redraw();
}
