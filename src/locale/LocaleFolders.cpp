// Locale folders, Description files, start-up and the command-line flows.
#include <string_view>
#include <vector>

#include "core/AppState.h"
#include "core/Cfg.h"
#include "core/DownloadPolicy.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Util.h"
#include "locale/Locale.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace Locale {

namespace {

constexpr size_t kDescriptionLimit = 0x10000;  // 64 KiB; a file of exactly this size is read

std::string localizationFolder() { return baseDir + "/Localization"; }

Entry sampleEntry() {
    Entry e;
    e.language = "Sample";
    e.version = VORKA_VERSION_TEXT;
    e.creator = "Name";
    e.creator_email = "name@example.com";
    return e;
}

// Leaves the field alone when the key is absent, so a value set beforehand acts as the default. A
// key that is present with an empty value does clear it.
void copyIfPresent(const KeyTextMap& info, std::string_view key, std::string& field) {
    const auto it = info.find(key);
    if (it != info.end()) field = it->second;
}

}  // namespace

// Prepares English texts, the list of locales and the sample folder. It does not look at the
// chosen language: load() or selectBuiltin() applies that afterwards, and load() needs the list
// made here.
void init() {
    const std::string folder = localizationFolder();
    // Comes before any work on folders, so the program has its texts even when the folder cannot
    // be made or the early return below is taken.
    applyBuiltinEnglish();
    locales.clear();
    if (!isDirectory(folder))
        createDirectory(folder);
    else
        scanFolders(folder, locales);

    const std::string sample = folder + "/Sample";
    if (!fileExists(sample)) createDirectory(sample);
    // Covers a folder that could not be created as well as a plain file named "Sample".
    if (!isDirectory(sample)) return;
    // Existing sample files are kept, so a user's edits survive a restart.
    if (!fileExists(sample + "/Translation")) writeTranslation(sample + "/Translation");
    if (!fileExists(sample + "/Description")) writeDescriptionSample(sampleEntry(), sample + "/Description");
}

// Lists a folder only if its Description can be used and its Translation is a regular file. The
// Translation is not read here; errors inside it show when load() picks that language.
void scanFolders(const std::string& folder, std::map<std::string, Entry>& out) {
    std::vector<std::string> names;
    listSubdirectories(names, folder + "/*");
    for (const std::string& name : names) {
        if (name == "Sample") continue;
        const std::string path = folder + "/" + name;
        if (!isDirectory(path)) continue;
        const std::string description = path + "/Description";
        if (!fileExists(description)) continue;
        Entry entry;
        if (!loadDescription(entry, description)) continue;
        const std::string translation = path + "/Translation";
        if (!isRegularFile(translation)) continue;
        entry.translationPath = translation;
        // The first folder of a language wins.
        out.emplace(entry.language, std::move(entry));
    }
    // Done after the loop because the key is the name stated in the Description, which may differ
    // from the folder's name. Both names belong to the built-in languages, which selectBuiltin()
    // serves.
    out.erase("English");
    out.erase("Русский");
}

bool loadDescription(Entry& entry, const std::string& path) {
    // A missing file or a folder is turned down without a log line; anything else that cannot be
    // read is logged below.
    if (!fileExists(path) || isDirectory(path)) return false;
    std::string text;
    // Only regular files: opening a pipe or device could block start-up.
    if (!isRegularFile(path) || !Util::readFile(text, path, kDescriptionLimit)) {
        Util::logFileOverLimit("Locale", path, kDescriptionLimit);
        logPrintf("ERROR: Locale: Invalid file: %s\n", path.c_str());
        return false;
    }
    return parseDescription(entry, text.c_str(), text.size());
}

bool parseDescription(Entry& entry, const char* text, size_t length) {
    // Gives the parser a closing NUL, which the caller's buffer need not have, and turns a null
    // text into an empty one.
    const std::string copy(text ? text : "", text ? length : 0);
    CfgSections cfg;
    if (!CfgText::parseText(cfg, copy.c_str())) {
        logPrintf("ERROR: Locale: Failed to read Locale data: %s\n", copy.c_str());
        return false;
    }
    // Stands in when there is no [Info] section, so the lookups below need no special case. It is
    // static because info refers to it.
    static const KeyTextMap kNoKeys;
    const auto section = cfg.find(std::string_view("Info"));
    const KeyTextMap& info = section != cfg.end() ? section->second : kNoKeys;
    copyIfPresent(info, "language", entry.language);
    // The language is the one required field, as it becomes the key in locales. With a fresh
    // entry, a missing [Info] section also ends here.
    if (entry.language.empty()) return false;
    copyIfPresent(info, "version", entry.version);
    copyIfPresent(info, "creator", entry.creator);
    copyIfPresent(info, "creator_email", entry.creator_email);
    copyIfPresent(info, "osd_font_name", entry.osd_font_name);
    copyIfPresent(info, "osd_font_url", entry.osd_font_url);
    // The font is downloaded from this address: only a TLS address is taken.
    if (!entry.osd_font_url.empty() && !fontAddressAllowed(entry.osd_font_url)) {
        // Only the address is dropped; the locale itself stays usable.
        logPrintf("WARNING: Locale: Font address ignored, not an https address: %s\n", entry.osd_font_url.c_str());
        entry.osd_font_url.clear();
    }
    return true;
}

// Writes the same keys that parseDescription() reads, empty ones included, so the result doubles
// as a form to fill in. Values go in unescaped and must hold no line break.
void writeDescriptionSample(const Entry& entry, const std::string& path) {
    std::string out = "[Info]\n";
    out += "language=" + entry.language + "\n";
    out += "version=" + entry.version + "\n";
    out += "creator=" + entry.creator + "\n";
    out += "creator_email=" + entry.creator_email + "\n";
    out += "osd_font_name=" + entry.osd_font_name + "\n";
    out += "osd_font_url=" + entry.osd_font_url + "\n";
    Util::writeFileAtomic(path, out);
}

bool load(const std::string& languageName) {
    // The caller may pass settings.language_name itself, which changes below.
    const std::string name = languageName;
    const auto it = locales.find(name);
    // An unknown name stops at the first test, so no file is opened for it.
    if (it != locales.end() && loadTranslation(it->second.translationPath)) {
        logPrintf("INFO: Locale: Loaded: %s\n", name.c_str());
        // -1 stands for neither built-in language; the name stored next identifies the locale.
        settingsdoor::commit(&Settings::language, -1, settingsdoor::Mark::Quiet);
        settingsdoor::commit(&Settings::language_name, name, settingsdoor::Mark::Quiet);
        return true;
    }
    // Reached for an unknown name and for a Translation that failed. The settings are set to
    // built-in English, and the English texts are put back whatever the failed attempt changed.
    settingsdoor::commit(&Settings::language_name, std::string(), settingsdoor::Mark::Quiet);
    settingsdoor::commit(&Settings::language, 0, settingsdoor::Mark::Quiet);
    applyBuiltinEnglish();
    return false;
}

bool createSampleLocale() {
    init();
    const std::string sample = localizationFolder() + "/Sample";
    if (!isDirectory(sample)) return false;
    // Overwrites the file even if it exists, whereas init() writes it only when it is absent.
    return writeTranslation(sample + "/Translation");
}

bool updateLocaleFile(const std::string& path) {
    init();
    // A file that cannot be loaded is left as it is, since the rewrite to the same path comes only
    // after a successful load.
    if (!loadTranslation(path)) return false;
    return writeTranslation(path);
}

}  // namespace Locale
