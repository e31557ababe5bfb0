// What the program may read but cannot save or log is told in one box of
// the GUI run; the player's own files get none. The box names the
// configuration before the log, so a box shown proves what it left out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "GuiHarness.h"

using namespace guitest;

namespace {

// Every text here is looked up in the program's error output. The two sentences stop at the
// opening bracket so that each case can append its own reason.
constexpr char kBox[] = "TEST-BOX: Warning | ";
constexpr char kCfgText[] = "The main configuration cannot be saved (";
constexpr char kLogText[] = "The log cannot be written (";

// lchown would change a link itself, not the file behind it. Giving a file away needs root, so
// each case that calls this sets needsRoot. The first test looks for the same id, 65534, after the
// run.
bool chownToNobody(const std::string& path) { return ::lchown(path.c_str(), 65534, 65534) == 0; }

}  // namespace

TEST(UnsavableFilesGui, WhatCannotBeSavedOrLoggedIsToldInABox) {
    struct Case {
        const char* what;
        // Changing an owner works only as root, while root ignores the permission bits of a
        // read-only folder, so no single run covers all cases. Root runs the first, second, third
        // and fifth; an ordinary user runs the first, fourth and fifth.
        bool needsRoot, needsUser;
        std::function<void(const Program&)> plant;
        const char* cfgReason;  // null: no configuration box
        // Set in every case, since the wait for the box looks for the log sentence. It is matched
        // up to the closing bracket, whereas cfgReason is matched only as the start of its reason.
        const char* logReason;
        bool linked = false;  // VORKA.cfg a link to the player's file, which the save writes
    };
    const Case cases[] = {
        {"own configuration, a FIFO at VORKA.log", false, false,
         [](const Program& p) {
             fs::create_directories(p.bin + "/Logs");
             // The name exists but is no regular file. A plain open of a FIFO for writing would
             // block until a reader came.
             ASSERT_EQ(::mkfifo((p.bin + "/Logs/VORKA.log").c_str(), 0644), 0);
         },
         nullptr, "VORKA.log is not a regular file"},
        {"another user's configuration, a file at Logs", true, false,
         [](const Program& p) {
             ASSERT_TRUE(chownToNobody(p.bin + "/Profiles/VORKA.cfg"));
             ASSERT_TRUE(testsupport::writeText(p.bin + "/Logs", "a file"));
         },
         "it belongs to another user", "Logs is not a folder"},
        {"own configuration, another user's VORKA.log and VORKA.log_old", true, false,
         [](const Program& p) {
             fs::create_directories(p.bin + "/Logs");
             for (const char* name : {"/Logs/VORKA.log", "/Logs/VORKA.log_old"}) {
                 ASSERT_TRUE(testsupport::writeText(p.bin + name, "theirs\n"));
                 ASSERT_TRUE(chownToNobody(p.bin + name));
             }
         },
         nullptr, "VORKA.log belongs to another user"},
        {"a read-only Profiles folder, a read-only Logs folder", false, true,
         [](const Program& p) {
             fs::create_directories(p.bin + "/Logs");
             // Without the write bit no entry can be created, renamed or removed in the folder,
             // yet read and execute still let VORKA.cfg be found and read.
             for (const char* folder : {"/Profiles", "/Logs"})
                 fs::permissions(p.bin + folder, fs::perms::owner_read | fs::perms::owner_exec,
                                 fs::perm_options::replace);
         },
         "its folder cannot be written", "Logs: Permission denied"},
        {"VORKA.cfg a link to the player's configuration, a FIFO at VORKA.log", false, false,
         [](const Program& p) {
             fs::create_directories(p.root + "/elsewhere");
             // The file has to move away first: create_symlink fails on a name that already
             // exists.
             fs::rename(p.bin + "/Profiles/VORKA.cfg", p.root + "/elsewhere/VORKA.cfg");
             fs::create_symlink(p.root + "/elsewhere/VORKA.cfg", p.bin + "/Profiles/VORKA.cfg");
             fs::create_directories(p.bin + "/Logs");
             ASSERT_EQ(::mkfifo((p.bin + "/Logs/VORKA.log").c_str(), 0644), 0);
         },
         nullptr, "VORKA.log is not a regular file", true},
    };
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.needsRoot && ::geteuid() != 0) || (c.needsUser && ::geteuid() == 0)) continue;
        Program p("unsavable");
        // The interval is a marker: the linked case looks for it again in the file written at
        // exit.
        const std::string cfg = quietConfig("update_interval=75\n");
        p.writeConfig(cfg);
        c.plant(p);
        p.launch(d);
        ASSERT_TRUE(waitFor([&] { return p.err().find(kLogText) != std::string::npos; })) << p.err();
        const std::string err = p.err();
        // The first and the last match are the same position only if the title occurs once.
        EXPECT_EQ(err.find(kBox), err.rfind(kBox)) << "one box: " << err;
        EXPECT_NE(err.find(std::string(kLogText) + c.logReason + ")"), std::string::npos) << err;
        if (c.cfgReason) {
            EXPECT_NE(err.find(std::string(kBox) + kCfgText + c.cfgReason), std::string::npos) << err;
        } else {
            // With no configuration sentence, the log sentence follows the title directly.
            EXPECT_NE(err.find(std::string(kBox) + kLogText), std::string::npos) << err;
            EXPECT_EQ(err.find(kCfgText), std::string::npos) << err;
        }
        stopProgram(p);
        // The write bit comes back once the program has stopped, because entries of a read-only
        // folder cannot be deleted. This overload throws on a missing path, so every plant must
        // leave something at Logs, be it a folder or a file.
        for (const char* folder : {"/Profiles", "/Logs"})
            fs::permissions(p.bin + folder, fs::perms::owner_all, fs::perm_options::add);
        if (c.cfgReason) {
            EXPECT_EQ(p.config(), cfg) << "the file is left as it is";
        }
        if (c.linked) {
            EXPECT_TRUE(fs::is_symlink(p.bin + "/Profiles/VORKA.cfg"));
            // A changed text shows that the save took place, and the marker below shows that it
            // kept the player's setting.
            EXPECT_NE(p.config(), cfg) << "the exit save writes through the link, as no box said otherwise";
            EXPECT_NE(p.config().find("update_interval=75\n"), std::string::npos) << p.config();
        }
        for (const char* name : {"/Logs/VORKA.log", "/Logs/VORKA.log_old"}) {
            struct stat st {};
            // Only files given away by the plant are compared; a log owned by the user running the
            // test may hold anything.
            if (::lstat((p.bin + name).c_str(), &st) == 0 && st.st_uid == 65534) {
                EXPECT_EQ(testsupport::readText(p.bin + name), "theirs\n") << name;
            }
        }
    }
}

// With Russian chosen, the box and its reason are Russian too. VORKA.cfg is
// a link to the player's file, read through it (so the language is known)
// but not replaceable, so neither the file nor the link is touched.
TEST(UnsavableFilesGui, TheBoxSpeaksTheChosenLanguage) {
    struct Case {
        const char* what;
        bool needsRoot, needsUser;
        // Takes the file behind the link, not the Program: the obstacle is planted there, while
        // the link and its own folder stay writable.
        std::function<void(const std::string& target)> plant;
        const char* reason;
    };
    const Case cases[] = {
        {"the linked file belongs to another user", true, false,
         [](const std::string& target) { ASSERT_TRUE(chownToNobody(target)); },
         "файл принадлежит другому пользователю"},
        {"the linked file's folder is read-only", false, true,
         [](const std::string& target) {
             fs::permissions(fs::path(target).parent_path(), fs::perms::owner_read | fs::perms::owner_exec,
                             fs::perm_options::replace);
         },
         "в его папку нельзя писать: Доступ запрещён"},
    };
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly one of the two cases runs, depending on whether the test runs as root.
        if ((c.needsRoot && ::geteuid() != 0) || (c.needsUser && ::geteuid() == 0)) continue;
        Program p("unsavable-ru");
        const std::string text = quietConfig("language=1\nupdate_interval=75\n");
        p.writeConfig(text);
        const std::string cfg = p.bin + "/Profiles/VORKA.cfg";
        const std::string target = p.root + "/elsewhere/VORKA.cfg";
        fs::create_directories(p.root + "/elsewhere");
        fs::rename(cfg, target);
        fs::create_symlink(target, cfg);
        c.plant(target);
        p.launch(d);
        // The box shows the path of the link in Profiles, although the reason concerns the file it
        // points to.
        const std::string box = std::string("TEST-BOX: Предупреждение | Основную конфигурацию нельзя сохранить (") +
                                c.reason + "):\n" + cfg + "\n";
        EXPECT_TRUE(waitFor([&] { return p.err().find(box) != std::string::npos; })) << p.err();
        EXPECT_EQ(p.err().find("TEST-BOX: Warning"), std::string::npos) << p.err();
        stopProgram(p);
        fs::permissions(p.root + "/elsewhere", fs::perms::owner_all, fs::perm_options::add);
        EXPECT_TRUE(fs::is_symlink(cfg));
        EXPECT_EQ(testsupport::readText(target), text) << "the player's file is left as it is";
        // The log can be written here, and its line stays English under the Russian setting. It
        // proves that a save was tried and failed, so the unchanged file is not just the result of
        // no attempt.
        EXPECT_NE(p.log().find("ERROR: CFG: Save failed: " + cfg + "\n"), std::string::npos) << p.log();
    }
}
