/*
 * Stores the pending script error; an empty string means none.
 */
#include "scripting/ScriptErrors.h"
#include "core/Lock.h"

std::string pendingScriptError;
Mutex<LockRank::ScriptError> pendingScriptErrorLock;

bool scriptErrorWaiting() {
    // Another thread may be changing the string meanwhile.
    std::lock_guard lock(pendingScriptErrorLock);
    return !pendingScriptError.empty();
}
