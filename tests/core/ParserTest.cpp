/*
 * Checks the three text readers of Parser: splitEach, which hands items to a callback,
 * parseFlatJson, which fills a key/text map from one JSON object, and parseJsonArray, which
 * appends one map per object. Tables of cases feed parameterized tests, and a case pairs an input
 * with the stored result and, for JSON, the offset where reading stopped. That offset is part of
 * the contract under test, since it differs with the way the text ends. Separate tests cover
 * prefilled maps, long members, cut-off texts and the messages logged for bad input.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Parser.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// ---------------------------------------------------------------------------
// splitEach

struct SplitCase {
    // Becomes the last part of the test's name through the lambda at the end of the suite, so it
    // must be unique in its table and hold only letters, digits and underscores.
    const char* name;
    std::string text;
    char separator;
    unsigned maxCount;
    std::vector<std::string> items;
};

class SplitEach : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitEach, DeliversItemsInOrder) {
    const SplitCase& c = GetParam();
    std::vector<std::string> got;
    Parser::splitEach(
        c.text,
        [&](unsigned index, std::string item) {
            // Checked before the push, so the size is the number of items already delivered:
            // indexes must run 0, 1, 2 with no gap, even across empty items.
            EXPECT_EQ(index, got.size());
            got.push_back(std::move(item));
        },
        c.maxCount, c.separator);
    // Compares the whole list, so an item too many fails as surely as a wrong one; with maxCount 0
    // the callback must not run at all.
    EXPECT_EQ(got, c.items);
}

// A separator always has an item after it, even an empty one: "1;2;" gives "1", "2" and "", and
// the empty text gives one "". Blanks and tabs are dropped only in front of an item, so "\t b"
// becomes "b" while "a " keeps its blank. Reaching maxCount drops the rest: "a|b|c" with 2 gives
// "a" and "b", not "b|c".
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitEach,
    ::testing::Values(SplitCase{"StopsAtMaxCount", "a|b|c", '|', 2, {"a", "b"}},
                      SplitCase{"AllItems", "a|b|c", '|', 16, {"a", "b", "c"}},
                      SplitCase{"LeadingBlanksDroppedTrailingKept", "  a |\t b|c  ", '|', 16, {"a ", "b", "c  "}},
                      SplitCase{"TrailingSeparatorGivesEmptyItem", "1;2;", ';', 16, {"1", "2", ""}},
                      SplitCase{"EmptyTextGivesOneEmptyItem", "", ',', 16, {""}},
                      SplitCase{"EmptyItemsInside", "a,,b", ',', 16, {"a", "", "b"}},
                      SplitCase{"MaxCountZeroDeliversNothing", "a,b", ',', 0, {}},
                      SplitCase{"NoSeparator", "  whole text", ',', 4, {"whole text"}},
                      SplitCase{"OtherSeparatorsAreText", "a;b|c", ',', 4, {"a;b|c"}}),
    [](const ::testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// parseFlatJson

struct JsonCase {
    const char* name;
    std::string text;
    // The expected entries as stored: string values lose their outer quotes but keep their escapes
    // undecoded, and numbers, literals and nested values are kept as text.
    Pairs members;
    int stop;  // offset of the returned position; -1 for null
};

class FlatJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(FlatJson, StoresMembersAndStopsWhereExpected) {
    const JsonCase& c = GetParam();
    KeyTextMap map;
    // The result points into c.text, so the subtraction below is valid only because both pointers
    // belong to that same string.
    const char* stop = Parser::parseFlatJson(map, c.text.c_str());
    if (c.stop < 0) {
        EXPECT_EQ(stop, nullptr);
    } else {
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(stop - c.text.c_str(), c.stop);
    }
    // With the size equal, finding the expected keys below also proves that no extra key was
    // stored.
    EXPECT_EQ(map.size(), c.members.size());
    for (const auto& [key, value] : c.members) {
        auto it = map.find(key);
        ASSERT_NE(it, map.end()) << "key " << key;
        EXPECT_EQ(it->second, value) << "key " << key;
    }
}

// The stop depends on the last value. In {"a":"x"} the brace is at 8 and the stop is 9, just past
// it; in {"a":1} the brace is at 6 and the stop is 6, on it. An empty object also stops on its
// brace. A cut-off text keeps the members finished so far and still gives a position, whereas a
// key without a colon gives null, though earlier members stay in the map.
INSTANTIATE_TEST_SUITE_P(
    Texts, FlatJson,
    ::testing::Values(
        JsonCase{"Plain", R"({"type":"p-51d-5","TAS, km/h":412.5,"valid":true})",
                 {{"type", "p-51d-5"}, {"TAS, km/h", "412.5"}, {"valid", "true"}}, 48},
        JsonCase{"FirstOfDuplicateKeysWins", R"({"a":"x","a":"y"})", {{"a", "x"}}, 17},
        JsonCase{"EscapedQuoteKeptRaw", R"({"a":"x\"y","b":"\u0041"})", {{"a", R"(x\"y)"}, {"b", R"(\u0041)"}}, 25},
        // An even run of backslashes leaves the quote unescaped; an odd one escapes it.
        JsonCase{"EscapedBackslashAtEnd", R"({"a":"x\\" , "b":1})", {{"a", R"(x\\)"}, {"b", "1"}}, 18},
        JsonCase{"EscapedBackslashThenQuote", R"({"a":"x\\\"y\\\\","b":"z"})", {{"a", R"(x\\\"y\\\\)"}, {"b", "z"}}, 26},
        JsonCase{"NumberKeepsBlanksBeforeComma", R"({"a":1  ,"b":-2.5e3})", {{"a", "1  "}, {"b", "-2.5e3"}}, 19},
        JsonCase{"BlanksEverywhere", "{ \"a\" : \"x\" ,\n\t\"b\" :\r\n 2 }", {{"a", "x"}, {"b", "2 "}}, 25},
        JsonCase{"NestedObjectKeptWhole", R"({"a":{"x":1,"y":[1,2]},"b":3})",
                 {{"a", R"({"x":1,"y":[1,2]})"}, {"b", "3"}}, 28},
        JsonCase{"NestedArraysKeptWhole", R"({"a":[[1,2],[3]],"b":"s"})", {{"a", "[[1,2],[3]]"}, {"b", "s"}}, 25},
        JsonCase{"LastStringReturnsAfterBrace", R"({"a":"x"} tail)", {{"a", "x"}}, 9},
        JsonCase{"LastNumberReturnsAtBrace", R"({"a":1} tail)", {{"a", "1"}}, 6},
        JsonCase{"EmptyObject", R"(  {} )", {}, 3},
        JsonCase{"TextBeforeObjectSkipped", R"(HTTP junk {"a":null})", {{"a", "null"}}, 19},
        JsonCase{"CutOffAfterNumber", R"({"a":12)", {{"a", "12"}}, 7},
        JsonCase{"CutOffAfterString", R"({"a":"x")", {{"a", "x"}}, 8},
        JsonCase{"UnterminatedStringDropped", R"({"a":1,"b":"xyz)", {{"a", "1"}}, 15},
        JsonCase{"KeyWithoutClosingQuote", R"({"a":1,"abc)", {{"a", "1"}}, 8},
        JsonCase{"KeyWithoutColonIsNull", R"({"a":1,"b"})", {{"a", "1"}}, -1},
        JsonCase{"NonQuoteEndsObject", R"({"a":1, x:2})", {{"a", "1"}}, 8},
        JsonCase{"EmptyValueBeforeBrace", R"({"a":})", {{"a", ""}}, 5},
        JsonCase{"MultiByteTextUntouched", "{\"name\":\"\xD0\x98\xD0\x9B-2\"}", {{"name", "\xD0\x98\xD0\x9B-2"}}, 17}),
    [](const ::testing::TestParamInfo<JsonCase>& i) { return std::string(i.param.name); });

TEST(FlatJsonMap, KeepsExistingEntriesAndWorksWithOtherMaps) {
    // An entry already in the map counts like the first of two duplicate keys: the parsed "new"
    // must not replace it, so a caller wanting fresh values has to clear the map first.
    KeyTextMap map{{"a", "old"}};
    Parser::parseFlatJson(map, R"({"a":"new","b":"2"})");
    EXPECT_EQ(map.at("a"), "old");
    EXPECT_EQ(map.at("b"), "2");

    // Maps without transparent lookup take the same path.
    std::map<std::string, std::string> ordered{{"a", "old"}};
    Parser::parseFlatJson(ordered, R"({"a":"new","b":"2"})");
    EXPECT_EQ(ordered.at("a"), "old");
    EXPECT_EQ(ordered.at("b"), "2");
}

// Members long enough to be scanned a word at a time, their ends at every
// place in a word, on copies exactly as long as the text (so a read past the
// terminator shows under the address checker); every cut-off of the text
// stops inside it.
TEST(FlatJsonMap, LongMembersAtEveryAlignmentAndEveryCutOff) {
    // Eight shifts cover the byte offsets of an 8-byte word. The key grows from 13 to 20
    // characters and its value from 11 to 18, so their closing quotes move along with the padding.
    for (size_t shift = 0; shift < 8; ++shift) {
        SCOPED_TRACE(shift);
        const std::string pad(shift, ' ');
        const std::string key = "key_" + std::string(9 + shift, 'k');
        const std::string text = "{" + pad + "\"" + key + "\":\"" + std::string(11 + shift, 'v') +
                                 "\",\n        \"n\":-12345.678901" + pad + ",\"nest\":[{\"x\":[1,2]},\"_Yy~\"]," +
                                 "\"esc\":\"a\\\"" + std::string(shift, 'b') + "\",\"last\":1234567890123}";
        std::vector<char> exact(text.begin(), text.end());
        // The parser is given no length, so this terminator is the only thing that marks the end.
        exact.push_back('\0');
        KeyTextMap map;
        const char* stop = Parser::parseFlatJson(map, exact.data());
        ASSERT_NE(stop, nullptr);
        // The last member is a number, so the stop is on the closing brace, the text's final
        // character, and not past it.
        EXPECT_EQ(static_cast<size_t>(stop - exact.data()), text.size() - 1);
        // The padding after the number belongs to its value, as blanks before a comma are kept.
        // Inside the nested value, the characters _, Y, y and ~ have ASCII codes close to those of
        // the brackets, yet must not be counted as nesting.
        const Pairs want = {{key, std::string(11 + shift, 'v')},
                            {"n", "-12345.678901" + pad},
                            {"nest", R"([{"x":[1,2]},"_Yy~"])"},
                            {"esc", "a\\\"" + std::string(shift, 'b')},
                            {"last", "1234567890123"}};
        EXPECT_EQ(map.size(), want.size());
        for (const auto& [k, v] : want) {
            auto it = map.find(k);
            ASSERT_NE(it, map.end()) << k;
            EXPECT_EQ(it->second, v) << k;
        }
        // Takes the proper prefixes from a lone "{" up to the text without its final brace.
        for (size_t n = 1; n < text.size(); ++n) {
            std::vector<char> cut(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
            cut.push_back('\0');
            KeyTextMap part;
            const char* at = Parser::parseFlatJson(part, cut.data());
            // Null is allowed, as a key cut off before its colon is no member. Any other result
            // may at most point at the terminator, which sits at offset n.
            if (at) {
                EXPECT_LE(static_cast<size_t>(at - cut.data()), n) << n;
            }
        }
    }
}

TEST(FlatJsonLog, NullAndInvalidAreLoggedOnce) {
    KeyTextMap map;
    ::testing::internal::CaptureStderr();
    // The two bad inputs alternate, so a message must stay silent on its repeat even when the
    // other kind came in between.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Parser::parseFlatJson(map, nullptr), nullptr);
        EXPECT_EQ(Parser::parseFlatJson(map, "no object here"), nullptr);
    }
    std::string log = ::testing::internal::GetCapturedStderr();
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("ERROR: Parser: parsing data is NULL.\n"), 1u) << log;
    EXPECT_EQ(count("ERROR: Parser: Invalid JSON: no object here\n"), 1u) << log;
    EXPECT_TRUE(map.empty());
}

// ---------------------------------------------------------------------------
// parseJsonArray

struct ArrayCase {
    const char* name;
    std::string text;
    std::vector<Pairs> objects;
    int stop;  // -1 for null
};

class JsonArray : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(JsonArray, AppendsOneMapPerObject) {
    const ArrayCase& c = GetParam();
    // Starts with one empty map, so the parsed objects begin at index 1; this is why the checks
    // below use i + 1 and expect one map more.
    std::vector<KeyTextMap> out(1);  // not emptied by the reader
    const char* stop = Parser::parseJsonArray(out, c.text.c_str());
    if (c.stop < 0) {
        EXPECT_EQ(stop, nullptr);
    } else {
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(stop - c.text.c_str(), c.stop);
    }
    ASSERT_EQ(out.size(), c.objects.size() + 1);
    for (size_t i = 0; i < c.objects.size(); ++i) {
        EXPECT_EQ(out[i + 1].size(), c.objects[i].size()) << "object " << i;
        for (const auto& [key, value] : c.objects[i]) {
            auto it = out[i + 1].find(key);
            ASSERT_NE(it, out[i + 1].end()) << "object " << i << " key " << key;
            EXPECT_EQ(it->second, value);
        }
    }
}

// Objects may end on or past their brace, and the array reader must go on from both. A broken
// object still leaves its map behind: [{"a":1},{"b"}] returns null with two maps added, the second
// empty. An element that is no object ends the reading: "[1,2] x" adds nothing and stops at 4, on
// the bracket, while without a bracket the result is null.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonArray,
    ::testing::Values(
        ArrayCase{"Empty", "[]", {}, 1}, ArrayCase{"EmptyWithBlanks", "[ ]", {}, 2},
        ArrayCase{"TwoObjects", R"([{"a":"1"},{"b":2}])", {{{"a", "1"}}, {{"b", "2"}}}, 18},
        ArrayCase{"TwoObjectsBlanksAroundComma", R"([{"a":1} , {"b":"2"} ])", {{{"a", "1"}}, {{"b", "2"}}}, 21},
        ArrayCase{"ChatMessages",
                  R"([{"id":1,"msg":"hi","sender":"x","enemy":false,"mode":"All"},{"id":2,"msg":"o7","sender":"y","enemy":true,"mode":"Team"}])",
                  {{{"id", "1"}, {"msg", "hi"}, {"sender", "x"}, {"enemy", "false"}, {"mode", "All"}},
                   {{"id", "2"}, {"msg", "o7"}, {"sender", "y"}, {"enemy", "true"}, {"mode", "Team"}}},
                  121},
        ArrayCase{"NonObjectEndsAtBracket", "[1,2] x", {}, 4},
        ArrayCase{"NonObjectWithoutBracket", "[1,2", {}, -1},
        ArrayCase{"NoBracket", R"({"a":1})", {}, -1},
        ArrayCase{"CutOffInsideObject", R"([{"a":1)", {{{"a", "1"}}}, 7},
        ArrayCase{"CutOffAfterObject", R"([{"a":"x"})", {{{"a", "x"}}}, 10},
        ArrayCase{"CutOffAfterComma", R"([{"a":"x"},)", {{{"a", "x"}}}, 11},
        ArrayCase{"BrokenObjectStopsWithNull", R"([{"a":1},{"b"}])", {{{"a", "1"}}, {}}, -1}),
    [](const ::testing::TestParamInfo<ArrayCase>& i) { return std::string(i.param.name); });

// Unlike parseFlatJson, the array reader repeats its message: two calls must log exactly two
// lines.
TEST(JsonArrayLog, NullTextLoggedEveryTime) {
    std::vector<KeyTextMap> out;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Parser::parseJsonArray(out, nullptr), nullptr);
    EXPECT_EQ(Parser::parseJsonArray(out, nullptr), nullptr);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "ERROR: Parser: Parsing data is NULL.\nERROR: Parser: Parsing data is NULL.\n");
}

}  // namespace
