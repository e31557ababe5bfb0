// Test programs below the whole program: the indicators meet no sound table
// and no script engine (a custom update script is not bound). A program with
// the script engine's floor gives the script lock itself
// (hooks/ScriptEngineBeforeMain.cpp), whichever of the two fills first.
#include "indicators/IndicatorPorts.h"

namespace {
Mutex<LockRank::Script> noScriptEngineLock;

const bool filled = [] {
    indicatorPorts.removeSound = [](uint32_t) -> uint32_t { return 0; };
    indicatorPorts.finishSoundLoop = [](uint32_t) {};
    indicatorPorts.registerCustomUpdate = [](Indicator&, const std::string&, std::string*, ScriptLoadTime*) {
        return false;
    };
    indicatorPorts.setScriptIndicatorId = [](lua_script_t*, uint32_t) {};
    if (!indicatorPorts.scriptLock)
        indicatorPorts.scriptLock = []() -> Mutex<LockRank::Script>& { return noScriptEngineLock; };
    indicatorPorts.settingsModified = [] {};
    return true;
}();
}  // namespace
