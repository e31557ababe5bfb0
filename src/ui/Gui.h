#pragma once

// Measures the primary screen into AppState (GLFW, else the toolkit's or the
// X server's screens); 1280 x 720 when that fails.
void detectScreens();
// Global event handler: remeasures the screens when they change.
int onScreenConfigurationChanged(int event);
// From any thread: the main window's close path runs on the main thread.
void requestMainWindowClose();
// Called when another instance holds the lock: asks it to restore its
// window. True when it did. An instance that does not answer is, after the
// user agreed (when a window can be shown), asked to close (SIGTERM), killed
// only when it is still there after a grace period, and a fresh one started
// (false then).
bool restoreOrRestartRunningInstance();
// The socket a second start talks to; open while the GUI runs.
void startHandoverListener();
void stopHandoverListener();
