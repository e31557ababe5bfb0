#pragma once
#include <cstdint>

// Resets the main-thread queue and installs onMainThreadCommand.
void initMainThreadQueue();
// Runs one queued command on the main thread.
void onMainThreadCommand(int32_t code);
