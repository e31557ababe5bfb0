#pragma once
#include <cstdint>

// Resets the main-thread queue and installs onMainThreadCommand.
void initMainThreadQueue();
// Runs one queued command on the main thread.
void onMainThreadCommand(int32_t code);
// The chart window's log picker: the program's own file dialog, on the
// main thread through the toolkit's awake queue. Graphical run only.
void installPlotFilePicker();
