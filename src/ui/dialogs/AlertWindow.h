#pragma once
// The alert window (one alert range of the indicator in the indicator
// settings window) and its "Dep" editor of one dependency. Main thread only.

class AlertWindow {
public:
    // Builds on first use, fills from range `index` of the edited indicator
    // and shows; an open window is only raised.
    static void show(int index);
    static void hide();
    static void updateTexts();
    // OK: writes the controls into the range.
    static void apply();
};
