#pragma once
// The script states' own lock: the Lua states and their accounts, the
// engine's cycle budget and memory total, the error text, and the run fields
// of every loaded script (lua_script_t: its references, notes, stop history).
// Every way into the engine from outside takes it: opening and closing the
// engine, a registration, a procedure run, a cycle's start and end, a script
// record going, the notes the indicator list reads. It is held for one script
// at a time (a registration, a run), never across a whole reload, so the
// worker waits for one top level at most.
//
// Its rank (LockRank::Script, core/Lock.h): after the chart's (a profile
// load holds it while it drops and registers scripts), before the hotkeys'
// and the input's, which script calls take. A holder may hold again (a registration replacing a script closes the
// old one's account; the worker holds it for its whole update of the
// indicators, whose procedures hold it again).
//
// It is the lock of the engine the functions of ScriptEngine.h act on
// (ScriptEngineCore.h); with no engine there are no states, and a hold
// takes nothing.
class ScriptEngine;

namespace scriptdoor {

// Holds the lock while it lives. Only the outermost on a thread takes the
// lock: a nested one (a run inside the worker's update) costs a count.
class Hold {
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    ScriptEngine* engine_;
};

}  // namespace scriptdoor
