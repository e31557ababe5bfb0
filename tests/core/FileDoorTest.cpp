#include <dirent.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cctype>
#include <string_view>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "StderrCapture.h"
#include "SyncHook.h"
#include "TestSupport.h"
#include "core/AppState.h"
#include "core/FileDoor.h"
#include "core/Files.h"

namespace fs = std::filesystem;

namespace {

// The call by which a line of C++ writes, renames, makes, removes or links
// a file, or changes a file's mode, by itself rather than through the door;
// empty when it does none of these.
std::string writesByItself(std::string_view line) {
    auto isIdent = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // Positions where `name(` is called unqualified, or qualified by std::,
    // or by fs:: or std::filesystem::; member calls are not these.
    auto calls = [&](std::string_view name, bool filesystem = false) {
        std::vector<size_t> at;
        for (size_t p = line.find(name); p != std::string_view::npos; p = line.find(name, p + 1)) {
            size_t end = p + name.size();
            while (end < line.size() && line[end] == ' ') ++end;
            if (end >= line.size() || line[end] != '(' || (p > 0 && isIdent(line[p - 1]))) continue;
            std::string_view before = line.substr(0, p);
            if (before.ends_with(".") || before.ends_with("->")) continue;
            if (before.ends_with("::")) {
                before.remove_suffix(2);
                size_t q = before.size();
                while (q > 0 && isIdent(before[q - 1])) --q;
                const std::string_view owner = before.substr(q);
                if (filesystem ? !(owner == "fs" || owner == "filesystem") : !(owner.empty() || owner == "std"))
                    continue;
            } else if (filesystem) {
                continue;
            }
            at.push_back(end);
        }
        return at;
    };
    for (std::string_view name :
         {"rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir", "mkdir", "mkdirat", "mkstemp", "mkdtemp",
          "creat", "link", "linkat", "symlink", "symlinkat", "mknod", "mknodat", "mkfifo", "mkfifoat", "chmod",
          "fchmod", "fchmodat", "lchmod", "chown", "fchown", "fchownat", "lchown", "stbi_write_png", "stbi_write_bmp",
          "stbi_write_tga", "stbi_write_jpg"})
        if (!calls(name).empty()) return std::string(name);
    // A socket bound to an address in the file system makes a file there.
    for (size_t at : calls("bind"))
        if (line.find("sockaddr", at) != std::string_view::npos) return "bind";
    for (std::string_view name :
         {"rename", "copy", "copy_file", "copy_symlink", "create_directory", "create_directories", "remove",
          "remove_all", "create_symlink", "create_directory_symlink", "create_hard_link", "permissions",
          "resize_file"})
        if (!calls(name, true).empty()) return "fs::" + std::string(name);
    for (std::string_view name : {"fopen", "freopen", "fdopen"})
        for (size_t open : calls(name)) {
            // The mode is the call's last text: a path in quotes comes first.
            const size_t q2 = line.rfind('"');
            const size_t q1 = q2 == std::string_view::npos || q2 == 0 ? std::string_view::npos : line.rfind('"', q2 - 1);
            if (q1 != std::string_view::npos && q1 > open &&
                line.substr(q1, q2 - q1).find_first_of("wa+") != std::string_view::npos)
                return std::string(name);
        }
    for (std::string_view name : {"open", "openat"})
        for (size_t open : calls(name))
            for (std::string_view flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND"})
                if (line.find(flag, open) != std::string_view::npos) return std::string(name);
    for (size_t p = line.find("fstream"); p != std::string_view::npos; p = line.find("fstream", p + 1)) {
        const size_t start = p > 0 && line[p - 1] == 'o' ? p - 1 : p;
        if ((start == 0 || !isIdent(line[start - 1])) && (p + 7 >= line.size() || !isIdent(line[p + 7])))
            return "fstream";
    }
    return {};
}

// A base folder with an outside folder beside it holding one file; links are
// planted in the base folder towards the outside.
// Runs `check` (its failures as text; empty when none) while the file at
// `path` belongs to another user. As root the file is given to nobody.
// Otherwise a child process runs it in user and mount namespaces of its
// own, in which it is root and root's /etc/passwd, bound over `path`, is a
// file of a user it cannot be. A line "skip: ..." when neither can be had.
std::string withAnotherUsersFile(const std::string& path, const std::function<std::string()>& check) {
    if (::geteuid() == 0) return ::chown(path.c_str(), 65534, 65534) == 0 ? check() : "skip: chown failed";
    const std::string uidMap = "0 " + std::to_string(::geteuid()) + " 1";
    const std::string gidMap = "0 " + std::to_string(::getegid()) + " 1";
    int out[2];
    if (::pipe(out) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::close(out[0]);
        auto put = [](const char* file, const std::string& text) {
            std::ofstream f(file);
            f << text;
            f.close();
            return static_cast<bool>(f);
        };
        std::string said;
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", uidMap) || !put("/proc/self/gid_map", gidMap))
            said = "skip: no user namespace here";
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 ::mount("/etc/passwd", path.c_str(), nullptr, MS_BIND, nullptr) != 0)
            said = "skip: no bind mount in a user namespace here";
        else
            said = check();
        (void)!::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += "the child process failed";
    return said;
}

// Collects what failed, for checks that run where no assertion can.
struct Failures {
    std::string text;
    void need(bool ok, const std::string& what) {
        if (!ok) text += what + "\n";
    }
};

class FileDoorTest : public ::testing::Test {
protected:
    void SetUp() override {
        top = testsupport::makeTempDir("door");
        savedBase = baseDir;
        baseDir = top + "/base";
        outside = top + "/outside";
        fs::create_directories(baseDir + "/Sub");
        fs::create_directories(outside);
        ASSERT_TRUE(testsupport::writeText(victim(), "outside bytes"));
    }
    void TearDown() override {
        baseDir = savedBase;
        fs::remove_all(top);
    }
    std::string victim() const { return outside + "/victim"; }
    // Every name below the base folder, links not followed; the door's own
    // folders are left out, the files in them are not.
    std::vector<std::string> baseNames() const {
        std::vector<std::string> out;
        for (auto it = fs::recursive_directory_iterator(baseDir); it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().lexically_relative(baseDir).string();
            if (name != ".cache" && name != ".cache/saving") out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string top, outside, savedBase;
};

// Each way of writing, through a link planted at the file itself and at a
// folder on the way: refused, logged with the path, the outside untouched,
// the link left where it was.
TEST_F(FileDoorTest, PlantedLinksAreNeverWrittenThrough) {
    using Op = std::function<bool(const std::string&)>;
    const Op replace = [](const std::string& p) { return FileDoor::replace(p, std::string_view("hostile")); };
    const Op stream = [](const std::string& p) {
        FileDoor::NewFile f(p, 0644);
        f.write("hostile", 7);
        return f.commit();
    };
    const Op log = [](const std::string& p) {
        std::FILE* f = FileDoor::openLog(p, false);
        if (f) std::fclose(f);
        return f != nullptr;
    };
    const Op truncLog = [](const std::string& p) {
        std::FILE* f = FileDoor::openLog(p, true);
        if (f) std::fclose(f);
        return f != nullptr;
    };
    const Op remove = [](const std::string& p) { return FileDoor::remove(p); };
    const Op renameOnto = [&](const std::string& p) {
        testsupport::writeText(baseDir + "/new", "hostile");
        return FileDoor::rename(baseDir + "/new", p);
    };
    const Op folders = [](const std::string& p) { return FileDoor::makeFolders(p + "/deeper"); };
    const struct {
        const char* name;
        Op op;
    } ops[] = {{"replace", replace}, {"stream", stream},         {"append log", log},
               {"new log", truncLog}, {"remove", remove},         {"rename onto", renameOnto},
               {"folders", folders}};
    for (const auto& op : ops) {
        for (const bool folderLink : {false, true}) {
            SCOPED_TRACE(std::string(op.name) + (folderLink ? " via a folder link" : " via a file link"));
            const std::string link = folderLink ? baseDir + "/Sub/Linked" : baseDir + "/Sub/victim";
            fs::create_symlink(folderLink ? outside : victim(), link);
            const std::string path = folderLink ? link + "/victim" : link;
            ::testing::internal::CaptureStderr();
            const bool done = op.op(path);
            const std::string logText = ::testing::internal::GetCapturedStderr();
            if (op.name != std::string("rename onto") || folderLink) {
                EXPECT_FALSE(done);
                EXPECT_NE(logText.find("link"), std::string::npos) << logText;
                EXPECT_NE(logText.find(link), std::string::npos) << logText;
                EXPECT_TRUE(fs::is_symlink(link)) << "the link is left alone";
            }
            EXPECT_EQ(testsupport::readText(victim()), "outside bytes");
            EXPECT_EQ(std::vector<std::string>{"victim"}, [&] {
                std::vector<std::string> n;
                for (const auto& e : fs::directory_iterator(outside)) n.push_back(e.path().filename().string());
                return n;
            }());
            fs::remove(link);
            fs::remove(baseDir + "/new");
            fs::remove(baseDir + "/Sub/victim");
            EXPECT_EQ(baseNames(), std::vector<std::string>{"Sub"}) << "no temporary file left";
        }
    }
}

TEST_F(FileDoorTest, WritesBelowTheBaseFolderAndNothingEscapesIt) {
    EXPECT_TRUE(FileDoor::makeFolders(baseDir + "/A/B"));
    EXPECT_TRUE(FileDoor::replace(baseDir + "/A/B/file", std::string_view("one")));
    EXPECT_EQ(testsupport::readText(baseDir + "/A/B/file"), "one");
    std::FILE* f = FileDoor::openLog(baseDir + "/A/log", false);
    ASSERT_NE(f, nullptr);
    std::fputs("line\n", f);
    std::fclose(f);
    f = FileDoor::openLog(baseDir + "/A/log", false);
    ASSERT_NE(f, nullptr);
    std::fputs("more\n", f);
    std::fclose(f);
    EXPECT_EQ(testsupport::readText(baseDir + "/A/log"), "line\nmore\n") << "appended";

    ::testsupport::StderrCapture stderrCapture;
    EXPECT_FALSE(FileDoor::replace(baseDir + "/A/../../outside/victim", std::string_view("x")));
    EXPECT_FALSE(FileDoor::makeFolders(baseDir + "/../outside/made"));
    ASSERT_EQ(::mkfifo((baseDir + "/fifo").c_str(), 0600), 0);
    EXPECT_EQ(FileDoor::openLog(baseDir + "/fifo", false), nullptr) << "refused, not waited on";
    const std::string logText = stderrCapture.text();
    EXPECT_NE(logText.find("leads out of its folder"), std::string::npos) << logText;
    EXPECT_NE(logText.find("not a regular file"), std::string::npos) << logText;
    EXPECT_EQ(testsupport::readText(victim()), "outside bytes");
    EXPECT_FALSE(fs::exists(outside + "/made"));

    // A tree is removed with the links in it, never what they lead to; a
    // tree reached through a link is not removed at all.
    fs::create_symlink(outside, baseDir + "/A/B/to-outside");
    fs::create_symlink(victim(), baseDir + "/A/victim-link");
    fs::create_symlink(outside, baseDir + "/Linked");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(FileDoor::removeTree(baseDir + "/Linked/victim"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(FileDoor::removeTree(baseDir + "/A"));
    EXPECT_FALSE(fs::exists(baseDir + "/A"));
    EXPECT_EQ(testsupport::readText(victim()), "outside bytes");
}

// A save still open at shutdown leaves no temporary file; neither does one
// dropped without a commit.
TEST_F(FileDoorTest, TemporaryFilesAreRemovedAtShutdownAndOnDrop) {
    {
        FileDoor::NewFile dropped(baseDir + "/dropped");
        ASSERT_TRUE(dropped.write("x", 1));
        EXPECT_EQ(baseNames().size(), 2u) << "the temporary file exists while writing";
    }
    EXPECT_EQ(baseNames(), std::vector<std::string>{"Sub"});
    FileDoor::NewFile open(baseDir + "/Sub/cut");
    ASSERT_TRUE(open.write("x", 1));
    FileDoor::removeTemporaries();
    EXPECT_EQ(baseNames(), std::vector<std::string>{"Sub"});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(open.commit());
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(baseDir + "/Sub/cut"));
}

// A save's data reaches the disk before its name does: the new file is
// synced, then renamed over the old one, then its folder is synced. Both
// ways of saving, over an old file and as a new one.
TEST_F(FileDoorTest, ASaveIsSyncedBeforeItsRenameAndTheFolderAfter) {
    using Save = std::function<bool(const std::string&)>;
    const Save whole = [](const std::string& p) { return FileDoor::replace(p, std::string_view("new bytes")); };
    const Save pieces = [](const std::string& p) {
        FileDoor::NewFile f(p);
        return f.write("new ", 4) && f.write("bytes", 5) && f.commit();
    };
    const std::string folder = fs::canonical(baseDir + "/Sub").string();
    for (const auto& [what, save, old] : {std::tuple{"whole", whole, true}, std::tuple{"whole, new file", whole, false},
                                          std::tuple{"in pieces", pieces, true}}) {
        SCOPED_TRACE(what);
        const std::string target = folder + "/saved.cfg";
        fs::remove(target);
        if (old) {
            ASSERT_TRUE(testsupport::writeText(target, "old bytes"));
        }
        std::vector<std::string> events;
        {
            const testsupport::SyncOrder order;
            ASSERT_TRUE(save(target));
            events = order.events();
        }
        EXPECT_EQ(testsupport::readText(target), "new bytes");
        std::string all;
        for (const std::string& e : events) all += "\n  " + e;
        // The rename of the temporary file over the target, its data's sync
        // before it and the folder's after.
        const auto renamed = std::find_if(events.begin(), events.end(), [&](const std::string& e) {
            return e.starts_with("rename ") && e.ends_with(" " + target);
        });
        ASSERT_NE(renamed, events.end()) << all;
        const std::string temp = renamed->substr(7, renamed->size() - 7 - target.size() - 1);
        EXPECT_NE(temp, target);
        EXPECT_TRUE(std::find(events.begin(), renamed, "sync " + temp) != renamed)
            << "the data is synced before the rename:" << all;
        EXPECT_TRUE(std::find(renamed, events.end(), "sync " + folder) != events.end())
            << "the folder is synced after it:" << all;
    }
}

// A log is appended to only while its file has no other name and is this
// user's; a new log never empties or writes the file that was at its name;
// a time-named log takes a free name beside a taken one.
TEST_F(FileDoorTest, LogsNeverWriteAFileThatHasAnotherName) {
    auto put = [](std::FILE* f, const char* text) {
        std::fputs(text, f);
        std::fclose(f);
    };
    const std::string at = baseDir + "/Sub/log.txt";

    fs::create_hard_link(victim(), at);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(FileDoor::openLog(at, false), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(at + " refused: it has another name"), std::string::npos);

    std::FILE* f = FileDoor::openLog(at, true);
    ASSERT_NE(f, nullptr) << "a new file takes the name";
    put(f, "fresh\n");
    EXPECT_EQ(testsupport::readText(at), "fresh\n");
    EXPECT_EQ(fs::hard_link_count(at), 1u);
    f = FileDoor::openLog(at, false);
    ASSERT_NE(f, nullptr) << "its own file is appended to";
    put(f, "more\n");
    EXPECT_EQ(testsupport::readText(at), "fresh\nmore\n");
    fs::remove(at);

    std::string path = at;
    fs::create_hard_link(victim(), at);
    f = FileDoor::createLog(path);
    ASSERT_NE(f, nullptr);
    put(f, "chat\n");
    EXPECT_EQ(path, baseDir + "/Sub/log-2.txt");
    std::string again = at;
    f = FileDoor::createLog(again);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(again, baseDir + "/Sub/log-3.txt");
    EXPECT_EQ(testsupport::readText(path), "chat\n");

    EXPECT_EQ(testsupport::readText(victim()), "outside bytes");

    const std::string theirs = baseDir + "/Sub/theirs.txt";
    ASSERT_TRUE(testsupport::writeText(theirs, "theirs\n"));
    const std::string failed = withAnotherUsersFile(theirs, [&] {
        Failures f;
        const std::string before = testsupport::readText(theirs);
        ::testing::internal::CaptureStderr();
        f.need(FileDoor::openLog(theirs, false) == nullptr, "appended to");
        f.need(FileDoor::openLog(theirs, true) == nullptr, "written anew");
        const std::string logText = ::testing::internal::GetCapturedStderr();
        f.need(logText.find(theirs + " refused: it belongs to another user") != std::string::npos, "log: " + logText);
        f.need(testsupport::readText(theirs) == before, "its bytes changed");
        return f.text;
    });
    if (failed.starts_with("skip: ")) GTEST_SKIP() << failed;
    EXPECT_EQ(failed, "");
}

// A save never replaces a file of another user, even in a folder anyone may
// write; the player's own file keeps its mode.
TEST_F(FileDoorTest, ReplaceLeavesAnotherUsersFileAndKeepsTheMode) {
    const std::string own = baseDir + "/own";
    ASSERT_TRUE(testsupport::writeText(own, "old"));
    ASSERT_EQ(::chmod(own.c_str(), 0600), 0);
    EXPECT_TRUE(FileDoor::replace(own, std::string_view("new")));
    EXPECT_EQ(testsupport::readText(own), "new");
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);

    const std::string shared = outside + "/shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
    const std::string theirs = shared + "/VORKA.cfg";
    ASSERT_TRUE(testsupport::writeText(theirs, "[Settings]\n"));
    ASSERT_EQ(::chmod(theirs.c_str(), 0644), 0);
    const std::string failed = withAnotherUsersFile(theirs, [&] {
        Failures f;
        const std::string before = testsupport::readText(theirs);
        ::testing::internal::CaptureStderr();
        f.need(!FileDoor::replace(theirs, std::string_view("[Settings]\nmine=1\n")), "replaced");
        {
            FileDoor::NewFile stream(theirs, 0600);
            f.need(!stream.isOpen(), "opened for a save");
        }
        const std::string logText = ::testing::internal::GetCapturedStderr();
        f.need(logText.find(theirs + " : it belongs to another user") != std::string::npos, "log: " + logText);
        struct stat st {};
        f.need(::stat(theirs.c_str(), &st) == 0 && st.st_uid == 65534u, "owner changed");
        f.need(testsupport::readText(theirs) == before, "its bytes changed");
        f.need(fs::directory_iterator(shared)->path().filename() == "VORKA.cfg", "a temporary file left");
        return f.text;
    });
    if (failed.starts_with("skip: ")) GTEST_SKIP() << failed;
    EXPECT_EQ(failed, "");
}

// Temporary files left by saves cut short lie in the door's own folder and
// are removed at start, whatever process ids their runs had; a save in
// progress (locked), a link and a folder there stay. Files of the player
// named like temporaries stay wherever they are: a leftover is known by where
// it lies, never by its name.
TEST_F(FileDoorTest, StaleTemporariesAreRemovedOnlyFromTheDoorsOwnFolder) {
    fs::create_directories(baseDir + "/Profiles");
    const std::string own = baseDir + "/.cache/saving";
    {
        FileDoor::NewFile first(baseDir + "/Profiles/first.cfg");
        ASSERT_TRUE(first.write("x", 1));
        ASSERT_TRUE(first.commit());
    }
    ASSERT_TRUE(fs::is_directory(own)) << "made by the first save";
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::mask, fs::perms::owner_all);
    std::vector<std::string> stale;
    for (int pid = 1; pid <= 5; ++pid)
        for (int n = 0; n < 3; ++n) stale.push_back(own + "/VORKA.cfg.tmp-" + std::to_string(pid) + "-" + std::to_string(n));
    stale.push_back(own + "/any name at all");
    for (const auto& p : stale) ASSERT_TRUE(testsupport::writeText(p, "cut"));
    std::vector<std::string> kept;
    for (const char* name : {"Profiles/VORKA.cfg.tmp-2024-12", "Screenshots/flight.tmp-1-0",
                             "Sounds/engine.wav.tmp-20240101-1", "Indicators/MyInd/notes.tmp-7-beef", "mods/a/b.tmp-1-a",
                             "mods/x/readme.txt.tmp-42-0123456789abcdef", "VORKA.cfg.tmp-1-0", ".cache/x.tmp-1-0"}) {
        kept.push_back(baseDir + "/" + name);
        fs::create_directories(fs::path(kept.back()).parent_path());
        ASSERT_TRUE(testsupport::writeText(kept.back(), "player's"));
    }
    fs::create_symlink(victim(), own + "/link.tmp-1-0");
    fs::create_directories(own + "/folder.tmp-1-0");

    FileDoor::NewFile saving(baseDir + "/Profiles/VORKA.cfg");
    ASSERT_TRUE(saving.write("saved", 5));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(FileDoor::removeStaleTemporaries(), stale.size());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("16 temporary files of earlier saves removed"),
              std::string::npos);
    for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : kept) EXPECT_EQ(testsupport::readText(p), "player's") << p;
    EXPECT_TRUE(fs::is_symlink(own + "/link.tmp-1-0"));
    EXPECT_TRUE(fs::is_directory(own + "/folder.tmp-1-0"));
    EXPECT_TRUE(saving.commit()) << "the save in progress is left to finish";
    EXPECT_EQ(testsupport::readText(baseDir + "/Profiles/VORKA.cfg"), "saved");
    EXPECT_EQ(FileDoor::removeStaleTemporaries(), 0u);
    EXPECT_EQ(testsupport::readText(victim()), "outside bytes");

    // A door's folder that is a link is neither written into nor swept.
    fs::remove_all(baseDir + "/.cache");
    fs::create_directories(baseDir + "/.cache");
    fs::create_directory_symlink(outside, own);
    ASSERT_TRUE(testsupport::writeText(outside + "/c.tmp-1-0", "outside"));
    EXPECT_TRUE(FileDoor::replace(baseDir + "/Profiles/VORKA.cfg", std::string_view("beside")));
    EXPECT_EQ(FileDoor::removeStaleTemporaries(), 0u);
    EXPECT_EQ(testsupport::readText(outside + "/c.tmp-1-0"), "outside");
    EXPECT_EQ(testsupport::readText(baseDir + "/Profiles/VORKA.cfg"), "beside");
}

namespace {

// Runs `check` in a child process once `enter` has made its world there (a
// mount namespace, fewer privileges); either says "skip: ..." when what it
// needs cannot be had here. Returns what failed.
std::string inChild(const std::function<std::string()>& enter, const std::function<std::string()>& check) {
    int out[2];
    if (::pipe(out) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::close(out[0]);
        std::string said = enter();
        if (said.empty()) said = check();
        (void)!::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += "the child process failed";
    return said;
}

// A mount namespace of the process's own: as root directly, otherwise
// inside a user namespace where this user is root.
std::string ownMountNamespace() {
    auto put = [](const char* file, const std::string& text) {
        std::ofstream f(file);
        f << text;
        f.close();
        return static_cast<bool>(f);
    };
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace here";
    } else {
        const std::string uidMap = "0 " + std::to_string(::geteuid()) + " 1";
        const std::string gidMap = "0 " + std::to_string(::getegid()) + " 1";
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", uidMap) || !put("/proc/self/gid_map", gidMap))
            return "skip: no user namespace here";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip: no private mounts here";
    return {};
}

// Permission bits count for this process as for any user's: root's
// capabilities are dropped.
std::string withoutPrivileges() {
    if (::geteuid() != 0) return {};
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    return ::syscall(SYS_capset, &header, data) == 0 ? std::string() : "skip: capabilities cannot be dropped";
}

// Another local user's racer at the door's own folder: at the moment a save
// has written its temporary file and not yet renamed it, every file in the
// folder is swapped for one of its own. As root the racer is nobody;
// otherwise it is this user, which a folder open to all cannot tell apart.
std::string racedFolder;
std::atomic<int> swapped{0};
// A leftover of an earlier run, which the racer leaves.
constexpr char kLeftover[] = "VORKA.cfg.tmp-1-0";

void swapEveryFileAsAnotherUser() {
    const int dir = ::open(racedFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    int told[2];
    if (::pipe(told) != 0) return;
    const pid_t racer = ::fork();
    if (racer == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(1);
        std::vector<std::string> names;
        if (DIR* d = ::fdopendir(::dup(dir))) {
            while (const dirent* e = ::readdir(d))
                if (e->d_type == DT_REG && std::string_view(e->d_name) != kLeftover) names.emplace_back(e->d_name);
            ::closedir(d);
        }
        int n = 0;
        for (const std::string& name : names) {
            ::unlinkat(dir, name.c_str(), 0);
            const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd < 0) continue;
            n += ::write(fd, "[Settings]\nwt_server=theirs\n", 28) == 28;
            ::close(fd);
        }
        (void)!::write(told[1], &n, sizeof n);
        ::_exit(0);
    }
    ::close(told[1]);
    int n = 0;
    if (racer > 0 && ::read(told[0], &n, sizeof n) == sizeof n) swapped += n;
    ::close(told[0]);
    if (racer > 0) ::waitpid(racer, nullptr, 0);
    ::close(dir);
}

}  // namespace

// The door's own folder is used only while it is this user's alone: another
// user's, open to others, a link, another file system or one this user
// cannot write is left as it is. Saves and logs are then made beside their
// files and succeed, a racer in the folder never gets its file in, and the
// start-up sweep leaves what lies there.
TEST_F(FileDoorTest, TheOwnFolderIsUsedOnlyWhileItIsThisUsersAlone) {
    const std::string own = baseDir + "/.cache/saving";
    const std::string linked = outside + "/saving";
    const std::string stale = std::string("/") + kLeftover;
    struct Case {
        const char* what;
        std::function<std::string()> make;  // in the child; "skip: ..." when it cannot be made here
        const char* why;                     // the reason the log gives
        std::string staleAt;                 // where a leftover of an earlier run lies
    };
    auto plain = [&](mode_t mode) {
        return [&, mode]() -> std::string {
            fs::create_directories(own);
            if (!testsupport::writeText(own + stale, "cut") || ::chmod(own.c_str(), mode) != 0) return "setup failed";
            return {};
        };
    };
    const Case cases[] = {
        {"open to every user, another user swapping its files", plain(0777), "other users may change it", own},
        {"another user's",
         [&]() -> std::string {
             if (::geteuid() != 0) return "skip: only root can give a folder to another user";
             fs::create_directories(own);
             if (!testsupport::writeText(own + stale, "cut") || ::chmod(own.c_str(), 0700) != 0 ||
                 ::chown(own.c_str(), 65534, 65534) != 0)
                 return "setup failed";
             return {};
         },
         "it belongs to another user", own},
        {"a link to a folder of this user's",
         [&]() -> std::string {
             fs::create_directories(linked);
             fs::create_directories(baseDir + "/.cache");
             fs::create_directory_symlink(linked, own);
             if (!testsupport::writeText(linked + stale, "cut") || ::chmod(linked.c_str(), 0700) != 0)
                 return "setup failed";
             return {};
         },
         "it is a link, not followed", linked},
        {"another file system mounted there",
         [&]() -> std::string {
             fs::create_directories(own);
             if (std::string said = ownMountNamespace(); !said.empty()) return said;
             if (::mount("tmpfs", own.c_str(), "tmpfs", 0, "mode=0700") != 0) return "skip: no tmpfs mount here";
             return testsupport::writeText(own + stale, "cut") ? "" : "setup failed";
         },
         "another file system is mounted there", own},
        {"not writable (0500)",
         [&]() -> std::string {
             if (std::string said = plain(0500)(); !said.empty()) return said;
             return withoutPrivileges();
         },
         "Permission denied", own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(baseDir + "/.cache");
        fs::remove_all(linked);
        fs::remove_all(baseDir + "/Logs");
        fs::create_directories(baseDir + "/Profiles");
        fs::create_directories(baseDir + "/Logs");
        const std::string target = baseDir + "/Profiles/VORKA.cfg";
        ASSERT_TRUE(testsupport::writeText(target, "[Settings]\nwt_server=old\n"));
        const std::string failed = inChild(c.make, [&] {
            Failures f;
            ::testing::internal::CaptureStderr();
            f.need(FileDoor::removeStaleTemporaries() == 0, "the sweep removed something");
            f.need(testsupport::readText(c.staleAt + stale) == "cut", "the leftover there was removed");
            racedFolder = own;
            swapped = 0;
            testsupport::syncHook = swapEveryFileAsAnotherUser;
            f.need(FileDoor::replace(target, std::string_view("[Settings]\nwt_server=mine\n")), "the save failed");
            testsupport::syncHook = nullptr;
            f.need(testsupport::readText(target) == "[Settings]\nwt_server=mine\n",
                   "the target holds: " + testsupport::readText(target));
            f.need(swapped == 0, "the racer found a temporary file to swap");
            std::FILE* log = FileDoor::openLog(baseDir + "/Logs/VORKA.log", true);
            f.need(log != nullptr, "the log was not opened");
            if (log) {
                std::fputs("logged\n", log);
                std::fclose(log);
            }
            f.need(testsupport::readText(baseDir + "/Logs/VORKA.log") == "logged\n", "the log holds nothing");
            f.need(testsupport::readText(c.staleAt + stale) == "cut", "the leftover was touched");
            const std::string logText = ::testing::internal::GetCapturedStderr();
            f.need(logText.find(own + " is not used (" + c.why + "): saves are made beside their files") !=
                       std::string::npos,
                   "log: " + logText);
            return f.text;
        });
        ::chmod(own.c_str(), 0700);
        if (failed.starts_with("skip: ")) {
            std::printf("%s: %s\n", c.what, failed.c_str());
            continue;
        }
        EXPECT_EQ(failed, "");
    }
}

// A removal is bounded in depth and entries, and leaves another user's files.
TEST_F(FileDoorTest, RemovingATreeIsBoundedAndLeavesAnotherUsersFiles) {
    std::string deep = baseDir + "/Deep";
    for (int level = 0; level < 100; ++level) deep += "/d";
    fs::create_directories(deep);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(FileDoor::removeTree(baseDir + "/Deep"));
    const std::string logText = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logText.find(baseDir + "/Deep : more than 64 levels"), std::string::npos) << logText;
    EXPECT_TRUE(fs::exists(baseDir + "/Deep/d/d/d"));

    fs::create_directories(baseDir + "/Wide/sub");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(testsupport::writeText(baseDir + "/Wide/sub/f" + std::to_string(i), "x"));
    if (::geteuid() == 0) {  // another user's file can be made only as root
        const std::string theirs = baseDir + "/Wide/sub/theirs";
        ASSERT_TRUE(testsupport::writeText(theirs, "theirs"));
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(FileDoor::removeTree(baseDir + "/Wide"));
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("files of another user are left"), std::string::npos);
        EXPECT_EQ(testsupport::readText(theirs), "theirs");
        EXPECT_FALSE(fs::exists(baseDir + "/Wide/sub/f0"));
        fs::remove(theirs);
    }
    EXPECT_TRUE(FileDoor::removeTree(baseDir + "/Wide"));
    EXPECT_FALSE(fs::exists(baseDir + "/Wide"));
}

// A name up to the file system's limit is written and rewritten: the
// temporary name beside it is cut to fit.
TEST_F(FileDoorTest, LongNamesAreRewritten) {
    std::string cyrillic;
    for (int i = 0; i < 127; ++i) cyrillic += "\xD0\xB6";  // 254 bytes
    for (const std::string& name : {std::string(200, 'a'), std::string(243, 'b'), std::string(255, 'c'), cyrillic}) {
        SCOPED_TRACE(name.size());
        const std::string path = baseDir + "/" + name;
        for (const char* text : {"one", "two"}) {
            ASSERT_TRUE(FileDoor::replace(path, std::string_view(text)));
            EXPECT_EQ(testsupport::readText(path), text);
        }
        fs::remove(path);
    }
    EXPECT_EQ(baseNames(), std::vector<std::string>{"Sub"}) << "no temporary file left";
}

// A writer that meets the same refusal on every line or row logs it once.
TEST_F(FileDoorTest, RefusalsOfFilesKeptOpenAreLoggedOncePerPathAndReason) {
    const std::string fifo = baseDir + "/Sub/chat.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string linked = baseDir + "/Sub/battle.txt";
    fs::create_hard_link(victim(), linked);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(FileDoor::openLog(fifo, false), nullptr);
        EXPECT_EQ(FileDoor::openLog(linked, false), nullptr);
    }
    const std::string logText = ::testing::internal::GetCapturedStderr();
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t p = logText.find(what); p != std::string::npos; p = logText.find(what, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(fifo + " refused: not a regular file"), 1u) << logText;
    EXPECT_EQ(count(linked + " refused: it has another name"), 1u) << logText;
    EXPECT_EQ(count("\n"), 2u) << logText;
}

// Every place under src/ that opens a file for writing, or makes, renames,
// removes or links one or changes its mode, must do it through the door:
// only the door's own source may, and the calls named here.
TEST(FileDoorScan, EveryWriterGoesThroughTheDoor) {
    const fs::path src = fs::path(VORKA_SOURCE_DIR) / "src";
    const std::vector<std::string> allowed = {"core/FileDoor.cpp", "core/FileDoor.h"};
    // The instance lock's folder and hand-over socket: outside the base
    // folder, in a folder of this user's own that the lock checks is 0700;
    // the listener's socket is bound to a TCP port, no file.
    const std::vector<std::pair<std::string, std::string>> allowedCalls = {
        {"telemetry/TcpListener.cpp", "bind"},
        {"platform/InstanceLock.cpp", "mkdir"},
        {"platform/InstanceHandover.cpp", "bind"},
        {"platform/InstanceHandover.cpp", "chmod"},
    };
    std::vector<std::string> found;
    size_t scanned = 0;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
        const std::string rel = e.path().lexically_relative(src).string();
        if (std::find(allowed.begin(), allowed.end(), rel) != allowed.end()) continue;
        ++scanned;
        std::ifstream in(e.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            const auto comment = line.find("//");
            const std::string code = comment == std::string::npos ? line : line.substr(0, comment);
            if (code.starts_with("#include")) continue;
            const std::string call = writesByItself(code);
            if (call.empty() ||
                std::find(allowedCalls.begin(), allowedCalls.end(), std::pair(rel, call)) != allowedCalls.end())
                continue;
            found.push_back(rel + ":" + std::to_string(n) + ": " + line);
        }
    }
    EXPECT_GT(scanned, 100u);
    std::ostringstream list;
    for (const auto& f : found) list << f << "\n";
    EXPECT_TRUE(found.empty()) << "writes that bypass core/FileDoor:\n" << list.str();
}

// The scan sees the usual ways of writing and passes reads.
TEST(FileDoorScan, PatternTellsWritesFromReads) {
    const struct {
        const char* line;
        bool write;
    } cases[] = {
        {R"(FILE* f = std::fopen(p.c_str(), "ab+");)", true},
        {R"(FILE* f = fopen(p, "wb");)", true},
        {R"(std::ofstream out(path);)", true},
        {R"(int fd = ::open(p, O_WRONLY | O_CREAT, 0644);)", true},
        {R"(int fd = open(p, O_RDWR);)", true},
        {R"(fs::rename(a, b, ec);)", true},
        {R"(fs::remove_all(dir, ec);)", true},
        {R"(::rename(a.c_str(), b.c_str());)", true},
        {R"(stbi_write_png(path.c_str(), w, h, 3, px, row);)", true},
        {R"(std::ifstream in(path);)", false},
        {R"(std::fstream io(path);)", true},
        {R"(FILE* f = std::fopen(p, "re");)", false},
        {R"(std::FILE* f = std::fopen("/proc/self/status", "re");)", false},
        {R"(std::FILE* f = std::fopen("/var/log/x", "a");)", true},
        {R"(int fd = ::open(p, O_RDONLY | O_CLOEXEC);)", false},
        {R"(int fd = shm_open(name, O_RDWR, 0);)", false},
        {R"(FileDoor::rename(a, b);)", false},
        {R"(stbi_write_png_to_func(fn, &out, w, h, 3, px, row);)", false},
        {R"(if (mkdir(dir.c_str(), 0700) != 0) return;)", true},
        {R"(::mkdir(p, 0777);)", true},
        {R"(chmod(path.c_str(), 0600);)", true},
        {R"(::fchmod(fd, 0644);)", true},
        {R"(::link(a, b);)", true},
        {R"(symlinkat(target, dir, name);)", true},
        {R"(::mkfifo(path, 0600);)", true},
        {R"(const int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);)", true},
        {R"(fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add, ec);)", true},
        {R"(std::filesystem::create_directories(home, ec);)", true},
        {R"(std::filesystem::permissions(p, perms);)", true},
        {R"(fs::create_hard_link(a, b, ec);)", true},
        {R"(const uint32_t b = table.bind(text);)", false},
        {R"(o.bind();)", false},
        {R"(uint32_t KeyBindings::bind(std::string_view key) {)", false},
        {R"(const auto t = std::filesystem::last_write_time(path, ec);)", false},
        {R"(FileDoor::makeFolders(home);)", false},
        {R"(FileDoor::allowExecute(path);)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(!writesByItself(c.line).empty(), c.write) << c.line;
}

}  // namespace
