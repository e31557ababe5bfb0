#include "scripting/ScriptDoor.h"

namespace scriptdoor {

namespace {
// Never destroyed: script records that go at process exit still take it.
std::recursive_mutex& scriptMutex() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}
}  // namespace

std::unique_lock<std::recursive_mutex> hold() { return std::unique_lock(scriptMutex()); }

}  // namespace scriptdoor
