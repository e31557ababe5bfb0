#pragma once

// Measures the primary screen into AppState; 1280 x 720 when it cannot.
void detectScreens();
// From any thread: asks the GUI thread to close the main window.
void requestMainWindowClose();
// Hands over to a running instance's window; false when there is none.
bool restoreOrRestartRunningInstance();
// Applies a colour theme, then has the chart window follow it.
void applyTheme(int theme);
