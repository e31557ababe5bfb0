#pragma once
#include <atomic>
#include <mutex>

#include "core/Lock.h"
#include "core/StateMap.h"

// A copy of the state map for the State window, taken by the telemetry
// worker at the end of each cycle while the window is open (the GUI thread
// opens and closes it).
extern StateMap stateSnapshot;
extern std::atomic<bool> stateWindowOpen;
// Leaf: guards stateSnapshot; held while it is copied in or read.
extern Mutex<LockRank::StateSnapshot> stateSnapshotMutex;

// Copies stateMap and the derived values it does not hold into
// stateSnapshot while the window is open; the copy reuses the snapshot's
// nodes. The live map's owner thread (the telemetry worker).
void updateStateSnapshot();
