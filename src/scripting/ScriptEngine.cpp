#include "scripting/ScriptEngine.h"

#include <atomic>

namespace {
std::atomic<bool> engineUp{false};
}

void initScriptEngine() { engineUp = true; }
void shutdownScriptEngine() { engineUp = false; }
bool scriptEngineRunning() { return engineUp; }
