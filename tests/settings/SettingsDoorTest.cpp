// The settings door: what is committed or written through the whole record
// is what a reader on another thread gets, without the global lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "BlockedTime.h"
#include "core/AppState.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace {

using settingsdoor::Mark;

class SettingsDoor : public testing::Test {
protected:
    void SetUp() override { saved_ = settings; }
    void TearDown() override {
        settingsdoor::Edit edit;
        edit.record() = saved_;
    }
    Settings saved_;
};

}  // namespace

TEST_F(SettingsDoor, AReaderGetsWhatWasCommittedOrWrittenWhole) {
    settingsdoor::commit(&Settings::tcp_server_port, 1234, Mark::Quiet);
    EXPECT_EQ(settingsdoor::read(&Settings::tcp_server_port), 1234);
    EXPECT_FALSE(settingsdoor::read(&Settings::modified));

    settingsdoor::commit(&Settings::vr, &Settings::VR::pos_x, 2.5f, Mark::Quiet);
    EXPECT_EQ(settingsdoor::read(&Settings::vr, &Settings::VR::pos_x), 2.5f);

    settingsdoor::wholeRecord().update_interval = 77;
    EXPECT_EQ(settingsdoor::read(&Settings::update_interval), 77);

    // An equal value that marks the configuration changed still marks it.
    settingsdoor::commit(&Settings::update_interval, 77, Mark::Changed);
    EXPECT_TRUE(settingsdoor::read(&Settings::modified));
    settingsdoor::setChanged(false);
    EXPECT_FALSE(settingsdoor::read(&Settings::modified));
}

// A service committing what is already stored (its steady bookkeeping)
// publishes nothing new, so it allocates nothing.
TEST_F(SettingsDoor, AnEqualCommitKeepsThePublishedCopy) {
    settingsdoor::commit(&Settings::status_info, &Settings::StatusInfo::screen_x, 40, Mark::Quiet);
    const auto before = settingsdoor::published();
    Settings::StatusInfo same = settings.status_info;
    settingsdoor::commit(&Settings::status_info, same, Mark::Quiet);
    settingsdoor::commit(&Settings::status_info, &Settings::StatusInfo::screen_x, 40, Mark::Quiet);
    EXPECT_EQ(settingsdoor::published().get(), before.get());
    settingsdoor::commit(&Settings::status_info, &Settings::StatusInfo::screen_x, 41, Mark::Quiet);
    EXPECT_NE(settingsdoor::published().get(), before.get());
}

TEST_F(SettingsDoor, AReaderOnAnotherThreadDoesNotWaitForTheGlobalLock) {
    settingsdoor::commit(&Settings::tcp_server_port, 4321, Mark::Quiet);
    std::unique_lock<std::recursive_mutex> held(globalMutex);
    auto port = std::async(std::launch::async, [] { return settingsdoor::read(&Settings::tcp_server_port); });
    // Generous: the read takes no lock that is held here, so only a stuck
    // read comes near it.
    ASSERT_EQ(port.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_EQ(port.get(), 4321);
}

TEST_F(SettingsDoor, ACommitOnAnotherThreadDoesNotWaitForTheGlobalLock) {
    std::unique_lock<std::recursive_mutex> held(globalMutex);
    auto done = std::async(std::launch::async, [] {
        settingsdoor::commit(&Settings::tcp_server_port, 2468, Mark::Changed);
        settingsdoor::setChanged(false);
        settingsdoor::Edit edit;
        edit.record().update_interval = 66;
    });
    // Generous, as above.
    ASSERT_EQ(done.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    held.unlock();
    EXPECT_EQ(settingsdoor::read(&Settings::tcp_server_port), 2468);
    EXPECT_FALSE(settingsdoor::read(&Settings::modified));
    EXPECT_EQ(settingsdoor::read(&Settings::update_interval), 66);
}

// Commits replace a text section while another thread reads it: every read
// is one whole value that was committed (under ASan a read of the live
// record as it is replaced shows as a use after free).
TEST_F(SettingsDoor, ReadsOnAnotherThreadSeeOnlyWholeCommittedValues) {
    const std::string values[2] = {std::string(64, 'a'), std::string(300, 'b')};
    settingsdoor::commit(&Settings::status_info, &Settings::StatusInfo::format_str, values[0], Mark::Quiet);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0};
    std::thread reader([&] {
        while (!done.load() || reads.load() < 1000) {
            const std::string s = settingsdoor::read(&Settings::status_info, &Settings::StatusInfo::format_str);
            if (s != values[0] && s != values[1]) ++torn;
            ++reads;
        }
    });
    for (int i = 0; i < 2000; ++i)
        settingsdoor::commit(&Settings::status_info, &Settings::StatusInfo::format_str, values[(i + 1) % 2],
                             Mark::Quiet);
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GE(reads.load(), 1000);
}

// Two threads read at once after a test wrote through the whole record: the
// one that does not publish waits for the other's copy instead of reading
// the copy from before the write.
TEST_F(SettingsDoor, ReadersMeetingAWholeRecordWriteBothSeeIt) {
    int stale = 0;
    for (int round = 1; round <= 300; ++round) {
        settingsdoor::wholeRecord().update_interval = round;
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        int seen[2] = {0, 0};
        auto reader = [&](int i) {
            ready.fetch_add(1);
            while (!go.load()) {
            }
            seen[i] = settingsdoor::read(&Settings::update_interval);
        };
        std::thread a(reader, 0), b(reader, 1);
        while (ready.load() < 2) {
        }
        go = true;
        a.join();
        b.join();
        stale += (seen[0] != round) + (seen[1] != round);
    }
    EXPECT_EQ(stale, 0);
}

namespace {
// Whether the thread `tid` of this process is asleep (waiting on a lock).
bool asleep(long tid) {
    std::FILE* f = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/stat").c_str(), "r");
    if (!f) return false;
    char line[512] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    const char* end = std::strrchr(line, ')');  // the name may hold spaces
    return n > 0 && end && end[1] == ' ' && end[2] == 'S';
}
}  // namespace

// A reader that meets a write through the whole record publishes it under
// the door's lock: while a writer holds that lock the reader waits, and it
// gets what the writer wrote last, not a copy taken as the writer wrote.
TEST_F(SettingsDoor, AWholeRecordWriteIsPublishedUnderTheDoorsLock) {
    std::unique_lock<std::recursive_mutex> held(settingsdoor::settingsMutex);
    settingsdoor::wholeRecord().update_interval = 11;
    std::atomic<long> tid{0};
    auto reader = std::async(std::launch::async, [&] {
        tid = testsupport::BlockedTime::currentTid();
        return settingsdoor::read(&Settings::update_interval);
    });
    // Until the reader is done (it took no lock) or waits (on the lock).
    while (reader.wait_for(std::chrono::seconds(0)) != std::future_status::ready && !(tid && asleep(tid)))
        std::this_thread::yield();
    settingsdoor::wholeRecord().update_interval = 22;
    held.unlock();
    EXPECT_EQ(reader.get(), 22) << "the record was published without the door's lock";
}
