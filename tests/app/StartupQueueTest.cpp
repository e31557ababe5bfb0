/*
 * Drives the main-thread command queue: codes are posted, drain passes them to the installed
 * handler, and the tests compare what that handler recorded. The queue and the record are globals,
 * so the fixture clears both before each test. A reset also removes the handler, so a test
 * installs one before expecting commands to run. The last test uses the program's own handler and
 * reads its effect from appState.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TestSupport.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "core/MainThreadQueue.h"
#include "app/MainThreadCommands.h"

namespace {

// Needs no lock: the handlers run inside drain, which these tests call only from the test's own
// thread.
std::vector<int32_t> seen;

void record(int32_t code) { seen.push_back(code); }

// Posts a follow-up from inside the handler once.
void recordAndRepost(int32_t code) {
    seen.push_back(code);
    // Only code 1 posts again, so the follow-up 2 ends the chain and the drain can finish.
    if (code == 1) mainThreadQueue.post(2);
}

class MainThreadQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        seen.clear();
        mainThreadQueue.reset(MainThreadQueue::kDefaultSlots);
    }
    // Restores the default size after a test that shrinks the ring, and leaves no test handler
    // installed.
    void TearDown() override { mainThreadQueue.reset(MainThreadQueue::kDefaultSlots); }
};

}  // namespace

TEST_F(MainThreadQueueTest, RunsCommandsInPostOrderOnce) {
    mainThreadQueue.setHandler(record);
    for (int32_t code : {5, 7, 8, 6}) EXPECT_TRUE(mainThreadQueue.post(code));
    mainThreadQueue.drain();
    EXPECT_EQ(seen, (std::vector<int32_t>{5, 7, 8, 6}));
    mainThreadQueue.drain();
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(MainThreadQueueTest, CommandPostedByTheHandlerRunsInTheSameDrain) {
    mainThreadQueue.setHandler(recordAndRepost);
    mainThreadQueue.post(1);
    mainThreadQueue.drain();
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2}));
}

TEST_F(MainThreadQueueTest, ResetDiscardsWaitingCommandsAndTheHandler) {
    mainThreadQueue.setHandler(record);
    mainThreadQueue.post(3);
    mainThreadQueue.reset(MainThreadQueue::kDefaultSlots);
    // The handler is set again so that an empty record proves the command was discarded, not
    // merely that nobody was there to receive it.
    mainThreadQueue.setHandler(record);
    mainThreadQueue.drain();
    EXPECT_TRUE(seen.empty());

    mainThreadQueue.reset(MainThreadQueue::kDefaultSlots);
    mainThreadQueue.post(4);
    mainThreadQueue.drain();  // no handler: dropped, not kept for later
    mainThreadQueue.setHandler(record);
    mainThreadQueue.drain();
    EXPECT_TRUE(seen.empty());
}

TEST_F(MainThreadQueueTest, FullRingRefusesAndLogsInsteadOfLosingWaitingCommands) {
    const std::string dir = testsupport::makeTempDir("queue");
    const std::string logPath = dir + "/VORKA.log";
    ASSERT_TRUE(logOpenFile(logPath.c_str()));
    // A ring of 4 slots takes three waiting commands; the fourth post is refused.
    mainThreadQueue.reset(4);
    mainThreadQueue.setHandler(record);
    EXPECT_TRUE(mainThreadQueue.post(1));
    EXPECT_TRUE(mainThreadQueue.post(2));
    EXPECT_TRUE(mainThreadQueue.post(3));
    EXPECT_FALSE(mainThreadQueue.post(4));
    mainThreadQueue.drain();
    logCloseFile();
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_NE(testsupport::readText(logPath).find("ERROR: MainThreadQueue: Full, command 4 dropped\n"),
              std::string::npos);

    // Wrapping around the ring keeps working after a refusal.
    seen.clear();
    // Three rounds of two make six posts on four slots, so the positions must pass the end of the
    // ring, while each round stays within the limit of three.
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(mainThreadQueue.post(10 + round));
        EXPECT_TRUE(mainThreadQueue.post(20 + round));
        mainThreadQueue.drain();
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{10, 20, 11, 21, 12, 22}));
}

TEST_F(MainThreadQueueTest, PostsFromManyThreadsAllArriveInEachThreadsOrder) {
    mainThreadQueue.setHandler(record);
    // A code carries its thread and its position: 2150 is post 150 of thread 2. kEach must stay at
    // or below 1000, or the codes of two threads would overlap.
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) mainThreadQueue.post(t * 1000 + i);
        });
    // These drains overlap with the posting only by chance and may all finish before it starts, so
    // the ring must have room for all 800 commands. The drain after the joins collects whatever is
    // left.
    for (int i = 0; i < 50; ++i) mainThreadQueue.drain();
    for (auto& th : posters) th.join();
    mainThreadQueue.drain();
    ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (int32_t code : seen) {
        const int t = code / 1000;
        // Order is checked for each thread separately, since the interleaving between threads is
        // not fixed.
        EXPECT_EQ(code % 1000, next[t]++);
    }
}

TEST_F(MainThreadQueueTest, InstalledHandlerSwitchesBenchmarkAndLoggingInOrder) {
    // Replaces the recording handler with the program's own. Both flags are then cleared, so
    // finding them true after the drain shows that the commands ran.
    initMainThreadQueue();
    appState.benchmarkMode = false;
    appState.loggingEnabled = false;
    mainThreadQueue.post(BenchmarkOn);
    mainThreadQueue.post(LoggingOn);
    mainThreadQueue.drain();
    EXPECT_TRUE(appState.benchmarkMode);
    EXPECT_TRUE(appState.loggingEnabled);

    mainThreadQueue.post(LoggingOff);
    mainThreadQueue.post(BenchmarkOff);
    mainThreadQueue.post(12345);  // unknown codes are ignored
    mainThreadQueue.drain();
    EXPECT_FALSE(appState.benchmarkMode);
    EXPECT_FALSE(appState.loggingEnabled);
}
