#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/LogLimit.h"
#include "indicators/IndicatorPorts.h"

struct Indicator;
struct ScriptAccount;

inline constexpr size_t kMaxScriptBytes = 2097152;
// No Lua reference (the Lua API's LUA_NOREF).
inline constexpr int kNoScriptRef = -2;
// A procedure stopped for its instructions (counted work, the same on any
// machine) in this many of the last kScriptStopWindow cycles it ran in is
// dropped. A stop at a CPU time (its own, its probation's, or one the cycle
// cut for the others) hangs on what else the machine does: its time is
// billed to the script (ScriptEngine.h), never counted towards a drop.
inline constexpr unsigned kScriptStopsBeforeDrop = 3;
inline constexpr unsigned kScriptStopWindow = 6;

// The loaded "update.lua" of one custom indicator: its environment and
// procedures in its own state. Shared by the indicator that owns it and
// every procedure bound from it; releasing it releases its Lua references.
// Its fields are the script lock's (scripting/ScriptDoor.h): read them
// through scriptNotes.
struct lua_script_t {
    uint32_t indicator_id = 0;  // owning indicator, for the script's option calls
    int env = kNoScriptRef;
    int init_proc = kNoScriptRef;
    int value_proc = kNoScriptRef;
    int value_str_proc = kNoScriptRef;
    std::string path;
    int64_t mtime = 0;           // last write time, file-system clock ticks
    uint64_t generation = 0;     // script state the references belong to
    ScriptAccount* account = nullptr;  // what the script's runs are charged to
    // Its state is closed (dropped for its memory, or nothing of it can run
    // any more): its environment and procedures are released.
    bool dropped = false;
    // Procedures it registered and those of them that failed for good, one
    // bit each (init_proc, value_proc, value_str_proc).
    uint8_t registered = 0;
    uint8_t failed = 0;
    // Why it was stopped, for the indicator list; empty while it runs.
    std::string stopNote;
    // "contested with <script>" while it has lost a state key to a
    // contest, for the indicator list; empty otherwise.
    std::string contestNote;
    // For init_proc, value_proc and value_str_proc: the last cycles each
    // ran in, newest in bit 0, a set bit for one it was stopped for its
    // counted work in; and the cycle last counted.
    uint32_t stopHistory[3] = {0, 0, 0};
    uint64_t lastCycle[3] = {0, 0, 0};
    // Its stop and error lines: the first of each, then counts.
    LogLimit log;
    std::string stopReason[3];
    std::string errorReason[3];

    lua_script_t() = default;
    lua_script_t(const lua_script_t&) = delete;
    lua_script_t& operator=(const lua_script_t&) = delete;
    ~lua_script_t();
};

// Loads the script at `path` and binds it to `target` (script, init_proc,
// value_proc, format_proc, options). True when registered. False with an
// empty scriptErrorText when the target already runs that file unchanged or
// the engine is closed; false with the reason copied into *error (when
// given) when the file is missing, unreadable, too large, precompiled or
// fails to run. `target` is one of the calling thread's indicator set;
// takes the script lock for this one script. With *time Slice the top
// level runs for kScriptLoadSliceLimit: one that needs more leaves the
// target as it was and sets *time to SliceSpent (false, no error).
bool registerCustomUpdate(Indicator& target, const std::string& path, std::string* error,
                          ScriptLoadTime* time = nullptr);

// Records the owning indicator id; nothing for null.
void setScriptIndicatorId(lua_script_t* script, uint32_t id);
// Why the script was stopped and the key contest it lost, for the indicator
// list (each empty when there is none; both for null).
void scriptNotes(const lua_script_t* script, std::string& stopped, std::string& contested);
