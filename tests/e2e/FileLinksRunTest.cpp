// The real program, headless, on a base folder set up as another local
// user or a hand-edited folder would: hard links at the log, saves cut short
// by a run whose process ids come back, a folder that is a link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "CoreHarness.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {

constexpr auto kTimeout = 120s;
constexpr char kHeadless[] = "INFO: No-GUI Mode Enabled\n";

bool logHas(const Scratch& s, const std::string& text) { return s.log().find(text) != std::string::npos; }

// The process ids of `pid`'s children.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> out;
    for (pid_t child; in >> child;) out.push_back(child);
    return out;
}

}  // namespace

// VORKA.log a hard link to an outside file, and VORKA.log_old a folder that
// is not empty, so the old log cannot be moved aside: the run starts a new
// file at the name and the outside file stays as it was.
TEST(FileLinksRun, HardLinkedLogLeavesTheOutsideFileAlone) {
    Scratch s("log-hard-link");
    const std::string outside = s.root + "/outside";
    fs::create_directories(outside);
    fs::create_directories(s.bin + "/Logs/VORKA.log_old");
    testsupport::writeText(s.bin + "/Logs/VORKA.log_old/kept", "kept");
    testsupport::writeText(outside + "/victim", "outside bytes\n");
    fs::create_hard_link(outside + "/victim", s.bin + "/Logs/VORKA.log");

    Process p = start(s, {"--no-gui"});
    ASSERT_TRUE(waitFor([&] { return logHas(s, kHeadless); }, kTimeout)) << testsupport::readText(p.err);
    kill(p.pid, SIGTERM);
    ASSERT_EQ(waitExit(p, kTimeout), 0);
    EXPECT_EQ(testsupport::readText(outside + "/victim"), "outside bytes\n");
    EXPECT_EQ(fs::hard_link_count(outside + "/victim"), 1u);
    EXPECT_NE(s.log().find("INFO: Shutdown complete\n"), std::string::npos) << s.log();
    EXPECT_EQ(testsupport::readText(s.bin + "/Logs/VORKA.log_old/kept"), "kept");
}

// Fifteen temporary files of saves cut short, for process ids 1 to 5, in the
// door's own folder: a run in a new process-id namespace (where it may get
// one of those ids itself) removes them and saves. The player's files named
// like temporaries, in every folder, are all kept.
TEST(FileLinksRun, CutSavesOfEarlierRunsAreRemovedAndThePlayersLookalikesKept) {
    Scratch s("stale-temps");
    fs::create_directories(s.bin + "/Profiles");
    fs::create_directories(s.bin + "/.cache/saving");
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg", "[Settings]\nupdate_interval=75\n");
    std::vector<std::string> stale;
    for (int pid = 1; pid <= 5; ++pid)
        for (int n = 0; n < 3; ++n) {
            stale.push_back(s.bin + "/.cache/saving/VORKA.cfg.tmp-" + std::to_string(pid) + "-" + std::to_string(n));
            testsupport::writeText(stale.back(), "[Settings]\ncut");
        }
    std::vector<std::string> kept;
    for (const char* name :
         {"Profiles/VORKA.cfg.tmp-2024-12", "Screenshots/flight.tmp-1-0", "Sounds/engine.wav.tmp-20240101-1",
          "Indicators/MyInd/notes.tmp-7-beef", "mods/a/b.tmp-1-a", "mods/x/readme.txt.tmp-42-0123456789abcdef",
          "Logs/VORKA.log.tmp-1-0", "Fonts/f.ttf.tmp-3-c0ffee", "VORKA.cfg.tmp-1-0", ".cache/old.tmp-1-0"}) {
        kept.push_back(s.bin + "/" + name);
        fs::create_directories(fs::path(kept.back()).parent_path());
        testsupport::writeText(kept.back(), "player's");
    }
    std::vector<std::string> args = {"--pid", "--fork", s.exe, "--no-gui"};
    if (::geteuid() != 0) args.insert(args.begin(), {"--user", "--map-root-user"});
    const std::string exe = s.exe;
    s.exe = "/usr/bin/unshare";
    Process p = start(s, args);
    s.exe = exe;
    if (!waitFor([&] { return logHas(s, kHeadless) || !running(p); }, kTimeout) || !logHas(s, kHeadless))
        GTEST_SKIP() << "no new process-id namespace here: " << testsupport::readText(p.err);
    const std::vector<pid_t> children = childrenOf(p.pid);
    ASSERT_EQ(children.size(), 1u);
    kill(children[0], SIGTERM);
    ASSERT_EQ(waitExit(p, kTimeout), 0) << testsupport::readText(p.err);
    const std::string log = s.log();
    EXPECT_NE(log.find("INFO: FS: 15 temporary files of earlier saves removed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO: CFG: Saved "), std::string::npos) << log;
    EXPECT_EQ(log.find("Save failed"), std::string::npos) << log;
    for (const auto& f : stale) EXPECT_FALSE(fs::exists(f)) << f;
    for (const auto& f : kept) EXPECT_EQ(testsupport::readText(f), "player's") << f;
    EXPECT_NE(testsupport::readText(s.bin + "/Profiles/VORKA.cfg").find("update_interval=75\n"), std::string::npos);
}

namespace {

// A chain of `levels` folders "d" below `top`, made one level at a time (its
// paths are far longer than a path may be).
bool makeDeepTree(const std::string& top, int levels) {
    int dir = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; dir >= 0 && level < levels; ++level) {
        ::mkdirat(dir, "d", 0755);
        const int next = ::openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    if (dir < 0) return false;
    ::close(dir);
    return true;
}

// Removes such a chain with short paths only: the second level moves up in
// place of the first, one level a turn.
void removeDeepTree(const std::string& top) {
    const std::string d = top + "/d", dd = top + "/d/d", moved = top + "/moved";
    while (::rename(dd.c_str(), moved.c_str()) == 0) {
        ::rmdir(d.c_str());
        ::rename(moved.c_str(), d.c_str());
    }
    ::rmdir(d.c_str());
}

}  // namespace

// A tree 15,000 levels deep at .cache/old: the start removes what lies
// within its bound, says what it left, and runs on; a SIGTERM sent as soon
// as the log is open ends the run with its shutdown.
TEST(FileLinksRun, DeepTreeAtCacheOldNeitherHoldsUpTheStartNorASigterm) {
    Scratch s("deep-old");
    fs::create_directories(s.bin + "/.cache/old");
    ASSERT_TRUE(makeDeepTree(s.bin + "/.cache/old", 15000));
    for (bool early : {false, true}) {
        SCOPED_TRACE(early ? "SIGTERM as soon as the log is open" : "a whole start");
        // The log opens after the handlers are installed.
        fs::remove(s.bin + "/Logs/VORKA.log");
        Process p = start(s, {"--no-gui"}, early ? "early" : "whole");
        if (early) {
            ASSERT_TRUE(waitFor([&] { return !s.log().empty(); }, kTimeout)) << testsupport::readText(p.err);
            kill(p.pid, SIGTERM);
        } else {
            ASSERT_TRUE(waitFor([&] { return logHas(s, kHeadless); }, kTimeout)) << testsupport::readText(p.err);
            kill(p.pid, SIGTERM);
        }
        ASSERT_EQ(waitExit(p, kTimeout), 0) << testsupport::readText(p.err);
        const std::string log = s.log();
        EXPECT_NE(log.find(s.bin + "/.cache/old : more than 64 levels or 100000 entries; the rest is left"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("INFO: Shutdown complete\n"), std::string::npos) << log;
    }
    EXPECT_TRUE(fs::is_directory(s.bin + "/.cache/old/d")) << "what lies past the bound stays";
    removeDeepTree(s.bin + "/.cache/old");
}

// A Profiles folder that is a link is neither read nor written: the run says
// so, runs on defaults, and the configuration behind the link stays.
TEST(FileLinksRun, ProfilesFolderLinkIsNeitherReadNorWritten) {
    Scratch s("profiles-link");
    const std::string elsewhere = s.root + "/drive/Profiles";
    fs::create_directories(elsewhere);
    const std::string cfg = "[Settings]\nupdate_interval=75\n";
    testsupport::writeText(elsewhere + "/VORKA.cfg", cfg);
    fs::create_directory_symlink(elsewhere, s.bin + "/Profiles");

    Process p = start(s, {"--no-gui"});
    ASSERT_TRUE(waitFor([&] { return logHas(s, kHeadless); }, kTimeout)) << testsupport::readText(p.err);
    kill(p.pid, SIGTERM);
    ASSERT_EQ(waitExit(p, kTimeout), 0);
    const std::string log = s.log();
    EXPECT_NE(log.find("ERROR: CFG: " + s.bin + "/Profiles/VORKA.cfg : not read, " + s.bin +
                       "/Profiles is a link, not followed\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("INFO: Update interval: 50 ms\n"), std::string::npos) << "defaults\n" << log;
    EXPECT_EQ(testsupport::readText(elsewhere + "/VORKA.cfg"), cfg);
    EXPECT_TRUE(fs::is_symlink(s.bin + "/Profiles"));
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), {}), 1);
}
