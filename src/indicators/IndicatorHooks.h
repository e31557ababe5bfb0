#pragma once
// The calls the indicators make into folders above them: the sound table,
// the script engine and the profile state. app/ installs them once at
// start-up, before any indicator loads; until then each call is skipped.
#include <cstdint>
#include <string>

struct Indicator;
struct lua_script_t;

struct IndicatorHooks {
    // Sound table: drop an entry, end an entry's loop, wake the alert worker.
    uint32_t (*removeSound)(uint32_t soundId) = nullptr;
    void (*finishSoundLoop)(uint32_t soundId) = nullptr;
    void (*wakeSound)() = nullptr;
    // Script engine: bind a custom indicator's update script, and record the
    // indicator that owns a script.
    bool (*registerCustomUpdate)(Indicator& target, const std::string& path, std::string* error) = nullptr;
    void (*setScriptIndicatorId)(lua_script_t* script, uint32_t id) = nullptr;
    // Marks the settings changed (main thread).
    void (*settingsModified)() = nullptr;
};

void setIndicatorHooks(const IndicatorHooks& hooks);
const IndicatorHooks& indicatorHooks();
