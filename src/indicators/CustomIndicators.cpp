#include "indicators/CustomIndicators.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/Cfg.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Util.h"
#include "indicators/Catalogue.h"
#include "indicators/IndicatorDetail.h"
#include "indicators/IndicatorPorts.h"
#include "indicators/IndicatorOptions.h"
#include "indicators/IndicatorRegistry.h"
#include "locale/BoxTexts.h"
#include "locale/Locale.h"

const char* const customScriptTemplate =
    "\n"
    "------------------------------------------------------------------------------\n"
    "--- Init\n"
    "function init_proc()\n"
    "\n"
    "end\n"
    "\n"
    "------------------------------------------------------------------------------\n"
    "--- Value\n"
    "function value_proc(in_value, value_idx)\n"
    "   local value = in_value\n"
    "\n"
    "   return value, true\n"
    "end\n"
    "\n"
    "------------------------------------------------------------------------------\n"
    "-- arguments: in_value:   number\n"
    "--            value_idx:  multi-value index (0 - based)\n"
    "---\n"
    "-- return: string\n"
    "---\n"
    "-- function value_str_proc(in_value, value_idx)\n"
    "--   local str = string.format(\"%.2f\", in_value)\n"
    "--\n"
    "--   return str\n"
    "-- end\n"
    "    ";

namespace {

constexpr size_t kDescriptionLimit = 4096;
uint32_t customIdCounter = 0;

std::string indicatorsFolder() { return baseDir + "/Indicators"; }

// A folder name that stays one level inside "Indicators" and that every
// file system keeps as typed: no separators or control characters, and no
// '.' or ' ' at its end.
bool isSafeFolderName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    return true;
}

void trim(std::string& s) {
    Util::ltrim(s);
    Util::rtrim(s);
}

std::string limitTrim(const std::string& value, size_t limit) {
    std::string s(Util::utf8Prefix(value, limit));
    trim(s);
    return s;
}

// Leading decimal integer after optional white space and sign; 0 when none.
long leadingInt(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }

const std::unordered_map<std::string, uint32_t>& unitCodeByText() {
    static const std::unordered_map<std::string, uint32_t> index = [] {
        std::unordered_map<std::string, uint32_t> m;
        for (const auto& [code, text] : Locale::unitKeys) m.emplace(text, code);
        return m;
    }();
    return index;
}

const std::string& unitKeyText(uint32_t code) {
    static const std::string empty;
    auto it = Locale::unitKeys.find(code);
    return it == Locale::unitKeys.end() ? empty : it->second;
}

Indicator makeDefinition(const IndicatorInfo& info) {
    Indicator def(info.wt_name, info.value_units, info.value_prec, nullptr);
    def.custom = 1;
    return def;
}

void setTexts(uint32_t id, const IndicatorInfo& info, bool fromEditor) {
    Locale::text(Locale::SecIndicators)[id] = "[U] " + info.name;
    if (fromEditor || !info.osd_name.empty()) Locale::text(Locale::SecOsdIndicators)[id] = info.osd_name;
    if (!info.value_units_str.empty())
        Locale::text(Locale::SecOsdUnits)[id] = info.value_units_str;
    else if (fromEditor)
        Locale::text(Locale::SecOsdUnits).erase(id);
    Locale::publish();
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

// True when `folder` is named safely and its parent is the "Indicators"
// folder itself, both taken as the file system resolves them.
bool isInIndicatorsFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p(folder);
    const fs::path name = p.filename();
    if (name.empty() || !isSafeFolderName(name.string())) return false;
    const fs::path parent = fs::canonical(p.parent_path(), ec);
    if (ec) return false;
    const fs::path root = fs::canonical(indicatorsFolder(), ec);
    if (ec) return false;
    return parent == root;
}

// True when `folder` is a real folder (no link) directly inside "Indicators".
// The live indicator runs the definition's script.
void takeScript(Indicator& live, const Indicator& def) {
    live.script = def.script;
    live.script_lost = def.script_lost;
    live.init_proc = def.init_proc;
    live.second_proc = def.second_proc;
    live.value_proc = def.value_proc;
    live.format_proc = def.format_proc;
}

bool isOwnIndicatorFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p(folder);
    if (fs::is_symlink(fs::symlink_status(p, ec)) || !fs::is_directory(p, ec)) return false;
    return isInIndicatorsFolder(folder);
}

}  // namespace

std::string makeIndicatorFolderName(const std::string& name) {
    std::string out = name;
    for (char forbidden : {'\\', '/', ':', '*', '?', '"', '<', '>', '|'})
        std::replace(out.begin(), out.end(), forbidden, '_');
    return out;
}

std::string newIndicatorHash() {
    std::random_device rd;
    std::mt19937 gen(rd());
    const uint64_t draw = gen();
    const uint64_t now = static_cast<uint32_t>(std::time(nullptr));
    char buf[32];
    std::snprintf(buf, sizeof buf, "Indc-%" PRIX64, (now << 32) | draw);
    return buf;
}

bool readIndicatorDescription(IndicatorInfo& info, const std::string& path) {
    if (!isRegularFile(path)) {
        logPrintf("ERROR: Indicator: Invalid Description Path: %s\n", path.c_str());
        return false;
    }
    CfgSections cfg;
    if (!CfgText::parseFile(cfg, path, kDescriptionLimit)) {
        logPrintf("ERROR: Indicator: Failed to read Custom Indicator Description file: %s\n", path.c_str());
        return false;
    }
    auto sec = cfg.find("Info");
    if (sec == cfg.end() || sec->second.empty()) {
        logPrintf("ERROR: Indicator: Description: Info is Empty : %s:\n", path.c_str());
        return false;
    }
    const KeyTextMap& keys = sec->second;
    auto get = [&](const char* k) -> const std::string* {
        auto it = keys.find(std::string_view(k));
        return it == keys.end() ? nullptr : &it->second;
    };

    if (const std::string* v = get("name")) {
        info.name = limitTrim(*v, 32);
        if (info.name.empty()) return false;
    }
    if (const std::string* v = get("hash")) {
        info.hash = limitTrim(*v, 32);
        if (info.hash.empty()) return false;
    }
    if (const std::string* v = get("wt_name")) info.wt_name = limitTrim(*v, 64);
    if (const std::string* v = get("osd_name")) info.osd_name = limitTrim(*v, 32);
    if (const std::string* v = get("value_units_str")) info.value_units_str = limitTrim(*v, 5);
    if (const std::string* v = get("value_units")) {
        info.value_units = 0;
        if (!v->empty()) {
            if (std::isdigit(static_cast<unsigned char>((*v)[0]))) {
                uint64_t code = 0;
                for (char ch : *v) {
                    if (!std::isdigit(static_cast<unsigned char>(ch))) break;
                    code = std::min<uint64_t>(code * 10 + uint64_t(ch - '0'), 1000);
                }
                info.value_units = static_cast<uint32_t>(std::min<uint64_t>(code, kUnitsCodeCount - 1));
            } else {
                const auto& index = unitCodeByText();
                auto it = index.find(*v);
                info.value_units = it == index.end() ? 0 : it->second;
            }
        }
    }
    if (const std::string* v = get("value_prec")) {
        const long p = leadingInt(*v);
        info.value_prec = p > 5 ? 5 : (p < 0 ? -1 : static_cast<int32_t>(p));
    }
    if (const std::string* v = get("custom_update_proc")) info.custom_update_proc = leadingInt(*v) != 0;
    return !info.name.empty() && !info.hash.empty();
}

bool writeIndicatorDescription(const IndicatorInfo& info, const std::string& path) {
    std::string text;
    text.reserve(256);
    text += "[Info]\n";
    text += "name=" + info.name + "\n";
    text += "hash=" + info.hash + "\n";
    text += "wt_name=" + info.wt_name + "\n";
    text += "osd_name=" + info.osd_name + "\n";
    text += "value_units_str=" + info.value_units_str + "\n";
    text += "value_units=" + unitKeyText(info.value_units) + "\n";
    text += "value_prec=" + std::to_string(info.value_prec) + "\n";
    text += std::string("custom_update_proc=") + (info.custom_update_proc ? "1" : "0") + "\n";
    return Util::writeFileAtomic(path, text);
}

uint32_t addCustomIndicator(const Indicator& definition) {
    if (readIndicatorSet().indicatorHashToId.count(definition.hash)) {
        logPrintf("WARNING: Indicator: the Hash already exist: %s\n", definition.hash.c_str());
        return 0;
    }
    armIndicatorRelease();
    indicatorset::Edit edit;
    IndicatorSet& set = edit.set();
    const uint32_t id = kFirstCustomIndicatorId + customIdCounter++;
    set.indicatorHashToId[definition.hash] = id;
    set.indicatorIdToHash[id] = definition.hash;
    set.customIndicatorDefs.emplace(id, definition);
    set.liveIndicators.emplace(id, definition);
    indicatorCategoryMask[id] = kCategoryUser;
    logPrintf("INFO: Indicator: Added Custom Indicator: %s : %u\n", definition.hash.c_str(), id);
    return id;
}

namespace {
// Scripts not loaded yet since start-up, and the script option entries of
// the profile kept for their indicators until they load.
std::set<uint32_t> firstLoads;
std::map<uint32_t, std::vector<SavedScriptOption>> keptOptions;
// First loads that ran out of their tries so far, and how many: each next
// try is longer, and comes after every script with fewer.
std::map<uint32_t, unsigned> firstLoadTries;
// Load errors of the passes since they were last told, one line each.
std::vector<std::string> loadErrors;

// Gives the options a script declared the values of the kept entries.
void applyKeptOptions(Indicator::Options& options, const std::vector<SavedScriptOption>& kept) {
    for (const SavedScriptOption& entry : kept) {
        auto index = options.keyIndex.find(entry.key);
        if (index == options.keyIndex.end() || index->second >= options.scriptOptions.size()) {
            logPrintf("ERROR: CFG: Script Option: Invalid key: %s\n", entry.key.c_str());
            continue;
        }
        script::Option& option = options.scriptOptions[index->second];
        const script::OptionType type = script::optionTypeFromName(entry.type);
        if (type == script::OptionNone || type != option.type) {
            logPrintf("ERROR: CFG: Script Option: %s: Invalid type: %s\n", entry.key.c_str(), entry.type.c_str());
            continue;
        }
        option.setValueFromStr(type, entry.value);
    }
}
}  // namespace

bool scriptOptionsKept(uint32_t id) { return firstLoads.count(id) != 0 || keptOptions.count(id) != 0; }

void keepScriptOptions(uint32_t id, std::vector<SavedScriptOption> entries) { keptOptions[id] = std::move(entries); }

const std::vector<SavedScriptOption>* keptScriptOptions(uint32_t id) {
    auto it = keptOptions.find(id);
    return it == keptOptions.end() ? nullptr : &it->second;
}

void loadCustomIndicators() {
    firstLoadTries.clear();
    const std::string root = indicatorsFolder();
    std::vector<std::string> folders;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec)) folders.push_back(toSlashPath(it->path().string()));
    }
    std::sort(folders.begin(), folders.end());

    // All of them reach the worker together.
    indicatorset::Edit edit;
    for (const std::string& folder : folders) {
        const std::string descPath = folder + "/Description";
        if (!isDirectory(folder) || !fileExists(descPath)) continue;
        IndicatorInfo info;
        if (!readIndicatorDescription(info, descPath)) continue;

        Indicator def = makeDefinition(info);
        if (!info.value_units_str.empty()) def.units = 0;
        def.name = info.name;
        def.hash = info.hash;
        def.folder = folder;
        // Its script loads in the passes after start-up.
        if (info.custom_update_proc) def.script_lost = 1;
        const uint32_t id = addCustomIndicator(def);
        if (id == 0) continue;
        if (info.custom_update_proc) firstLoads.insert(id);
        Indicator& live = edit.set().liveIndicators.at(id);
        // The live indicator's option values are its own, not the definition's.
        if (live.options) live.options = cloneIndicatorOptions(*live.options);
        indicatorPorts.setScriptIndicatorId(live.script.get(), id);
        setTexts(id, info, false);
    }
}

bool saveCustomIndicator(uint32_t id, IndicatorInfo& info, std::string* error) {
    const std::string folderName = makeIndicatorFolderName(info.name);
    const std::string folder = indicatorsFolder() + "/" + folderName;
    if (!isInIndicatorsFolder(folder)) {
        logPrintf("ERROR: Indicator: Invalid name: %s\n", info.name.c_str());
        if (error) *error = "Invalid indicator name: " + info.name + "\n";
        return false;
    }
    const std::string descPath = folder + "/Description";
    const std::string scriptPath = folder + "/update.lua";

    // Prepare the folder and its files first: the registry changes only once
    // they are on disk. The files are written without holding the indicator
    // set; the registry is read with it held before and checked again after.
    std::string hash;
    std::string oldFolder;
    std::string movedFrom;
    bool createdFolder = false;
    if (id == 0) {
        if (fileExists(folder) || !createDirectory(folder)) return false;
        createdFolder = true;
        hash = newIndicatorHash();
        bool taken;
        {
            taken = readIndicatorSet().indicatorHashToId.count(hash) != 0;
        }
        if (taken) {
            logPrintf("ERROR: Indicator: Cannot add: %s\n", hash.c_str());
            removeAll(folder);
            return false;
        }
    } else {
        {
            const IndicatorSet& set = readIndicatorSet();
            auto defIt = set.customIndicatorDefs.find(id);
            if (defIt == set.customIndicatorDefs.end() || !set.liveIndicators.count(id)) return false;
            hash = defIt->second.hash;
            oldFolder = defIt->second.folder;
        }
        if (oldFolder != folder) {
            if (!fileExists(folder)) {
                if (!isOwnIndicatorFolder(oldFolder)) {
                    logPrintf("ERROR: Indicator: Refused to move a folder outside Indicators: %s\n",
                              oldFolder.c_str());
                    return false;
                }
                if (!renamePath(oldFolder, folder)) return false;
                movedFrom = oldFolder;
            } else if (!sameFile(oldFolder, folder)) {
                // Another folder already has this name: never take over its
                // files.
                IndicatorInfo other;
                if (fileExists(descPath) &&
                    (!readIndicatorDescription(other, descPath) || other.hash != hash)) {
                    logPrintf("ERROR: Indicator with the name: %s already exist.\n", info.name.c_str());
                    return false;
                }
            }
        }
    }

    auto rollback = [&](bool wroteScript) {
        if (wroteScript) removePath(scriptPath);
        if (createdFolder) removeAll(folder);
        if (!movedFrom.empty()) renamePath(folder, movedFrom);
    };

    bool wroteScript = false;
    if (info.custom_update_proc && isDirectory(folder) && !fileExists(scriptPath)) {
        if (!Util::writeFileAtomic(scriptPath, std::string_view(customScriptTemplate))) {
            logPrintf("ERROR: Indicator: Cannot write the script template: %s\n", scriptPath.c_str());
            if (error) *error = "Cannot write the script template: " + scriptPath + "\n";
            rollback(false);
            return false;
        }
        wroteScript = true;
    }
    info.hash = hash;
    if (!writeIndicatorDescription(info, descPath)) {
        logPrintf("ERROR: Indicator: Cannot write the Description: %s\n", descPath.c_str());
        if (error) *error = "Cannot write the Description: " + descPath + "\n";
        rollback(wroteScript);
        return false;
    }

    if (id == 0) {
        Indicator def = makeDefinition(info);
        def.hash = hash;
        id = addCustomIndicator(def);
        if (id == 0) {
            logPrintf("ERROR: Indicator: Cannot add: %s\n", hash.c_str());
            rollback(wroteScript);
            return false;
        }
    } else if (const IndicatorSet& now = readIndicatorSet(); !now.liveIndicators.count(id) ||
               !now.customIndicatorDefs.count(id) || now.customIndicatorDefs.at(id).folder != oldFolder) {
        // Removed or saved elsewhere while the files were written.
        logPrintf("ERROR: Indicator: Changed while it was saved: %s\n", hash.c_str());
        rollback(wroteScript);
        return false;
    }

    indicatorset::Edit edit;
    Indicator& def = edit.definitions().at(id);
    def.setKeys(info.wt_name, std::string(), std::string());
    def.folder = folder;
    def.name = info.name;
    def.units = info.value_units;
    def.script.reset();
    def.options.reset();
    def.init_proc = nullptr;
    def.value_proc = nullptr;
    def.script_lost = 0;
    if (info.custom_update_proc) indicatorPorts.registerCustomUpdate(def, scriptPath, error, nullptr);
    if (!def.shown && def.rounding) def.setPrecision(static_cast<unsigned>(std::max(info.value_prec, 0)));

    Indicator& live = edit.set().liveIndicators.at(id);
    live.setKeys(info.wt_name, std::string(), std::string());
    live.folder = def.folder;
    live.name = def.name;
    live.units = def.units;
    takeScript(live, def);
    live.options = def.options ? cloneIndicatorOptions(*def.options) : nullptr;
    firstLoads.erase(id);
    firstLoadTries.erase(id);
    if (auto kept = keptOptions.find(id); kept != keptOptions.end()) {
        if (live.options) applyKeptOptions(*live.options, kept->second);
        keptOptions.erase(kept);
    }
    indicatorPorts.setScriptIndicatorId(live.script.get(), id);
    if (!live.shown && live.rounding) live.setPrecision(static_cast<unsigned>(std::max(info.value_prec, 0)));

    logPrintf("INFO: Indicator: Updated!\n");
    setTexts(id, info, true);
    return true;
}

bool removeCustomIndicator(uint32_t id) {
    const IndicatorSet& now = readIndicatorSet();
    auto defIt = now.customIndicatorDefs.find(id);
    auto hashIt = now.indicatorIdToHash.find(id);
    if (defIt == now.customIndicatorDefs.end() || hashIt == now.indicatorIdToHash.end()) return false;

    const std::string folder = defIt->second.folder;
    if (!folder.empty() && isDirectory(folder) && fileExists(folder + "/Description")) {
        if (isOwnIndicatorFolder(folder)) {
            removeAll(folder);
            logPrintf("INFO: Indicator: Removed folder: %s\n", folder.c_str());
        } else {
            logPrintf("ERROR: Indicator: Refused to remove a folder outside Indicators: %s\n",
                      folder.c_str());
        }
    }
    const std::string hash = hashIt->second;
    indicatorset::Edit edit;
    IndicatorSet& set = edit.set();
    set.indicatorHashToId.erase(hash);
    set.indicatorIdToHash.erase(id);
    indicatorCategoryMask.erase(id);
    set.customIndicatorDefs.erase(id);
    set.liveIndicators.erase(id);
    firstLoads.erase(id);
    firstLoadTries.erase(id);
    keptOptions.erase(id);
    logPrintf("INFO: Indicator: Deleted: %s : %u\n", hash.c_str(), id);
    return true;
}

namespace {

// Thread CPU time of the calling thread, in nanoseconds.
int64_t threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

LoadPassClock loadPassClock = threadCpuNs;

// Tells the load errors collected since the last time, once, without
// waiting for anyone: a notice listing the scripts and why.
void tellLoadErrors() {
    if (loadErrors.empty()) return;
    constexpr size_t kListed = 20;
    const bool russian = Locale::builtinRussian();
    std::string text = Locale::boxText(Locale::Box::ScriptsNotLoaded, russian);
    for (size_t k = 0; k < loadErrors.size() && k < kListed; ++k) text += Locale::boxPhrase(loadErrors[k], russian);
    if (loadErrors.size() > kListed)
        text += Locale::boxFill(Locale::boxText(Locale::Box::ScriptsNotListed, russian),
                                {std::to_string(loadErrors.size() - kListed)});
    loadErrors.clear();
    Util::noticeMessage(text.c_str(), Locale::boxText(Locale::Box::ErrorCapsTitle, russian));
}
// A pass stopped at its total: the next one goes on, forced if it was.
bool passUnfinished = false;
bool passForced = false;

// Loads the script of custom indicator `id` again when its file changed and
// gives the live indicator what was loaded. A first load gets a try of
// the length its earlier tries reached; one that needs more waits for a
// longer one. True when a script was loaded.
bool reloadOne(uint32_t id, bool force) {
    // A script whose file did not change edits nothing: the definitions are
    // written first, the set only once something was loaded or failed.
    indicatorset::Edit edit;
    std::map<uint32_t, Indicator>& definitions = edit.definitions();
    auto defIt = definitions.find(id);
    const bool first = firstLoads.erase(id) != 0;
    unsigned tries = 0;
    if (auto t = firstLoadTries.find(id); t != firstLoadTries.end()) {
        tries = t->second;
        firstLoadTries.erase(t);
    }
    if (defIt == definitions.end() || (!defIt->second.script && !first)) return false;
    static std::string error;
    error.clear();
    ScriptLoadTime time;
    if (first && tries < std::size(kScriptLoadTryNs)) time.tryNs = kScriptLoadTryNs[tries];
    if (!indicatorPorts.registerCustomUpdate(defIt->second, defIt->second.folder + "/update.lua", &error, &time)) {
        if (time.spent) {
            firstLoads.insert(id);
            firstLoadTries[id] = tries + 1;
            return false;
        }
        if (error.empty()) return false;
        (void)edit.set();
        if (error.back() != '\n') error += '\n';
        logPrintf("ERROR: %s", error.c_str());
        if (!(force || first || appState.scriptWatcher)) return false;
        loadErrors.push_back(error);
    }
    IndicatorSet& set = edit.set();
    Indicator& def = defIt->second;
    auto liveIt = set.liveIndicators.find(id);
    if (liveIt == set.liveIndicators.end()) return false;
    Indicator& live = liveIt->second;
    takeScript(live, def);
    std::shared_ptr<Indicator::Options> options = def.options ? cloneIndicatorOptions(*def.options) : nullptr;
    // The user's values survive a reload wherever the option is still the
    // same.
    if (options && live.options) keepOptionValues(*options, *live.options);
    if (live.options && def.options) indicatorPorts.settingsModified();
    // The profile's values, kept until the script declared its options.
    if (auto kept = keptOptions.find(id); kept != keptOptions.end() && options) {
        applyKeptOptions(*options, kept->second);
        keptOptions.erase(kept);
    }
    live.options = std::move(options);
    indicatorPorts.setScriptIndicatorId(live.script.get(), id);
    return true;
}

}  // namespace

bool reloadCustomScripts(bool force) {
    force = force || (passUnfinished && passForced);
    if (force && !passUnfinished) logPrintf("INFO: Hot-Reload Started\n");
    // The first loads that ran out of fewer tries first: a script whose load
    // fits its try loads before any that needed a longer one.
    std::vector<std::pair<unsigned, uint32_t>> order;
    const IndicatorSet& set = readIndicatorSet();
    order.reserve(set.customIndicatorDefs.size());
    for (const auto& [id, def] : set.customIndicatorDefs) {
        if (!def.script && !firstLoads.count(id)) continue;
        auto t = firstLoadTries.find(id);
        order.emplace_back(t == firstLoadTries.end() ? 0u : t->second, id);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // One script at a time, and the longer tries of those that ran out in
    // the same pass, shortest first, until the pass has taken its total: a
    // pass gives up no time while scripts wait for it.
    passUnfinished = false;
    bool result = false;
    // What loaded reaches the worker as one version, and before any longer
    // try: a load that fitted its try never waits for the others' longer ones.
    std::optional<indicatorset::Edit> edit(std::in_place);
    bool loaded = false;
    const int64_t start = loadPassClock();
    while (!order.empty()) {
        for (const auto& [tries, id] : order) {
            if (loadPassClock() - start >= kScriptLoadPassTotalNs) {
                passUnfinished = true;
                passForced = force;
                break;
            }
            if (tries > 0 && loaded) {
                edit.emplace();  // commits the one before
                loaded = false;
            }
            if (reloadOne(id, force)) result = loaded = true;
        }
        if (passUnfinished) break;
        // The next round: the waiting first loads of the fewest tries.
        order.clear();
        unsigned fewest = ~0u;
        for (const auto& [id, tries] : firstLoadTries) fewest = std::min(fewest, tries);
        for (const auto& [id, tries] : firstLoadTries)
            if (tries == fewest) order.emplace_back(tries, id);
    }
    edit.reset();
    if (!customScriptsWaiting()) tellLoadErrors();
    return result;
}

bool customScriptsWaiting() { return passUnfinished || !firstLoads.empty(); }

LoadPassClock setLoadPassClockForTests(LoadPassClock clock) {
    const LoadPassClock previous = loadPassClock;
    loadPassClock = clock ? clock : threadCpuNs;
    return previous;
}

bool resetCustomIndicatorOptions(uint32_t id) {
    const IndicatorSet& now = readIndicatorSet();
    auto defIt = now.customIndicatorDefs.find(id);
    if (defIt == now.customIndicatorDefs.end() || !now.liveIndicators.count(id)) return true;
    const auto& block = defIt->second.options;
    indicatorset::update(id, [&block](Indicator& ind) { ind.options = block ? cloneIndicatorOptions(*block) : nullptr; });
    return true;
}
