#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "locale/TextTable.h"

struct Settings;
namespace settingsdoor {
class Watch;
}


namespace Locale {

// Index into Locale::sections; also the order of sections in a Translation file.
enum SectionId : uint32_t {
    SecIndicators = 0,
    SecOsdIndicators,
    SecOsdUnits,
    SecOsdFontStyle,
    SecWindowMode,
    SecTrayIcon,
    SecMainWindow,
    SecMainWindowHints,
    SecUpdatePeriod,
    SecAddIndicatorWindow,
    SecAddIndicatorWindowHints,
    SecStateWindow,
    SecStateWindowHints,
    SecUserIndicatorEditorWindow,
    SecUserIndicatorEditorWindowHints,
    SecSettingsWindow,
    SecSettingsWindowHints,
    SecFontSettingsWindow,
    SecFontSettingsWindowHints,
    SecGroupSettingsWindow,
    SecGroupSettingsWindowHints,
    SecGroupMultiValueLayout,
    SecDefaultProfileSettingsWindow,
    SecDefaultProfileSettingsWindowHints,
    SecHotkeySettingsWindow,
    SecHotkeySettingsWindowHints,
    SecStatusBarSettingsWindow,
    SecStatusBarSettingsWindowHints,
    SecIndicatorSettingsWindow,
    SecIndicatorSettingsWindowHints,
    SecIndicatorMultiValueStyle,
    SecIndicatorAlertSettingsWindow,
    SecIndicatorAlertSettingsWindowHints,
    SecIndicatorAlertDependenceWindow,
    SecIndicatorAlertDependenceWindowHints,
    SecGameChatWindow,
    SecGameChatWindowHints,
    SecGameChatSettingsWindow,
    SecGameChatSettingsWindowHints,
    SecGameChatTranslateService,
    SecGameChatTranslateLanguage,
    SecBattleLogWindow,
    SecBattleLogWindowHints,
    SecBattleLogSettingsWindow,
    SecBattleLogSettingsWindowHints,
    SecMissionWindow,
    SecMissionWindowHints,
    SecVehicleInformationWindow,
    SecVehicleInformationWindowHints,
    SecVehicleInformationSettingsWindow,
    SecVehicleInformationSettingsWindowHints,
    SecVRSettingsWindow,
    SecVRSettingsWindowHints,
    SectionCount
};

// One localization section: its name, the live table the program reads and
// the built-in English table whose texts are the Translation source texts.
struct Section {
    uint32_t nameLength;
    const char* name;
    TextTable& live;
    const TextTable& english;
};

extern const std::array<Section, SectionCount> sections;

// The live table of a section (changed and read only on the main thread).
inline TextTable& text(SectionId id) { return sections[id].live; }

// The tables as other threads read them (the worker's compose, the
// flight-model update): a copy of the live tables that is never changed,
// published again after each change of them. A reader keeps the copy it took
// for as long as it reads it.
struct Tables {
    std::array<TextTable, SectionCount> live;
    const TextTable& text(SectionId id) const { return live[id]; }
};
// The latest copy; never null. Any thread.
std::shared_ptr<const Tables> published();
// Publishes the live tables. Main thread, after changing them; the functions
// below that change them publish themselves.
void publish();

// Built-in tables that belong to no section entry, or are read directly.
extern const TextTable indicatorNamesEnglish;  // ids 1-94, English "Indicators"
extern const TextTable osdLabelsEnglish;       // ids 1-94, overlay labels
extern const TextTable indicatorHashNames;     // ids 1-94, profile keys, never translated
extern const TextTable osdUnitsEnglish;        // codes 0-32, English "OSD Units"
extern const TextTable unitKeys;               // codes 0-32, ASCII unit keys
extern const TextTable rendererNames;          // renderer codes 0-1

// The built-in Russian table of each section (index = SectionId); only
// applyBuiltinRussian and tests read them.
const TextTable& russianTable(SectionId id);

// One collected locale folder.
struct Entry {
    std::string language;
    std::string translationPath;
    std::string creator;
    std::string creator_email;
    std::string version;
    std::string osd_font_name;
    std::string osd_font_url;  // only ever an https:// address
};

// Locales found by init(), by language name; never holds "English" or "Русский".
extern std::map<std::string, Entry> locales;

// Text tables.
void copyTexts(TextTable& target, const TextTable& source);
void applyBuiltinEnglish();
void applyBuiltinRussian();
bool selectBuiltin(int32_t language);
// The built-in Russian is the language (no locale loaded over it): texts
// that no section holds choose their Russian wording by this. Any thread:
// the first form reads the published settings, the second the copy given.
bool builtinRussian();
bool builtinRussian(const Settings& s);
// The language section's owner: loads the texts a commit of "language" or
// "language_name" chose (a locale that fails to load falls back to English).
void watchSettings(settingsdoor::Watch& watch);

// Translation file.
bool writeTranslation(const std::string& path);
bool loadTranslation(const std::string& path);
// Reads and applies a Translation text. Every search resumes where the last
// one ended, so the work stays linear in the text; bytesLooked (when set)
// receives how many bytes the reader examined.
bool parseTranslation(const char* text, size_t* bytesLooked = nullptr);
// pos points just after the opening quote; advanced past the closing one.
std::string parseQuotedString(std::string_view text, size_t& pos);

// Locale folders and start-up.
void init();
void scanFolders(const std::string& folder, std::map<std::string, Entry>& out);
bool loadDescription(Entry& entry, const std::string& path);
bool parseDescription(Entry& entry, const char* text, size_t length);
void writeDescriptionSample(const Entry& entry, const std::string& path);
bool load(const std::string& languageName);

// Command-line flows; both call init() first.
// "-cl": writes the sample locale; true when its Translation was written.
bool createSampleLocale();
// "-ul FILE": true when the file was read and rewritten; the caller then
// prints "Locale updated".
bool updateLocaleFile(const std::string& path);

}  // namespace Locale

// Appends the UTF-8 form of a code point; negative values append nothing.
void appendUtf8(int32_t cp, std::string& out);
