// The built-in tables: section list, id sets, and that every Russian text
// keeps the format placeholders and line breaks of its English text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "locale/Locale.h"

using namespace Locale;

namespace {

std::set<uint32_t> idsOf(const TextTable& t) {
    // A std::set keeps the ids sorted, which std::set_difference below requires of its inputs, and
    // lets two tables be compared whatever their own order.
    std::set<uint32_t> ids;
    for (const auto& e : t) ids.insert(e.first);
    return ids;
}

std::set<uint32_t> range(uint32_t from, uint32_t to) {
    std::set<uint32_t> ids;
    // Both ends are included, so range(1, 94) holds 94 ids. The upper end must stay below the
    // largest uint32_t, or the counter would wrap and the loop would not end.
    for (uint32_t i = from; i <= to; ++i) ids.insert(i);
    return ids;
}

// The English text source of a section's live table.
const TextTable& englishSource(SectionId id) {
    // The OSD section's own English pointer leads to the long indicator names, not to the short
    // labels its live table shows, so this one section needs a different source.
    return id == SecOsdIndicators ? osdLabelsEnglish : sections[id].english;
}

// printf conversions in order ("%d", "%%", "%5.2f", ...).
std::vector<std::string> placeholders(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        size_t j = i + 1;
        // "%%" is recorded as one item and the index moves to its second sign, which would
        // otherwise be taken for the start of another conversion.
        if (j < s.size() && s[j] == '%') {
            out.push_back("%%");
            i = j;
            continue;
        }
        while (j < s.size() && std::strchr("-+#0123456789.*hlLzjt", s[j])) ++j;
        // For "%5.2f" at i = 0, the loop above skips "5.2" and stops at the f with j = 4, so five
        // characters are kept. A percent sign with no conversion letter after it is not recorded,
        // and the scan goes on from the next character.
        if (j < s.size() && std::strchr("diouxXeEfFgGaAcspn", s[j])) {
            out.push_back(s.substr(i, j - i + 1));
            i = j;
        }
    }
    return out;
}

// The two id lists hold the differences between the languages, so each row can be checked by
// arithmetic: "Main Window" has 36 English ids, less 1 English-only, plus 10 Russian-only, which
// makes 45.
struct SectionCounts {
    const char* name;
    size_t english;
    size_t russian;
    std::set<uint32_t> englishOnly;
    std::set<uint32_t> russianOnly;
};

// A row's position is used as its SectionId, so a new section needs its row at the same place here
// as in the section list.
const std::vector<SectionCounts>& expectedCounts() {
    static const std::vector<SectionCounts> rows = {
        {"Indicators", 94, 94, {}, {}},
        {"OSD Indicators", 94, 86, {2, 3, 4, 37, 38, 39, 45, 49}, {}},
        {"OSD Units", 33, 33, {}, {}},
        {"OSD Font Style", 3, 3, {}, {}},
        {"Window mode", 2, 2, {}, {}},
        {"Tray Icon", 2, 2, {}, {}},
        {"Main Window", 36, 45, {58}, {16, 17, 28, 30, 32, 44, 45, 46, 47, 68}},
        {"Main Window Hints", 35, 39, {59}, {20, 30, 32, 33, 68}},
        {"Update Period", 5, 5, {}, {}},
        {"Add Indicator Window", 18, 18, {}, {}},
        {"Add Indicator Window Hints", 4, 4, {}, {}},
        {"State Window", 1, 1, {}, {}},
        {"State Window Hints", 1, 1, {}, {}},
        {"User Indicator Editor Window", 10, 10, {}, {}},
        {"User Indicator Editor Window Hints", 2, 2, {}, {}},
        {"Settings Window", 86, 87, {109}, {42, 57}},
        {"Settings Window Hints", 49, 51, {95, 97}, {45, 46, 57, 63}},
        {"Font Settings Window", 8, 8, {}, {}},
        {"Font Settings Window Hints", 3, 3, {}, {}},
        {"Group Settings Window", 5, 5, {}, {}},
        {"Group Settings Window Hints", 5, 5, {}, {}},
        {"Group Multi-Value Layout", 2, 3, {}, {3}},
        {"Default Profile Settings Window", 10, 10, {}, {}},
        {"Default Profile Settings Window Hints", 0, 0, {}, {}},
        {"Hotkey Settings Window", 15, 15, {}, {}},
        {"Hotkey Settings Window Hints", 3, 3, {}, {}},
        {"Status Bar Settings Window", 12, 12, {}, {}},
        {"Status Bar Settings Window Hints", 1, 3, {}, {3, 4}},
        {"Indicator Settings Window", 37, 38, {6, 31}, {8, 10, 32}},
        {"Indicator Settings Window Hints", 21, 21, {}, {}},
        {"Indicator Multi-Value Style", 8, 8, {}, {}},
        {"Indicator Alert Settings Window", 28, 27, {38}, {}},
        {"Indicator Alert Settings Window Hints", 8, 8, {}, {}},
        {"Indicator Alert Dependence Window", 3, 3, {}, {}},
        {"Indicator Alert Dependence Window Hints", 1, 1, {}, {}},
        {"Game Chat Window", 9, 13, {}, {4, 15, 49, 83}},
        {"Game Chat Window Hints", 1, 5, {}, {3, 4, 7, 8}},
        {"Game Chat Settings Window", 18, 18, {}, {}},
        {"Game Chat Settings Window Hints", 8, 9, {}, {15}},
        {"Game Chat Translate Service", 2, 2, {}, {}},
        {"Game Chat Translate Language", 10, 10, {}, {}},
        {"Battle Log Window", 2, 2, {}, {}},
        {"Battle Log Window Hints", 1, 1, {}, {}},
        {"Battle Log Settings Window", 15, 15, {}, {}},
        {"Battle Log Settings Window Hints", 5, 5, {}, {}},
        {"Mission Window", 0, 4, {}, {3, 4, 5, 6}},
        {"Mission Window Hints", 0, 4, {}, {3, 4, 5, 6}},
        {"Vehicle Information Window", 50, 50, {20, 21}, {45, 47}},
        {"Vehicle Information Window Hints", 2, 2, {}, {}},
        {"Vehicle Information Settings Window", 14, 13, {5}, {}},
        {"Vehicle Information Settings Window Hints", 2, 1, {5}, {}},
        {"VR Settings Window", 21, 21, {}, {}},
        {"VR Settings Window Hints", 14, 14, {}, {}},
    };
    return rows;
}

}  // namespace

TEST(BuiltinTexts, SectionsInFileOrderWithTheirIdSets) {
    const auto& rows = expectedCounts();
    // This must stop the test at once, because the loop below uses one index for both lists.
    ASSERT_EQ(rows.size(), sections.size());
    size_t englishTotal = 0, russianTotal = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto id = static_cast<SectionId>(i);
        const SectionCounts& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(sections[i].name, row.name);
        EXPECT_EQ(sections[i].nameLength, std::strlen(row.name));

        const std::set<uint32_t> en = idsOf(englishSource(id));
        const std::set<uint32_t> ru = idsOf(russianTable(id));
        // The set comparison further down is only relative to English: an id dropped from both
        // languages would pass it. The fixed sizes catch that.
        EXPECT_EQ(en.size(), row.english);
        EXPECT_EQ(ru.size(), row.russian);
        // The Russian ids are derived as the English ones without englishOnly, plus russianOnly.
        // For "Settings Window Hints" that is 49 - 2 + 4 = 51.
        std::set<uint32_t> expected;
        std::set_difference(en.begin(), en.end(), row.englishOnly.begin(), row.englishOnly.end(),
                            std::inserter(expected, expected.end()));
        expected.insert(row.russianOnly.begin(), row.russianOnly.end());
        EXPECT_EQ(ru, expected);
        englishTotal += en.size();
        russianTotal += ru.size();
    }
    // The rows list 20 English-only and 46 Russian-only ids in all, so 819 - 20 = 799 ids are
    // shared and 799 + 46 = 845 are Russian. Adding or removing a text means changing its row and
    // these totals together.
    EXPECT_EQ(englishTotal, 819u);
    EXPECT_EQ(russianTotal, 845u);
}

TEST(BuiltinTexts, RussianKeepsPlaceholdersAndLineBreaks) {
    size_t checked = 0;
    for (uint32_t s = 0; s < SectionCount; ++s) {
        const auto id = static_cast<SectionId>(s);
        const TextTable& en = englishSource(id);
        for (const auto& [textId, ru] : russianTable(id)) {
            SCOPED_TRACE(std::string(sections[s].name) + " id " + std::to_string(textId));
            // Only id 0 may have an empty text; the unit table uses it for a value without a unit
            // text.
            EXPECT_FALSE(ru.empty() && textId != 0) << "empty Russian text";
            const auto e = en.find(textId);
            // Russian-only ids have no English text to be measured against, and they do not count
            // as checked.
            if (e == en.end()) continue;
            // The lists are compared in order, not just by length. A translation that swaps two
            // different conversions fails here, as printf-style formatting would then read its
            // arguments with the wrong types.
            EXPECT_EQ(placeholders(ru), placeholders(e->second));
            EXPECT_EQ(std::count(ru.begin(), ru.end(), '\n'), std::count(e->second.begin(), e->second.end(), '\n'));
            ++checked;
        }
    }
    // With 799 shared ids, the count should be well above 700. The bound keeps the test from
    // passing because lookups failed and nearly everything was skipped.
    EXPECT_GT(checked, 700u);
    // The one English text with conversions: the check above must see them.
    const std::string& hint = sections[SecUserIndicatorEditorWindowHints].english.at(3);
    EXPECT_EQ(placeholders(hint), (std::vector<std::string>{"%d", "%d", "%d", "%d", "%%"}));
}

TEST(BuiltinTexts, IndicatorAndUnitTablesCoverExactlyTheCatalogue) {
    // Indicator ids start at 1 and unit ids at 0. A gap or an extra id at either end breaks the
    // equality.
    EXPECT_EQ(idsOf(indicatorNamesEnglish), range(1, 94));
    EXPECT_EQ(idsOf(osdLabelsEnglish), range(1, 94));
    EXPECT_EQ(idsOf(indicatorHashNames), range(1, 94));
    EXPECT_EQ(idsOf(osdUnitsEnglish), range(0, 32));
    EXPECT_EQ(idsOf(unitKeys), range(0, 32));
    EXPECT_EQ(idsOf(rendererNames), range(0, 1));
    // The addresses are compared, not the contents: the section must refer to this very table, not
    // to an equal copy.
    EXPECT_EQ(&sections[SecOsdIndicators].english, &indicatorNamesEnglish);

    // Names, profile keys and unit texts are unique; labels may repeat.
    for (const TextTable* t : {&indicatorNamesEnglish, &indicatorHashNames, &osdUnitsEnglish, &unitKeys}) {
        // A set drops repeated texts, so one duplicate among 94 entries would leave 93 and fail
        // the size check.
        std::set<std::string> texts;
        for (const auto& e : *t) texts.insert(e.second);
        EXPECT_EQ(texts.size(), t->size());
    }
    size_t differing = 0;
    // Each comparison adds 1 when the two names differ. Id 22 is such a case: "m/s²" in the shown
    // name and "m/s^2" in the hash name.
    for (uint32_t i = 1; i <= 94; ++i) differing += indicatorNamesEnglish.at(i) != indicatorHashNames.at(i);
    EXPECT_EQ(differing, 26u);
    // Hash names must be plain ASCII. Bytes of a UTF-8 character are negative where char is signed
    // and fail c > 0; where it is unsigned they fail c < 0x7F.
    for (const auto& e : indicatorHashNames)
        EXPECT_TRUE(std::all_of(e.second.begin(), e.second.end(), [](char c) { return c > 0 && c < 0x7F; }))
            << e.second;
}

TEST(BuiltinTexts, SampleRows) {
    struct Row {
        const TextTable& table;
        uint32_t id;
        const char* text;
    };
    // The rows include look-alikes that must stay distinct, such as "°C" for the screen against
    // "degC" as the key of the same unit 28, and ids whose text is present but empty.
    const Row rows[] = {
        {indicatorNamesEnglish, 22, "Acceleration, m/s²"},
        {indicatorHashNames, 22, "Acceleration, m/s^2"},
        {indicatorHashNames, 83, "Fuel, m:s"},
        {osdLabelsEnglish, 2, "ALT"},
        {osdUnitsEnglish, 0, ""},
        {unitKeys, 0, ""},
        {osdUnitsEnglish, 28, "°C"},
        {unitKeys, 28, "degC"},
        {unitKeys, 29, "degC/s"},
        {unitKeys, 30, "degF"},
        {rendererNames, 1, "Direct3D 11"},
        {sections[SecMainWindow].english, 31, "Save"},
        {sections[SecMainWindow].english, 61, "Save"},
        {sections[SecMainWindowHints].english, 52, "Update successful!\nVORKA will now restart."},
        {sections[SecTrayIcon].english, 703, "Close"},
        {sections[SecUserIndicatorEditorWindowHints].english, 7,
         "Lua-script, for custom processing of indicator values.\nSample file is located at:\n    "
         "Indicators\\\"Name\"\\update.lua\n\n<F9> at the main window - reload scripts."},
        {russianTable(SecIndicators), 1, "Высота, м"},
        {russianTable(SecOsdIndicators), 1, "ВЫС"},
        {russianTable(SecOsdUnits), 3, "м/с²"},
        {russianTable(SecIndicatorSettingsWindow), 19, "<Этот индикатор>"},
        {russianTable(SecOsdUnits), 6, "фт/с²"},
        {russianTable(SecUpdatePeriod), 1, "на старте"},
        {russianTable(SecMainWindow), 47, "Форум"},
    };
    for (const Row& r : rows) {
        const auto it = r.table.find(r.id);
        // A missing id has to stop the test before the iterator is dereferenced. It also differs
        // from an empty text: unit 0 is found and holds "".
        ASSERT_NE(it, r.table.end()) << r.text;
        EXPECT_EQ(it->second, r.text);
    }
}

TEST(BuiltinTexts, MissingIdThrowsOutOfRange) {
    // The ids just past either end are tried: 0 and 95 around 1 to 94, and 33 after the last unit,
    // 32. Code that cannot be sure of an id should use find, which reports a miss without
    // throwing.
    EXPECT_THROW(indicatorNamesEnglish.at(0), std::out_of_range);
    EXPECT_THROW(indicatorNamesEnglish.at(95), std::out_of_range);
    EXPECT_THROW(osdUnitsEnglish.at(33), std::out_of_range);
    EXPECT_EQ(unitKeys.find(33), unitKeys.end());
    // These sections still exist in the list although they have no English texts, so code walking
    // the sections must cope with an empty table.
    for (SectionId s : {SecDefaultProfileSettingsWindowHints, SecMissionWindow, SecMissionWindowHints})
        EXPECT_TRUE(sections[s].english.empty()) << sections[s].name;
}
