#include "scripting/ScriptErrors.h"

std::string pendingScriptError;
std::mutex pendingScriptErrorLock;

bool scriptErrorWaiting() {
    std::lock_guard lock(pendingScriptErrorLock);
    return !pendingScriptError.empty();
}
