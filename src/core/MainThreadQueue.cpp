/*
 * Passes command codes from posting threads to the main thread through a ring with one slot left
 * free, so equal indices mean empty: 1024 slots hold 1023 commands. drain lets go of the mutex
 * around each handler call, so a handler can post.
 */
#include "core/MainThreadQueue.h"

#include "core/Log.h"

MainThreadQueue mainThreadQueue;

void MainThreadQueue::reset(uint32_t slots) {
    std::lock_guard lock(mutex_);
    ring_.assign(slots ? slots : 1, 0);
    readIndex_ = 0;
    writeIndex_ = 0;
    handler_ = nullptr;
}

void MainThreadQueue::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = handler;
}

bool MainThreadQueue::post(int32_t code) {
    {
        std::lock_guard lock(mutex_);
        const uint32_t next = (writeIndex_ + 1) % ring_.size();
        if (next != readIndex_) {
            ring_[writeIndex_] = code;
            writeIndex_ = next;
            return true;
        }
    }
    // Logged outside the leaf lock.
    logPrintf("ERROR: MainThreadQueue: Full, command %d dropped\n", code);
    return false;
}

void MainThreadQueue::drain() {
    std::unique_lock lock(mutex_);
    while (readIndex_ != writeIndex_) {
        const int32_t code = ring_[readIndex_];
        const Handler handler = handler_;
        lock.unlock();
        if (handler) handler(code);
        lock.lock();
        // Advanced after the handler, so a running command still occupies its slot.
        readIndex_ = (readIndex_ + 1) % ring_.size();
    }
}
