// Damaged Translation and Description texts: reading never leaves the text,
// and whatever is applied keeps every built-in id in the live tables.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "../common/TestSupport.h"
#include "locale/Locale.h"

using namespace Locale;

namespace {

// Only the presence of each id is checked, not its text, so a damaged text may still change what
// an id says. ASSERT_TRUE returns from this helper only, so the calling loop goes on to its next
// round.
void expectBuiltinIdsPresent() {
    for (uint32_t i = 0; i < SectionCount; ++i) {
        const TextTable& english = i == SecOsdIndicators ? osdLabelsEnglish : sections[i].english;
        for (const auto& entry : english) ASSERT_TRUE(sections[i].live.count(entry.first)) << sections[i].name;
    }
}

// Parses with the log lines swallowed.
bool quietParse(const std::string& text) {
    // gtest allows one stderr capture at a time, so it is closed again before returning and
    // callers must not hold one open.
    testing::internal::CaptureStderr();
    const bool ok = parseTranslation(text.c_str());
    testing::internal::GetCapturedStderr();
    return ok;
}

// Writes the live tables to a temporary folder and reads the file back, so applyBuiltinEnglish has
// to run first for the sample to be English.
std::string englishSample() {
    const std::string dir = testsupport::makeTempDir("locale-robust");
    EXPECT_TRUE(writeTranslation(dir + "/Translation"));
    std::string text = testsupport::readText(dir + "/Translation");
    std::filesystem::remove_all(dir);
    return text;
}

}  // namespace

TEST(TranslationRobustness, EveryTruncationOfEscapesAndHeaders) {
    applyBuiltinEnglish();
    const std::string text =
        "\xEF\xBB\xBF[Main Window]\r\nsrc \"Add\"\ndst \"a\\u00e9\\ud83d\\ude00\\ud83d\\\"\\\\\\/\\b\\f\\n\\r\\t\\q\"\n"
        "[ Indicators ]\nsrc \"Compass\"\ndst \"K\\u004\"\n[\n]\n";
    // The bound is inclusive, so both the empty text and the whole one are parsed. The tables are
    // not reset between rounds, so whatever one prefix applied is still there for the next.
    for (size_t n = 0; n <= text.size(); ++n) {
        SCOPED_TRACE(n);
        quietParse(text.substr(0, n));
        expectBuiltinIdsPresent();
    }
}

TEST(TranslationRobustness, RandomDamageToTheSample) {
    applyBuiltinEnglish();
    const std::string sample = englishSample();
    ASSERT_GT(sample.size(), 10000u);
    static const char* const kPieces[] = {"\"", "\\", "\\u", "\\ud800", "[", "]", "src \"", "dst \"", "\n", ""};
    // The fixed seed makes each run produce the same damage, so a round number from a failure
    // trace can be replayed.
    std::mt19937 rng(20261213);
    for (int round = 0; round < 200; ++round) {
        std::string text = sample;
        const int edits = 1 + static_cast<int>(rng() % 20);
        // The emptiness check also keeps the modulo by text.size() below from dividing by zero
        // after an edit removed everything.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = rng() % text.size();
            switch (rng() % 4) {
                // Gives 1 to 255, never zero, because a zero byte would end the C string passed to
                // the parser.
                case 0: text[at] = static_cast<char>(rng() % 255 + 1); break;
                case 1: text.insert(at, kPieces[rng() % std::size(kPieces)]); break;
                // Removes 0 to 63 bytes; erase stops at the end of the text by itself.
                case 2: text.erase(at, rng() % 64); break;
                default: text.resize(at); break;
            }
        }
        SCOPED_TRACE(round);
        quietParse(text);
        expectBuiltinIdsPresent();
    }
}

TEST(TranslationRobustness, DamagedDescriptions) {
    const char* texts[] = {"", "[", "[Info", "[Info]\nlanguage", "[Info]\n=x\nlanguage=\n", "[Info]\nlanguage=A\x00B",
                           "[]\nlanguage=X\n", "[Info]\nlanguage=X\nosd_font_url=https:"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        Entry e;
        testing::internal::CaptureStderr();
        const bool ok = parseDescription(e, t, std::strlen(t));
        testing::internal::GetCapturedStderr();
        // The result must agree with the entry: true exactly when a language was stored.
        EXPECT_EQ(ok, !e.language.empty());
        // The last text gives a font address of only "https:", which must not be kept.
        EXPECT_TRUE(e.osd_font_url.empty());
    }
}
