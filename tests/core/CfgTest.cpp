/*
 * Pins down how CfgText turns text into a table of sections, keys and values, odd input included.
 * Most rules sit in a list of cases, each naming a text and the complete table it must give, which
 * one parameterised test runs through the parser. Separate tests cover what the list can't show:
 * the size limit of a value, the amount of work on large texts, a null text, and reading from
 * files with the messages logged on failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Cfg.h"

namespace {

// Expected table as a flat list of section/key/value triples.
struct Entry {
    std::string section, key, value;
};

struct CfgCase {
    // Becomes the end of the gtest name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string text;
    // What parseText must return; in this list it is true exactly where at least one section is
    // expected.
    bool result;
    std::vector<std::string> sections;  // every section expected, in any order
    std::vector<Entry> entries;         // every key expected, in any order
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

// Several cases follow from one rule: a key runs up to the next '=', across line breaks if need
// be. In "[A]\nnoequals\n[B]\nk=v\n" the first '=' comes after k, so the key is "noequals\n[B]\nk"
// and section B never exists. Blanks are trimmed on both sides of a key but only at the end of a
// value, so " key = value " gives "key" and " value". Names and keys of 255 characters are
// accepted, those of 256 are not.
std::vector<CfgCase> cases() {
    return {
        {"LastLineWithoutLineFeed", "[S]\na=1\nb=two words", true, {"S"}, {{"S", "a", "1"}, {"S", "b", "two words"}}},
        {"BlanksAroundEqualsAndCrLf", "[S]\r\n key = value \r\n", true, {"S"}, {{"S", "key", " value"}}},
        {"EmptyValues", "[S]\na=\nb=   \nc=x\n", true, {"S"}, {{"S", "a", ""}, {"S", "b", ""}, {"S", "c", "x"}}},
        {"RepeatedSectionsMergeFirstValueWins", "[S]\na=1\n[T]\nx=0\n[S]\na=2\nb=3\n", true, {"S", "T"},
         {{"S", "a", "1"}, {"S", "b", "3"}, {"T", "x", "0"}}},
        {"BlankHeaderIsPassedOver", "[   ]\nlost=1\n[S]\nk=v\n", true, {"S"}, {{"S", "k", "v"}}},
        {"EmptyHeaderIsPassedOver", "[]\nlost=1\n", false, {}, {}},
        {"HeaderNameTrimmed", "[  My Section \t]\nk=v\n", true, {"My Section"}, {{"My Section", "k", "v"}}},
        {"SectionName255IsHeader", "[" + repeat('n', 255) + "]\nk=v\n", true, {repeat('n', 255)},
         {{repeat('n', 255), "k", "v"}}},
        {"SectionName256IsNotHeader", "[" + repeat('n', 256) + "]\nk=v\n", false, {}, {}},
        // A '[' that is no header passes over the rest of its line only.
        {"FailedHeaderPassesOverItsLine", "[" + repeat('n', 300) + "[T]\nk=v\n[U]\nx=1\n", true, {"U"}, {{"U", "x", "1"}}},
        {"Key255Stored", "[S]\n" + repeat('k', 255) + "=v\n", true, {"S"}, {{"S", repeat('k', 255), "v"}}},
        // The overlong key is dropped at its '='; the rest of its line joins the next key.
        {"Key256NotStored", "[S]\n" + repeat('k', 256) + "=v\nb=2\n", true, {"S"}, {{"S", "v\nb", "2"}}},
        {"EmptySectionBeforeNextHeader", "[A]\n[B]\nk=v\n", true, {"A", "B"}, {{"B", "k", "v"}}},
        {"LineWithoutEqualsSwallowsHeader", "[A]\nnoequals\n[B]\nk=v\n", true, {"A"},
         {{"A", "noequals\n[B]\nk", "v"}}},
        {"LeadingEqualsStartsNextKey", "[S]\n=abc\ndef=1\n", true, {"S"}, {{"S", "abc\ndef", "1"}}},
        {"CommentInsideSectionJoinsNextKey", "[S]\n; note\nk=v\n", true, {"S"}, {{"S", "; note\nk", "v"}}},
        {"CommentBeforeFirstSectionIgnored", "; note = x\n\xEF\xBB\xBF[S]\nk=v\n", true, {"S"}, {{"S", "k", "v"}}},
        {"NoBracketAtAll", "k=v\nx=y\n", false, {}, {}},
        {"OnlyOneHeader", "[S]", true, {"S"}, {}},
        {"UnclosedBracketIsNoHeader", "[S\nk=v\n", false, {}, {}},
        {"HeaderSearchTakesNextClosingBracket", "[S\n[T]\nk=v\n", true, {"S\n[T"}, {{"S\n[T", "k", "v"}}},
        {"ValueKeepsEqualsAndBrackets", "[S]\nk=a=b [c]\n", true, {"S"}, {{"S", "k", "a=b [c]"}}},
        {"HeaderAfterBlanksEndsSection", "[A]\nk=1\n   [B]\nk=2\n", true, {"A", "B"}, {{"A", "k", "1"}, {"B", "k", "2"}}},
        {"TextAfterHeaderOnSameLine", "[S] trailing=1\nk=2\n", true, {"S"}, {{"S", "trailing", "1"}, {"S", "k", "2"}}},
        {"NoEqualsEndsWholeParse", "[A]\nk=1\ndangling\n[B]\n", true, {"A"}, {{"A", "k", "1"}}},
        {"EmptyText", "", false, {}, {}},
    };
}

class CfgParse : public ::testing::TestWithParam<CfgCase> {};

TEST_P(CfgParse, BuildsTable) {
    const CfgCase& c = GetParam();
    CfgSections table;
    table["stale"]["x"] = "y";  // parseText empties the table first
    EXPECT_EQ(CfgText::parseText(table, c.text.c_str()), c.result);
    // The equal count here and the lookups below together prove that the table holds the expected
    // sections and no others.
    EXPECT_EQ(table.size(), c.sections.size());
    for (const std::string& s : c.sections) EXPECT_TRUE(table.count(s)) << "section " << s;
    // Keys are counted over all sections for the same reason: an extra key would pass the lookups
    // but not this total. A case must therefore list each key once.
    size_t keys = 0;
    for (const auto& [name, section] : table) keys += section.size();
    EXPECT_EQ(keys, c.entries.size());
    for (const Entry& e : c.entries) {
        auto s = table.find(e.section);
        // ASSERT rather than EXPECT, because the next line dereferences the iterator.
        ASSERT_NE(s, table.end()) << e.section;
        auto k = s->second.find(e.key);
        ASSERT_NE(k, s->second.end()) << "key " << e.key;
        EXPECT_EQ(k->second, e.value) << "key " << e.key;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, CfgParse, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<CfgCase>& i) { return std::string(i.param.name); });

TEST(Cfg, ValueSizeLimit) {
    CfgSections table;
    // 1048575 is 1 MiB less one byte, the longest value that is kept.
    std::string text = "[S]\nbig=" + std::string(1048575, 'v') + "\nok=1\n";
    ASSERT_TRUE(CfgText::parseText(table, text.c_str()));
    EXPECT_EQ(table["S"]["big"].size(), 1048575u);

    // A value of 1 MiB is dropped with the rest of its line.
    text = "[S]\nbig=" + std::string(1048576, 'v') + "\nok=1\n";
    ASSERT_TRUE(CfgText::parseText(table, text.c_str()));
    // Checked before the lookup below, since operator[] adds a key that is missing and would
    // change the size.
    EXPECT_EQ(table["S"].size(), 1u);
    EXPECT_EQ(table["S"]["ok"], "1");
}

// Hostile texts of 2 MiB: the searches look at each byte a few times at most,
// never once per '[' or per '=' of a long line.
TEST(Cfg, WorkStaysLinearInTheText) {
    constexpr size_t kSize = size_t{2} << 20;
    // Repeats whole units until at least `bytes` long, so the result may overshoot by part of a
    // unit: 300 x's in brackets with a line feed make steps of 303 bytes.
    auto run = [](const std::string& unit, size_t bytes) {
        std::string s;
        while (s.size() < bytes) s += unit;
        return s;
    };
    struct Case {
        const char* what;
        std::string text;
        bool result;
    };
    // Each text repeats something that could make a search start over: an opening bracket with no
    // end near, a name past its limit, or an '=' in a line too long to be a value.
    const Case cases[] = {
        {"run of '['", std::string(kSize, '['), false},
        {"run of '[' closed at the end", std::string(kSize, '[') + "]\n[S]\n", true},
        {"unclosed headers, one per line", run("[" + std::string(40, 'x') + "\n", kSize) + "[S]\nk=1", true},
        {"headers cut at the name limit", run("[" + std::string(300, 'x') + "]\n", kSize), false},
        {"keys in one over-long line", "[S]\n" + run("k=", kSize), true},
        {"keys in long lines below the value limit", "[S]\n" + run(run("k=", 1000) + "\n", kSize), true},
        {"run of '='", "[S]\n" + std::string(kSize, '='), true},
        {"long keys without '='", "[S]\n" + run(std::string(300, 'k') + "\n", kSize), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CfgSections table;
        // parseText reports here how many bytes its searches examined. Counting them, unlike
        // timing, gives the same answer on a slow machine.
        size_t looked = 0;
        EXPECT_EQ(CfgText::parseText(table, c.text.c_str(), &looked), c.result);
        // Without this, a counter that was never filled would pass the upper bound.
        EXPECT_GT(looked, 0u);
        // For 2 MiB the bound is about 6.3 million looks; rescanning the rest of the text at each
        // '[' would take over two trillion.
        EXPECT_LE(looked, 3 * c.text.size());
    }
}

TEST(Cfg, NullTextGivesEmptyTable) {
    CfgSections table;
    // operator[] creates the section, so the table is not empty before the call and the last check
    // means something.
    table["x"];
    EXPECT_FALSE(CfgText::parseText(table, nullptr));
    EXPECT_TRUE(table.empty());
}

TEST(Cfg, ParseFileReadsAndReportsUnreadableFiles) {
    std::string dir = testsupport::makeTempDir("cfg");
    std::string good = dir + "/good.cfg", empty = dir + "/empty.cfg", big = dir + "/big.cfg";
    ASSERT_TRUE(testsupport::writeText(good, "[Settings]\nlanguage=en\n"));
    ASSERT_TRUE(testsupport::writeText(empty, ""));
    // 4 + 5000 + 3 bytes make 5007, above the limit of 4096 used below.
    ASSERT_TRUE(testsupport::writeText(big, "[S]\n" + std::string(5000, 'k') + "=v\n"));

    CfgSections table;
    // The file has 23 bytes and must load, so a limit of 0 does not mean that zero bytes are
    // allowed.
    ASSERT_TRUE(CfgText::parseFile(table, good, 0));
    EXPECT_EQ(table["Settings"]["language"], "en");

    // The three paths fail for different reasons: no content, too large, and not there.
    for (const std::string& path : {empty, big, dir + "/missing.cfg"}) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(CfgText::parseFile(table, path, 4096)) << path;
        // Ends the capture before the next round begins another; gtest allows one at a time for
        // stderr.
        std::string log = ::testing::internal::GetCapturedStderr();
        // Only the oversized file logs its own reason first; all three then log the general line.
        const std::string why = path == big ? "ERROR: CFG: File larger than 4096 bytes: " + path + "\n" : "";
        EXPECT_EQ(log, why + "ERROR: CFG: Invalid file: " + path + "\n");
        // Unlike parseText with a null text, a failed parseFile must not empty the table the
        // caller already has.
        EXPECT_EQ(table["Settings"]["language"], "en") << "table left as it was";
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
