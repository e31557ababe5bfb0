#pragma once
#include "core/StateMap.h"

// A copy of the state map for the State window, taken by the telemetry
// worker at the end of each cycle while the window is open. Both under
// globalMutex.
extern StateMap stateSnapshot;
extern bool stateWindowOpen;

// Copies stateMap and the derived values it does not hold into
// stateSnapshot while the window is open; the copy reuses the snapshot's
// nodes. Caller holds globalMutex.
void updateStateSnapshot();
