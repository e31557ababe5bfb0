#pragma once
// A script's account (ScriptEngine.h, ScriptEngineCore.h): its own Lua
// state, the memory it holds, its share of the cycle budget and of the state
// entries, and the state keys it owns. The engine's own state has one too
// (`host`).
#include <cstddef>
#include <cstdint>
#include <string>

#include "scripting/LuaBind.h"
#include "scripting/ScriptEngine.h"

class ScriptEngine;

// Growth is measured against what each state held kScriptGrowthMarks marks
// ago, one taken every few seconds (ScriptEngine::cycleStart).
inline constexpr int kScriptGrowthMarks = 4;

struct ScriptAccount {
    ScriptEngine* engine = nullptr;  // the engine it was opened by; null once that one ended
    lua_State* L = nullptr;      // its own state; null once closed
    int handlerRef = LUA_NOREF;  // the message handler in it
    size_t bytes = 0;            // memory its state holds
    size_t bytesAtCollect = 0;   // after the last collection made for it
    bool host = false;           // the engine's own state: no cap of a script
    bool evicted = false;        // chosen when the total was reached, not closed yet
    std::string name;            // its script, for log lines
    ScriptDropped dropped = nullptr;  // told when the engine closes its state
    void* owner = nullptr;
    std::string dropReason;      // why the total chose it
    size_t marks[kScriptGrowthMarks] = {};  // bytes held at the last marks, newest first
    uint64_t opened = 0;         // cyclesStarted when it was opened
    ScriptAccount* prev = nullptr;  // open accounts, newest first
    ScriptAccount* next = nullptr;
    // Cycle budget: the cycle it last tried to run in, CPU time it used in
    // it, what it used in the cycle before and keeps in reserve, and CPU
    // time its runs took past their limits, not paid for yet.
    uint64_t cycle = 0;
    int64_t cycleUsed = 0;
    int64_t lastCycleUsed = 0;
    // A run of it in the cycle was stopped at its time, held back or by
    // work its count does not explain.
    bool stoppedForTime = false;
    // Cycles it has yet to run in (cycles it pays a debt in do not count)
    // before its runs may again take more than a little over what it used
    // lately: set when a run of it was stopped at its time.
    uint64_t probationLeft = 0;
    // Its procedure runs in a cycle may take this many run limits (at most
    // kScriptMaxStretch): doubled by a stop at its time that its counted
    // work explains, back to one once a run takes at most half a limit.
    int stretch = 1;
    int64_t reserve = 0;
    int64_t debt = 0;
    // First cycle in which an overrun of a run that returned by itself is
    // forgiven: none for a while after one was, or after a stop at its time.
    uint64_t forgiveFrom = 0;
    int64_t recent = 0;          // what it used lately: an average that follows each cycle by a quarter
    int64_t want = 0;            // reserve it asks of the next cycle
    // State entries it added in the cycle (or run) `stateEpoch`; the cycle
    // (or run) it last finished a run in; the last cycle it wrote state in,
    // and the one its share of entries was kept in.
    uint64_t stateEpoch = 0;
    size_t stateEntries = 0;
    uint64_t ranEpoch = 0;
    uint64_t stateTry = 0;
    uint64_t sharedCycle = UINT64_MAX;
    bool stateRefused = false;   // an entry past its share was refused
    bool stateRefusalTold = false;
    size_t ownedKeys = 0;        // state keys it owns or contests
    bool keyRefusalTold = false;
    std::string keyRefusal;      // the first write to another's key refused
    // The key it last lost to a contest and the script it is contested
    // with; changed since the note was last taken.
    std::string contestKey;
    std::string contestWith;
    bool contestChanged = false;
};
