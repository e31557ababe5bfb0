#pragma once

// The chart window. No chart window is built yet: init reports it is not
// ready and the other calls do nothing, so the command queue stays safe.
namespace PlotWindow {
bool init();
void show();
void hide();
void setTitle();
void setTheme();
void shutdown();
// True once init has created the window.
bool created();
}  // namespace PlotWindow
