#pragma once
#include <cstdint>
#include <string>

struct Indicator;

// The loaded "update.lua" of one custom indicator, shared by the indicator's
// definition and its live copy.
struct lua_script_t {
    uint32_t indicatorId = 0;  // owning indicator, for the script's option calls
    std::string path;
    int64_t fileTime = 0;      // modification time in nanoseconds
};

// Loads the script at `path` and binds it to `target` (script, init_proc,
// value_proc, format_proc, options). False without an error text when the
// target already runs that file unchanged or the engine is not running;
// false with the reason in *error when the file is missing, unreadable or
// does not load; true when registered.
bool registerCustomUpdate(Indicator& target, const std::string& path, std::string* error);

// Records the owning indicator id; nothing for null.
void setScriptIndicatorId(lua_script_t* script, uint32_t id);
