#pragma once
#include <cstddef>

// Registers the 25 built-in hotkeys with their default keys and actions.
bool registerHotkeyActions();
// Queues the profile of slot 0..4 for the main thread when its file exists.
// Takes profileStateMutex.
void loadProfileSlotAction(size_t slot);
