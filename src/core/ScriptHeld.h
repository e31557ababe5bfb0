#pragma once
#include "core/Lock.h"

// The script lock's token (scripting/ScriptDoor.h): the indicators pass it
// to their scripts' procedures, which run under the lock.
using ScriptHeld = Held<LockRank::Script>;
