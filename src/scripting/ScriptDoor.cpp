#include "scripting/ScriptDoor.h"

namespace scriptdoor {

namespace {
// Never destroyed: script records that go at process exit still take it.
std::mutex& scriptMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// Holds of the lock on this thread.
thread_local unsigned depth = 0;
}  // namespace

Hold::Hold() : outer_(depth == 0) {
    if (outer_) scriptMutex().lock();
    ++depth;
}

Hold::~Hold() {
    --depth;
    if (outer_) scriptMutex().unlock();
}

}  // namespace scriptdoor
