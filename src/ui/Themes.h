#pragma once
// Colour themes of the FLTK windows: 0 Classic, 1 Light, 2 Pink, 3 Dark Grey,
// 4 Black; any other number is the custom theme from the settings.
#include <FL/Enumerations.H>

#include <cstdint>
#include <vector>

class Fl_Widget;
namespace settingsdoor {
class Watch;
}

struct PaletteEntry {
    uint8_t index;
    uint8_t r, g, b;
};
using Palette = std::vector<PaletteEntry>;

// The colour every icon is drawn in; 33 until a theme sets it.
Fl_Color iconColor();

// Built on first use: FLTK's start-up colour map and the two dark maps.
const Palette& classicPalette();
const Palette& darkGreyPalette();
const Palette& blackPalette();

// Main thread only.
void applyTheme(int theme);
// The theme's owner: a committed theme is applied.
void watchThemeSettings(settingsdoor::Watch& watch);
// Sets each entry's colour in list order, then reloads the scheme.
void applyThemeColors(const Palette& palette);
// Blends every registered icon fully to `color` (tree chevrons stay 33).
void applyIconColor(Fl_Color color);

// Icons the themes recolour. A widget registered here keeps its original
// picture so every blend starts from it. The tree chevrons are registered
// apart: they always take colour 33.
void registerThemedIcon(Fl_Widget* widget);
void registerTreeIcons(Fl_Widget* tree);
// The label of this widget follows iconColor (the main window's VR button).
void registerIconColoredLabel(Fl_Widget* widget);
