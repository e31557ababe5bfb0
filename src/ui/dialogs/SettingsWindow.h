#pragma once
// The settings window: program options in six tabs, applied by Apply or OK.
// Main thread only.
#include <cstdint>
#include <string>

namespace settingsdoor {
class Watch;
}

class SettingsWindow {
public:
    // Builds on first use, fills the controls from the settings and shows;
    // an open window is only raised.
    static void show();
    // Commits the controls' state to the settings, lets the owners of the
    // sections hear it, and saves the main configuration.
    static void apply();
    // The language's texts: every window takes them when the language changed
    // (registered after the locale's owner).
    static void watchSettings(settingsdoor::Watch& watch);
    static void updateTexts();
    // Every window made takes the texts of the language now in force: their
    // labels point into the text tables, which a language switch replaces.
    static void refreshAllTexts();
    static void clearChangeMarks();
    static void hide();
    // Waits for a locale's font download to end; it ends once
    // appState.running is clear. The shutdown calls it.
    static void waitForFontDownload();

    // Group to select when the window is filled; -1 for the first one.
    static int selectedGroup();
    static void selectGroup(int group);
};
