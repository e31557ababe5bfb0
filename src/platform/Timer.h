#pragma once
// Precise sleeps on the monotonic clock.
#include <cstdint>

namespace Win32 {

// Linux timers already have fine resolution; kept so callers can ask for
// it the same way on every system.
void setTimerResolution(bool on);
// Sleep for the whole time even when signals interrupt the wait.
void sleepMicroseconds(uint32_t microseconds);
void sleepMilliseconds(uint32_t milliseconds);

}  // namespace Win32
