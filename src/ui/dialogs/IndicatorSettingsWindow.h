#pragma once
// The indicator settings window (General, OSD, Advanced and Script tabs with
// the alert and hide-if lists) and its "Hide If" editor, over a draft of one
// indicator's definition: OK and Apply commit the draft as one edit of the
// set, Cancel and the close box drop it. Main thread only.
#include <cstdint>

class AlertWindow;
class Fl_Window;

class IndicatorSettingsWindow {
public:
    // Builds on first use, fills the draft from indicator `id` and shows; an
    // open window is only raised.
    static void show(uint32_t id);
    static void hide();
    static void updateTexts();
    // Commits the draft, then saves the main configuration.
    static void apply();

    // The window; null before the first show.
    static Fl_Window* window();
    // Opens the alert window on range `index` of the draft.
    static void openAlert(int index);
    // The alert window of the indicator window; null before the first show.
    static AlertWindow* alertWindow();
};
