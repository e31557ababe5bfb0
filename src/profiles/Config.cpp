// readCfg and writeCfg: the order of the sections and the load and save
// procedures; the sections themselves live in the Config*.cpp files.
#include "profiles/Config.h"

#include <mutex>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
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

}  // namespace

bool readCfg(const char* path, bool profileOnly) {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    Sound::clearAll();

    CfgSections file;
    bool haveFile = false;
    if (path) haveFile = CFG::parseFile(file, path, kMaxCfgFileBytes);
    if (!haveFile) file.clear();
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
    }
    Sound::reloadAll();

    logPrintf("INFO: CFG: Profile path: %s\n", haveFile ? path : "<none>");
    logPrintf("INFO: CFG: Profile name: %s\n", settings.profile_name.c_str());

    OSD::updateGeometry();
    if (settings.osd_type == OSD::OutputRtss) RTSS::buildColorPrologue();
    return true;
}

bool writeCfg(const char* path, bool profileOnly) {
    if (!path) return false;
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

    if (!Util::writeFileAtomic(path, text)) return false;
    if (profileOnly) {
        settings.modified = false;
        settings.profile_name = getFileStem(path);
        settings.profile_path = path;
        appliedProfile = settings.profile_path;
        logPrintf("INFO: CFG: Partial Write Completed\n");
    }
    return true;
}
