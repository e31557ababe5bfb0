// Test programs of the script engine's floor and above: an engine for the
// whole process, made before main as appInit makes the program's; tests open
// and close its states (initScriptEngine, shutdownScriptEngine). The
// indicators run scripts under its lock, as the program's ports give it.
#include "indicators/IndicatorPorts.h"
#include "scripting/ScriptDoor.h"
#include "scripting/ScriptEngineCore.h"

namespace {
ScriptEngine engine;
const bool lockGiven = [] {
    indicatorPorts.scriptLock = &scriptdoor::lock;
    return true;
}();
}  // namespace
