#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include "CoreHarness.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {

// Start-up under the sanitizers is slow; the checks only need an upper bound.
constexpr auto kStartTimeout = 120s;
// A hang check on the shutdown, wide enough for a loaded sanitizer build.
constexpr auto kStopTimeout = 60s;

const char* const kHelp =
    "VORKA v2.3.4\n"
    "version: 2.3.4.0\n"
    "-gp <GAMEPATH>   - starts VORKA with a game launcher.\n"
    "-lk <GAMEPATH>   - create shortcut.\n"
    "-cl              - create sample locale file.\n"
    "-ul <FILEPATH>   - update locale file.\n"
    "--home-config    - use user config. directory.\n"
    "\t Windows: %USERPROFILE%\\My Documents\\VORKA\n"
    "\t Linux: $HOME/.config/VORKA\n"
    "--no-gui         - disable GUI.\n"
    "--script-watcher - enable script watcher, for automatic script hot-reload.\n";

bool headlessUp(const std::string& log) { return log.find("INFO: No-GUI Mode Enabled\n") != std::string::npos; }

// Runs one headless session to a SIGTERM and returns the exit code. The
// signal is sent once this run's log (not the previous one) shows the loop.
int runAndTerminate(const Scratch& s, const std::vector<std::string>& args,
                    std::chrono::milliseconds* stopTime = nullptr, std::string logPath = {}) {
    if (logPath.empty()) logPath = s.bin + "/Logs/VORKA.log";
    const std::string before = testsupport::readText(logPath);
    Process p = start(s, args);
    if (p.pid <= 0) return -3;
    const bool up = waitFor(
        [&] {
            const std::string now = testsupport::readText(logPath);
            return now != before && headlessUp(now);
        },
        kStartTimeout);
    if (!up) return -4;
    const auto t0 = std::chrono::steady_clock::now();
    kill(p.pid, SIGTERM);
    const int rc = waitExit(p, 120s);
    if (stopTime)
        *stopTime = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    return rc;
}

size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Sends `sig` to the program as soon as its log holds `lines` lines (0: at
// once); the log is followed through inotify, so the signal lands within
// moments of the line. False when the log never got that far.
bool signalAtLine(Process& p, const std::string& logPath, size_t lines, int sig) {
    if (lines == 0) return kill(p.pid, sig) == 0;
    if (!waitFor([&] { return fs::exists(logPath) || !running(p); }, kStartTimeout) || !running(p)) return false;
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return false;
    const bool watched = inotify_add_watch(watch, logPath.c_str(), IN_MODIFY) >= 0;
    const auto end = std::chrono::steady_clock::now() + kStartTimeout;
    bool reached = false;
    while (watched && std::chrono::steady_clock::now() < end && running(p)) {
        if (lineCount(testsupport::readText(logPath)) >= lines) {
            reached = kill(p.pid, sig) == 0;
            break;
        }
        pollfd events{watch, POLLIN, 0};
        if (poll(&events, 1, 100) > 0) {
            alignas(inotify_event) char buffer[4096];
            while (read(watch, buffer, sizeof buffer) > 0) {
            }
        }
    }
    close(watch);
    return reached;
}

// Each thread's state and wait channel: where a run that did not end is stuck.
std::string threadStates(pid_t pid) {
    std::string out;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const std::string stat = testsupport::readText(task.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        out += task.path().filename().string() + " " + (close == std::string::npos ? "" : stat.substr(close + 2, 1)) +
               " " + testsupport::readText(task.path().string() + "/wchan") + "\n";
    }
    return out;
}

}  // namespace

TEST(CoreStartup, HelpPrintsTheNineTextsAndTouchesNothing) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        Scratch s("core-help");
        Process p = start(s, {option, "--no-gui"});
        ASSERT_GT(p.pid, 0);
        ASSERT_EQ(waitExit(p, kStartTimeout), 0);
        EXPECT_EQ(testsupport::readText(p.out), kHelp);
        EXPECT_TRUE(fs::is_empty(s.run)) << "lock file created";
        EXPECT_FALSE(fs::exists(s.bin + "/Logs"));
        EXPECT_EQ(filesBelow(s.bin), std::vector<std::string>{"vorka"});
    }
}

TEST(CoreStartup, HeadlessRunCreatesFoldersLogsHeaderAndStopsOnSigterm) {
    Scratch s("core-headless");
    std::chrono::milliseconds stopTime{};
    ASSERT_EQ(runAndTerminate(s, {"--no-gui"}, &stopTime), 0) << testsupport::readText(s.root + "/p.err");
    EXPECT_LT(stopTime, kStopTimeout);

    for (const char* folder : {"Logs", "Profiles", "Indicators", "Fonts", "Sounds"})
        EXPECT_TRUE(fs::is_directory(s.bin + "/" + folder)) << folder;
    EXPECT_TRUE(fs::exists(s.bin + "/Profiles/VORKA.cfg")) << "main configuration not saved at shutdown";

    const auto log = lines(s.log());
    ASSERT_GE(log.size(), 10u);
    EXPECT_EQ(log[0], "INFO: Start");
    EXPECT_EQ(log[1].rfind("INFO: Local Time: ", 0), 0u) << log[1];
    EXPECT_EQ(log[2], "INFO: CWD: " + s.root);
    EXPECT_EQ(log[3], "INFO: Version: 2.3.4");
    EXPECT_EQ(log[4], "INFO: Build: 2.3.4.0");
    EXPECT_EQ(log[5].rfind("INFO: System: CPU: Vendor: ", 0), 0u) << log[5];
    EXPECT_EQ(log[6].rfind("INFO: System: CPU: Brand: ", 0), 0u) << log[6];
    EXPECT_EQ(log[7].rfind("INFO: System: CPU: Number of Threads: ", 0), 0u) << log[7];
    EXPECT_EQ(log[8].rfind("INFO: System: Memory: ", 0), 0u) << log[8];
    EXPECT_EQ(log[9].rfind("INFO: System: OS: ", 0), 0u) << log[9];
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const std::string& l) { return l.rfind("WARNING: SIGNAL: 15 : SIGTERM", 0) == 0; }));
    EXPECT_EQ(log.back(), "INFO: Shutdown complete");
    // The configuration not yet written is no error.
    EXPECT_TRUE(std::none_of(log.begin(), log.end(),
                             [](const std::string& l) { return l.rfind("ERROR: CFG", 0) == 0; }))
        << s.log();
}

TEST(CoreStartup, SecondRunKeepsThePreviousLogAsOld) {
    Scratch s("core-rotate");
    ASSERT_EQ(runAndTerminate(s, {"--no-gui"}), 0);
    EXPECT_FALSE(fs::exists(s.bin + "/Logs/VORKA.log_old"));
    const std::string first = s.log();

    ASSERT_EQ(runAndTerminate(s, {"--no-gui"}), 0);
    EXPECT_EQ(testsupport::readText(s.bin + "/Logs/VORKA.log_old"), first);
    const std::string second = s.log();
    EXPECT_EQ(second.rfind("INFO: Start\n", 0), 0u);
    EXPECT_NE(second, first);

    // A third run replaces the older copy.
    ASSERT_EQ(runAndTerminate(s, {"--no-gui"}), 0);
    EXPECT_EQ(testsupport::readText(s.bin + "/Logs/VORKA.log_old"), second);
}

// Another user's "VORKA.log_old" in the player's Logs stays as it is and is
// never read: the player's previous log is kept beside it as
// "VORKA.log_old-2", and a crash report in that user's file is not taken for
// the last run's.
TEST(CoreStartup, AnotherUsersOldLogNeitherCostsThePreviousLogNorSpeaksForIt) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can leave a file of another user";
    Scratch s("core-theirs");
    ASSERT_EQ(runAndTerminate(s, {"--no-gui"}), 0);
    const std::string first = s.log();
    const std::string theirs = s.bin + "/Logs/VORKA.log_old";
    const std::string report = "ERROR: SIGNAL: 11 : SIGSEGV : theirs\nERROR: The run ended in a crash\n";
    ASSERT_TRUE(testsupport::writeText(theirs, report));
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);

    ASSERT_EQ(runAndTerminate(s, {"--no-gui"}), 0);
    EXPECT_EQ(testsupport::readText(theirs), report);
    EXPECT_EQ(testsupport::readText(s.bin + "/Logs/VORKA.log_old-2"), first);
    const std::string second = s.log();
    EXPECT_EQ(second.find("crash"), std::string::npos) << second;
    // Said before this run's log opens: on standard error.
    const std::string err = testsupport::readText(s.root + "/p.err");
    EXPECT_NE(err.find(theirs + " belongs to another user; it is left as it is"), std::string::npos) << err;

    ASSERT_EQ(runAndTerminate(s, {"--no-gui"}), 0);
    EXPECT_EQ(testsupport::readText(s.bin + "/Logs/VORKA.log_old-2"), second);
}

// A fatal signal is logged as an error with a backtrace before the process
// ends; the next start says once that the run crashed and what it left
// unsaved, the one after it no more.
TEST(CoreStartup, ACrashIsLoggedAndTheNextStartSaysSoOnce) {
    struct Case {
        int sig;
        const char* line;
        const char* note;
    };
    const Case cases[] = {
        {SIGSEGV, "ERROR: SIGNAL: 11 : SIGSEGV : invalid memory access (segmentation fault)\n",
         "WARNING: The last run ended in a crash (SIGSEGV : invalid memory access (segmentation fault)); not saved: "
         "nothing\n"},
        {SIGABRT, "ERROR: SIGNAL: 6 : SIGABRT : abnormal termination condition\n",
         "WARNING: The last run ended in a crash (SIGABRT : abnormal termination condition); not saved: nothing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sig);
        Scratch s("core-fatal");
        Process p = start(s, {"--no-gui"});
        ASSERT_GT(p.pid, 0);
        ASSERT_TRUE(waitFor([&] { return headlessUp(s.log()); }, kStartTimeout)) << s.log();
        kill(p.pid, c.sig);
        const int rc = waitExit(p, kStopTimeout);
        // One that did not end is killed here, before a next start meets its lock.
        ASSERT_EQ(rc, 1) << (rc == -1 ? threadStates(p.pid) : "") << s.log();
        const std::string crashed = s.log();
        EXPECT_NE(crashed.find(c.line), std::string::npos) << crashed;
        EXPECT_NE(crashed.find("ERROR: Backtrace:\n"), std::string::npos) << crashed;
        EXPECT_NE(crashed.find("ERROR: The run ended in a crash\n"), std::string::npos) << crashed;

        ASSERT_EQ(runAndTerminate(s, {"--no-gui"}), 0);
        const std::string next = s.log();
        const std::string said = "The last run ended in a crash";
        EXPECT_NE(next.find(c.note), std::string::npos) << next;
        EXPECT_EQ(next.find(said), next.rfind(said)) << "said once: " << next;
        EXPECT_EQ(next.find("ERROR: SIGNAL"), std::string::npos) << next;

        ASSERT_EQ(runAndTerminate(s, {"--no-gui"}), 0);
        EXPECT_EQ(s.log().find(said), std::string::npos) << s.log();
    }
}

// A fatal signal ends the run within moments wherever its start is: sent
// at once, and as each line of the start's log appears, up to the end of the
// start. Once the log is open, the crash is in it. VORKA_STRESS_ROUNDS
// sweeps the start more times.
TEST(CoreStartup, AFatalSignalAnywhereInTheStartEndsTheRun) {
    const std::string lastStartLine = "INFO: Logging interval: ";
    const int rounds = testsupport::stressRounds(1);
    for (int round = 0; round < rounds; ++round) {
        bool startDone = false;
        for (size_t lines = 0; !startDone; ++lines) {
            SCOPED_TRACE("round " + std::to_string(round) + ", at line " + std::to_string(lines));
            Scratch s("core-fatal-start");
            const std::string logPath = s.bin + "/Logs/VORKA.log";
            Process p = start(s, {"--no-gui"});
            ASSERT_GT(p.pid, 0);
            ASSERT_TRUE(signalAtLine(p, logPath, lines, SIGSEGV)) << s.log();
            const int rc = waitExit(p, kStopTimeout);
            ASSERT_NE(rc, -1) << "still running:\n" << threadStates(p.pid) << s.log();
            if (lines == 0) continue;  // perhaps before the handler
            const std::string log = s.log();
            EXPECT_EQ(rc, 1) << log;
            EXPECT_NE(log.find("ERROR: SIGNAL: 11 : SIGSEGV"), std::string::npos) << log;
            EXPECT_NE(log.find("ERROR: The run ended in a crash\n"), std::string::npos) << log;
            // Done once the line it was sent at is the start's last or later.
            const auto had = coretest::lines(log);
            const auto last = std::find_if(had.begin(), had.end(),
                                           [&](const std::string& l) { return l.rfind(lastStartLine, 0) == 0; });
            startDone = last != had.end() && static_cast<size_t>(last - had.begin()) < lines;
        }
    }
}

TEST(CoreStartup, SecondInstanceExitsAndLeavesTheFirstRunning) {
    Scratch s("core-single");
    Process first = start(s, {"--no-gui"}, "first");
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(waitFor([&] { return headlessUp(s.log()); }, kStartTimeout));
    const std::string logBefore = s.log();

    Process second = start(s, {"--no-gui"}, "second");
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(waitExit(second, kStartTimeout), 0);
    EXPECT_TRUE(running(first));
    EXPECT_TRUE(fs::exists(s.run + "/VORKA.lock"));
    EXPECT_FALSE(fs::exists(s.bin + "/Logs/VORKA.log_old")) << "the second start touched the log";
    EXPECT_EQ(s.log().substr(0, logBefore.size()), logBefore);

    kill(first.pid, SIGTERM);
    EXPECT_EQ(waitExit(first, 120s), 0);
}

TEST(CoreStartup, LockFileThatCannotBeOpenedStopsTheStartWithItsReason) {
    Scratch s("core-lock");
    fs::create_symlink(s.root + "/elsewhere", s.run + "/VORKA.lock");
    Process p = start(s, {"--no-gui"});
    ASSERT_GT(p.pid, 0);
    EXPECT_EQ(waitExit(p, kStartTimeout), 1);
    const std::string err = testsupport::readText(p.err);
    EXPECT_NE(err.find("ERROR: Can't open the lock file " + s.run + "/VORKA.lock: "), std::string::npos) << err;
    EXPECT_EQ(err.find("Instance is Running"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(s.root + "/elsewhere"));
    EXPECT_FALSE(fs::exists(s.bin + "/Logs")) << "nothing started";
}

// Without a runtime folder the lock lives in a folder of this user in the
// user's cache folder, whatever the shared temporary folder holds; only
// without a home is it in the temporary folder. A folder that is a link,
// another user's or open to others, or a lock file that is no plain file of
// this user, stops the start with the reason.
TEST(CoreStartup, LockFolderMustBePrivate) {
    Scratch s("core-lock-private");
    const std::string tmp = s.root + "/tmp", cache = s.root + "/cache";
    fs::create_directories(tmp);
    const std::vector<std::string> withCache = {"XDG_RUNTIME_DIR=", "TMPDIR=" + tmp, "XDG_CACHE_HOME=" + cache};
    const std::vector<std::string> noHome = {"XDG_RUNTIME_DIR=", "TMPDIR=" + tmp, "HOME="};
    const std::string uid = std::to_string(getuid());
    const std::string tmpDir = tmp + "/VORKA-" + uid, cacheDir = cache + "/VORKA-" + uid;
    const std::string tmpLock = tmpDir + "/VORKA.lock", cacheLock = cacheDir + "/VORKA.lock";
    const bool root = getuid() == 0;  // only root can hand a folder to another user
    auto privateDir = [](const std::string& d) {
        fs::create_directories(d);
        fs::permissions(d, fs::perms::owner_all, fs::perm_options::replace);
    };
    auto openDir = [](const std::string& d) {
        fs::create_directories(d);
        fs::permissions(d, fs::perms::owner_all | fs::perms::others_all, fs::perm_options::replace);
    };
    struct Case {
        const char* what;
        const std::vector<std::string>& env;
        std::function<void()> prepare;
        std::string lockUsed;  // the lock file the run takes or names
        std::string reason;    // empty: it starts
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"temporary folder open to others, not used", withCache, [&] { openDir(tmpDir); }, cacheLock, ""},
        {"folder is a link to a folder of ours", withCache,
         [&] {
             privateDir(s.root + "/real");
             fs::create_directories(cache);
             fs::create_directory_symlink(s.root + "/real", cacheDir);
         },
         cacheLock, cacheDir + ": a link, not a folder of this user"},
        {"folder open to others", withCache, [&] { openDir(cacheDir); }, cacheLock,
         cacheDir + ": the folder is open to other users (its mode is not 0700)"},
        {"a file in the folder's place", withCache,
         [&] {
             fs::create_directories(cache);
             testsupport::writeText(cacheDir, "x");
         },
         cacheLock, cacheDir + ": not a folder"},
        {"folder of another user", withCache,
         [&] {
             privateDir(cacheDir);
             ASSERT_EQ(chown(cacheDir.c_str(), 65534, 65534), 0);
         },
         cacheLock, cacheDir + ": the folder belongs to another user", true},
        {"lock file is a link", withCache,
         [&] {
             privateDir(cacheDir);
             fs::create_symlink(s.root + "/elsewhere", cacheLock);
         },
         cacheLock, std::strerror(ELOOP)},
        {"lock file is a FIFO", withCache,
         [&] {
             privateDir(cacheDir);
             ASSERT_EQ(mkfifo(cacheLock.c_str(), 0600), 0);
         },
         cacheLock, "not a regular file of this user"},
        {"lock file of another user", withCache,
         [&] {
             privateDir(cacheDir);
             testsupport::writeText(cacheLock, "");
             ASSERT_EQ(chown(cacheLock.c_str(), 65534, 65534), 0);
         },
         cacheLock, "not a regular file of this user", true},
        {"no home: the temporary folder", noHome, [] {}, tmpLock, ""},
        {"no home: temporary folder open to others", noHome, [&] { openDir(tmpDir); }, tmpLock,
         tmpDir + ": the folder is open to other users (its mode is not 0700)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) continue;
        c.prepare();
        Process p = start(s, {"--no-gui"}, "p", c.env);
        ASSERT_GT(p.pid, 0);
        const std::string logPath = s.bin + "/Logs/VORKA.log";
        if (c.reason.empty()) {
            ASSERT_TRUE(waitFor([&] { return headlessUp(testsupport::readText(logPath)); }, kStartTimeout));
            struct stat st {};
            ASSERT_EQ(lstat(c.lockUsed.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            const std::string folder = c.lockUsed.substr(0, c.lockUsed.rfind('/'));
            ASSERT_EQ(lstat(folder.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            kill(p.pid, SIGTERM);
            EXPECT_EQ(waitExit(p, 120s), 0);
        } else {
            EXPECT_EQ(waitExit(p, kStartTimeout), 1);
            const std::string err = testsupport::readText(p.err);
            EXPECT_NE(err.find("ERROR: Can't open the lock file " + c.lockUsed + ": " + c.reason), std::string::npos)
                << err;
            EXPECT_FALSE(fs::exists(s.bin + "/Logs")) << "nothing started";
        }
        EXPECT_FALSE(fs::exists(s.root + "/elsewhere"));
        EXPECT_FALSE(fs::exists(s.root + "/real/VORKA.lock"));
        std::error_code ec;
        fs::remove_all(tmpDir, ec);
        fs::remove_all(cache, ec);
        fs::remove_all(s.root + "/real", ec);
        fs::remove_all(s.bin + "/Logs", ec);
    }
}

// Another user may make and remove names in the shared temporary folder
// between two starts of one user: the second start still finds the first.
TEST(CoreStartup, TwoStartsMeetWhateverTheTemporaryFolderHolds) {
    Scratch s("core-lock-steer");
    const std::string tmp = s.root + "/tmp", cache = s.root + "/cache";
    const std::string tmpDir = tmp + "/VORKA-" + std::to_string(getuid());
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=", "TMPDIR=" + tmp, "XDG_CACHE_HOME=" + cache};
    fs::create_directories(tmpDir);
    fs::permissions(tmpDir, fs::perms::all, fs::perm_options::replace);
    Process first = start(s, {"--no-gui"}, "first", env);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(waitFor([&] { return headlessUp(s.log()); }, kStartTimeout));
    const std::string logBefore = s.log();
    fs::remove_all(tmpDir);

    Process second = start(s, {"--no-gui"}, "second", env);
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(waitExit(second, kStartTimeout), 0);
    EXPECT_TRUE(running(first));
    EXPECT_FALSE(fs::exists(s.bin + "/Logs/VORKA.log_old")) << "the second start touched the log";
    EXPECT_EQ(s.log().substr(0, logBefore.size()), logBefore);
    kill(first.pid, SIGTERM);
    EXPECT_EQ(waitExit(first, 120s), 0);
}

TEST(CoreStartup, HomeConfigWritesOnlyUnderTheConfigFolder) {
    Scratch s("core-home");
    const std::string home = s.home + "/.config/VORKA";
    ASSERT_EQ(runAndTerminate(s, {"--home-config", "--no-gui"}, nullptr, home + "/Logs/VORKA.log"), 0);
    EXPECT_EQ(filesBelow(s.bin), std::vector<std::string>{"vorka"});
    for (const auto& file : filesBelow(s.home))
        EXPECT_EQ(file.rfind(".config/VORKA/", 0), 0u) << file;
    const std::string log = testsupport::readText(home + "/Logs/VORKA.log");
    // Options are read before the log file opens: their lines go to stderr.
    EXPECT_NE(testsupport::readText(s.root + "/p.err").find("INFO: Home Config enabled\n"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(home + "/Profiles"));
    EXPECT_NE(log.find("INFO: Shutdown complete\n"), std::string::npos);
}

TEST(CoreStartup, GameLauncherStartsInTheGameFolderOrIsReportedMissing) {
    Scratch s("core-launcher");
    const std::string game = s.root + "/game dir";
    fs::create_directories(game);
    {
        Process p = start(s, {"-gp", game, "--help"}, "missing");
        ASSERT_EQ(waitExit(p, kStartTimeout), 0);
        EXPECT_NE(testsupport::readText(p.err).find("ERROR: Can't find the Launcher\n"), std::string::npos);
        EXPECT_EQ(testsupport::readText(p.out).rfind("VORKA v2.3.4\n", 0), 0u) << "the start goes on after -gp";
    }
    // The launcher runs in the game folder; a blank in the folder name is
    // harmless because no shell parses it.
    testsupport::writeText(game + "/launcher", "#!/bin/sh\npwd > started\n");
    fs::permissions(game + "/launcher", fs::perms::owner_all);
    Process p = start(s, {"-gp", game, "--help"}, "found");
    ASSERT_EQ(waitExit(p, kStartTimeout), 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(game + "/started"); }, 60s));
    EXPECT_TRUE(waitFor([&] { return testsupport::readText(game + "/started") == game + "\n"; }, 60s));
}

TEST(CoreStartup, UpdatingStartWaitsForTheOldInstanceToLeave) {
    Scratch s("core-updating");
    Process old = start(s, {"--no-gui"}, "old");
    ASSERT_GT(old.pid, 0);
    ASSERT_TRUE(waitFor([&] { return headlessUp(s.log()); }, kStartTimeout));

    // Each try opens and closes the lock file: many closes while the old
    // instance holds it show the start waiting, however fast the machine.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (s.run + "/VORKA.lock").c_str(), IN_CLOSE_WRITE), 0);
    Process fresh = start(s, {"--updating", "--no-gui"}, "fresh");
    ASSERT_GT(fresh.pid, 0);
    int tries = 0;
    EXPECT_TRUE(waitFor(
        [&] {
            alignas(inotify_event) char events[4096];
            for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
                for (ssize_t at = 0; at < n; ++tries)
                    at += ssize_t(sizeof(inotify_event) + reinterpret_cast<const inotify_event*>(events + at)->len);
            }
            return tries >= 25 || !running(fresh);
        },
        kStartTimeout))
        << tries;
    ::close(watch);
    EXPECT_TRUE(running(fresh)) << "gave up while the lock was held, after " << tries << " tries";
    EXPECT_FALSE(fs::exists(s.bin + "/Logs/VORKA.log_old"));

    kill(old.pid, SIGTERM);
    ASSERT_EQ(waitExit(old, 120s), 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(s.bin + "/Logs/VORKA.log_old") && headlessUp(s.log()); },
                        kStartTimeout));
    EXPECT_TRUE(running(fresh));
    kill(fresh.pid, SIGTERM);
    EXPECT_EQ(waitExit(fresh, 120s), 0);
}

TEST(CoreStartup, ReadOnlyProgramFolderFallsBackToTheHomeConfiguration) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    Scratch s("core-readonly");
    fs::permissions(s.bin, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    const std::string home = s.home + "/.config/VORKA";
    const int rc = runAndTerminate(s, {"--no-gui"}, nullptr, home + "/Logs/VORKA.log");
    fs::permissions(s.bin, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(filesBelow(s.bin), std::vector<std::string>{"vorka"});
    EXPECT_TRUE(fs::exists(home + "/Profiles/VORKA.cfg"));
}
