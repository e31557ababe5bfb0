#include "core/Lock.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

Mutex<LockRank::Global> outer;
Mutex<LockRank::Settings> middle;
Mutex<LockRank::Settings> sameRank;
Mutex<LockRank::Log> inner;
Mutex<LockRank::Published> leaf;

}  // namespace

// A lock taken in rank order, and the same locks again after they were let
// go in any order, pass.
TEST(LockRanks, InOrderLocksPass) {
    {
        Hold<LockRank::Global> a(outer);
        Hold<LockRank::Settings> b(middle);
        Hold<LockRank::Log> c(inner);
        Hold<LockRank::Published> d(leaf);
    }
    outer.lock();
    middle.lock();
    outer.unlock();  // not the last taken
    inner.lock();
    inner.unlock();
    middle.unlock();
    Hold<LockRank::Global> again(outer);
    EXPECT_TRUE(middle.try_lock());
    middle.unlock();
}

// Each out-of-order lock stops the program with both locks named, before it
// waits for the lock.
TEST(LockRanksDeathTest, AnOutOfOrderLockIsCaught) {
    if (!VORKA_LOCK_CHECK) GTEST_SKIP() << "the check is on in the debug and sanitizer builds";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* message;
    };
    const Case cases[] = {
        {"a lower rank under a higher one",
         [] {
             Hold<LockRank::Log> c(inner);
             Hold<LockRank::Global> a(outer);
         },
         "taking the global lock \\(rank 0\\) while holding the log lock"},
        {"a distinct lock of the same rank",
         [] {
             Hold<LockRank::Settings> b(middle);
             Hold<LockRank::Settings> b2(sameRank);
         },
         "taking the settings lock .* while holding the settings lock"},
        {"anything under a leaf",
         [] {
             Hold<LockRank::Published> d(leaf);
             Hold<LockRank::Log> c(inner);
         },
         "taking the log lock .* under the leaf the published lock"},
        {"the same lock again",
         [] {
             Hold<LockRank::Settings> b(middle);
             Hold<LockRank::Settings> again(middle);
         },
         "taking the settings lock .* again while holding the settings lock"},
    };
    for (const Case& c : cases) EXPECT_DEATH(c.run(), c.message) << c.what;
}

// The held locks are the calling thread's own: another thread's lock of a
// higher rank is no fault.
TEST(LockRanks, LocksOfAnotherThreadDoNotCount) {
    Hold<LockRank::Log> c(inner);
    bool took = false;
    std::thread([&] {
        Hold<LockRank::Global> a(outer);
        took = true;
    }).join();
    EXPECT_TRUE(took);
}
