#include "profiles/Profiles.h"
#include "core/Lock.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Status.h"
#include "profiles/Config.h"
#include "profiles/ProfilePorts.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "telemetry/BenchmarkSwitches.h"
#include "vehicle/Vehicle.h"

std::string appliedProfile;
std::string pendingProfilePath;
Mutex<LockRank::ProfileState> profileStateMutex;
std::vector<std::string> profileFiles;

namespace {
// The vehicle choice found the main configuration in force: the main thread
// saves it before it loads the queued profile. Under profileStateMutex.
bool pendingMainSave = false;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What a profile file was when it could not be read.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;  // changes on any write, even one that restores the modification time
    int error = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const std::string& path) {
    FileIdentity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        id.error = errno;
        return id;
    }
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.mode = st.st_mode;
    id.size = st.st_size;
    id.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

// Main thread.
std::unordered_map<std::string, FileIdentity> unreadableProfiles;
constexpr size_t kMaxUnreadableProfiles = 1024;
}  // namespace

std::string mainConfigPath() { return profilesDir + "/VORKA.cfg"; }

std::string safeFileName(std::string_view name) {
    size_t begin = 0, end = name.size();
    while (begin < end && isSpace(name[begin])) ++begin;
    while (end > begin && isSpace(name[end - 1])) --end;
    std::string out(name.substr(begin, end - begin));
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    }
    if (out == "." || out == "..") out.clear();
    return out;
}

std::string profilePathForName(std::string_view name) {
    const std::string safe = safeFileName(name);
    return safe.empty() ? std::string() : profilesDir + "/" + safe + ".cfg";
}

void listProfileFiles(std::vector<std::string>& out) {
    listDirectory(out, profilesDir + "/*.cfg");
    auto it = std::find(out.begin(), out.end(), "VORKA.cfg");
    if (it != out.end()) out.erase(it);
}

void setSettingsModified() {
    if (setBenchmarkMode(false, "a setting of the profile changed")) profilePorts.benchmarkLeft();
    markSettingsModified();
}

void markSettingsModified() {
    settingsdoor::setChanged(true);
    profilePorts.setProfileName(settings().profile_name, true);
}

void selectProfileForVehicle() {
    std::string chosen;
    const std::string name = safeFileName(currentVehicle.typeName);
    if (!name.empty()) {
        const std::string own = profilesDir + "/" + name + ".cfg";
        const std::string prefixed = profilesDir + "/Profile-" + name + ".cfg";
        if (fileExists(own))
            chosen = own;
        else if (fileExists(prefixed))
            chosen = prefixed;
    }
    std::string applied;
    {
        std::lock_guard state(profileStateMutex);
        applied = appliedProfile;
    }
    if (chosen.empty()) {
        auto qualifies = [&applied](const std::string& path) {
            return !path.empty() && path != applied && fileExists(path);
        };
        // The worker's read: its tick's copy, which a commit never changes.
        const Settings& st = settings();
        const std::string* byClass = nullptr;
        switch (currentVehicle.vehicleClass) {
        case ClassFighter: byClass = &st.def_fighter_profile_path; break;
        case ClassStrike: byClass = &st.def_strike_profile_path; break;
        case ClassBomber: byClass = &st.def_bomber_profile_path; break;
        case ClassHelicopter: byClass = &st.def_helicopter_profile_path; break;
        default: break;
        }
        const std::string* byPropulsion = currentVehicle.engineKind == 1   ? &st.def_prop_profile_path
                                          : currentVehicle.engineKind == 2 ? &st.def_jet_profile_path
                                                                           : nullptr;
        if (byPropulsion && qualifies(*byPropulsion))
            chosen = *byPropulsion;
        else if (byClass && qualifies(*byClass))
            chosen = *byClass;
    }
    if (chosen.empty()) return;
    const std::string mainPath = mainConfigPath();
    std::lock_guard state(profileStateMutex);
    if (appliedProfile == mainPath) pendingMainSave = true;
    pendingProfilePath = std::move(chosen);
}

void resetProfileToDefaults() {
    // Each step takes the locks it needs (the load and the tree's rebuild).
    profilePorts.setProfileName(settings().profile_name, false);
    readCfg(nullptr, true);
    profilePorts.rebuildIndicatorTree();
    profilePorts.setProfileName(settings().profile_name, false);
}

namespace CFG {

void loadProfile(const std::string& path) {
    // Each vehicle detection asks again: a file that failed is tried (and
    // logged) again only once it has changed.
    const FileIdentity identity = identityOf(path);
    if (auto it = unreadableProfiles.find(path); it != unreadableProfiles.end() && it->second == identity) return;
    // Read first: applyCfg takes the locks only to apply what was read.
    const CfgFile file = readCfgFile(path.c_str());
    if (!applyCfg(file, true)) {
        if (unreadableProfiles.size() >= kMaxUnreadableProfiles) unreadableProfiles.clear();
        unreadableProfiles[path] = identity;
        // The window may already show the name chosen: show the one in force.
        profilePorts.setProfileName(settings().profile_name, settings().modified);
        return;
    }
    unreadableProfiles.erase(path);
    profilePorts.setProfileName(settings().profile_name, false);
    profilePorts.resetProfile();
    profileChanged = true;
}

bool save() {
    const std::string path = mainConfigPath();
    if (!writeCfg(path.c_str(), false)) {
        logPrintf("ERROR: CFG: Save failed: %s\n", path.c_str());
        return false;
    }
    logPrintf("INFO: CFG: Saved %s\n", path.c_str());
    logPrintf("INFO: Local Time: %s\n", getLocalTimeString('-').c_str());
    return true;
}

void loadPendingProfile() {
    std::string path;
    {
        const std::string mainPath = mainConfigPath();
        bool mainInForce, mainSave;
        {
            std::lock_guard state(profileStateMutex);
            if (pendingProfilePath.empty()) return;
            path = std::move(pendingProfilePath);
            pendingProfilePath.clear();
            mainInForce = appliedProfile == mainPath;
            mainSave = std::exchange(pendingMainSave, false);
        }
        // The saves take the locks they need; the profile's name, path and
        // mark are written on this thread only.
        bool saved = true;
        if (mainSave || (settings().modified && (mainInForce || settings().profile_path.empty()))) {
            // A main configuration kept unread is never saved: nothing to lose
            // by loading.
            saved = save() || !mainConfigProblem().empty();
        } else if (settings().modified) {
            saved = writeCfg(settings().profile_path.c_str(), true);
            if (saved) logPrintf("INFO: CFG: Unsaved changes written to %s\n", settings().profile_path.c_str());
        }
        if (!saved) {
            logPrintf("ERROR: CFG: %s : Not loaded, the unsaved changes could not be written\n", path.c_str());
            return;
        }
    }
    loadProfile(path);
}

}  // namespace CFG
