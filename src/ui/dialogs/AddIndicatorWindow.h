#pragma once
// The add-indicator window (filters and the list of indicators that can be
// added) and the custom indicator editor opened from its menu. Main thread
// only.
#include <cstdint>
#include <string>

class AddIndicatorWindow {
public:
    // Builds on first use, refills the list for the filters and shows.
    static void show();
    static void hide();
    static void updateTexts();
    // The editor for the selected custom indicator, or for a new one.
    static void openEditor();
};

// The "Lua-script" tooltip with its sample path ("Indicators\"Name"\update.lua"
// in the text tables) made this system's path under `base`, broken after
// a '/' so that no line of it is longer than `lineLength` characters.
std::string scriptHintText(const std::string& hint, const std::string& base, size_t lineLength = 48);
