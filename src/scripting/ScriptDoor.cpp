/*
 * Keeps one constant-initialized script mutex, usable before dynamic initializers run.
 */
#include "scripting/ScriptDoor.h"

namespace scriptdoor {

namespace {
constinit Mutex<LockRank::Script> scriptLock;
}  // namespace

Mutex<LockRank::Script>& lock() { return scriptLock; }

}  // namespace scriptdoor
