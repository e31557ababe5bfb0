/*
 * Copies the live state map into a shared snapshot under a mutex, then adds derived values as text
 * under names the map lacks. It returns at once while the window flag is false.
 */
#include "core/StateSnapshot.h"
#include "core/Lock.h"

#include "core/DerivedValues.h"

StateMap stateSnapshot;
std::atomic<bool> stateWindowOpen{false};
Mutex<LockRank::StateSnapshot> stateSnapshotMutex;

void updateStateSnapshot() {
    if (!stateWindowOpen.load()) return;
    std::lock_guard lock(stateSnapshotMutex);
    // The assignment replaces the whole snapshot, so the inserts below must come after it or they
    // would be lost.
    stateSnapshot = stateMap;
    // Derived values the map does not hold, as text.
    char text[kDerivedTextMax];
    for (size_t i = 0; i < kDerivedCount; ++i) {
        if (!derivedValues.known(i)) continue;
        const std::string_view name = derivedKeyName(static_cast<DerivedKey>(i));
        if (const std::string* entry = derivedValues.entryText(i)) {
            stateSnapshot.insertIfAbsent(name, *entry);
        } else {
            const size_t n = derivedValues.text(i, text);
            stateSnapshot.insertIfAbsent(name, std::string_view(text, n));
        }
    }
}
