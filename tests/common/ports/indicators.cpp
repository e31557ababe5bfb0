// Test programs below the whole program: the indicators meet no sound table
// and no script engine (a custom update script is not bound).
#include "indicators/IndicatorPorts.h"

namespace {
const bool filled = [] {
    indicatorPorts = {
        .removeSound = [](uint32_t) -> uint32_t { return 0; },
        .finishSoundLoop = [](uint32_t) {},
        .registerCustomUpdate = [](Indicator&, const std::string&, std::string*, ScriptLoadTime*) { return false; },
        .setScriptIndicatorId = [](lua_script_t*, uint32_t) {},
        .settingsModified = [] {},
    };
    return true;
}();
}  // namespace
