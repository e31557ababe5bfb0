// readCfg and writeCfg: the order of the sections and the load and save
// procedures; the sections themselves live in the Config*.cpp files.
#include "profiles/Config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Parser.h"
#include "core/Status.h"
#include "core/Util.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/Group.h"
#include "overlay/OSD.h"
#include "overlay/rtss/RTSS.h"
#include "profiles/ConfigSections.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "sound/Sound.h"

namespace {

// Takes every indicator out of the display order; the in-use flag follows.
void clearDisplayOrder() {
    for (uint32_t id : displayOrder) {
        auto it = liveIndicators.find(id);
        if (it != liveIndicators.end()) it->second.shown = 0;
    }
    displayOrder.clear();
}

// Set by a full load that could not read the main configuration.
std::string mainProblem;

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
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    return indicatorHashToId.find(name) != indicatorHashToId.end();
}

// "Group7", "PlotProfile12": a prefix and a number.
bool isNumbered(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool parseCfgText(CfgFile& file, const char* text) {
    // Only sections a reader looks up are stored, so a file of many unknown
    // sections costs a scan of its text and little memory. The older group
    // list in [Settings] names sections of its own: that is read first.
    CfgSections first;
    CFG::parseText(first, text, [](std::string_view name) { return name == "Settings"; });
    std::unordered_set<std::string, KeyTextHash, std::equal_to<>> named;
    if (const std::string* list = cfgio::find(cfgio::section(first, "Settings"), "groups"))
        Parser::splitEach(
            *list, [&](unsigned, std::string item) { named.insert(sanitizeName(std::move(item))); },
            static_cast<unsigned>(OSD::kMaxGroups), '|');
    static constexpr std::string_view kFixed[] = {"Settings",    "VR",        "Plot Window", "State Window",
                                                  "Game Chat",   "Battle Log", "Status Info", "Vehicle Info"};
    file.read = CFG::parseText(file.sections, text, [&](std::string_view name) {
        return std::find(std::begin(kFixed), std::end(kFixed), name) != std::end(kFixed) ||
               isNumbered(name, "Group") || isNumbered(name, "PlotProfile") || named.find(name) != named.end() || isIndicatorHash(name);
    });
    return file.read;
}

CfgFile readCfgFile(const char* path) {
    CfgFile file;
    if (!path) return file;
    file.path = path;
    std::string text;
    if (Util::readFile(text, file.path, kMaxCfgFileBytes)) {
        parseCfgText(file, text.c_str());
        return file;
    }
    Util::logFileOverLimit("CFG", file.path, kMaxCfgFileBytes);
    logPrintf("ERROR: CFG: Invalid file: %s\n", path);
    file.problem = readProblem(file.path);
    return file;
}

bool readCfg(const char* path, bool profileOnly) { return applyCfg(readCfgFile(path), profileOnly); }

std::string mainConfigProblem() {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    return mainProblem;
}

bool applyCfg(const CfgFile& cfg, bool profileOnly) {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    Sound::clearAll();

    static const CfgSections kNoSections;
    const bool haveFile = cfg.read;
    const CfgSections& file = haveFile ? cfg.sections : kNoSections;
    const char* path = cfg.path.empty() ? nullptr : cfg.path.c_str();
    const cfgio::Section& main = cfgio::section(file, "Settings");

    if (!profileOnly) {
        settings = Settings{};
        cfgsec::readProgramSettings(main);
        Sound::init();
    }
    // At start-up the registry is already the catalogue; resetting it on a
    // full load too keeps a second full load from stacking on the first.
    resetIndicatorsToDefaults();

    clearDisplayOrder();
    osdGroups.clear();
    settings.colors.clear();
    cfgsec::readProfileSettings(main);
    cfgsec::readGroups(file, main);

    if (!profileOnly || settings.vr_settings_in_profile) cfgsec::readVR(file);
    cfgsec::readPlotProfiles(file);
    if (!profileOnly) {
        cfgsec::readPlotWindow(file);
        cfgsec::readWindowSections(file);
    }
    cfgsec::readIndicatorSections(file);
    cfgsec::fillGroupIndicators();

    if (profileOnly) {
        if (haveFile) {
            settings.profile_name = getFileStem(path);
            settings.profile_path = path;
        } else {
            settings.profile_name.clear();
            settings.profile_path.clear();
        }
        settings.modified = false;
        appliedProfile = settings.profile_path;
    } else {
        cfgsec::readProfileNames(main);
        appliedProfile = mainConfigPath();
        mainProblem.clear();
        if (!cfg.problem.empty() && cfg.path == mainConfigPath()) {
            mainProblem = cfg.problem;
            logPrintf("WARNING: CFG: %s : %s; running on defaults, the file is left as it is and not saved\n",
                      path, mainProblem.c_str());
        }
    }
    Sound::reloadAll();

    logPrintf("INFO: CFG: Profile path: %s\n", haveFile ? path : "<none>");
    logPrintf("INFO: CFG: Profile name: %s\n", settings.profile_name.c_str());

    OSD::updateGeometry();
    if (settings.osd_type == OSD::OutputRtss) RTSS::buildColorPrologue();
    return true;
}

std::string cfgText(bool profileOnly) {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    std::string text;
    text.reserve(4096);
    text.append("[Settings]\n");
    if (!profileOnly) cfgsec::writeProgramSettings(text);
    cfgsec::writeProfileSettings(text);
    if (!profileOnly || settings.vr_settings_in_profile) cfgsec::writeVR(text);
    if (!profileOnly) {
        cfgsec::writeStatusVehicleState(text);
        cfgsec::writePlot(text);
        cfgsec::writeChatBattleLog(text);
    }
    cfgsec::writeGroups(text);
    cfgsec::writeIndicatorSections(text);
    return text;
}

bool writeCfg(const char* path, bool profileOnly) {
    if (!path) return false;
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    if (!mainProblem.empty() && path == mainConfigPath()) {
        logPrintf("WARNING: CFG: Not saved, %s could not be read at start and is left as it is\n", path);
        return false;
    }
    if (!Util::writeFileAtomic(path, cfgText(profileOnly))) return false;
    if (profileOnly) {
        settings.modified = false;
        settings.profile_name = getFileStem(path);
        settings.profile_path = path;
        appliedProfile = settings.profile_path;
        logPrintf("INFO: CFG: Partial Write Completed\n");
    }
    return true;
}
