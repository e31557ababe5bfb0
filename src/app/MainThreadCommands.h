#pragma once
#include <cstdint>
#include <string>

// Resets the main-thread queue and installs onMainThreadCommand.
void initMainThreadQueue();
// Runs one queued command on the main thread.
void onMainThreadCommand(int32_t code);
// The chart window's log picker (plotPorts): the program's own file dialog;
// 0 with a path, 1 cancelled, -1 failure. Main thread.
int chooseCsvLog(std::string& path, const std::string& folder);
