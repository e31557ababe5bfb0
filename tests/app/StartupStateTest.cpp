#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "BlockedTime.h"
#include "TestSupport.h"
#include "WithoutDisplay.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "app/Startup.h"
#include "platform/Signals.h"
#include "core/StateMap.h"
#include "core/Util.h"
#include "ui/Gui.h"

TEST(AppStateValues, StateValueFloatReadsTheLeadingNumber) {
    stateMap.clear();
    stateMap["TAS, km/h"] = "12.5 km/h";
    stateMap["text"] = "abc";
    struct Case {
        const char* key;
        bool found;
        float value;
    };
    const Case cases[] = {{"TAS, km/h", true, 12.5f}, {"text", true, 0.0f}, {"missing", false, -7.0f}};
    for (const auto& c : cases) {
        float out = -7.0f;
        EXPECT_EQ(getStateValueFloat(out, c.key), c.found) << c.key;
        EXPECT_EQ(out, c.value) << c.key;
    }
    EXPECT_EQ(&getStateValues(), &stateMap);
    stateMap.clear();
}

// In a fresh process: the toolkits keep a display an earlier test opened.
TEST(AppStateValues, ScreenFallsBackTo1280x720WithoutADisplay) {
    testsupport::expectWithoutDisplay([] {
        appState.screenWidth = 0;
        ::testing::internal::CaptureStderr();
        detectScreens();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << "no screen is no wrong screen: " << log;
        EXPECT_EQ(appState.screenWidth, 1280u);
        EXPECT_EQ(appState.screenHeight, 720u);
        EXPECT_EQ(appState.sw, 1280.0);
        EXPECT_EQ(appState.sh, 720.0);
        EXPECT_EQ(appState.screenScale, 1.0f);
    });
}

TEST(StartupSignals, EveryEndSignalIsRecordedThenEndsTheRun) {
    const std::string dir = testsupport::makeTempDir("signals");
    const std::string logPath = dir + "/VORKA.log";
    ASSERT_TRUE(logOpenFile(logPath.c_str()));
    installSignalHandlers();
    appState.headlessRunning = true;
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) raise(sig);
    EXPECT_TRUE(appState.headlessRunning) << "the handler itself only records";
    handlePendingSignals();
    EXPECT_EQ(takePendingSignal(), 0);
    EXPECT_FALSE(appState.headlessRunning);
    // An end asked for from outside a signal takes the same way.
    appState.headlessRunning = true;
    requestRunEnd();
    EXPECT_TRUE(waitForSignal(Util::getTimeSeconds() + 30.0));
    handlePendingSignals();
    EXPECT_FALSE(appState.headlessRunning);
    EXPECT_FALSE(takeRunEndRequest());
    logCloseFile();
    const std::string log = testsupport::readText(logPath);
    for (const char* line : {"WARNING: SIGNAL: 1 : SIGHUP", "WARNING: SIGNAL: 2 : SIGINT", "WARNING: SIGNAL: 3 : SIGQUIT",
                             "WARNING: SIGNAL: 15 : SIGTERM"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("Abnormal"), std::string::npos) << log;
    appState.headlessRunning = true;
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) signal(sig, SIG_DFL);
}

// Asked to end twice, a shutdown gets a deadline: at it the process leaves
// with code 0 whatever the shutdown is doing (here: stuck). One ask alone
// sets no deadline, nor do two before the shutdown began (a slow start).
TEST(StartupSignalsDeathTest, ASecondAskToEndOnlyShortensTheShutdown) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* const kReportVar = "VORKA_TEST_DEADLINE_REPORT";
    const char* inherited = std::getenv(kReportVar);
    const std::string reportPath = inherited ? inherited : testsupport::makeTempDir("deadline") + "/report.log";
    if (!inherited) setenv(kReportVar, reportPath.c_str(), 1);
    struct Case {
        const char* what;
        int signals;
        bool begun;
        int exitCode;
    };
    // A stuck run the watch leaves alone is still running when the test ends
    // it with code 3; one it ends has been ended with 0 by then.
    for (const Case& c : {Case{"asked once", 1, true, 3}, Case{"asked twice", 2, true, 0},
                          Case{"asked twice before the shutdown began", 2, false, 3}}) {
        SCOPED_TRACE(c.what);
        std::remove(reportPath.c_str());
        EXPECT_EXIT(
            {
                const int fd = open(reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                setSignalLogFd(fd);
                installSignalHandlers();
                startShutdownWatch(0.2);
                for (int i = 0; i < c.signals; ++i) raise(SIGTERM);
                if (c.begun) noteRunEnding();
                const double until = Util::getTimeSeconds() + 5.0;
                while (Util::getTimeSeconds() < until) Util::sleepMs(10);
                _exit(3);
            },
            ::testing::ExitedWithCode(c.exitCode), "");
        const std::string report = testsupport::readText(reportPath);
        EXPECT_EQ(report.find("WARNING: Shutdown: not done by its deadline; the run ends now\n") != std::string::npos,
                  c.exitCode == 0)
            << report;
    }
    unsetenv(kReportVar);
    std::remove(reportPath.c_str());
    rmdir(reportPath.substr(0, reportPath.rfind('/')).c_str());
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(StartupSignals, AWaitEndsAtItsDeadlineOrAtOnceOnASignal) {
    installSignalHandlers();
    while (takePendingSignal() != 0) {
    }
    // Left-over wake bytes from earlier tests do not count as a signal.
    double start = Util::getTimeSeconds();
    EXPECT_FALSE(waitForSignal(start + 0.05));
    EXPECT_GE(Util::getTimeSeconds() - start, 0.05);

    start = Util::getTimeSeconds();
    // The signal comes once the wait sleeps in its poll, however long that takes.
    const std::string waiter = "/proc/self/task/" + std::to_string(testsupport::BlockedTime::currentTid()) + "/syscall";
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        while (!returned && std::atoi(testsupport::readText(waiter).c_str()) != SYS_ppoll)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!returned) kill(getpid(), SIGTERM);
    });
    const bool woken = waitForSignal(start + 30.0);
    returned = true;
    const double waited = Util::getTimeSeconds() - start;
    sender.join();
    EXPECT_TRUE(woken);
    EXPECT_LT(waited, 10.0);
    EXPECT_EQ(takePendingSignal(), SIGTERM);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

// A fatal signal, sent or a real fault, is reported as an error with the
// faulting address when there is one, a backtrace and what a watched flag
// says is unsaved (a watched thing saved is not named), and the process ends
// with code 1.
TEST(StartupSignalsDeathTest, FatalSignalsAreReportedThenEndTheProcessWithCodeOne) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static std::atomic<bool> unsaved{false}, saved{false};
    // The child runs the test anew: it finds the parent's file in its
    // environment.
    const char* const kReportVar = "VORKA_TEST_FATAL_REPORT";
    const char* inherited = std::getenv(kReportVar);
    const std::string reportPath = inherited ? inherited : testsupport::makeTempDir("fatal") + "/report.log";
    if (!inherited) setenv(kReportVar, reportPath.c_str(), 1);
    struct Case {
        void (*crash)();
        const char* line;
    };
    const Case cases[] = {
        {[] { raise(SIGFPE); }, "ERROR: SIGNAL: 8 : SIGFPE : erroneous arithmetic operation\n"},
        // The address read back at run time, so the compiler sees no fixed bad access.
        {[] {
             volatile uintptr_t address = 16;
             *reinterpret_cast<volatile int*>(address) = 1;
         },
         "ERROR: SIGNAL: 11 : SIGSEGV : invalid memory access (segmentation fault) at 0x10\n"},
        {[] { std::abort(); }, "ERROR: SIGNAL: 6 : SIGABRT : abnormal termination condition\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::remove(reportPath.c_str());
        EXPECT_EXIT(
            {
                const int fd = open(reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                setSignalLogFd(fd);
                installSignalHandlers();
                clearUnsavedWatches();
                saved = false;
                unsaved = true;
                watchUnsaved(&saved, "the saved work");
                watchUnsaved(&unsaved, "the test's work");
                c.crash();
            },
            ::testing::ExitedWithCode(1), "");
        const std::string report = testsupport::readText(reportPath);
        EXPECT_EQ(report.rfind(c.line, 0), 0u) << report;
        EXPECT_NE(report.find("ERROR: Backtrace:\n"), std::string::npos) << report;
        const std::string tail = "ERROR: Not saved: the test's work\nERROR: The run ended in a crash\n";
        EXPECT_EQ(report.size() >= tail.size() ? report.substr(report.size() - tail.size()) : report, tail);
        EXPECT_EQ(report.find("the saved work"), std::string::npos) << report;
    }
    unsetenv(kReportVar);
    std::remove(reportPath.c_str());
    rmdir(reportPath.substr(0, reportPath.rfind('/')).c_str());
    GTEST_FLAG_SET(death_test_style, style);
}

// A fatal signal that lands while its thread holds a lock of its own (here
// the lock of the thread's descriptor, which pthread_getattr_np keeps while
// it reads the memory map) is still reported, and the process still ends
// with code 1 within moments.
TEST(StartupSignals, AFatalSignalInsideALockedCallIsReportedAndEndsTheProcess) {
    const std::string dir = testsupport::makeTempDir("fatal-locked");
    const std::string reportPath = dir + "/report.log";
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setSignalLogFd(open(reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        installSignalHandlers();
        for (long calls = 0;; ++calls) {
            pthread_attr_t attr;
            if (pthread_getattr_np(pthread_self(), &attr) == 0) pthread_attr_destroy(&attr);
            if (calls == 3) {
                const char byte = 1;
                if (write(ready[1], &byte, 1) != 1) _exit(3);
            }
        }
    }
    close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    char byte = 0;
    const bool started = poll(&p, 1, 60000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (started) kill(child, SIGSEGV);
    // A hang bound: the report takes moments.
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 6000 && (done = waitpid(child, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done != child) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    const std::string report = testsupport::readText(reportPath);
    std::remove(reportPath.c_str());
    rmdir(dir.c_str());
    ASSERT_TRUE(started);
    ASSERT_EQ(done, child) << "still running after 60 s; its report:\n" << report;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(report.rfind("ERROR: SIGNAL: 11 : SIGSEGV : invalid memory access (segmentation fault)\n", 0), 0u)
        << report;
    EXPECT_NE(report.find("ERROR: The run ended in a crash\n"), std::string::npos) << report;
}

TEST(StartupCrashNote, TheLastRunsCrashReportIsReadBack) {
    const std::string report =
        "INFO: Start\nWARNING: SIGNAL: 15 : SIGTERM : termination request, sent to the program\n"
        "ERROR: SIGNAL: 11 : SIGSEGV : invalid memory access (segmentation fault) at 0x10\nERROR: Backtrace:\n"
        "./vorka(+0x1234)[0x5555]\n";
    struct Case {
        const char* what;
        std::string log;
        std::string note;
    };
    const Case cases[] = {
        {"a clean run", "INFO: Start\nINFO: Shutdown complete\n", ""},
        {"a SIGTERM is no crash", "INFO: Start\nWARNING: SIGNAL: 15 : SIGTERM : termination request\n", ""},
        {"nothing unsaved", report + "ERROR: The run ended in a crash\n",
         "The last run ended in a crash (SIGSEGV : invalid memory access (segmentation fault) at 0x10); not saved: "
         "nothing"},
        {"two things unsaved",
         report + "ERROR: Not saved: the settings\nERROR: Not saved: the chart's layout\nERROR: The run ended in a crash\n",
         "The last run ended in a crash (SIGSEGV : invalid memory access (segmentation fault) at 0x10); not saved: the "
         "settings, the chart's layout"},
        {"a report cut before its end", report, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(lastRunCrashNote(c.log), c.note) << c.what;
}

// The box the next GUI start shows: what happened, what was not saved (only
// that) and where the log of that run is, in either built-in language; a run
// that did not crash shows none.
TEST(StartupCrashNote, TheBoxSaysWhatHappenedWhatWasLostAndWhereTheLogIs) {
    const std::string path = "/home/a@b/VORKA/Logs/VORKA.log_old";
    const std::string crashed = "ERROR: SIGNAL: 11 : SIGSEGV : invalid memory access\nERROR: Backtrace:\n";
    const std::string lost = crashed + "ERROR: Not saved: the groups\nERROR: The run ended in a crash\n";
    EXPECT_EQ(lastRunCrashBox(readLastRunCrash("INFO: Shutdown complete\n"), path, false), "");
    EXPECT_EQ(lastRunCrashBox(readLastRunCrash(lost), path, false),
              "The last run of VORKA ended in a crash (SIGSEGV : invalid memory access).\n\nNot saved:\n- the "
              "groups\n\nThe log of that run:\n/home/a@@b/VORKA/Logs/VORKA.log_old");
    EXPECT_EQ(lastRunCrashBox(readLastRunCrash(crashed + "ERROR: The run ended in a crash\n"), path, false),
              "The last run of VORKA ended in a crash (SIGSEGV : invalid memory access).\n\nEvery change had been "
              "saved.\n\nThe log of that run:\n/home/a@@b/VORKA/Logs/VORKA.log_old");
    const std::string russian = lastRunCrashBox(readLastRunCrash(lost), path, true);
    EXPECT_NE(russian.find("SIGSEGV"), std::string::npos) << russian;
    EXPECT_NE(russian.find("Не сохранено:\n- the groups"), std::string::npos) << russian;
    EXPECT_NE(russian.find("a@@b/VORKA/Logs/VORKA.log_old"), std::string::npos) << russian;
    // Every signal a crash report names, and the item the program watches,
    // are told in Russian.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, 0}) {
        const std::string report = std::string("ERROR: SIGNAL: ") + std::to_string(sig) + " : " +
                                   Util::signalName(sig) + " at 0x10\nERROR: Not saved: changes to the settings, "
                                   "groups or indicators\nERROR: The run ended in a crash\n";
        const std::string box = lastRunCrashBox(readLastRunCrash(report), path, true);
        std::string rest = box;
        for (const char* name : {"SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT", "VORKA", "Logs", "log_old", "a@@b",
                                 "home"})
            for (size_t at = rest.find(name); at != std::string::npos; at = rest.find(name)) rest.erase(at, std::strlen(name));
        EXPECT_EQ(rest.find_first_of("abcdefghijklmnopqrstuvwyz"), std::string::npos) << box;
    }
    // A line of the old log is cut and its control characters blanked.
    const LastRunCrash odd =
        readLastRunCrash(crashed + "ERROR: Not saved: a\tb" + std::string(1000, 'x') + "\nERROR: The run ended in a crash\n");
    ASSERT_EQ(odd.unsaved.size(), 1u);
    EXPECT_EQ(odd.unsaved[0].rfind("a b", 0), 0u);
    EXPECT_LE(odd.unsaved[0].size(), 200u);
}
