#include "core/StateSnapshot.h"

StateMap stateSnapshot;
bool stateWindowOpen = false;

void updateStateSnapshot() {
    if (stateWindowOpen) stateSnapshot = stateMap;
}
