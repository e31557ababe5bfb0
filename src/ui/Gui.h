#pragma once

// The graphical run. No main window is built yet, so it runs the headless
// loop instead and returns its exit code.
int runGui();
// Measures the primary screen into AppState; 1280 x 720 when it cannot.
void detectScreens();
// From any thread: asks the GUI thread to close the main window.
void requestMainWindowClose();
// Hands over to a running instance's window; false when there is none.
bool restoreOrRestartRunningInstance();
// Applies a colour theme, then has the chart window follow it.
void applyTheme(int theme);
