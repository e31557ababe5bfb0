#pragma once
#include <mutex>
#include <string>
#include "core/Lock.h"

// The first script error not shown to the user yet; written by the script
// engine when empty, taken by the main window. Any thread, under its lock.
extern std::string pendingScriptError;
// Leaf: guards pendingScriptError alone.
extern Mutex<LockRank::ScriptError> pendingScriptErrorLock;
// True while an error waits to be shown.
bool scriptErrorWaiting();
