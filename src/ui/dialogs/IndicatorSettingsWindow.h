#pragma once
// The indicator settings window (General, OSD, Advanced and Script tabs with
// the alert and hide-if lists) and its "Hide If" editor. It edits the live
// indicator selectedIndicatorId. Main thread only.
#include <cstdint>

class Fl_Hold_Browser;
class Fl_Window;

class IndicatorSettingsWindow {
public:
    // Builds on first use, fills from the indicator and shows; an open
    // window is only raised.
    static void show();
    static void hide();
    static void updateTexts();
    // Writes the controls into the indicator, commits the set and saves the
    // main configuration.
    static void apply();

    // For the alert window: the window and its alert list (row = range + 1).
    static Fl_Window* window();
    static Fl_Hold_Browser* alertList();
    // Rewrites the alert-list row of range `index` from the indicator.
    static void refreshAlertRow(uint32_t indicatorId, int index);

private:
    static bool applyEdits();
};
