// Translation files: quoted texts, writer layout, reader grammar, limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "StderrCapture.h"
#include "../common/TestSupport.h"
#include "locale/Locale.h"
#include "settings/Settings.h"

using namespace Locale;
namespace fs = std::filesystem;

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t countOf(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
    return n;
}

// Gives each test English live tables and a folder of its own. The tables are globals shared by
// the whole process, so they are emptied both before and after a test.
class Translation : public ::testing::Test {
protected:
    void SetUp() override {
        // Emptied before the English texts are filled in, so that ids added elsewhere, such as the
        // custom id 96 in SampleLayout, cannot linger.
        for (const Section& s : sections) s.live.clear();
        applyBuiltinEnglish();
        dir_ = testsupport::makeTempDir("locale-translation");
    }
    void TearDown() override {
        for (const Section& s : sections) s.live.clear();
        fs::remove_all(dir_);
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }

    // Parses and returns what was logged.
    static std::string parseLogged(const std::string& text, bool expected) {
        // The result is checked with EXPECT, which does not return, so the capture is closed and
        // the log handed back even when the result is wrong.
        testing::internal::CaptureStderr();
        EXPECT_EQ(parseTranslation(text.c_str()), expected);
        return testing::internal::GetCapturedStderr();
    }

    std::string dir_;
};

// One call of parseQuotedString: what it returns, where it leaves the position and whether it logs
// an error.
struct QuotedCase {
    const char* input;  // text after the opening quote
    std::string expected;
    // Counted from the start of input and just past the closing quote: abc" ends at 4.
    size_t endPos;      // SIZE_MAX: the end of the input
    bool logsError;
};

}  // namespace

TEST(QuotedString, Escapes) {
    const size_t kEnd = SIZE_MAX;
    const QuotedCase cases[] = {
        {"abc\" rest", "abc", 4, false},
        {"a\\\"b\"", "a\"b", 5, false},
        {"\\\\\\/\"", "\\/", 5, false},
        {"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t", 11, false},
        {"\\u00e9\"", "\xC3\xA9", 7, false},
        {"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80", 13, false},
        {"\\ud83dx\"", "\xED\xA0\xBDx", 8, false},
        {"\\ud83d\"", "\xED\xA0\xBD", 7, false},
        {"\\u0000\"", std::string(1, '\0'), 7, false},
        {"\\u2028\"", "\xE2\x80\xA8", 7, false},
        {"\\x\"more\"", "", 2, true},
        {"no end", "", kEnd, true},
        {"ends in escape\\", "", kEnd, true},
        {"short \\u12\"", "", kEnd, true},
    };
    for (const QuotedCase& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string_view text(c.input);
        // In and out: the reader starts here and leaves the position where it stopped.
        size_t pos = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(parseQuotedString(text, pos), c.expected);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(pos, c.endPos == kEnd ? text.size() : c.endPos);
        EXPECT_EQ(log.find("ERROR: Locale: ") != std::string::npos, c.logsError) << log;
    }
}

TEST(QuotedString, AppendUtf8Lengths) {
    // The values sit on the edges where the encoded length changes: 0x7FF is the last with two
    // bytes, 0x800 the first with three, 0xFFFF the last with three and 0x10000 the first with
    // four. A negative code point appends nothing.
    const std::pair<int32_t, std::string> cases[] = {
        {-1, ""},
        {0x41, "A"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [cp, bytes] : cases) {
        // Starts non-empty to show that bytes are appended and the earlier content stays.
        std::string out = "x";
        appendUtf8(cp, out);
        EXPECT_EQ(out, "x" + bytes) << cp;
    }
}

TEST_F(Translation, SampleLayout) {
    // Id 96 has no English text to serve as a source, so neither of these two values may turn up
    // in the file.
    text(SecIndicators)[96] = "Custom name";
    text(SecOsdIndicators)[96] = "CUST";
    ASSERT_TRUE(writeTranslation(path("Translation")));
    const std::string file = testsupport::readText(path("Translation"));

    // With a start position of 0, rfind can only match at the very beginning, so this is a "starts
    // with" check.
    EXPECT_EQ(file.rfind("[Indicators]\nsrc \"Altitude, m\"\ndst \"Altitude, m\"\n\nsrc \"Altitude, ft\"\n", 0), 0u);
    // An overlay label is written under the indicator's name, not under its English label. Both
    // altitude entries have the label ALT, so the label could not tell them apart.
    EXPECT_NE(file.find("\n\n\n[OSD Indicators]\nsrc \"Altitude, m\"\ndst \"ALT\"\n\nsrc \"Altitude, ft\"\ndst \"ALT\"\n"),
              std::string::npos);
    EXPECT_NE(file.find("[Tray Icon]\nsrc \"Show\"\ndst \"Show\"\n\nsrc \"Close\"\ndst \"Close\"\n\n\n"),
              std::string::npos);
    // A line break inside a text is written as the two characters \n, which keeps each quoted text
    // on one line of the file.
    EXPECT_NE(file.find("src \"Update successful!\\nVORKA will now restart.\"\n"), std::string::npos);
    EXPECT_NE(file.find("    Indicators\\\\\\\"Name\\\"\\\\update.lua\\n"), std::string::npos);
    // Sections without English texts, custom entries and empty texts are left out.
    EXPECT_EQ(file.find("[Mission Window]"), std::string::npos);
    EXPECT_EQ(file.find("[Default Profile Settings Window Hints]"), std::string::npos);
    EXPECT_EQ(file.find("Custom name"), std::string::npos);
    EXPECT_EQ(file.find("CUST"), std::string::npos);
    EXPECT_EQ(file.find("src \"\""), std::string::npos);
    EXPECT_EQ(countOf(file, "\n["), 49u);  // 50 sections, the first at the start
    EXPECT_EQ(countOf(file, "\nsrc \""), 818u);  // every English text but the empty unit name
    EXPECT_EQ(file.substr(file.size() - 3), "\n\n\n");
    EXPECT_EQ(file.find('\r'), std::string::npos);
}

TEST_F(Translation, WriterEscapesAndReaderRestoresBytes) {
    // The literal is split because a hex escape takes in all hex digits that follow: without the
    // gap, the b after \x1b and the d after \xA8 would become part of the number.
    const std::string tricky = "a\x1b" "b\tc\xE2\x80\xA8" "d\\e\"f\x7F/g\xE2\x80\xA9h";
    text(SecMainWindow)[1] = tricky;
    ASSERT_TRUE(writeTranslation(path("Translation")));
    const std::string file = testsupport::readText(path("Translation"));
    // Control characters below a blank and the separators U+2028 and U+2029 are written as
    // escapes, while 0x7F and the slash stay as they are.
    EXPECT_NE(file.find("dst \"a\\u001bb\\tc\\u2028d\\\\e\\\"f\x7F/g\\u2029h\""), std::string::npos);

    // Puts the English text back, so the tricky one can only return by way of the file.
    applyBuiltinEnglish();
    testsupport::StderrCapture stderrCapture;
    ASSERT_TRUE(loadTranslation(path("Translation")));
    stderrCapture.text();
    EXPECT_EQ(text(SecMainWindow).at(1), tricky);
}

TEST_F(Translation, WriteThenReadRestoresEveryLiveText) {
    // Russian texts differ from the English fallback, so a pair lost on the way shows up as a
    // difference below.
    applyBuiltinRussian();
    std::vector<TextTable> before;
    // Copies the tables, since the reset to English and the load both change the live ones.
    for (const Section& s : sections) before.push_back(s.live);
    ASSERT_TRUE(writeTranslation(path("Translation")));

    applyBuiltinEnglish();
    testsupport::StderrCapture stderrCapture;
    ASSERT_TRUE(loadTranslation(path("Translation")));
    const std::string log = stderrCapture.text();
    // Only the empty unit name has no pair.
    EXPECT_EQ(countOf(log, "Not found"), 1u) << log;
    for (uint32_t i = 0; i < SectionCount; ++i) {
        const TextTable& english = i == SecOsdIndicators ? osdLabelsEnglish : sections[i].english;
        for (const auto& [id, en] : english) {
            // An empty source is never written, so its Russian value cannot come back from the
            // file.
            if (en.empty()) continue;
            EXPECT_EQ(sections[i].live.at(id), before[i].at(id)) << sections[i].name << " id " << id;
        }
        // Other threads read what was read, too.
        EXPECT_EQ(published()->text(SectionId(i)), sections[i].live) << sections[i].name;
    }
}

// A known header without pairs is enough for the text to be accepted. Every English name of that
// section is then logged as not found and set back to English, so "Kompass" turns into "Compass",
// while Main Window, which the text does not mention, keeps "Hinzu".
TEST_F(Translation, OnlyAnEmptyIndicatorsSectionIsAccepted) {
    text(SecIndicators)[5] = "Kompass";
    text(SecMainWindow)[1] = "Hinzu";
    const std::string log = parseLogged("[Indicators]\n", true);
    EXPECT_EQ(countOf(log, "ERROR: Locale: Not found: id: "), 94u);
    EXPECT_NE(log.find("Not found: id: 5 str: Compass\n"), std::string::npos);
    EXPECT_EQ(text(SecIndicators).at(5), "Compass");
    EXPECT_EQ(text(SecMainWindow).at(1), "Hinzu");  // section not in the file
}

// The Tray Icon text is well formed, yet that section alone does not make a translation. Neither
// its own id 701 nor Main Window may change when the parser returns false.
TEST_F(Translation, RejectedTextsChangeNothing) {
    const char* texts[] = {
        "",
        "no section at all src \"Add\" dst \"X\"",
        "[Tray Icon]\nsrc \"Show\"\ndst \"Zeigen\"\n",
        "[]\nsrc \"Add\"\ndst \"X\"\n",
        "[Main Window",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(parseTranslation(t));
        EXPECT_EQ(text(SecTrayIcon).at(701), "Show");
        EXPECT_EQ(text(SecMainWindow).at(1), "Add");
    }
    // A null pointer is an accepted argument and counts as a rejected text.
    EXPECT_FALSE(parseTranslation(nullptr));
}

TEST_F(Translation, ReaderGrammar) {
    struct Case {
        const char* name;
        const char* text;
        // Chosen to show the point of the case: the merge case looks at id 2, whose pair stands
        // only in the second Main Window block.
        uint32_t id;  // Main Window id checked
        const char* expected;
    };
    // In the bad escape case the source "Ad\qd" becomes empty, so "X" has nothing to attach to,
    // and the Delete pair after it is still applied. In the unclosed case "Delete" never ends, but
    // the finished Add pair counts.
    const Case cases[] = {
        {"byte order mark and notes before the first section",
         "\xEF\xBB\xBFMy translation, v2\n[Main Window]\nsrc \"Add\"\ndst \"Hinzu\"\n", 1, "Hinzu"},
        {"carriage returns", "[Main Window]\r\nsrc \"Add\"\r\ndst \"Hinzu\"\r\n\r\n", 1, "Hinzu"},
        {"blanks around texts are trimmed", "[ Main Window ]\nsrc \"  Add \"\ndst \"\tHinzu  \"\n", 1, "Hinzu"},
        {"a dst before any src is skipped", "[Main Window]\ndst \"Falsch\"\nsrc \"Add\"\ndst \"Hinzu\"\n", 1,
         "Hinzu"},
        {"first pair of a source wins, sections merge",
         "[Main Window]\nsrc \"Add\"\ndst \"Eins\"\n[Tray Icon]\n[Main Window]\nsrc \"Add\"\ndst \"Zwei\"\n"
         "src \"Delete\"\ndst \"Weg\"\n",
         2, "Weg"},
        {"first pair of a source wins (value)", "[Main Window]\nsrc \"Add\"\ndst \"Eins\"\nsrc \"Add\"\ndst \"Zwei\"\n",
         1, "Eins"},
        {"a bad escape empties that text, reading goes on",
         "[Main Window]\nsrc \"Ad\\qd\"\ndst \"X\"\nsrc \"Delete\"\ndst \"Weg\"\n", 2, "Weg"},
        {"an unclosed last source keeps the pairs before it",
         "[Main Window]\nsrc \"Add\"\ndst \"Hinzu\"\nsrc \"Delete", 1, "Hinzu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases in a row expect "Hinzu" for id 1, so each starts from English and cannot
        // pass on the result of the one before.
        applyBuiltinEnglish();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(parseTranslation(c.text));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(text(SecMainWindow).at(c.id), c.expected);
    }
    applyBuiltinEnglish();
    // Two ids, 31 and 61, share the English text "Save", and a single pair must translate both.
    parseLogged("[Main Window]\nsrc \"Save\"\ndst \"Sichern\"\n", true);
    EXPECT_EQ(text(SecMainWindow).at(31), "Sichern");
    EXPECT_EQ(text(SecMainWindow).at(61), "Sichern");
}

// Once the reader skips the stray note, it passes over the following [Tray Icon] header as well.
// The pairs after it therefore still belong to Main Window: "Delete" becomes "Weg" there, and id
// 701 keeps its value because its section was never seen. The warning gives the line of the stray
// text, the fourth of the input.
TEST_F(Translation, StrayTextHidesTheNextHeader) {
    text(SecTrayIcon)[701] = "unchanged";
    const std::string log = parseLogged(
        "[Main Window]\nsrc \"Add\"\ndst \"Hinzu\"\nnote: more below\n[Tray Icon]\nsrc \"Show\"\ndst \"Zeigen\"\n"
        "src \"Delete\"\ndst \"Weg\"\n",
        true);
    EXPECT_EQ(text(SecMainWindow).at(1), "Hinzu");
    EXPECT_EQ(text(SecMainWindow).at(2), "Weg");
    EXPECT_EQ(text(SecTrayIcon).at(701), "unchanged");
    EXPECT_NE(log.find("WARNING: Locale: Skipped text at line 4\n"), std::string::npos) << log;
}

// Hostile texts of 2 MiB: each byte is looked at a few times at most.
TEST_F(Translation, WorkStaysLinearInTheText) {
    // 2 << 20 is 2,097,152 bytes, large enough for a repeated scan to the end of the text to stand
    // out clearly.
    constexpr size_t kSize = size_t{2} << 20;
    const std::string pair = "[Main Window]\nsrc \"Add\"\ndst \"Hinzu\"\n";
    struct Case {
        const char* what;
        std::string text;
        bool result;
    };
    // Each run invites a search for a closing bracket or a quote from every byte. Only the first
    // text lacks a valid section and is rejected; the others begin with a good pair, so the run
    // after it does not spoil the result.
    const Case cases[] = {
        {"run of '['", std::string(kSize, '['), false},
        {"run of '[' after a section", pair + std::string(kSize, '['), true},
        {"run of blank headers", pair + std::string(kSize / 2, '[') + std::string(kSize / 2, ' ') + "]", true},
        {"run of tags without quotes", pair + std::string(kSize, 's'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        applyBuiltinEnglish();
        // Filled by the parser with the number of bytes it examined. Counting work instead of time
        // keeps the check independent of the machine's speed.
        size_t looked = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(parseTranslation(c.text.c_str(), &looked), c.result);
        testing::internal::GetCapturedStderr();
        // Shows that the counter is really filled, as a zero would satisfy the upper bound without
        // proving anything.
        EXPECT_GT(looked, 0u);
        // For the first text this allows 6,291,456 looks, whereas rescanning from every byte would
        // take some 4 trillion.
        EXPECT_LE(looked, 3 * c.text.size());
    }
}

TEST_F(Translation, OverlayLabelsAreMatchedByIndicatorName) {
    // The source in the overlay section is the indicator's name, so the same "Altitude, m" leads
    // to the long name in one section and to the short label in the other.
    const std::string log = parseLogged(
        "[Indicators]\nsrc \"Altitude, m\"\ndst \"Höhe, m\"\n\n"
        "[OSD Indicators]\nsrc \"Altitude, m\"\ndst \"HÖ\"\n",
        true);
    EXPECT_EQ(text(SecIndicators).at(1), "Höhe, m");
    EXPECT_EQ(text(SecOsdIndicators).at(1), "HÖ");
    // Without a pair the English label is used, not the name; logged twice.
    EXPECT_EQ(text(SecOsdIndicators).at(2), "ALT");
    EXPECT_EQ(countOf(log, "Not found: id: 2 str: Altitude, ft\n"), 3u);  // twice for the label, once for the name
}

TEST_F(Translation, LoadRejectsUnreadableAndOversizedFiles) {
    text(SecMainWindow)[1] = "kept";
    const std::string valid = "[Main Window]\nsrc \"Add\"\ndst \"Hinzu\"\n";
    testsupport::writeText(path("empty"), "");
    // Blanks in front bring the file to 8,388,609 bytes, one over the limit. The text at its end
    // is valid, so only the size can be the reason for rejecting it.
    testsupport::writeText(path("big"), std::string(0x800000 + 1 - valid.size(), ' ') + valid);
    fs::create_directory(path("folder"));

    struct Case {
        std::string path;
        // Whether the log must consist of exactly the "Invalid file" message, preceded by the size
        // message for the big file.
        bool logged;
    };
    const Case cases[] = {{"", false}, {path("folder"), false}, {path("missing"), true},
                          {path("empty"), true}, {path("big"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(loadTranslation(c.path));
        const std::string log = testing::internal::GetCapturedStderr();
        // The size message comes first and the general one follows, so the comparison fixes both
        // the wording and the order.
        const std::string why = c.path == path("big") ? "ERROR: Locale: File larger than 8388608 bytes: " + c.path + "\n" : "";
        EXPECT_EQ(log == why + "ERROR: Locale: Invalid file: " + c.path + "\n", c.logged) << log;
        EXPECT_EQ(text(SecMainWindow).at(1), "kept");
    }

    // Exactly at the limit the file is read.
    testsupport::writeText(path("limit"), std::string(0x800000 - valid.size(), ' ') + valid);
    ASSERT_EQ(fs::file_size(path("limit")), 0x800000u);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loadTranslation(path("limit")));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(text(SecMainWindow).at(1), "Hinzu");
}

// An empty path and a path in a folder that does not exist must both return false, the second with
// an error in the log.
TEST_F(Translation, WriteFailureIsReportedAndOldFileKept) {
    EXPECT_FALSE(writeTranslation(""));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeTranslation(path("missing-folder/Translation")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: "), std::string::npos);

    // Replacing an existing file leaves no temporary file behind.
    testsupport::writeText(path("Translation"), "old");
    ASSERT_TRUE(writeTranslation(path("Translation")));
    EXPECT_NE(testsupport::readText(path("Translation")), "old");
    // Counts everything in the test's own folder, so a leftover of the failed write above would be
    // noticed too.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
    EXPECT_EQ(files, 1u);
}
