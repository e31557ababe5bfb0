// Starting other programs: never through a shell.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "platform/Spawn.h"

namespace fs = std::filesystem;

namespace {

bool waitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

TEST(Spawn, OpenUrlPassesTheTextAsOneArgument) {
    const std::string dir = testsupport::makeTempDir("spawn");
    ASSERT_TRUE(testsupport::writeText(dir + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/arg.tmp\"\n"
                                                          "mv \"$(dirname \"$0\")/arg.tmp\" \"$(dirname \"$0\")/arg\"\n"));
    ::chmod((dir + "/xdg-open").c_str(), 0755);
    std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
    const std::string url = "https://example.org/?q=a b&x=$(touch " + dir + "/pwned);`id`";
    openUrl(url.c_str());
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(dir + "/arg"); }));
    EXPECT_EQ(testsupport::readText(dir + "/arg"), url);
    EXPECT_FALSE(fs::exists(dir + "/pwned"));
    fs::remove_all(dir);
}

// Once the shutdown has closed the gate, a child that ends is only reaped:
// its callback, which may reach the program's state, never runs.
TEST(Spawn, NoExitCallbackRunsOnceClosed) {
    ASSERT_TRUE(waitUntil([] { return spawnWaiters() == 0; })) << "children of other tests still run";
    // Static: a waiter left behind by a failed assertion still finds them.
    static std::atomic<int> calls, lastCode;
    calls = 0;
    lastCode = 0;
    auto onExit = [](int code) {
        lastCode = code;
        ++calls;
    };
    ASSERT_TRUE(spawnProcess({"/bin/sh", "-c", "exit 3"}, {}, onExit));
    ASSERT_TRUE(waitUntil([] { return calls.load() == 1; }));
    EXPECT_EQ(lastCode.load(), 3);

    const std::string dir = testsupport::makeTempDir("spawn-gate");
    const std::string pidFile = dir + "/pid";
    ASSERT_TRUE(spawnProcess({"/bin/sh", "-c", "echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec sleep 600", pidFile},
                             {}, onExit));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(pidFile); }));
    const pid_t child = std::stoi(testsupport::readText(pidFile));
    struct Reopen {
        ~Reopen() { reopenSpawnCallbacksForTests(); }
    } reopen;
    closeSpawnCallbacks();
    // Not reaped yet (its waiter is still blocked), so the pid is still the child's.
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    EXPECT_TRUE(waitUntil([] { return spawnWaiters() == 0; }));
    EXPECT_EQ(calls.load(), 1);
    fs::remove_all(dir);
}
