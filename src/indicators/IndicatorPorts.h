#pragma once
// The calls the indicators make into folders above them: the sound table,
// the script engine and the profile state. app/ fills them at start-up,
// before any indicator loads.
#include <array>
#include <cstdint>
#include <string>

#include "core/Lock.h"
#include "core/Ports.h"

struct Indicator;
struct lua_script_t;

// How long a script's load (its compile and its top level) may take when it
// is registered. `tryNs` 0: each its own limit. Otherwise a try of that much
// of the thread's CPU time for both together (as many times that in test
// programs that widen the script limits); a load that needs more leaves the
// indicator untouched and comes back with `spent` set.
struct ScriptLoadTime {
    int64_t tryNs = 0;
    bool spent = false;
};

struct IndicatorPorts {
    // Sound table: drop an entry, end an entry's loop.
    uint32_t (*removeSound)(uint32_t soundId) = nullptr;
    void (*finishSoundLoop)(uint32_t soundId) = nullptr;
    // Script engine: bind a custom indicator's update script (`time` null:
    // Whole), and record the indicator that owns a script.
    bool (*registerCustomUpdate)(Indicator& target, const std::string& path, std::string* error,
                                 ScriptLoadTime* time) = nullptr;
    void (*setScriptIndicatorId)(lua_script_t* script, uint32_t id) = nullptr;
    // The script lock, which scripts' procedures run under.
    Mutex<LockRank::Script>& (*scriptLock)() = nullptr;
    // Marks the settings changed (main thread).
    void (*settingsModified)() = nullptr;

    std::array<PortSlot, 6> slots() const {
        return {{{"indicators.removeSound", removeSound != nullptr},
                 {"indicators.finishSoundLoop", finishSoundLoop != nullptr},
                 {"indicators.registerCustomUpdate", registerCustomUpdate != nullptr},
                 {"indicators.setScriptIndicatorId", setScriptIndicatorId != nullptr},
                 {"indicators.scriptLock", scriptLock != nullptr},
                 {"indicators.settingsModified", settingsModified != nullptr}}};
    }
};
static_assert(namesEverySlot<IndicatorPorts>());

extern IndicatorPorts indicatorPorts;
