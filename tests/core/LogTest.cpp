#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "TestSupport.h"
#include "core/Log.h"

TEST(Log, CutsLongLinesAndKeepsThreadsApart) {
    std::string dir = testsupport::makeTempDir("log");
    std::string path = dir + "/VORKA.log";
    ASSERT_TRUE(logOpenFile(path.c_str()));
    std::string big(5000, 'x');
    logPrintf("%s", big.c_str());
    logCloseFile();
    // Cut, and still a whole line.
    EXPECT_EQ(testsupport::readText(path), std::string(4094, 'x') + "\n");

    ASSERT_TRUE(logOpenFile(path.c_str()));
    auto worker = [](char c) {
        std::string line(100, c);
        for (int i = 0; i < 200; ++i) logPrintf("INFO: %s\n", line.c_str());
    };
    std::thread a(worker, 'a'), b(worker, 'b');
    a.join();
    b.join();
    logCloseFile();
    std::string text = testsupport::readText(path);
    size_t pos = 0, lines = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(pos, end - pos);
        EXPECT_EQ(line.size(), 106u);
        EXPECT_TRUE(line.find_first_not_of(line[6], 6) == std::string::npos) << line;
        pos = end + 1;
        ++lines;
    }
    EXPECT_EQ(lines, 400u);
    logPrintf("INFO: after close goes to stderr\n");
}

// Outside text in a log line: control characters escaped, the line ended by
// its newline even when the text is cut; the format's own lines stay.
TEST(Log, OutsideTextCannotForgeLines) {
    std::string dir = testsupport::makeTempDir("log");
    std::string path = dir + "/VORKA.log";
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"plain", "INFO: Chat: plain\n"},
        {"two\nINFO: forged", "INFO: Chat: two\\nINFO: forged\n"},
        {"cr\rtab\tbell\x07" "del\x7F", "INFO: Chat: cr\\rtab\\tbell\\x07del\\x7F\n"},
        {"\xD0\x96uk \xE2\x82\xAC", "INFO: Chat: \xD0\x96uk \xE2\x82\xAC\n"},
        // What terminals and Unicode-aware readers take for commands or line ends.
        {"esc\x1B[2Jnel\xC2\x85" "csi\xC2\x9B", "INFO: Chat: esc\\x1B[2Jnel\\u0085csi\\u009B\n"},
        {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "INFO: Chat: ls\\u2028ps\\u2029\n"},
        {"\xC2\xA0kept", "INFO: Chat: \xC2\xA0kept\n"},
        // Bytes of no whole character: a lone continuation, a cut sequence,
        // an overlong form and a surrogate.
        {"a\x85" "b\xE2\x80", "INFO: Chat: a\\x85b\\xE2\\x80\n"},
        {"\xC0\xAF\xED\xA0\x80", "INFO: Chat: \\xC0\\xAF\\xED\\xA0\\x80\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(logOpenFile(path.c_str()));
        logPrintf("INFO: Chat: %s\n", c.text);
        logCloseFile();
        EXPECT_EQ(testsupport::readText(path), c.line) << c.text;
    }

    ASSERT_TRUE(logOpenFile(path.c_str()));
    // A text that ends the line may end it with its own newline; one
    // without any gets it.
    logPrintf("%s", "ERROR: Script: x\nline 2\n");
    logPrintf("%s", "ERROR: Script: no newline");
    // Lines of the format itself, numbers, widths and precisions.
    logPrintf("ERROR: TCP: JSON: %.*s\ndata[%u]:\n%s\n", 3, "abc\ndef", 7u, "{\"a\":\n1}");
    logPrintf("%c|%5.2f|%-4d|%lld|%zu|%s|%%\n", '\n', 3.14159, 42, -5ll, size_t{9}, "");
    // A long text with a newline of its own keeps only the final newline,
    // cut on a whole UTF-8 character.
    std::string big = "INFO: ";
    while (big.size() < 5000) big += "\xD0\x96\n";
    logPrintf("%s\n", big.c_str());
    logCloseFile();
    const std::string text = testsupport::readText(path);
    const std::string head = "ERROR: Script: x\\nline 2\nERROR: Script: no newline\nERROR: TCP: JSON: abc\ndata[7]:\n"
                             "{\"a\":\\n1}\n\\n| 3.14|42  |-5|9||%\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    const std::string last = text.substr(head.size());
    EXPECT_LE(last.size(), 4095u);
    EXPECT_GT(last.size(), 4000u);
    EXPECT_EQ(last.find('\n'), last.size() - 1);
    EXPECT_EQ(last.substr(last.size() - 5), "\xD0\x96\\n\n") << "cut between characters";
}

// A line cut at the limit ends on a whole character, whether the cut falls
// in the format's own text or in an argument.
TEST(Log, CutLineEndsOnAWholeCharacter) {
    std::string dir = testsupport::makeTempDir("log");
    std::string path = dir + "/VORKA.log";
    const std::string fill(4093, 'x');  // one byte short of the room for text
    struct Case {
        std::string format, arg, line;
    };
    const Case cases[] = {
        {fill + "\xD0\x96 tail", "", fill + "\n"},
        {"%s", fill + "\xD0\x96", fill + "\n"},
        {"%s", fill + "y\xD0\x96", fill + "y\n"},
        {"%s", fill + "\xE2\x80\xA8", fill + "\n"},
        {fill.substr(1) + "%s", "\xF0\x9F\x98\x80", fill.substr(1) + "\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(logOpenFile(path.c_str()));
        logPrintf(cases[i].format.c_str(), cases[i].arg.c_str());
        logCloseFile();
        EXPECT_EQ(testsupport::readText(path), cases[i].line) << "case " << i;
    }
}

// The file never passes 16 MiB: the line that would take it past starts the
// file again after one line that says so.
TEST(Log, FileStartsAgainAtItsSizeLimit) {
    std::string dir = testsupport::makeTempDir("log");
    std::string path = dir + "/VORKA.log";
    ASSERT_TRUE(logOpenFile(path.c_str()));
    const std::string body(1023, 'x');  // 1 KiB lines with their newline
    constexpr int kLines = 16 * 1024;
    for (int i = 0; i <= kLines; ++i) logPrintf("%s\n", body.c_str());
    logPrintf("INFO: last\n");
    logCloseFile();
    const std::string text = testsupport::readText(path);
    const std::string turned = "INFO: Log: The log reached 16 MiB and starts again\n";
    EXPECT_EQ(text, turned + body + "\n" + "INFO: last\n");

    // Below the limit nothing is dropped.
    ASSERT_TRUE(logOpenFile(path.c_str()));
    for (int i = 0; i < kLines; ++i) logPrintf("%s\n", body.c_str());
    logCloseFile();
    EXPECT_EQ(testsupport::readText(path).size(), size_t(16) << 20);
}
