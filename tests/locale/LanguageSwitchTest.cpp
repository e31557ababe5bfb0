// Filling the live tables from the built-in languages.
#include <gtest/gtest.h>

#include <functional>

#include "locale/Locale.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"

using namespace Locale;

namespace {

// The live tables and the settings are shared by the whole process, so each test starts from
// cleared tables refilled with English and from no chosen language.
class LanguageSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        for (const Section& s : sections) s.live.clear();
        testsettings::write()->language = -1;
        testsettings::write()->language_name.clear();
        applyBuiltinEnglish();
    }
    void TearDown() override {
        for (const Section& s : sections) s.live.clear();
        // Clearing changes only the live tables. Publishing afterwards keeps the copy for other
        // threads from still holding this test's texts.
        publish();
    }

    // A custom indicator's entries, as its loader writes them.
    static void addCustomIndicator(uint32_t id) {
        // These writes go straight into the live tables and insert the id if it is new. Readers of
        // the published copy do not see them until the next publish.
        text(SecIndicators)[id] = "My indicator";
        text(SecOsdIndicators)[id] = "MINE";
        text(SecOsdUnits)[id] = "u";
    }
    static void expectCustomIndicator(uint32_t id) {
        EXPECT_EQ(text(SecIndicators).at(id), "My indicator");
        EXPECT_EQ(text(SecOsdIndicators).at(id), "MINE");
        EXPECT_EQ(text(SecOsdUnits).at(id), "u");
    }
};

// Live tables equal their English sources, plus the given custom id.
void expectEnglish(uint32_t customId) {
    for (uint32_t i = 0; i < SectionCount; ++i) {
        SCOPED_TRACE(sections[i].name);
        TextTable expected = i == SecOsdIndicators ? osdLabelsEnglish : sections[i].english;
        // Custom indicators have entries in the first three sections only. The expected text is
        // taken from the live table itself, so this checks that the id exists and nothing else is
        // extra; expectCustomIndicator checks the words. A customId of 0 means none.
        if (customId && i <= SecOsdUnits) expected[customId] = sections[i].live.at(customId);
        EXPECT_EQ(sections[i].live, expected);
    }
}

}  // namespace

TEST_F(LanguageSwitch, EnglishFillsEveryTableAndKeepsCustomIndicators) {
    expectEnglish(0);
    addCustomIndicator(96);
    ASSERT_TRUE(selectBuiltin(0));
    // Selecting the same language again must change nothing, in particular not drop the custom
    // entries.
    ASSERT_TRUE(selectBuiltin(0));
    expectEnglish(96);
    expectCustomIndicator(96);
    EXPECT_EQ(settings().language, 0);
}

TEST_F(LanguageSwitch, RussianOverEnglishKeepsEnglishWhereNoRussianText) {
    // A named locale is set beforehand to show that choosing a built-in language clears the name.
    testsettings::write()->language_name = "Deutsch";
    addCustomIndicator(97);
    ASSERT_TRUE(selectBuiltin(1));
    EXPECT_EQ(settings().language, 1);
    EXPECT_TRUE(settings().language_name.empty());

    EXPECT_EQ(text(SecIndicators).at(1), "Высота, м");
    EXPECT_EQ(text(SecOsdIndicators).at(1), "ВЫС");
    EXPECT_EQ(text(SecOsdIndicators).at(2), "ALT");  // no Russian label
    EXPECT_EQ(text(SecOsdIndicators).at(45), "CG");
    EXPECT_EQ(text(SecOsdIndicators).at(77), "ОБОР");  // engine speed
    EXPECT_EQ(text(SecMainWindow).at(58), "Welcome to VORKA");
    EXPECT_EQ(text(SecMainWindow).at(47), "Форум");  // Russian only
    // This section has no English texts, so its four entries can only have come from the Russian
    // table.
    EXPECT_EQ(text(SecMissionWindow).size(), 4u);
    expectCustomIndicator(97);

    // Back to English: Russian-only ids of window sections go, custom ones stay.
    ASSERT_TRUE(selectBuiltin(0));
    expectEnglish(97);
}

TEST_F(LanguageSwitch, RussianOverALocaleKeepsTheLocaleWhereNoRussianText) {
    text(SecOsdIndicators)[2] = "HÖHE";
    text(SecMainWindow)[58] = "Willkommen";
    // Russian is laid over what is there without clearing it first. Ids 2 and 58 have no Russian
    // text, so the locale's words must survive.
    applyBuiltinRussian();
    EXPECT_EQ(text(SecOsdIndicators).at(2), "HÖHE");
    EXPECT_EQ(text(SecMainWindow).at(58), "Willkommen");
    EXPECT_EQ(text(SecMainWindow).at(1), "Добавить");
    selectBuiltin(0);
    expectEnglish(0);
}

TEST_F(LanguageSwitch, AnyOtherNumberSelectsEnglishAndIsStored) {
    selectBuiltin(1);
    EXPECT_TRUE(selectBuiltin(7));
    // The number is stored as given, not turned into 0, although the texts are English.
    EXPECT_EQ(settings().language, 7);
    expectEnglish(0);
}

// Other threads read the published copy: each change on the main thread
// publishes the tables as they now are, and a copy taken before stays as it
// was taken.
TEST_F(LanguageSwitch, EachChangePublishesAndEarlierCopiesStay) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // The order matters: each step starts from the tables the previous one left and must alter
    // them. English is live at first, so Russian comes first and the two languages then alternate.
    const Case cases[] = {
        {"built-in Russian", [] { applyBuiltinRussian(); }},
        {"built-in English", [] { applyBuiltinEnglish(); }},
        {"Russian chosen", [] { selectBuiltin(1); }},
        {"English chosen", [] { selectBuiltin(0); }},
        {"a custom indicator's texts", [] {
             text(SecOsdUnits)[96] = "u";
             publish();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = published();
        // A full copy is kept beside the published one. Comparing against it shows whether the
        // earlier published tables were altered in place.
        const Tables kept = *before;
        c.change();
        const auto after = published();
        bool changed = false;
        for (uint32_t i = 0; i < SectionCount; ++i) {
            EXPECT_EQ(after->text(SectionId(i)), sections[i].live) << sections[i].name;
            EXPECT_EQ(before->text(SectionId(i)), kept.text(SectionId(i))) << sections[i].name;
            changed = changed || after->live[i] != kept.live[i];
        }
        // Without this, a step that did nothing would pass the comparisons above.
        EXPECT_TRUE(changed);
    }
}

TEST(CopyTexts, MergesWithoutRemoving) {
    TextTable target{{1, "a"}, {2, "b"}};
    // Id 2 is in both tables and takes the source's text, id 3 is added, and id 1, which the
    // source lacks, stays.
    copyTexts(target, TextTable{{2, "B"}, {3, "C"}});
    EXPECT_EQ(target, (TextTable{{1, "a"}, {2, "B"}, {3, "C"}}));
}
