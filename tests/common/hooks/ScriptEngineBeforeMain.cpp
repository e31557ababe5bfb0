// Test programs of the script engine's floor and above: an engine for the
// whole process, made before main as appInit makes the program's; tests open
// and close its states (initScriptEngine, shutdownScriptEngine).
#include "scripting/ScriptEngineCore.h"

namespace {
ScriptEngine engine;
}  // namespace
