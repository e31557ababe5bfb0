#include "core/StateSnapshot.h"

StateMap stateSnapshot;
std::atomic<bool> stateWindowOpen{false};
std::mutex stateSnapshotMutex;

void updateStateSnapshot() {
    if (!stateWindowOpen.load()) return;
    std::lock_guard<std::mutex> lock(stateSnapshotMutex);
    stateSnapshot = stateMap;
}
