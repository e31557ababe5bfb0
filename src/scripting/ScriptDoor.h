#pragma once
// The script states' own lock: the Lua states and their accounts, the
// engine's cycle budget and memory total, the error text, and the run fields
// of every loaded script (lua_script_t: its references, notes, stop history).
// Every way into the engine from outside takes it: opening and closing the
// engine, a registration, a procedure run, a cycle's start and end, a script
// record going, the notes the indicator list reads. It is held for one script
// at a time (a registration, a run), never across a whole reload, so the
// worker waits for one top level at most; the worker holds it once around
// its update of the indicators.
//
// Its rank (LockRank::Script, core/Lock.h): after the chart's (a profile
// load holds it while it drops and registers scripts), before the hotkeys'
// and the input's, which script calls take.
//
// It is taken once: a function that may run under it (a procedure, a run,
// an error text, a state dropped, the memory total's drop callback) takes
// the holder's token (ScriptHeld, core/ScriptHeld.h) instead. The debug and
// sanitizer builds abort on a second take on one thread. One lock serves
// whichever engine is acted on (ScriptEngineCore.h).
#include "core/ScriptHeld.h"

namespace scriptdoor {

Mutex<LockRank::Script>& lock();

// Holds the lock while it lives; it is the token (ScriptHeld) of what runs
// under it.
class Hold : public ::Hold<LockRank::Script> {
public:
    Hold() : ::Hold<LockRank::Script>(lock()) {}
};

}  // namespace scriptdoor
