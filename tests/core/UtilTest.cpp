/*
 * Exercises the Util helpers: reading and replacing files, text conversion, clock and sleep, and
 * the routing of messages to a log or to alert handlers. File tests use a fixture with a fresh
 * temporary folder, so they can count its entries to find leftovers. Log output is checked by
 * capturing stderr; a capture must be ended before the next one starts. The message tests share
 * the installed handlers and one list of recorded calls, so they reset what they rely on.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "core/Util.h"

namespace fs = std::filesystem;

namespace {

class UtilFiles : public ::testing::Test {
protected:
    void SetUp() override { dir = testsupport::makeTempDir("util"); }
    // GoogleTest also calls this after a failed ASSERT in the test body, so the folder goes away
    // either way.
    void TearDown() override { fs::remove_all(dir); }
    // Names of all direct entries, folders and links included, in no fixed order; the tests use
    // only the count.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        return out;
    }
    std::string dir;
};

TEST_F(UtilFiles, ReadFileRespectsLimit) {
    // Sizes on both sides of the limit: exactly 1024 bytes is accepted, 1025 is refused.
    ASSERT_TRUE(testsupport::writeText(dir + "/1024", std::string(1024, 'a')));
    ASSERT_TRUE(testsupport::writeText(dir + "/1025", std::string(1025, 'b')));
    ASSERT_TRUE(testsupport::writeText(dir + "/empty", ""));

    std::string out;
    EXPECT_TRUE(Util::readFile(out, dir + "/1024", 1024));
    EXPECT_EQ(out, std::string(1024, 'a'));
    EXPECT_FALSE(Util::readFile(out, dir + "/1025", 1024));
    EXPECT_EQ(out, std::string(1024, 'a')) << "left as it was";
    // A limit of 0 means no limit.
    EXPECT_TRUE(Util::readFile(out, dir + "/1025", 0));
    EXPECT_EQ(out.size(), 1025u);

    // An empty file also returns false, but it clears the output. A missing file or a folder
    // leaves the output as it was, so the two outcomes can be told apart.
    out = "x";
    EXPECT_FALSE(Util::readFile(out, dir + "/empty", 0));
    EXPECT_EQ(out, "");

    out = "kept";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Util::readFile(out, dir + "/missing", 0));
    EXPECT_FALSE(Util::readFile(out, dir, 0)) << "a folder is not a file";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(out, "kept");

    // This overload has no success flag: a file over the limit comes back as an empty string.
    EXPECT_EQ(Util::readFile(dir + "/1024", 10), "");
    EXPECT_EQ(Util::readFile(dir + "/1024", 0).size(), 1024u);
}

TEST_F(UtilFiles, ReadBinaryFile) {
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    const std::string bytes("\0\1\2\3\4\5\6\7\x08\xff", 10);
    ASSERT_TRUE(testsupport::writeText(dir + "/ten", bytes));
    ASSERT_TRUE(testsupport::writeText(dir + "/empty", ""));
    std::vector<uint8_t> out;
    EXPECT_EQ(Util::readBinaryFile(out, dir + "/ten", 0), 10u);
    EXPECT_EQ(std::string(out.begin(), out.end()), bytes);
    // Ten bytes against a limit of nine. The result 0 also stands for an empty or missing file, so
    // it alone does not tell the cause.
    EXPECT_EQ(Util::readBinaryFile(out, dir + "/ten", 9), 0u);
    EXPECT_EQ(out.size(), 10u) << "untouched above the limit";
    EXPECT_EQ(Util::readBinaryFile(out, dir + "/empty", 0), 0u);
    EXPECT_EQ(Util::readBinaryFile(out, dir + "/missing", 0), 0u);
}

// A FIFO with no writer would hold a blocking open() for good; it and a
// device are refused at once, with one line naming the file.
TEST_F(UtilFiles, NonRegularFilesAreRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    for (const std::string& path : {dir + "/fifo", std::string("/dev/zero")}) {
        std::string text = "kept";
        std::vector<uint8_t> bytes = {1};
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(Util::readFile(text, path, 0)) << path;
        EXPECT_EQ(Util::readBinaryFile(bytes, path, 0), 0u) << path;
        const std::string log = ::testing::internal::GetCapturedStderr();
        // One line from each of the two readers, both run under the same capture.
        EXPECT_EQ(log, "ERROR: Util: Not a regular file, not read: " + path + "\n" +
                           "ERROR: Util: Not a regular file, not read: " + path + "\n");
        EXPECT_EQ(text, "kept");
        EXPECT_EQ(bytes.size(), 1u);
    }
    // The keyword struct is needed because stat is also the name of a function.
    struct stat st {};
    ASSERT_EQ(::lstat((dir + "/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}

TEST_F(UtilFiles, WriteFileReplacesAtomically) {
    const std::string path = dir + "/VORKA.cfg";
    // The mode is set with chmod afterwards, which the umask does not affect, so the 0640 expected
    // below is exact.
    ASSERT_TRUE(testsupport::writeText(path, "old contents"));
    ::chmod(path.c_str(), 0640);
    const std::string text = "[Settings]\nlanguage=en\n";
    EXPECT_TRUE(Util::writeFile(path, text.data(), text.size()));
    EXPECT_EQ(testsupport::readText(path), text);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "mode of the replaced file kept";
    // Empty contents are a valid write and create an empty file, although readFile reports false
    // for such a file.
    EXPECT_TRUE(Util::writeFileAtomic(dir + "/new.txt", std::string_view("")));
    EXPECT_EQ(testsupport::readText(dir + "/new.txt"), "");
    // The two entries are the replaced file and new.txt.
    EXPECT_EQ(names().size(), 2u) << "no temporary file left";

    // A link is never written through: both it and the file it names stay.
    fs::create_symlink(path, dir + "/link.cfg");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Util::writeFileAtomic(dir + "/link.cfg", std::string_view("via link")));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(dir + "/link.cfg : it is a link"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(dir + "/link.cfg"));
    EXPECT_NE(testsupport::readText(path), "via link");
}

TEST_F(UtilFiles, WriteFailureLogsPathAndReasonNotContents) {
    // A recognisable text to search the log for: a failed write must not copy the data into it.
    const std::string secret = "password=hunter2";
    // The parent folder does not exist, so the write has to fail.
    const std::string path = dir + "/missing/x.cfg";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Util::writeFile(path, secret.c_str(), secret.size()));
    std::string log = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start of the log. The reason after the last colon
    // comes after the compared part and is left open.
    EXPECT_EQ(log.rfind("ERROR: Util: Write to File: " + path + " : ", 0), 0u) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;

    ::testing::internal::CaptureStderr();
    // An empty path and null data are refused without a log line, unlike a failure of the file
    // system.
    EXPECT_FALSE(Util::writeFile("", secret.c_str(), secret.size()));
    EXPECT_FALSE(Util::writeFile(dir + "/x", nullptr, 3));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // The rename fails onto a folder: the folder stays, no temporary file is left.
    fs::create_directory(dir + "/folder");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Util::writeFileAtomic(dir + "/folder", std::string_view("data")));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_directory(dir + "/folder"));
    // Only the folder is left, which also shows that the null-data call above created no file
    // named x.
    EXPECT_EQ(names().size(), 1u);
}

TEST_F(UtilFiles, ShortWriteIsAFailureAndKeepsTheOldFile) {
    const std::string path = dir + "/profile.cfg";
    ASSERT_TRUE(testsupport::writeText(path, "previous"));
    // A file-size limit stands in for a full disk.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the process.
    // Limit and handler belong to the whole process, so both are saved here and put back.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without privileges.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::testing::internal::CaptureStderr();
    // The result is kept and checked only after the limit is restored, so that nothing GoogleTest
    // writes on a failure runs into the limit. 100,000 bytes cannot fit into 4096.
    bool ok = Util::writeFileAtomic(path, std::string(100000, 'z'));
    std::string log = ::testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("ERROR: Util: Write to File: " + path), std::string::npos) << log;
    EXPECT_EQ(testsupport::readText(path), "previous");
    EXPECT_EQ(names().size(), 1u);
}

TEST(UtilText, UrlEncode) {
    // Letters, digits and "-._~" pass; other bytes become a percent sign and two uppercase hex
    // digits. Encoding goes byte by byte, so a two-byte character gives two groups, and a space
    // gives %20, not a plus.
    const std::pair<std::string, std::string> cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b\tc\n", "a%20b%09c%0A"},
        {"\xC3\xBC", "%C3%BC"},
        {"100%/?&=+", "100%25%2F%3F%26%3D%2B"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        // urlEncode changes the string in place, so the constant row is copied first.
        std::string s = in;
        Util::urlEncode(s);
        EXPECT_EQ(s, out) << in;
    }
}

TEST(UtilText, SignalNames) {
    const std::pair<int, const char*> named[] = {
        {SIGHUP, "SIGHUP : hangup, its terminal or session closed"},
        {SIGINT, "SIGINT : external interrupt"},
        {SIGQUIT, "SIGQUIT : quit request"},
        {SIGILL, "SIGILL : invalid instruction"},
        {SIGFPE, "SIGFPE : erroneous arithmetic operation"},
        {SIGSEGV, "SIGSEGV : invalid memory access (segmentation fault)"},
        {SIGTERM, "SIGTERM : termination request, sent to the program"},
        {SIGABRT, "SIGABRT : abnormal termination condition"},
        {SIGBUS, "SIGBUS : access to an undefined part of a memory object (bus error)"},
    };
    // STREQ compares the characters; EXPECT_EQ would compare the pointers.
    for (const auto& [number, text] : named) EXPECT_STREQ(Util::signalName(number), text) << number;
    // Real signals without an entry, such as SIGKILL, get the same fallback text as numbers that
    // are no signal, so the result can be printed without a null check.
    for (int n : {0, 23, -1, SIGKILL, SIGPIPE, 64}) EXPECT_STREQ(Util::signalName(n), "unknown signal") << n;
}

TEST(UtilText, Utf8AndWide) {
    struct Case {
        std::string utf8;
        std::u16string wide;
    };
    // These convert both ways without loss. The explicit length 3 keeps the zero byte inside the
    // text, and U+1F600 takes four bytes in UTF-8 but two units, a surrogate pair, in UTF-16.
    const Case valid[] = {
        {"", u""},
        {"abc", u"abc"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"\xD0\x98\xD0\x9B-2", u"\u0418\u041B-2"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    for (const Case& c : valid) {
        EXPECT_EQ(Util::utf8ToWide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(Util::wideToUtf8(c.wide), c.utf8) << c.utf8;
    }
    // Checked one way only, since replacement by U+FFFD loses the original bytes. A cut sequence
    // such as E2 82 gives one mark for both bytes, while the overlong C0 AF and the encoded
    // surrogate give one for each byte. The literals are split after a hex escape because a
    // following b would be read as another hex digit.
    const Case invalid[] = {
        {"a\xFF" "b", u"a\uFFFDb"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},         // overlong
        {"\xE2\x82" "x", u"\uFFFDx"},          // cut sequence
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xF0\x9F", u"\uFFFD"},               // cut at the end
    };
    for (const Case& c : invalid) EXPECT_EQ(Util::utf8ToWide(c.utf8), c.wide);
    // Half a surrogate pair has no UTF-8 form, so it becomes EF BF BD, the encoding of U+FFFD.
    EXPECT_EQ(Util::wideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(UtilText, Utf8PrefixEndsOnAWholeCharacter) {
    struct Case {
        std::string text;
        // Counted in bytes, not characters. Two euro signs take 6 bytes, so a limit of 5 cuts into
        // the second and leaves only the first 3 bytes.
        size_t limit;
        std::string want;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {"a\xC3\xA9", 2, "a"},                 // two-byte character cut after its first byte
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},  // three bytes
        {"x\xF0\x9F\x98\x80", 4, "x"},          // four bytes
        {"\xF0\x9F\x98\x80", 0, ""},
        {"\x80\x80\x80\x80\x80\x80", 3, "\x80\x80\x80"},  // not UTF-8: cut at the limit
    };
    for (const Case& c : cases) EXPECT_EQ(Util::utf8Prefix(c.text, c.limit), c.want) << c.text << " " << c.limit;
}

TEST(UtilText, Trim) {
    std::string s = " \t\r\n\v\f x y \t\r\n";
    Util::ltrim(s);
    EXPECT_EQ(s, "x y \t\r\n");
    Util::rtrim(s);
    EXPECT_EQ(s, "x y");
    // A string of nothing but space trims to empty, the case where a backward search finds no
    // character to stop at.
    s = " \t ";
    Util::rtrim(s);
    EXPECT_EQ(s, "");
    // C2 A0 is the no-break space in UTF-8. Trimming single bytes of it would leave a broken
    // character.
    s = "\xC2\xA0x";  // bytes above 127 are not space
    Util::ltrim(s);
    EXPECT_EQ(s, "\xC2\xA0x");
}

TEST(UtilTime, ClockNeverDecreasesAndSleepWaits) {
    double a = Util::getTimeSeconds();
    Util::sleepMs(20);
    double b = Util::getTimeSeconds();
    // One millisecond of slack on the 20 ms sleep allows for clock granularity and rounding.
    EXPECT_GE(b - a, 0.019);
    // Equal readings are allowed, as two calls may fall on the same tick. ASSERT stops at the
    // first step back instead of reporting up to 1000.
    for (int i = 0; i < 1000; ++i) {
        double c = Util::getTimeSeconds();
        ASSERT_GE(c, b);
        b = c;
    }
}

// Records what the handlers were asked to show.
struct Shown {
    Util::AlertKind kind;
    std::string text, title;
    // Tells which handler ran: false for show, true for post.
    bool posted;
};
// Has no lock. The test that uses a second thread joins it before reading the list.
std::vector<Shown> shown;

// Text and title are copied into strings, so a record does not depend on how long the caller's
// pointers live. A null title is stored as "(default)", which lets a test see that none was
// passed.
void recordShow(Util::AlertKind kind, const char* text, const char* title) {
    shown.push_back({kind, text, title ? title : "(default)", false});
}
void recordPost(Util::AlertKind kind, const char* text, const char* title) {
    shown.push_back({kind, text, title ? title : "(default)", true});
}

// Each box text is one log line with the box's severity, unless it names one.
TEST(UtilMessages, HeadlessOnlyLogs) {
    // Makes the test independent of handlers set earlier in the same process.
    Util::clearAlertHandlers();
    ::testing::internal::CaptureStderr();
    // One call with a final newline and one without: both must give exactly one line. Captions
    // such as "Fonts" do not appear in the log.
    Util::messageBox("Overlay window failed\n");
    Util::messageBox("VR is unavailable");
    Util::errorMessage("Bad font", "Fonts");
    Util::errorMessage("ERROR: Invalid Screen Resolution: 0x0.", "ERROR");
    Util::messageBox("INFO: noted\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "WARNING: Overlay window failed\nWARNING: VR is unavailable\nERROR: Bad font\n"
              "ERROR: Invalid Screen Resolution: 0x0.\nINFO: noted\n");
}

TEST(UtilMessages, GuiThreadShowsOtherThreadsPost) {
    shown.clear();
    Util::setAlertHandlers(recordShow, recordPost);
    ::testing::internal::CaptureStderr();
    Util::messageBox("no caption\n");
    Util::errorMessage("titled", "Title");
    Util::errorMessage("untitled");
    // Joining at once makes this the fourth record and finishes it before the list is read.
    std::thread([] { Util::messageBox("from worker\n", "VR"); }).join();
    ::testing::internal::GetCapturedStderr();
    // Cleared before the checks, since a failed ASSERT returns from the test and would leave the
    // handlers installed.
    Util::clearAlertHandlers();

    ASSERT_EQ(shown.size(), 4u);
    // messageBox without a caption passes "Error", while errorMessage without one passes null,
    // recorded as "(default)" in the third entry.
    EXPECT_EQ(shown[0].title, "Error");
    EXPECT_EQ(shown[0].kind, Util::AlertKind::Warning);
    EXPECT_FALSE(shown[0].posted);
    EXPECT_EQ(shown[1].title, "Title");
    EXPECT_EQ(shown[1].kind, Util::AlertKind::Error);
    EXPECT_EQ(shown[2].title, "(default)");
    // Handlers get the text unchanged, with its final newline.
    EXPECT_EQ(shown[3].text, "from worker\n");
    EXPECT_TRUE(shown[3].posted);
}

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test run, and matches
// the pattern against the child's stderr. GoogleTest runs suites whose name ends in DeathTest
// before the others.
TEST(UtilMessagesDeathTest, FatalErrorExitsWithOne) {
    EXPECT_EXIT(Util::fatalError("Cannot create the overlay renderer"), ::testing::ExitedWithCode(1),
                "Cannot create the overlay renderer");
}

}  // namespace
