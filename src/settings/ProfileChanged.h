#pragma once
// Set after every profile load; the telemetry worker consumes it.
// Under globalMutex.
extern bool profileChanged;
