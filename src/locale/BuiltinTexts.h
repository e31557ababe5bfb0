/*
 * Declares the built-in English and Russian tables and the template that builds a table from a
 * list of ids and texts. The English tables are tied one by one to the rows of Locale::sections,
 * while the Russian ones are reached by SectionId through an array of pointers. The three
 * indicator sections have no English table here; theirs are declared in Locale.h. A language
 * change copies texts from these constant tables into the live ones.
 */
#pragma once
// Built-in text tables of the localization unit (internal).
#include <cstddef>
#include <cstdint>

#include "locale/Locale.h"

namespace Locale {

// One row of a table's source list. The text must last at least until makeTable() has read it,
// which a string literal does.
struct TextPair {
    uint32_t id;
    const char* text;
};

// Builds a table from a list; when an id occurs twice the first pair counts.
template <size_t N>
TextTable makeTable(const TextPair (&pairs)[N]) {
    TextTable t;
    // N comes from the array itself, so a list can grow without a count to keep in step. It is an
    // upper bound: 5 pairs with one id repeated leave 4 entries.
    t.reserve(N);
    for (const TextPair& p : pairs) t.emplace(p.id, p.text);
    return t;
}

// English tables of the window sections.
namespace en {
// applyBuiltinEnglish() puts each of these in place of its whole live table. A new section needs a
// table here, a SectionId, a row at the same position in sections and a Russian table, since
// applyBuiltinRussian() follows every pointer up to SectionCount.
extern const TextTable OsdFontStyle;
extern const TextTable WindowMode;
extern const TextTable TrayIcon;
extern const TextTable MainWindow;
extern const TextTable MainWindowHints;
extern const TextTable UpdatePeriod;
extern const TextTable AddIndicatorWindow;
extern const TextTable AddIndicatorWindowHints;
extern const TextTable StateWindow;
extern const TextTable StateWindowHints;
extern const TextTable UserIndicatorEditorWindow;
extern const TextTable UserIndicatorEditorWindowHints;
extern const TextTable SettingsWindow;
extern const TextTable SettingsWindowHints;
extern const TextTable FontSettingsWindow;
extern const TextTable FontSettingsWindowHints;
extern const TextTable GroupSettingsWindow;
extern const TextTable GroupSettingsWindowHints;
extern const TextTable GroupMultiValueLayout;
extern const TextTable DefaultProfileSettingsWindow;
extern const TextTable DefaultProfileSettingsWindowHints;
extern const TextTable HotkeySettingsWindow;
extern const TextTable HotkeySettingsWindowHints;
extern const TextTable StatusBarSettingsWindow;
extern const TextTable StatusBarSettingsWindowHints;
extern const TextTable IndicatorSettingsWindow;
extern const TextTable IndicatorSettingsWindowHints;
extern const TextTable IndicatorMultiValueStyle;
extern const TextTable IndicatorAlertSettingsWindow;
extern const TextTable IndicatorAlertSettingsWindowHints;
extern const TextTable IndicatorAlertDependenceWindow;
extern const TextTable IndicatorAlertDependenceWindowHints;
extern const TextTable GameChatWindow;
extern const TextTable GameChatWindowHints;
extern const TextTable GameChatSettingsWindow;
extern const TextTable GameChatSettingsWindowHints;
extern const TextTable GameChatTranslateService;
extern const TextTable GameChatTranslateLanguage;
extern const TextTable BattleLogWindow;
extern const TextTable BattleLogWindowHints;
extern const TextTable BattleLogSettingsWindow;
extern const TextTable BattleLogSettingsWindowHints;
extern const TextTable MissionWindow;
extern const TextTable MissionWindowHints;
extern const TextTable VehicleInformationWindow;
extern const TextTable VehicleInformationWindowHints;
extern const TextTable VehicleInformationSettingsWindow;
extern const TextTable VehicleInformationSettingsWindowHints;
extern const TextTable VRSettingsWindow;
extern const TextTable VRSettingsWindowHints;
}  // namespace en

// Russian tables, one per section, indexed by SectionId.
extern const TextTable* const russianTables[SectionCount];

}  // namespace Locale
