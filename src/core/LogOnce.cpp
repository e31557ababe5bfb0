#include "core/LogOnce.h"

namespace {
// Every flag, linked as it is made (zero-initialised before any constructor).
std::atomic<LogOnce*> allFlags{nullptr};
}  // namespace

LogOnce::LogOnce() {
    next_ = allFlags.load();
    while (!allFlags.compare_exchange_weak(next_, this)) {
    }
}

void logOnceRearmAllForTests() {
    for (LogOnce* f = allFlags.load(); f; f = f->next_) f->done_.store(false);
}
