#pragma once
// What the battle log and game chat windows share: the list window with its
// menu and F11 key, its placement, the states it takes over the game (above
// other windows, pointer passing through), its borderless mode and opacity,
// saving, and the "General" and "Window" groups of its settings window.
// Main thread only.
#include <atomic>
#include <mutex>
#include <string>

#include "core/WindowPlacement.h"
#include "ui/UiHelpers.h"

class Fl_Box;
class Fl_Browser;
class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Menu_Bar;
class Fl_Slider;
class Fl_Spinner;
class Fl_Widget;

struct LogWindowSettings {
    bool openAtStartup = false;
    bool logging = false;
    bool ignoreCursor = false;
    bool borderless = false;
    int textSize = 14;
};

class LogWindow {
public:
    Fl_Double_Window* window = nullptr;
    Fl_Menu_Bar* menu = nullptr;
    Fl_Browser* list = nullptr;
    Fl_Button* borderlessKey = nullptr;

    Fl_Double_Window* settingsWindow = nullptr;
    Fl_Group* generalGroup = nullptr;
    Fl_Check_Button* openAtStartupCheck = nullptr;
    Fl_Check_Button* loggingCheck = nullptr;
    Fl_Group* windowGroup = nullptr;
    Fl_Check_Button* topmostCheck = nullptr;
    Fl_Check_Button* ignoreCursorCheck = nullptr;
    Fl_Check_Button* borderlessCheck = nullptr;
    Fl_Box* opacityLabel = nullptr;
    Fl_Slider* opacitySlider = nullptr;
    Fl_Box* textSizeLabel = nullptr;
    Fl_Spinner* textSizeSpinner = nullptr;
    Fl_Button* okButton = nullptr;
    Fl_Button* cancelButton = nullptr;

    bool topmostApplied = false;
    bool clickThroughApplied = false;
    WindowGeometry settingsGeometry;

    // component names the log lines ("BattleLog", "Chat").
    LogWindow(WindowPlacement& placement, const char* component) : placement_(placement), component_(component) {}

    bool built() const { return window != nullptr; }
    bool shown() const;

protected:
    // The list window with the browser that makeList builds below the menu;
    // the F11 button lies off the window at (hidden, hidden).
    void makeListWindow(const char* label, Fl_Browser* (*makeList)(int x, int y, int w, int h), int hidden);
    // The settings window of settingsH height with the "General" and
    // "Window" groups at their places; the caller adds the rest and ends it.
    void beginSettingsWindow(int settingsH);
    void endSettingsWindow(int okY);

    // The list's column widths (ending in 0, at most three); the first
    // column, the battle time, widens with the text size.
    void useColumns(const int* widths);
    void setListTextSize(int size);

    // Places, sizes and shows the list window, then its border and opacity.
    void placeAndShow(bool borderless);
    // Above the game and pointer passing through while `active` (the poller
    // has the game and the overlay is visible); undone otherwise.
    void updateStacking(bool active, bool ignoreCursor);
    // The settings window's checks and values from the current ones.
    void fillSettings(const LogWindowSettings& s);
    // Stores the checks and values into s and applies them to the window;
    // true when "Logging" is now off.
    bool applySettings(LogWindowSettings& s);
    // F11: the border flips, the opacity stays; returns the new state.
    bool toggleBorderless(bool wasBorderless);
    // The close box: keeps the geometry, hides, ends the poller's run.
    void closeWindow(void (*stopPoller)(), Fl_Timeout_Handler refresh);
    // Save: while the poller has the game, asks for a file name
    // "<prefix>-<time>.txt" in the logs folder and appends the text that
    // `text()` builds under `mutex` (still connected), then logs savedFormat
    // with the path. The user is told when the file cannot be written.
    template <class Mutex, class TextFn>
    void saveLines(const char* prefix, const std::atomic<bool>& connected, Mutex& mutex, TextFn text,
                   const char* savedFormat) {
        std::string path;
        if (!connected.load() || !chooseSaveFile(prefix, path)) return;
        std::string content;
        {
            std::lock_guard lock(mutex);
            if (!connected.load()) return;
            content = text();
        }
        appendToFile(path, content, savedFormat);
    }
    bool chooseSaveFile(const char* prefix, std::string& path);
    void appendToFile(const std::string& path, const std::string& text, const char* savedFormat);
    // Shows lines first..last of the list's new content: at the bottom when
    // the list was empty or its last line before was in view.
    void scrollAfterAppend(int previousCount);
    // Lines at the top of the list whose entries the poller has dropped
    // since: the list has them above the shownCount entries it shows.
    int staleLines(int shownCount) const;
    // Removes those lines (under the poller's mutex, like shownCount).
    void dropStaleLines(int shownCount);

    WindowPlacement& placement_;
    const char* component_;
    int columns_[4] = {0, 0, 0, 0};
};
