// The settings door: what is committed or written in an Edit is what a reader
// on another thread gets, without the global lock.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"

namespace {

using settingsdoor::Mark;

class SettingsDoor : public testing::Test {
protected:
    void SetUp() override { saved_ = settings(); }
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

    testsettings::write()->update_interval = 77;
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
    settingsdoor::commit(&Settings::status_info, &Settings::StatusInfo::osd_font_scale, 1.5f, Mark::Quiet);
    const auto before = settingsdoor::published();
    Settings::StatusInfo same = settings().status_info;
    settingsdoor::commit(&Settings::status_info, same, Mark::Quiet);
    settingsdoor::commit(&Settings::status_info, &Settings::StatusInfo::osd_font_scale, 1.5f, Mark::Quiet);
    EXPECT_EQ(settingsdoor::published().get(), before.get());
    settingsdoor::commit(&Settings::status_info, &Settings::StatusInfo::osd_font_scale, 2.0f, Mark::Quiet);
    EXPECT_NE(settingsdoor::published().get(), before.get());
}

TEST_F(SettingsDoor, AReaderOnAnotherThreadDoesNotWaitForTheGlobalLock) {
    settingsdoor::commit(&Settings::tcp_server_port, 4321, Mark::Quiet);
    std::unique_lock held(globalMutex);
    auto port = std::async(std::launch::async, [] { return settingsdoor::read(&Settings::tcp_server_port); });
    // Generous: the read takes no lock that is held here, so only a stuck
    // read comes near it.
    ASSERT_EQ(port.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_EQ(port.get(), 4321);
}

TEST_F(SettingsDoor, ACommitOnAnotherThreadDoesNotWaitForTheGlobalLock) {
    std::unique_lock held(globalMutex);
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

// A writer of whole sections (the configuration reader) edits a draft: what
// it calls meanwhile may commit (into the draft, as when the game address is
// read), and another thread commits without waiting for it. Readers get the
// draft only when the Edit ends.
TEST_F(SettingsDoor, AnEditWritesADraftAndHoldsNoLockMeanwhile) {
    settingsdoor::commit(&Settings::update_interval, 100, Mark::Quiet);
    settingsdoor::commit(&Settings::tcp_server_port, 1000, Mark::Quiet);
    {
        settingsdoor::Edit edit;
        edit.record().update_interval = 200;
        settingsdoor::commit(&Settings::tcp_server_port, 4242, Mark::Quiet);
        EXPECT_EQ(settings().update_interval, 200);
        EXPECT_EQ(settings().tcp_server_port, 4242);
        auto other = std::async(std::launch::async, [] {
            settingsdoor::commit(&Settings::logging_interval, 500, Mark::Quiet);
            return settingsdoor::read(&Settings::update_interval);
        });
        // Generous: only an Edit that holds the lock comes near it.
        ASSERT_EQ(other.wait_for(std::chrono::minutes(2)), std::future_status::ready);
        EXPECT_EQ(other.get(), 100) << "the draft is not published before the Edit ends";
        EXPECT_EQ(settingsdoor::read(&Settings::tcp_server_port), 1000);
    }
    EXPECT_EQ(settingsdoor::read(&Settings::update_interval), 200);
    EXPECT_EQ(settingsdoor::read(&Settings::tcp_server_port), 4242);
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

// An Edit is one transaction: inside it the editing thread's settings() and
// commits see its draft, every other thread the record from before; its end
// publishes the draft with those commits, an inner Edit's end only into its
// outer draft.
TEST_F(SettingsDoor, AnEditIsSeenWholeAtItsEndAndByItsOwnThreadMeanwhile) {
    settingsdoor::commit(&Settings::update_interval, 10, Mark::Quiet);
    settingsdoor::commit(&Settings::tcp_server_port, 1000, Mark::Quiet);
    auto otherThread = [] {
        return std::async(std::launch::async, [] {
                   return std::pair{settingsdoor::read(&Settings::update_interval),
                                    settingsdoor::read(&Settings::tcp_server_port)};
               }).get();
    };
    {
        settingsdoor::Edit edit;
        edit.record().update_interval = 20;
        settingsdoor::commit(&Settings::tcp_server_port, 2000, Mark::Quiet);
        {
            settingsdoor::Edit inner;
            EXPECT_EQ(inner.record().tcp_server_port, 2000) << "the outer draft";
            inner.record().update_interval = 30;
        }
        EXPECT_EQ(settings().update_interval, 30);
        EXPECT_EQ(settings().tcp_server_port, 2000);
        EXPECT_EQ(otherThread(), (std::pair{10, 1000})) << "nothing published inside the Edit";
    }
    EXPECT_EQ(otherThread(), (std::pair{30, 2000}));
    EXPECT_EQ(settings().update_interval, 30);
}

namespace {

// What one listener heard: how often, and on which threads.
struct Heard {
    int calls = 0;
    std::vector<std::thread::id> threads;
    void note() {
        ++calls;
        threads.push_back(std::this_thread::get_id());
    }
};

}  // namespace

// Each listener runs once for a change of its section, never for another
// section's change or a commit that changes nothing, in the order added; a
// listener's own commit is heard at the next take.
TEST_F(SettingsDoor, AListenerHearsOnlyItsSectionsChanges) {
    settingsdoor::Watch watch;
    Heard port, vr, order;
    std::vector<int> sequence;
    watch.listen<&Settings::tcp_server_enable, &Settings::tcp_server_port>([&](const Settings& before,
                                                                                const Settings& now) {
        port.note();
        sequence.push_back(1);
        EXPECT_TRUE(before.tcp_server_port != now.tcp_server_port ||
                    before.tcp_server_enable != now.tcp_server_enable);
    });
    watch.listen<&Settings::vr>([&](const Settings&, const Settings&) {
        vr.note();
        sequence.push_back(2);
    });
    watch.listen<&Settings::tcp_server_port>([&](const Settings&, const Settings& now) {
        order.note();
        sequence.push_back(3);
        // Its own commit, of another section.
        settingsdoor::commit(&Settings::vr, &Settings::VR::size, now.tcp_server_port / 1000.0f, Mark::Quiet);
    });
    watch.take();  // the first take records the copy only

    const struct {
        const char* what;
        void (*commit)();
        int port, vr, order;
    } cases[] = {
        {"nothing", [] {}, 0, 0, 0},
        {"another section", [] { settingsdoor::commit(&Settings::update_interval, 125, Mark::Quiet); }, 0, 0, 0},
        {"an equal value",
         [] { settingsdoor::commit(&Settings::tcp_server_port, settings().tcp_server_port, Mark::Quiet); }, 0, 0, 0},
        {"the port", [] { settingsdoor::commit(&Settings::tcp_server_port, 5151, Mark::Quiet); }, 1, 0, 1},
        {"the listener's own commit", [] {}, 0, 1, 0},
        {"the switch", [] { settingsdoor::commit(&Settings::tcp_server_enable, true, Mark::Quiet); }, 1, 0, 0},
        {"the port twice between takes",
         [] {
             settingsdoor::commit(&Settings::tcp_server_port, 6000, Mark::Quiet);
             settingsdoor::commit(&Settings::tcp_server_port, 6001, Mark::Quiet);
         },
         1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Heard p0 = port, v0 = vr, o0 = order;
        sequence.clear();
        c.commit();
        watch.take();
        EXPECT_EQ(port.calls - p0.calls, c.port);
        EXPECT_EQ(vr.calls - v0.calls, c.vr);
        EXPECT_EQ(order.calls - o0.calls, c.order);
        if (c.port && c.order) {
            EXPECT_EQ(sequence, (std::vector<int>{1, 3}));
        }
    }
}

// A worker that owns a section hears a commit of the main thread at its next
// cycle start, on its own thread, and reads that cycle's settings from one
// copy however the record changes meanwhile.
TEST_F(SettingsDoor, AWorkersListenerRunsOnTheWorkerAtItsCycleStart) {
    settingsdoor::claimLive();  // this thread is the main one
    struct Release {
        ~Release() { settingsdoor::releaseLive(); }
    } release;
    settingsdoor::Watch watch;
    Heard heard;
    watch.listen<&Settings::logging_interval>([&](const Settings&, const Settings&) { heard.note(); });

    std::mutex m;
    std::condition_variable cv;
    int asked = 0, done = 0;
    bool stop = false;
    std::vector<int> readInCycle;  // the interval read at a cycle's start and end
    std::function<void()> midCycle = [] {};
    std::thread worker([&] {
        std::unique_lock lock(m);
        for (;;) {
            cv.wait(lock, [&] { return stop || asked > done; });
            if (stop) return;
            lock.unlock();
            {
                const settingsdoor::Tick tick(watch);
                readInCycle.push_back(settingsdoor::read(&Settings::logging_interval));
                midCycle();
                readInCycle.push_back(settings().logging_interval);
            }
            readInCycle.push_back(settingsdoor::read(&Settings::logging_interval));
            lock.lock();
            ++done;
            cv.notify_all();
        }
    });
    const std::thread::id workerId = worker.get_id();
    auto cycle = [&] {
        std::unique_lock lock(m);
        const int want = ++asked;
        cv.notify_all();
        cv.wait(lock, [&] { return done >= want; });
    };

    settingsdoor::commit(&Settings::logging_interval, 1000, Mark::Quiet);
    cycle();  // the first take: nothing heard
    settingsdoor::commit(&Settings::logging_interval, 2000, Mark::Quiet);
    EXPECT_EQ(heard.calls, 0) << "not before the worker's cycle";
    midCycle = [] { settingsdoor::commit(&Settings::logging_interval, 3000, Mark::Quiet); };
    readInCycle.clear();
    cycle();
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(readInCycle, (std::vector<int>{2000, 2000, 3000})) << "one copy for the cycle";
    midCycle = [] {};
    cycle();
    EXPECT_EQ(heard.calls, 2) << "the mid-cycle commit, at the next start";
    cycle();
    EXPECT_EQ(heard.calls, 2);
    {
        std::lock_guard lock(m);
        stop = true;
    }
    cv.notify_all();
    worker.join();
    EXPECT_EQ(heard.threads, (std::vector<std::thread::id>{workerId, workerId}));
}

// A Tick keeps the copy it took while a later Tick on its thread takes newer
// ones (under ASan a copy let go too early shows as a use after free).
TEST_F(SettingsDoor, ATickKeepsItsCopyWhileANestedOneTakesNewer) {
    const std::string first(300, 'a'), second(300, 'b'), third(300, 'c');
    settingsdoor::commit(&Settings::status_info, &Settings::StatusInfo::format_str, first, Mark::Quiet);
    std::string outerSeen, innerSeen, laterSeen;
    std::thread([&] {
        const settingsdoor::Tick outer;
        settingsdoor::commit(&Settings::status_info, &Settings::StatusInfo::format_str, second, Mark::Quiet);
        {
            const settingsdoor::Tick inner;
            innerSeen = inner.record().status_info.format_str;
        }
        settingsdoor::commit(&Settings::status_info, &Settings::StatusInfo::format_str, third, Mark::Quiet);
        {
            const settingsdoor::Tick later;
            laterSeen = later.record().status_info.format_str;
        }
        outerSeen = outer.record().status_info.format_str;
    }).join();
    EXPECT_EQ(outerSeen, first);
    EXPECT_EQ(innerSeen, second);
    EXPECT_EQ(laterSeen, third);
}

// Once the main thread owns the live record, another thread reads it only
// inside a Tick (its copy) or holding the door's lock; a bare read aborts,
// and so does a watch taken on a thread other than its owner's, in every
// build.
TEST_F(SettingsDoor, TheLiveRecordIsReadOnlyWhereItIsSafe) {
    settingsdoor::claimLive();
    struct Release {
        ~Release() { settingsdoor::releaseLive(); }
    } release;
    settingsdoor::commit(&Settings::update_interval, 150, Mark::Quiet);
    int inTick = 0, underLock = 0;
    std::thread([&] {
        {
            const settingsdoor::Tick tick;
            settingsdoor::commit(&Settings::update_interval, 175, Mark::Quiet);
            inTick = settings().update_interval;
        }
        const settingsdoor::Hold door;
        underLock = settings().update_interval;
    }).join();
    EXPECT_EQ(inTick, 150) << "the tick's copy";
    EXPECT_EQ(underLock, 175) << "the live record";
    EXPECT_EQ(settings().update_interval, 175);

    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(std::thread([] { (void)settings().update_interval; }).join(),
                 "the live record read on a thread that does not own it");
    settingsdoor::releaseLive();
    EXPECT_DEATH(
        {
            settingsdoor::Watch watch;
            watch.take();
            std::thread([&] { watch.take(); }).join();
        },
        "a watch taken on a thread that does not own it");
    std::thread([] { (void)settings().update_interval; }).join();  // no owner: any thread
}
