// readCfg and writeCfg: the order of the sections and the load and save
// procedures; the sections themselves live in the Config*.cpp files.
#include "profiles/Config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/AppState.h"
#include "core/FileDoor.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Parser.h"
#include "core/Status.h"
#include "core/Util.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/Group.h"
#include "overlay/OSD.h"
#include "overlay/rtss/RTSS.h"
#include "plot/PlotWindow.h"
#include "profiles/ConfigSections.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "sound/Sound.h"

namespace {

// Takes every indicator out of the display order; the in-use flag follows.
void clearDisplayOrder(IndicatorSet& set) {
    for (uint32_t id : set.displayOrder) {
        auto it = set.liveIndicators.find(id);
        if (it != set.liveIndicators.end()) it->second.shown = 0;
    }
    set.displayOrder.clear();
}

// Set by a full load that could not read the main configuration.
std::string mainProblem;
// The files (links resolved) read as configurations in this run: a link is
// written through only to one of these. Bounded: past the bound a link is
// refused, which loses nothing.
std::unordered_set<std::string> readTargets;
constexpr size_t kMaxReadTargets = 4096;

// The file a path leads to, links resolved; empty when there is none.
std::string resolvedPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out = real;
    std::free(real);
    return out;
}

bool isUtf16(std::string_view text) {
    return (text.starts_with("\xFF\xFE") && !text.starts_with(std::string_view("\xFF\xFE\0\0", 4))) ||
           text.starts_with("\xFE\xFF");
}

// Keeps the bytes of a file read converted as "<path>.utf16" (or "-2" to
// "-9" when that name holds other bytes), unless a copy is there already.
bool keepOriginal(const std::string& path, const std::string& bytes, std::string& problem) {
    for (int n = 1; n <= 9; ++n) {
        std::string copy = path + ".utf16";
        if (n > 1) copy.append("-").append(std::to_string(n));
        struct stat st {};
        if (::lstat(copy.c_str(), &st) == 0) {
            std::string there;
            if (S_ISREG(st.st_mode) && Util::readFile(there, copy, bytes.size()) && there == bytes) return true;
            continue;
        }
        if (!Util::writeFileAtomic(copy, bytes)) break;
        logPrintf("INFO: CFG: %s is UTF-16 text: read converted, the original is kept as %s\n", path.c_str(),
                  copy.c_str());
        return true;
    }
    problem = "UTF-16 text whose original could not be kept beside it";
    return false;
}

bool isBlankText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// NULs in one byte position of two: text in UTF-16 without its mark.
bool looksLikeUtf16(std::string_view text) {
    size_t even = 0, odd = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\0') ++(i % 2 ? odd : even);
    const size_t half = text.size() / 2;
    return half > 0 && (even * 5 >= half * 2 || odd * 5 >= half * 2) && (even == 0 || odd == 0);
}

// UTF-16 after its byte-order mark into UTF-8; false when it is not well
// formed.
bool utf16ToUtf8(std::string& text, bool littleEndian) {
    if (text.size() % 2 != 0) return false;
    std::u16string wide;
    wide.reserve(text.size() / 2);
    for (size_t i = 2; i < text.size(); i += 2) {
        const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[i + 1]);
        wide.push_back(static_cast<char16_t>(littleEndian ? (a | b << 8) : (a << 8 | b)));
    }
    for (size_t i = 0; i < wide.size(); ++i) {
        const char16_t c = wide[i];
        if (c >= 0xDC00 && c <= 0xDFFF) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) return false;
            ++i;
        }
    }
    text = Util::wideToUtf8(wide);
    return true;
}

// Why an existing file gave nothing to read; empty when it is absent or empty.
std::string readProblem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? std::string() : std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (static_cast<uint64_t>(st.st_size) > kMaxCfgFileBytes) return "larger than 16 MiB";
    if (st.st_size == 0) return {};
    if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return "could not be read";
}

// The registry is looked up per section header, so the text is parsed
// without holding the lock throughout.
bool isIndicatorHash(std::string_view name) {
    const IndicatorSet& set = readIndicatorSet();
    return set.indicatorHashToId.find(name) != set.indicatorHashToId.end();
}

// "Group7", "PlotProfile12": a prefix and a number.
bool isNumbered(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "Group%d" with a number the group reader looks up: below the group limit,
// written without leading zeros.
bool isUsableGroup(std::string_view name) {
    if (!isNumbered(name, "Group")) return false;
    const std::string_view digits = name.substr(5);
    if (digits.size() > 2 || (digits.size() > 1 && digits[0] == '0')) return false;
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n < static_cast<int>(Groups::kMaxGroups);
}

// "PlotProfile0" to "PlotProfile7": the layouts the reader reads.
bool isReadPlotProfile(std::string_view name) {
    return isNumbered(name, "PlotProfile") && name.size() == 12 && name[11] < '8';
}

using cfgsec::LoadStep;
using cfgsec::Scope;
using cfgsec::SectionHandler;

// Every section, in the order a file is written.
const SectionHandler* const kSections[] = {
    &cfgsec::settingsProgramSection, &cfgsec::profileNamesSection, &cfgsec::profileSettingsSection,
    &cfgsec::vrSection,              &cfgsec::statusInfoSection,   &cfgsec::vehicleInfoSection,
    &cfgsec::stateWindowSection,     &cfgsec::plotWindowSection,   &cfgsec::plotProfileSections,
    &cfgsec::gameChatSection,        &cfgsec::battleLogSection,    &cfgsec::groupSections,
    &cfgsec::indicatorSections,
};

bool inScope(Scope scope, bool profileOnly, bool writing) {
    switch (scope) {
    case Scope::Program: return !profileOnly;
    case Scope::Profile: return true;
    case Scope::ProgramReadFromProfiles: return !profileOnly || !writing;
    case Scope::VRSettings: return !profileOnly || settings().vr_settings_in_profile;
    }
    return false;
}

// A section a handler reads by its name.
bool isHandledName(std::string_view name) {
    for (const SectionHandler* h : kSections)
        if (h->name && name == h->name) return true;
    return false;
}

// Reads the sections of one step of a load, in their read order.
void readSections(const CfgSections& file, LoadStep step, bool profileOnly) {
    std::vector<const SectionHandler*> handlers;
    for (const SectionHandler* h : kSections)
        if (h->step == step && inScope(h->scope, profileOnly, false)) handlers.push_back(h);
    std::stable_sort(handlers.begin(), handlers.end(),
                     [](const SectionHandler* a, const SectionHandler* b) { return a->readOrder < b->readOrder; });
    static const cfgio::Section kAbsent;
    for (const SectionHandler* h : handlers) {
        if (!h->name) {
            h->readFile(file);
        } else if (auto it = file.find(std::string_view(h->name)); it != file.end()) {
            h->readSection(it->second);
        } else if (h->readAbsent) {
            h->readSection(kAbsent);
        }
    }
}

// Handlers of one section follow each other and share its header.
void writeSections(std::string& out, bool profileOnly) {
    const char* header = nullptr;
    for (const SectionHandler* h : kSections) {
        if (!inScope(h->scope, profileOnly, true)) continue;
        if (h->name && (!header || std::strcmp(header, h->name) != 0)) cfgio::putSection(out, h->name);
        header = h->name;
        h->write(out);
    }
}

std::string numberedForm(std::string_view key);

// The keys the readers of one kind of section look up; a name's numbered
// keys (a hotkey's further key groups: "<name>2") by the name's form, digits
// in it included ("profile1_hotkey2" is "profile#_hotkey#").
struct KnownKeys {
    std::unordered_set<std::string, KeyTextHash, std::equal_to<>> names, numbered;
    void add(const SectionHandler& h) {
        if (!h.keyNames) return;
        std::vector<std::string_view> list;
        h.keyNames(list);
        for (std::string_view name : list) {
            if (name.find('#') != std::string_view::npos) {
                numbered.emplace(name);
                continue;
            }
            names.emplace(name);
            if (const std::string form = numberedForm(name); !form.empty()) numbered.emplace(form + "#");
        }
    }
};

// `key` with each run of digits as '#'; empty when a run is longer than three
// digits or starts with a zero, which no reader writes.
std::string numberedForm(std::string_view key) {
    std::string out;
    for (size_t i = 0; i < key.size();) {
        if (key[i] < '0' || key[i] > '9') {
            out.push_back(key[i++]);
            continue;
        }
        size_t end = i;
        while (end < key.size() && key[end] >= '0' && key[end] <= '9') ++end;
        if (end - i > 3 || key[i] == '0') return {};
        out.push_back('#');
        i = end;
    }
    return out;
}

const KnownKeys& knownKeysOf(std::string_view section) {
    struct Tables {
        std::vector<std::pair<std::string_view, KnownKeys>> named;
        KnownKeys groups, plotProfiles, indicators;
    };
    static const Tables tables = [] {
        Tables t;
        for (const SectionHandler* h : kSections) {
            if (!h->name) continue;
            auto it = std::find_if(t.named.begin(), t.named.end(), [&](const auto& e) { return e.first == h->name; });
            if (it == t.named.end()) it = t.named.insert(t.named.end(), {h->name, KnownKeys{}});
            it->second.add(*h);
        }
        t.groups.add(cfgsec::groupSections);
        t.plotProfiles.add(cfgsec::plotProfileSections);
        t.indicators.add(cfgsec::indicatorSections);
        return t;
    }();
    for (const auto& [name, keys] : tables.named)
        if (name == section) return keys;
    // A group section may bear a name from the older list.
    return isNumbered(section, "PlotProfile") ? tables.plotProfiles
           : isNumbered(section, "Group")     ? tables.groups
           : isIndicatorHash(section)         ? tables.indicators
                                              : tables.groups;
}

CfgText::KeyKind kindOf(const KnownKeys& known, std::string_view key) {
    if (known.names.find(key) != known.names.end()) return CfgText::KeyKind::Named;
    const std::string form = numberedForm(key);
    if (!form.empty() && form != key && known.numbered.find(form) != known.numbered.end())
        return CfgText::KeyKind::Numbered;
    return CfgText::KeyKind::Unknown;
}

}  // namespace

bool parseCfgText(CfgFile& file, const char* text) {
    // Only sections a reader looks up are stored, so a file of many unknown
    // sections costs a scan of its text and little memory. The older group
    // list in [Settings] names sections of its own: that is read first.
    CfgSections first;
    CfgText::parseText(first, text, [](std::string_view name) { return name == "Settings"; });
    std::unordered_set<std::string, KeyTextHash, std::equal_to<>> named;
    if (const std::string* list = cfgio::find(cfgio::section(first, "Settings"), "groups"))
        Parser::splitEach(
            *list, [&](unsigned, std::string item) { named.insert(sanitizeName(std::move(item))); },
            static_cast<unsigned>(Groups::kMaxGroups), '|');
    CfgText::parseText(
        file.sections, text,
        [&](std::string_view name) {
            if (named.find(name) != named.end()) return true;
            // Numbered group sections are never indicator hashes: a flood of
            // them costs no registry look-up.
            if (isNumbered(name, "Group")) return isUsableGroup(name);
            return isHandledName(name) || isReadPlotProfile(name) || isIndicatorHash(name);
        },
        // The section's tables are looked up once for its run of keys.
        [last = std::string(), known = static_cast<const KnownKeys*>(nullptr)](std::string_view section,
                                                                               std::string_view key) mutable {
            if (!known || section != last) {
                last.assign(section);
                known = &knownKeysOf(section);
            }
            return kindOf(*known, key);
        });
    // A text without one section a reader looks up is no configuration.
    file.read = !file.sections.empty();
    return file.read;
}

bool decodeCfgText(std::string& text, std::string& problem) {
    const std::string_view bytes = text;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    } else if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)) ||
               bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
        problem = "UTF-32 text, which is not read";
        return false;
    } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        if (!utf16ToUtf8(text, bytes[0] == '\xFF')) {
            problem = "UTF-16 text that is not well formed";
            return false;
        }
    }
    if (text.find('\0') != std::string::npos) {
        problem = looksLikeUtf16(text) ? "UTF-16 text without a byte-order mark" : "the text holds a NUL byte";
        return false;
    }
    return true;
}

CfgFile readCfgFile(const char* path) {
    CfgFile file;
    if (!path) return file;
    file.path = path;
    // A file whose folder the door would not write through is not read
    // either: what runs is what can be saved.
    if (std::string why = FileDoor::folderRefusal(file.path); !why.empty()) {
        logPrintf("ERROR: CFG: %s : not read, %s\n", path, why.c_str());
        file.problem = std::move(why);
        return file;
    }
    std::string text;
    if (!Util::readFile(text, file.path, kMaxCfgFileBytes)) {
        // An absent file (the first start's configuration) is no fault here.
        struct stat st {};
        if (::lstat(path, &st) == 0 || errno != ENOENT) {
            Util::logFileOverLimit("CFG", file.path, kMaxCfgFileBytes);
            logPrintf("ERROR: CFG: Invalid file: %s\n", path);
        }
        file.problem = readProblem(file.path);
        return file;
    }
    const std::string original = isUtf16(text) ? text : std::string();
    if (!decodeCfgText(text, file.problem)) return file;
    // The file is saved as UTF-8 later: its UTF-16 form is kept beside it.
    if (!original.empty() && !keepOriginal(file.path, original, file.problem)) return file;
    if (parseCfgText(file, text.c_str()))
        file.target = resolvedPath(file.path);
    else if (!isBlankText(text))
        file.problem = "no configuration section in it";
    return file;
}

bool readCfg(const char* path, bool profileOnly) { return applyCfg(readCfgFile(path), profileOnly); }

std::string mainConfigProblem() {
    return mainProblem;
}

bool applyCfg(const CfgFile& cfg, bool profileOnly) {
    // The indicator set (groups, indicators, their sounds), and with it this
    // file's read targets and main problem.
    std::lock_guard chart(plotMutex);  // the chart record
    // The whole load is one edit of the indicator set.
    indicatorset::Edit indicators;
    if (profileOnly && !cfg.path.empty() && !cfg.read) {
        logPrintf("ERROR: CFG: %s : Failed to load (%s); the profile in force stays\n", cfg.path.c_str(),
                  cfg.problem.empty() ? "no configuration in it" : cfg.problem.c_str());
        return false;
    }
    if (cfg.read && !cfg.target.empty() && readTargets.size() < kMaxReadTargets) readTargets.insert(cfg.target);
    Sound::clearAll();

    static const CfgSections kNoSections;
    const bool haveFile = cfg.read;
    const CfgSections& file = haveFile ? cfg.sections : kNoSections;
    const char* path = cfg.path.empty() ? nullptr : cfg.path.c_str();

    // The settings sections are read into a draft, stored and published as
    // one when the Edit ends.
    std::optional<settingsdoor::Edit> edit(std::in_place);
    Settings& record = edit->record();
    if (!profileOnly) {
        record = Settings{};
        chartRecord() = ChartRecord{};
        readSections(file, LoadStep::Program, profileOnly);
        Sound::init();
    }
    // At start-up the registry is already the catalogue; resetting it on a
    // full load too keeps a second full load from stacking on the first.
    resetIndicatorsToDefaults();

    clearDisplayOrder(indicators.set());
    indicators.set().osdGroups.clear();
    record.colors.clear();
    readSections(file, LoadStep::Profile, profileOnly);
    cfgsec::fillGroupIndicators();

    if (profileOnly) {
        if (haveFile) {
            record.profile_name = getFileStem(path);
            record.profile_path = path;
        } else {
            record.profile_name.clear();
            record.profile_path.clear();
        }
        record.modified = false;
        std::lock_guard state(profileStateMutex);
        appliedProfile = record.profile_path;
    } else {
        readSections(file, LoadStep::Names, profileOnly);
        const std::string mainPath = mainConfigPath();
        {
            std::lock_guard state(profileStateMutex);
            appliedProfile = mainPath;
        }
        mainProblem.clear();
        if (!cfg.problem.empty() && cfg.path == mainConfigPath()) {
            mainProblem = cfg.problem;
            logPrintf("WARNING: CFG: %s : %s; running on defaults, the file is left as it is and not saved\n",
                      path, mainProblem.c_str());
        }
    }
    edit.reset();
    cfgsec::applyReadVrSection();
    Sound::reloadAll();

    logPrintf("INFO: CFG: Profile path: %s\n", haveFile ? path : "<none>");
    logPrintf("INFO: CFG: Profile name: %s\n", settings().profile_name.c_str());

    OSD::updateGeometry();
    if (settings().osd_type == OSD::OutputRtss) RTSS::buildColorPrologue();
    return true;
}

std::string cfgText(bool profileOnly) {
    std::lock_guard chart(plotMutex);  // the chart record
    const settingsdoor::View view;  // the settings, as one copy
    std::string text;
    text.reserve(4096);
    writeSections(text, profileOnly);
    return text;
}

namespace {

// The file a save of the configuration at `path` writes: a link is written
// through only to a file this run read as a configuration, never to some
// other file it was pointed at. False (with the file it leads to, if any)
// when it is such a link.
bool linkSaveTarget(const std::string& path, std::string& target) {
    target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    target = resolvedPath(path);
    return !target.empty() && readTargets.find(target) != readTargets.end();
}

}  // namespace

std::string cfgSaveRefusal(const std::string& path) {
    if (!mainProblem.empty() && path == mainConfigPath()) return "it could not be read at start";
    std::string target;
    if (!linkSaveTarget(path, target))
        return "it is a link to " + (target.empty() ? std::string("no file") : target) +
               ", which was not read as a configuration";
    return FileDoor::replaceRefusal(target);
}

bool writeCfg(const char* path, bool profileOnly) {
    if (!path) return false;
    if (!mainProblem.empty() && path == mainConfigPath()) {
        logPrintf("WARNING: CFG: Not saved, %s could not be read at start and is left as it is\n", path);
        return false;
    }
    std::string target;
    if (!linkSaveTarget(path, target)) {
        logPrintf("WARNING: CFG: Not saved, %s is a link to %s, which was not read as a configuration in this "
                  "run; it is left as it is\n",
                  path, target.empty() ? "no file" : target.c_str());
        return false;
    }
    // Taken before the text is made: a change after it is unsaved again.
    const bool wasUnsaved = !profileOnly && settingsdoor::takeUnsaved();
    const std::string text = cfgText(profileOnly);
    // A file the reader would refuse is never written: the one on disk stays.
    if (text.size() > kMaxCfgFileBytes) {
        logPrintf("ERROR: CFG: Not saved, %s would be %zu bytes, over the %zu the reader takes; it is left as it is\n",
                  path, text.size(), static_cast<size_t>(kMaxCfgFileBytes));
        if (wasUnsaved) settingsdoor::noteUnsaved();
        return false;
    }
    if (!Util::writeFileAtomic(target, text)) {
        if (wasUnsaved) settingsdoor::noteUnsaved();
        return false;
    }
    if (profileOnly) {
        settingsdoor::Edit edit;
        Settings& record = edit.record();
        record.modified = false;
        record.profile_name = getFileStem(path);
        record.profile_path = path;
        {
            std::lock_guard state(profileStateMutex);
            appliedProfile = record.profile_path;
        }
        logPrintf("INFO: CFG: Partial Write Completed\n");
    }
    return true;
}
