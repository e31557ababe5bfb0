#pragma once
// A value one owner replaces whole and other threads read: a reader keeps the
// copy it took for as long as it looks into it, and a published copy is never
// changed.
#include <memory>
#include <mutex>
#include <utility>

template <class T>
class Published {
public:
    // The latest copy; null before the first publish. Any thread.
    std::shared_ptr<const T> get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    // Puts value in place; the copy it replaces goes after the lock is let go.
    void publish(std::shared_ptr<const T> value) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            value_.swap(value);
        }
    }

private:
    mutable std::mutex mutex_;  // leaf: guards value_ alone
    std::shared_ptr<const T> value_;
};
