#pragma once
// A value one owner replaces whole and other threads read: each publish puts
// an immutable copy in place under a new version; a reader keeps the copy it
// took for as long as it looks into it, and a published copy is never changed.
// A thread that reads once a cycle holds its copy in a `Held`, which takes the
// latest only when the version moved (no lock and no allocation otherwise).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include "core/Lock.h"

template <class T>
class Published {
public:
    // The latest copy; null before the first publish. Any thread.
    std::shared_ptr<const T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // The latest copy with its version, taken as one. Any thread.
    std::pair<std::shared_ptr<const T>, uint64_t> getVersioned() const {
        std::lock_guard lock(mutex_);
        return {value_, version_.load(std::memory_order_relaxed)};
    }
    // The version of the latest copy; 0 before the first publish. Any thread,
    // takes no lock.
    uint64_t version() const { return version_.load(std::memory_order_acquire); }

    // Puts value in place under the next version and returns that version;
    // the copy it replaces goes after the lock is let go.
    uint64_t publish(std::shared_ptr<const T> value) {
        uint64_t now;
        {
            std::lock_guard lock(mutex_);
            value_.swap(value);
            now = version_.load(std::memory_order_relaxed) + 1;
            version_.store(now, std::memory_order_release);
        }
        return now;
    }

    // One thread's copy, taken at the start of its step and kept until the
    // next take.
    class Held {
    public:
        explicit Held(const Published& from) : from_(&from) {}
        // Takes the latest copy when its version differs from the one held;
        // true when it did.
        bool take() {
            if (from_->version() == version_ && copy_) return false;
            auto [copy, version] = from_->getVersioned();
            const bool changed = version != version_ || copy != copy_;
            copy_.swap(copy);
            version_ = version;
            return changed;
        }
        // Forgets the copy held (the next take takes the latest).
        void drop() {
            copy_.reset();
            version_ = 0;
        }
        const T* get() const { return copy_.get(); }
        const T& operator*() const { return *copy_; }
        const T* operator->() const { return copy_.get(); }
        const std::shared_ptr<const T>& shared() const { return copy_; }
        uint64_t version() const { return version_; }

    private:
        const Published* from_;
        std::shared_ptr<const T> copy_;
        uint64_t version_ = 0;
    };

private:
    mutable Mutex<LockRank::Published> mutex_;  // leaf: guards value_ alone
    std::shared_ptr<const T> value_;
    std::atomic<uint64_t> version_{0};
};
