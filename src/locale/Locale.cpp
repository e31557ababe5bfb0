// Section table, live tables and switching between the built-in languages.
#include "locale/Locale.h"

#include "core/Published.h"
#include "locale/BuiltinTexts.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace Locale {

namespace {
// The tables every window reads; filled by init().
TextTable live[SectionCount];
// Their copy for other threads.
Published<Tables> publishedTables;
}  // namespace

// Texts that belong together should be read through one returned pointer: between two calls the
// language may change, and the second call would then give another set.
std::shared_ptr<const Tables> published() {
    if (auto tables = publishedTables.get()) return tables;
    // Before the first publish: the tables as they start, empty.
    static const auto empty = std::make_shared<const Tables>();
    return empty;
}

// Builds a complete copy aside and hands it over in one step, so that another thread gets the old
// set or the new one and not a mixture. It copies every section, so call it once after a group of
// changes rather than after each text.
void publish() {
    auto tables = std::make_shared<Tables>();
    // Copies the contents, not a reference: later changes to live stay unseen by other threads
    // until the next publish().
    for (uint32_t i = 0; i < SectionCount; ++i) tables->live[i] = live[i];
    publishedTables.publish(std::move(tables));
}

// The rows must follow SectionId, because text(id) takes sections[id] and trusts that its live
// table is live[id]. The first number is the length of the name in bytes and has to change with
// it. Being constinit, the array is set before any dynamic initialization runs; it only binds
// references, so the tables themselves need not be filled yet.
constinit const std::array<Section, SectionCount> sections = {{
    {10, "Indicators", live[SecIndicators], indicatorNamesEnglish},
    // Overlay labels are matched against the indicator names.
    {14, "OSD Indicators", live[SecOsdIndicators], indicatorNamesEnglish},
    {9, "OSD Units", live[SecOsdUnits], osdUnitsEnglish},
    {14, "OSD Font Style", live[SecOsdFontStyle], en::OsdFontStyle},
    {11, "Window mode", live[SecWindowMode], en::WindowMode},
    {9, "Tray Icon", live[SecTrayIcon], en::TrayIcon},
    {11, "Main Window", live[SecMainWindow], en::MainWindow},
    {17, "Main Window Hints", live[SecMainWindowHints], en::MainWindowHints},
    {13, "Update Period", live[SecUpdatePeriod], en::UpdatePeriod},
    {20, "Add Indicator Window", live[SecAddIndicatorWindow], en::AddIndicatorWindow},
    {26, "Add Indicator Window Hints", live[SecAddIndicatorWindowHints], en::AddIndicatorWindowHints},
    {12, "State Window", live[SecStateWindow], en::StateWindow},
    {18, "State Window Hints", live[SecStateWindowHints], en::StateWindowHints},
    {28, "User Indicator Editor Window", live[SecUserIndicatorEditorWindow], en::UserIndicatorEditorWindow},
    {34, "User Indicator Editor Window Hints", live[SecUserIndicatorEditorWindowHints], en::UserIndicatorEditorWindowHints},
    {15, "Settings Window", live[SecSettingsWindow], en::SettingsWindow},
    {21, "Settings Window Hints", live[SecSettingsWindowHints], en::SettingsWindowHints},
    {20, "Font Settings Window", live[SecFontSettingsWindow], en::FontSettingsWindow},
    {26, "Font Settings Window Hints", live[SecFontSettingsWindowHints], en::FontSettingsWindowHints},
    {21, "Group Settings Window", live[SecGroupSettingsWindow], en::GroupSettingsWindow},
    {27, "Group Settings Window Hints", live[SecGroupSettingsWindowHints], en::GroupSettingsWindowHints},
    {24, "Group Multi-Value Layout", live[SecGroupMultiValueLayout], en::GroupMultiValueLayout},
    {31, "Default Profile Settings Window", live[SecDefaultProfileSettingsWindow], en::DefaultProfileSettingsWindow},
    {37, "Default Profile Settings Window Hints", live[SecDefaultProfileSettingsWindowHints], en::DefaultProfileSettingsWindowHints},
    {22, "Hotkey Settings Window", live[SecHotkeySettingsWindow], en::HotkeySettingsWindow},
    {28, "Hotkey Settings Window Hints", live[SecHotkeySettingsWindowHints], en::HotkeySettingsWindowHints},
    {26, "Status Bar Settings Window", live[SecStatusBarSettingsWindow], en::StatusBarSettingsWindow},
    {32, "Status Bar Settings Window Hints", live[SecStatusBarSettingsWindowHints], en::StatusBarSettingsWindowHints},
    {25, "Indicator Settings Window", live[SecIndicatorSettingsWindow], en::IndicatorSettingsWindow},
    {31, "Indicator Settings Window Hints", live[SecIndicatorSettingsWindowHints], en::IndicatorSettingsWindowHints},
    {27, "Indicator Multi-Value Style", live[SecIndicatorMultiValueStyle], en::IndicatorMultiValueStyle},
    {31, "Indicator Alert Settings Window", live[SecIndicatorAlertSettingsWindow], en::IndicatorAlertSettingsWindow},
    {37, "Indicator Alert Settings Window Hints", live[SecIndicatorAlertSettingsWindowHints], en::IndicatorAlertSettingsWindowHints},
    {33, "Indicator Alert Dependence Window", live[SecIndicatorAlertDependenceWindow], en::IndicatorAlertDependenceWindow},
    {39, "Indicator Alert Dependence Window Hints", live[SecIndicatorAlertDependenceWindowHints], en::IndicatorAlertDependenceWindowHints},
    {16, "Game Chat Window", live[SecGameChatWindow], en::GameChatWindow},
    {22, "Game Chat Window Hints", live[SecGameChatWindowHints], en::GameChatWindowHints},
    {25, "Game Chat Settings Window", live[SecGameChatSettingsWindow], en::GameChatSettingsWindow},
    {31, "Game Chat Settings Window Hints", live[SecGameChatSettingsWindowHints], en::GameChatSettingsWindowHints},
    {27, "Game Chat Translate Service", live[SecGameChatTranslateService], en::GameChatTranslateService},
    {28, "Game Chat Translate Language", live[SecGameChatTranslateLanguage], en::GameChatTranslateLanguage},
    {17, "Battle Log Window", live[SecBattleLogWindow], en::BattleLogWindow},
    {23, "Battle Log Window Hints", live[SecBattleLogWindowHints], en::BattleLogWindowHints},
    {26, "Battle Log Settings Window", live[SecBattleLogSettingsWindow], en::BattleLogSettingsWindow},
    {32, "Battle Log Settings Window Hints", live[SecBattleLogSettingsWindowHints], en::BattleLogSettingsWindowHints},
    {14, "Mission Window", live[SecMissionWindow], en::MissionWindow},
    {20, "Mission Window Hints", live[SecMissionWindowHints], en::MissionWindowHints},
    {26, "Vehicle Information Window", live[SecVehicleInformationWindow], en::VehicleInformationWindow},
    {32, "Vehicle Information Window Hints", live[SecVehicleInformationWindowHints], en::VehicleInformationWindowHints},
    {35, "Vehicle Information Settings Window", live[SecVehicleInformationSettingsWindow], en::VehicleInformationSettingsWindow},
    {41, "Vehicle Information Settings Window Hints", live[SecVehicleInformationSettingsWindowHints], en::VehicleInformationSettingsWindowHints},
    {18, "VR Settings Window", live[SecVRSettingsWindow], en::VRSettingsWindow},
    {24, "VR Settings Window Hints", live[SecVRSettingsWindowHints], en::VRSettingsWindowHints},
}};

// The key equals the language field of the entry. load() finds a locale only through this map, so
// init() has to run first.
std::map<std::string, Entry> locales;

const TextTable& russianTable(SectionId id) { return *russianTables[id]; }

// Merges: ids in source overwrite those in target, and ids that only target has stay. It changes
// the table without publishing it, which is left to the caller.
void copyTexts(TextTable& target, const TextTable& source) {
    for (const auto& [id, text] : source) target[id] = text;
}

void applyBuiltinEnglish() {
    // The three indicator sections merge, so custom indicators' entries
    // (ids the built-in tables lack) survive a language change.
    copyTexts(live[SecIndicators], indicatorNamesEnglish);
    // Named directly rather than taken from sections: that row's English table holds the indicator
    // names used for matching, while the overlay must show its own labels.
    copyTexts(live[SecOsdIndicators], osdLabelsEnglish);
    copyTexts(live[SecOsdUnits], osdUnitsEnglish);
    // Starts after the three merged sections. Assignment replaces the whole table, so an id that a
    // loaded locale added to a window section is gone afterwards.
    for (uint32_t i = SecOsdUnits + 1; i < SectionCount; ++i) live[i] = sections[i].english;
    publish();
}

// Unlike the English version this merges every section, so an id that a Russian table lacks keeps
// the text it had, which after init() is the English one.
void applyBuiltinRussian() {
    for (uint32_t i = 0; i < SectionCount; ++i) copyTexts(live[i], *russianTables[i]);
    publish();
}

// Both fields are needed: with language 1 and a locale name set, the name takes precedence, as in
// watchSettings(), and the result is false.
bool builtinRussian(const Settings& s) { return s.language == 1 && s.language_name.empty(); }

bool builtinRussian() { return builtinRussian(settings()); }

void watchSettings(settingsdoor::Watch& watch) {
    // Decides from the new settings alone. A locale name wins over the number; with no name, any
    // number but 1 means English, so the -1 that load() stores becomes 0 here.
    watch.listen<&Settings::language, &Settings::language_name>([](const Settings&, const Settings& now) {
        if (!now.language_name.empty()) load(now.language_name);
        else selectBuiltin(now.language == 1 ? 1 : 0);
    });
}

// Switches to Russian for 1 and to English for other values, but stores the number as given, so
// callers should pass 0 or 1. It has no failing path and returns true.
bool selectBuiltin(int32_t language) {
    // The name goes first, since builtinRussian() stays false while one is set.
    settingsdoor::commit(&Settings::language_name, std::string(), settingsdoor::Mark::Quiet);
    if (language == 1)
        applyBuiltinRussian();
    else
        applyBuiltinEnglish();
    // Stored after the new tables are published. When a loaded locale left -1 here,
    // builtinRussian() thus turns true only once the Russian texts are in place.
    settingsdoor::commit(&Settings::language, language, settingsdoor::Mark::Quiet);
    return true;
}

}  // namespace Locale
