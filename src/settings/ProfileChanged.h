#pragma once
#include <atomic>

// Set after every profile load; the telemetry worker consumes it.
extern std::atomic<bool> profileChanged;
