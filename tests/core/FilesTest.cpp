/*
 * Runs the file, folder, path and zip helpers against real files and checks both their results and
 * the exact text they log to stderr. A fixture gives the disk tests a fresh temporary folder, and
 * a capture helper returns what a call logged, so silence can be asserted as well as an error. The
 * zip tests first build their archives with minizip, then unpack them with the code under test.
 * The path tests at the end need no fixture, as they work on strings, the process's own folders
 * and the environment.
 */
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ScopedEnv.h"
#include "TestSupport.h"
#include "core/Files.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so files left by one test are not seen by
    // the next.
    void SetUp() override { dir = testsupport::makeTempDir("files"); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs `fn` and returns what it logged.
    template <class Fn>
    static std::string logOf(Fn&& fn) {
        ::testing::internal::CaptureStderr();
        // stderr stays redirected while `fn` runs. gtest allows one stderr capture at a time, so
        // `fn` must not call logOf itself.
        fn();
        return ::testing::internal::GetCapturedStderr();
    }

    // Tests pass names such as "Profiles/a.cfg" without making the folder first, so writeText has
    // to create missing parents. The ASSERT leaves only this helper: the test is marked failed but
    // goes on.
    void touch(const std::string& rel, const std::string& text = "x") {
        ASSERT_TRUE(testsupport::writeText(dir + "/" + rel, text));
    }

    // Root of the test's files. Expected lists and log lines are compared with it spelled exactly
    // like this.
    std::string dir;
};

TEST_F(FilesTest, StatusTestsLogOnlyRealErrors) {
    touch("file.txt");
    // The target need not exist for the link to be made, which gives a name that is present but
    // leads nowhere.
    fs::create_symlink(dir + "/nowhere", dir + "/dangling");
    std::string log = logOf([&] {
        EXPECT_TRUE(fileExists(dir + "/file.txt"));
        EXPECT_TRUE(isRegularFile(dir + "/file.txt"));
        EXPECT_FALSE(isDirectory(dir + "/file.txt"));
        EXPECT_TRUE(isDirectory(dir));
        EXPECT_FALSE(fileExists(dir + "/missing"));
        EXPECT_FALSE(isDirectory(dir + "/missing"));
        // Going below a regular file fails with a different system error than a missing name, yet
        // it also counts as a quiet "no".
        EXPECT_FALSE(fileExists(dir + "/file.txt/below"));
        // The test follows links, so a link without a target does not exist.
        EXPECT_FALSE(fileExists(dir + "/dangling"));
    });
    EXPECT_EQ(log, "");

    // A name the system refuses is an error, not a plain "no".
    std::string invalid = dir + "/" + std::string(300, 'n');
    // 300 characters are more than the 255 that common file systems allow for one name, so the
    // lookup itself fails.
    log = logOf([&] {
        EXPECT_FALSE(fileExists(invalid));
        EXPECT_FALSE(isDirectory(invalid));
    });
    // rfind with start 0 can match only at the beginning, which makes this a "starts with" test.
    EXPECT_EQ(log.rfind("ERROR: FS: ", 0), 0u) << log;
}

TEST_F(FilesTest, CreateRenameRemove) {
    std::string log = logOf([&] {
        EXPECT_TRUE(createDirectory(dir + "/Logs"));
        EXPECT_FALSE(createDirectory(dir + "/Logs"));  // exists: quiet
        EXPECT_FALSE(removePath(dir + "/missing"));
        EXPECT_FALSE(removeAll(dir + "/missing"));
    });
    EXPECT_EQ(log, "");

    // Only the last folder is created: with "no" absent the call fails, and unlike an existing
    // folder this is logged.
    log = logOf([&] { EXPECT_FALSE(createDirectory(dir + "/no/parent")); });
    EXPECT_EQ(log.rfind("ERROR: FS: ", 0), 0u) << log;

    touch("Logs/VORKA.log", "new");
    touch("Logs/VORKA.log_old", "old");
    // The target already exists and is replaced, so "new" is read back from the old name's place.
    EXPECT_TRUE(renamePath(dir + "/Logs/VORKA.log", dir + "/Logs/VORKA.log_old"));
    EXPECT_EQ(testsupport::readText(dir + "/Logs/VORKA.log_old"), "new");
    EXPECT_FALSE(fileExists(dir + "/Logs/VORKA.log"));

    // Logs still holds VORKA.log_old here, and removePath does not take a folder with contents.
    // removeAll then deletes the same tree, so the order of the two matters.
    log = logOf([&] { EXPECT_FALSE(removePath(dir + "/Logs")); });
    EXPECT_EQ(log.rfind("ERROR: FS: ", 0), 0u) << log;
    EXPECT_TRUE(removeAll(dir + "/Logs"));
    EXPECT_FALSE(fileExists(dir + "/Logs"));
}

TEST_F(FilesTest, ListDirectoryByWildcard) {
    touch("Profiles/a.cfg");
    touch("Profiles/Tank.CFG");
    touch("Profiles/notes.txt");
    // The stale element shows that the list is replaced, not appended to.
    std::vector<std::string> list{"stale"};
    listDirectory(list, dir + "/Profiles/*.cfg");
    // Directory order is not fixed, so sort before comparing. Upper case sorts first by byte
    // value: 'T' is 84, 'a' is 97. Tank.CFG being there shows that the wildcard ignores case.
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{"Tank.CFG", "a.cfg"}));

    // No match in a folder that is there is no fault: nothing logged.
    list = {"stale"};
    std::string log = logOf([&] { listDirectory(list, dir + "/Profiles/*.ttf"); });
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(log, "");
    fs::create_directories(dir + "/Empty");
    log = logOf([&] { listDirectory(list, dir + "/Empty/*.cfg"); });
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(log, "");

    // A folder that cannot be read is, with the reason.
    log = logOf([&] { listDirectory(list, dir + "/missing/*.cfg"); });
    EXPECT_TRUE(list.empty());
    // The whole log is compared, so a second line or another reason would fail.
    EXPECT_EQ(log, "WARNING: FS: Cannot read the folder of " + dir + "/missing/*.cfg: " + std::strerror(ENOENT) + "\n");
}

TEST_F(FilesTest, ListSubdirectoriesKeepsListWhenNothingMatches) {
    touch("Locales/en/Description");
    touch("Locales/ru/Description");
    touch("Locales/readme.txt");
    std::vector<std::string> list;
    // Bare names are expected, without the path, and readme.txt is left out because it is no
    // folder.
    listSubdirectories(list, dir + "/Locales/*");
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{"en", "ru"}));

    // Unlike listDirectory, a search that finds nothing leaves the caller's list as it was,
    // whether the folder is missing or merely has no match. Only the missing one is logged.
    list = {"kept"};
    std::string log = logOf([&] { listSubdirectories(list, dir + "/missing/*"); });
    EXPECT_EQ(list, (std::vector<std::string>{"kept"}));
    EXPECT_NE(log.find("WARNING: FS: Cannot read the folder of " + dir + "/missing/*"), std::string::npos) << log;
    fs::create_directories(dir + "/Bare");
    log = logOf([&] { listSubdirectories(list, dir + "/Bare/*.x"); });
    EXPECT_EQ(list, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(log, "");
}

TEST_F(FilesTest, ListDirectoryRecursiveGivesFoldersOnly) {
    touch("root/A/x.txt");
    fs::create_directories(dir + "/root/A/B");
    std::vector<std::string> list{"stale"};
    listDirectoryRecursive(list, dir + "/root");
    // Not sorted first: a parent must come before its subfolder. Entries carry the full path, and
    // x.txt is absent.
    EXPECT_EQ(list, (std::vector<std::string>{dir + "/root/A", dir + "/root/A/B"}));

    // A missing root still clears the list, in contrast to listSubdirectories above.
    std::string log = logOf([&] { listDirectoryRecursive(list, dir + "/missing"); });
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(log.rfind("ERROR: FS: ", 0), 0u) << log;
}

TEST_F(FilesTest, FindFilesByExtensionRelativeAndSorted) {
    touch("Sounds/sub/b.wav");
    touch("Sounds/a.wav");
    touch("Sounds/B.wav");
    touch("Sounds/c.WAV");
    touch("Sounds/x.ogg");
    // A folder whose name fits the pattern, to show that only files are returned.
    fs::create_directories(dir + "/Sounds/d.wav");
    std::vector<std::string> list{"stale"};
    // The last argument is the base cut from the results, so names start at "Sounds/". The
    // extension is matched by case here, which drops c.WAV, and subfolders are searched too.
    findFilesByExtension(list, dir + "/Sounds/*.wav", dir);
    EXPECT_EQ(list, (std::vector<std::string>{"Sounds/B.wav", "Sounds/a.wav", "Sounds/sub/b.wav"}));

    std::string log = logOf([&] { findFilesByExtension(list, dir + "/missing/*.wav", dir); });
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(log.rfind("ERROR: FS: ", 0), 0u) << log;
}

TEST_F(FilesTest, MoveDirectoryMergesIntoExistingFolders) {
    // Three situations in one tree: x.txt exists on both sides and is overwritten, keep exists on
    // both sides and is merged, and fresh exists only in the source.
    touch("from/x.txt", "new x");
    touch("from/keep/y.txt", "y");
    touch("from/fresh/deep/z.txt", "z");
    touch("to/x.txt", "old x");
    touch("to/keep/old.txt", "old");
    std::string log = logOf([&] { EXPECT_TRUE(moveDirectory(dir + "/from", dir + "/to")); });

    EXPECT_EQ(testsupport::readText(dir + "/to/x.txt"), "new x");
    EXPECT_EQ(testsupport::readText(dir + "/to/keep/y.txt"), "y");
    EXPECT_EQ(testsupport::readText(dir + "/to/keep/old.txt"), "old");
    EXPECT_EQ(testsupport::readText(dir + "/to/fresh/deep/z.txt"), "z");
    // One line per moved file, one for the new folder moved whole.
    size_t lines = 0;
    for (size_t p = log.find("INFO: FS: Move: "); p != std::string::npos; p = log.find("INFO: FS: Move: ", p + 1))
        ++lines;
    // The three are x.txt, keep/y.txt and fresh. z.txt gets no line of its own because it travels
    // inside fresh.
    EXPECT_EQ(lines, 3u) << log;
    EXPECT_NE(log.find("/from/fresh -> " + dir + "/to/fresh\n"), std::string::npos) << log;

    log = logOf([&] { EXPECT_FALSE(moveDirectory(dir + "/missing", dir + "/to")); });
    EXPECT_EQ(log.rfind("ERROR: FS: ", 0), 0u) << log;
}

// Writes a zip archive with the given entries (name, contents).
void makeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile z = zipOpen64(path.c_str(), 0);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : entries) {
        // Zeroed info stores no file mode, which the mode test below uses for its "plain" entry.
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        // An entry with empty text, such as the folder "VORKA/", passes through here with a size
        // of 0.
        ASSERT_EQ(zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
    }
    // Closing writes the central directory; without it the file cannot be read as an archive.
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

TEST_F(FilesTest, UnzipExtractsTree) {
    // "VORKA/" has an entry of its own but "VORKA/res/" has not, so the extractor must make that
    // folder from the file's path.
    makeZip(dir + "/update.zip", {{"VORKA/", ""}, {"VORKA/vorka.txt", "program"}, {"VORKA/res/a.bin", "abc"}});
    fs::create_directories(dir + "/out");
    EXPECT_TRUE(unzipFile(dir + "/update.zip", dir + "/out"));
    EXPECT_EQ(testsupport::readText(dir + "/out/VORKA/vorka.txt"), "program");
    EXPECT_EQ(testsupport::readText(dir + "/out/VORKA/res/a.bin"), "abc");
}

TEST_F(FilesTest, UnzipRefusesEntriesLeavingTheFolder) {
    fs::create_directories(dir + "/out/inner");
    // Climbing directly, climbing after a step down (one down, two up, so one above the target),
    // an absolute path, a backslash path and a drive prefix. With inner as the target, one level
    // up is still inside the test's folder.
    for (const char* bad : {"../evil.txt", "a/../../evil.txt", "/tmp/evil.txt", "..\\evil.txt", "C:evil.txt"}) {
        SCOPED_TRACE(bad);
        fs::remove(dir + "/bad.zip");
        // The good entry comes first, so a check made entry by entry while extracting would leave
        // good.txt behind. Names must be checked before anything is written.
        makeZip(dir + "/bad.zip", {{"good.txt", "fine"}, {bad, "evil"}});
        std::string log = logOf([&] { EXPECT_FALSE(unzipFile(dir + "/bad.zip", dir + "/out/inner")); });
        EXPECT_NE(log.find("ERROR: ZIP: "), std::string::npos) << log;
        EXPECT_FALSE(fileExists(dir + "/out/evil.txt"));
        EXPECT_FALSE(fileExists(dir + "/out/inner/good.txt")) << "nothing extracted from a bad archive";
    }

    // A link planted in the target folder is not followed.
    fs::create_directories(dir + "/elsewhere");
    fs::create_directory_symlink(dir + "/elsewhere", dir + "/out/inner/link");
    // The name itself looks harmless; only the link already on disk leads out of the folder.
    makeZip(dir + "/link.zip", {{"link/evil.txt", "evil"}});
    logOf([&] { EXPECT_FALSE(unzipFile(dir + "/link.zip", dir + "/out/inner")); });
    EXPECT_FALSE(fileExists(dir + "/elsewhere/evil.txt"));
}

// Writes a zip archive of entries made on a Unix system, or on the host
// system given (name, contents, mode with its file type).
void makeUnixZip(const std::string& path, const std::vector<std::tuple<std::string, std::string, unsigned>>& entries,
                 int host = 3) {
    zipFile z = zipOpen64(path.c_str(), 0);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data, mode] : entries) {
        zip_fileinfo info{};
        // Unix modes sit in the upper 16 bits of the attributes: S_IFREG | 0644 is 0x81A4 and is
        // stored as 0x81A40000.
        info.external_fa = static_cast<uLong>(mode) << 16;
        // This longer call is used because it takes the "made by" value, whose high byte is the
        // host system: host 3 becomes 768. The negative window bits ask for raw deflate data, as
        // zip needs.
        ASSERT_EQ(zipOpenNewFileInZip4_64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                          nullptr, 0, static_cast<uLong>(host) << 8, 0, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
    }
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

// Entry modes are taken under the umask, as for any file made here, and
// never wider than stored; an entry that is a link is never written as a
// file (at the program's name it would replace the program with its target
// text): the archive is refused whole.
TEST_F(FilesTest, UnzipModesFollowTheUmaskAndLinkEntriesAreRefused) {
    // The umask belongs to the whole process. A fixed 022 makes the expected modes independent of
    // the shell that starts the tests.
    const mode_t saved = ::umask(022);
    makeUnixZip(dir + "/modes.zip", {{"run", "#!", S_IFREG | 0777},
                                     {"data", "d", S_IFREG | 0666},
                                     {"private", "p", S_IFREG | 0600},
                                     {"setid", "s", S_IFREG | 04755}});
    makeZip(dir + "/plain.zip", {{"plain", "x"}});
    fs::create_directories(dir + "/out");
    EXPECT_TRUE(unzipFile(dir + "/modes.zip", dir + "/out"));
    EXPECT_TRUE(unzipFile(dir + "/plain.zip", dir + "/out"));
    // 022 takes write permission from group and others: 0777 becomes 0755 and 0666 becomes 0644,
    // while 0600 loses nothing. setid must also lose its 04000 bit, and plain, stored without a
    // mode, ends as 0644.
    const std::pair<const char*, unsigned> modes[] = {
        {"run", 0755}, {"data", 0644}, {"private", 0600}, {"setid", 0755}, {"plain", 0644}};
    for (const auto& [name, mode] : modes) {
        struct stat st {};
        ASSERT_EQ(::lstat((dir + "/out/" + name).c_str(), &st), 0) << name;
        // The mask drops the file type but keeps the set-id bits, so a surviving 04000 would show
        // up.
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }

    // Made on Unix, on macOS, on another system that keeps Unix modes.
    for (int host : {3, 19, 0, 16}) {
        SCOPED_TRACE(host);
        // The link's contents are its target text. The ordinary entry precedes it, so an empty
        // folder afterwards proves that types are checked before extraction starts.
        makeUnixZip(dir + "/link.zip", {{"lib.txt", "fine", S_IFREG | 0644}, {"vorka", "evil.sh", S_IFLNK | 0777}},
                    host);
        fs::create_directories(dir + "/linked");
        const std::string log = logOf([&] { EXPECT_FALSE(unzipFile(dir + "/link.zip", dir + "/linked")); });
        EXPECT_NE(log.find("ERROR: ZIP: Entry is a link, not extracted: vorka\n"), std::string::npos) << log;
        EXPECT_TRUE(fs::is_empty(dir + "/linked")) << "nothing extracted from the archive";
    }
    ::umask(saved);
}

TEST_F(FilesTest, UnzipEmptyAndMissingArchives) {
    makeZip(dir + "/empty.zip", {});
    // An archive without entries counts as success even though an error line is logged.
    std::string log = logOf([&] { EXPECT_TRUE(unzipFile(dir + "/empty.zip", dir)); });
    EXPECT_NE(log.find("ERROR: ZIP: No files in archive\n"), std::string::npos) << log;

    log = logOf([&] { EXPECT_FALSE(unzipFile(dir + "/missing.zip", dir)); });
    EXPECT_NE(log.find(" opening archive " + dir + "/missing.zip\n"), std::string::npos) << log;
}

TEST_F(FilesTest, WideFormsAndPlatformQueries) {
    // Widens byte by byte, which is correct as long as the temporary path is plain ASCII.
    const std::u16string wideDir(dir.begin(), dir.end());
    EXPECT_TRUE(createDirectoryWide(wideDir + u"/\u0418\u041B"));
    EXPECT_FALSE(createDirectoryWide(wideDir + u"/\u0418\u041B"));
    // The same two letters in UTF-8: U+0418 is D0 98 and U+041B is D0 9B. This ties the wide call
    // to the name really on disk.
    EXPECT_TRUE(isDirectory(dir + "/\xD0\x98\xD0\x9B"));
    EXPECT_TRUE(hasDirectoryAttribute(wideDir + u"/\u0418\u041B"));
    touch("launcher.exe");
    EXPECT_TRUE(pathAccessible(wideDir + u"/launcher.exe"));
    EXPECT_FALSE(hasDirectoryAttribute(wideDir + u"/launcher.exe"));
    EXPECT_FALSE(pathAccessible(wideDir + u"/missing.exe"));

    std::vector<std::u16string> list;
    listDirectoryWide(list, wideDir + u"/*.exe");
    EXPECT_EQ(list, (std::vector<std::u16string>{u"launcher.exe"}));
    std::string log = logOf([&] { listDirectoryWide(list, wideDir + u"/*.dll"); });
    EXPECT_TRUE(list.empty());
    // Here a search without a match does log, unlike listDirectory, and the list is cleared all
    // the same.
    EXPECT_EQ(log, "ERROR: files not found\n");
}

TEST(FilesPaths, FullPathFillsOrSizesTheBuffer) {
    std::string cwd = getCurrentDirectory();
    ASSERT_FALSE(cwd.empty());
    // In the root folder cwd is already "/", and adding "/x" to it would give a double slash.
    const std::string expected = (cwd == "/" ? "" : cwd) + "/x/z.cfg";
    char buf[4096];
    // The path is resolved as text, since x and y are not created. The returned length leaves out
    // the terminator.
    EXPECT_EQ(getFullPath(buf, sizeof buf, "x/./y/../z.cfg"), expected.size());
    EXPECT_EQ(std::string(buf), expected);
    char small[4];
    // Even the shortest result, "/x/z.cfg", is 8 characters, so 4 bytes cannot hold it. The call
    // then returns the size needed with the terminator: for a cwd of "/w" that is 11, where
    // success returns 10.
    EXPECT_EQ(getFullPath(small, sizeof small, "x/z.cfg"), expected.size() + 1);
    EXPECT_EQ(getFullPath(buf, sizeof buf, ""), 0u);
}

TEST(FilesPaths, TextHelpers) {
    struct Case {
        std::string path, stem, name, parent;
    };
    // The stem ends at the last dot of the last component, so the dot in "a.b" is ignored and
    // ".hidden" has an empty stem. The parent keeps its closing separator as written, so parent
    // plus name gives back the path.
    const Case cases[] = {
        {"C:/a.b/name", "name", "name", "C:/a.b/"},
        {"dir/archive.tar.gz", "archive.tar", "archive.tar.gz", "dir/"},
        {"dir/.hidden", "", ".hidden", "dir/"},
        {"Profiles/Tank.cfg", "Tank", "Tank.cfg", "Profiles/"},
        {"C:\\Games\\x\\launcher.exe", "launcher", "launcher.exe", "C:\\Games\\x\\"},
        {"plain", "plain", "plain", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getFileStem(c.path), c.stem) << c.path;
        EXPECT_EQ(getPathFileName(c.path), c.name) << c.path;
        EXPECT_EQ(getParentFolder(c.path), c.parent) << c.path;
        // The case texts are ASCII, so copying characters one by one gives their correct wide
        // form.
        EXPECT_EQ(getFileStemWide(std::u16string(c.path.begin(), c.path.end())),
                  std::u16string(c.stem.begin(), c.stem.end()));
        EXPECT_EQ(getParentFolderWide(std::u16string(c.path.begin(), c.path.end())),
                  std::u16string(c.parent.begin(), c.parent.end()));
    }
    EXPECT_EQ(toSlashPath("C:\\a\\b/c"), "C:/a/b/c");
    EXPECT_EQ(toBackslashPath("a/b\\c"), "a\\b\\c");
}

TEST(FilesPaths, ExecutableFolderIsStable) {
    std::string first = getExecutablePath();
    ASSERT_FALSE(first.empty());
    // No closing slash, unlike getParentFolder: callers must add one before a file name.
    EXPECT_NE(first.back(), '/');
    EXPECT_TRUE(isDirectory(first));
    EXPECT_EQ(getExecutablePath(), first);
}

TEST(FilesPaths, DocumentsFolderFollowsXdg) {
    const testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(getDocumentsFolder(), "/x/config");
    // HOME is consulted only when XDG_CONFIG_HOME is absent, so it has to go first. The XDG value
    // is used as it is, while HOME gets "/.config" added.
    unsetenv("XDG_CONFIG_HOME");
    const testsupport::ScopedEnv home("HOME", "/home/pilot");
    EXPECT_EQ(getDocumentsFolder(), "/home/pilot/.config");
}

}  // namespace
