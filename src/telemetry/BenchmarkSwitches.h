#pragma once

// Benchmark mode and CSV logging switches; globalMutex held by the caller.
void setBenchmarkMode(bool on);
void setLoggingEnabled(bool on);
// Logging hotkey action; takes globalMutex itself.
void toggleLoggingAction();
