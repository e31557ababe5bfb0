/*
 * Checks a holder that publishes shared immutable copies under a rising version, and the
 * reader-side Held that fetches a copy only when that version has moved. One test steps through
 * this on a single thread; the other reads while a second thread publishes.
 */
#include "core/Published.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

TEST(PublishedTest, HeldTakesANewCopyOnlyWhenTheVersionMoved) {
    Published<std::string> p;
    Published<std::string>::Held held(p);
    EXPECT_EQ(p.version(), 0u);
    EXPECT_FALSE(held.take());  // nothing published yet
    EXPECT_EQ(held.get(), nullptr);

    EXPECT_EQ(p.publish(std::make_shared<const std::string>("one")), 1u);
    EXPECT_TRUE(held.take());
    EXPECT_EQ(*held, "one");
    const std::string* first = held.get();
    EXPECT_FALSE(held.take());
    EXPECT_EQ(held.get(), first);

    // The copy a reader holds outlives its replacement.
    std::shared_ptr<const std::string> kept = p.get();
    EXPECT_EQ(p.publish(std::make_shared<const std::string>("two")), 2u);
    EXPECT_EQ(*kept, "one");
    EXPECT_EQ(*held, "one");
    EXPECT_TRUE(held.take());
    EXPECT_EQ(*held, "two");
    EXPECT_EQ(held.version(), 2u);

    // After a drop, take succeeds again although the version is still 2.
    held.drop();
    EXPECT_TRUE(held.take());
    EXPECT_EQ(*held, "two");
}

TEST(PublishedTest, AReaderOnAnotherThreadSeesWholeCopiesInVersionOrder) {
    Published<std::pair<int, int>> p;
    // Published before the reader starts, so its first take has a copy to dereference.
    p.publish(std::make_shared<const std::pair<int, int>>(0, 0));
    constexpr int kPublishes = 2000;
    std::thread writer([&] {
        for (int i = 1; i <= kPublishes; ++i) p.publish(std::make_shared<const std::pair<int, int>>(i, -i));
    });
    Published<std::pair<int, int>>::Held held(p);
    uint64_t lastVersion = 0;
    int lastValue = -1;
    while (lastValue < kPublishes) {
        held.take();
        ASSERT_GE(held.version(), lastVersion);
        ASSERT_GE(held->first, lastValue);
        // Both halves come from one i, so a mixed pair would break this equality. Skipped versions
        // are fine.
        ASSERT_EQ(held->first, -held->second);
        lastVersion = held.version();
        lastValue = held->first;
        std::this_thread::yield();
    }
    writer.join();
    // One publish before the thread plus 2000 in it gives 2001.
    EXPECT_EQ(p.version(), static_cast<uint64_t>(kPublishes + 1));
}
