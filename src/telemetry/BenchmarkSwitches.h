#pragma once

// Benchmark mode and CSV logging switches; any thread. They take the
// benchmark log's leaf lock, so the caller holds no leaf lock; leaving
// benchmark mode also takes osdMutex for the texture size.
// A switch is logged, with `why` after it when given. Returns whether the
// mode changed.
bool setBenchmarkMode(bool on, const char* why = nullptr);
void setLoggingEnabled(bool on);
// Logging hotkey action: toggles logging in benchmark mode.
void toggleLoggingAction();
