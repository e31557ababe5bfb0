#pragma once
// Profiles: the profile files beside the main configuration, the current
// profile's identity, and the per-vehicle choice handed to the main thread.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/Lock.h"
#include "settings/ProfileChanged.h"

// Full path of the file the profile-level settings in force came from: the
// main configuration from start-up until the first profile load or write,
// then the profile file last loaded or written; empty after a reset.
// Under profileStateMutex.
extern std::string appliedProfile;
// Profile queued for loading on the main thread; empty when none.
// Under profileStateMutex.
extern std::string pendingProfilePath;
// Leaf lock: guards appliedProfile, pendingProfilePath and the queued save.
extern Mutex<LockRank::ProfileState> profileStateMutex;
// File names of the profile files ("name.cfg"); main thread only.
extern std::vector<std::string> profileFiles;

// Path of "Profiles/VORKA.cfg" in the base folder.
std::string mainConfigPath();

// A name safe as a file name: line breaks and control characters, '/',
// '\\' and the characters ':*?"<>|' become '_'; surrounding white space is
// trimmed; "." and ".." give an empty name.
std::string safeFileName(std::string_view name);
// profilesDir + "/" + safe name + ".cfg"; empty for an unusable name.
std::string profilePathForName(std::string_view name);

// Fills `out` with the profile file names in the profile folder, the main
// configuration left out. Main thread.
void listProfileFiles(std::vector<std::string>& out);
// Marks the settings changed and leaves benchmark mode, saying so in the log
// and on screen. Main thread.
void setSettingsModified();
// Marks the settings changed; benchmark mode and logging stay as they are.
// Main thread.
void markSettingsModified();
// Chooses a profile for the vehicle just detected and queues it; never
// saves or loads itself. Telemetry worker; holds no lock but the profile
// state's.
void selectProfileForVehicle();
// Profile-level settings back to their defaults, no current profile.
// Main thread; the load edits its indicator set.
void resetProfileToDefaults();

namespace CFG {
// Loads a profile file and refreshes the main window. A file that cannot
// be read changes nothing: it is logged once and not read again until it
// changes. Main thread: the file is read before the indicator set is
// touched.
void loadProfile(const std::string& path);
// Writes the main configuration; true when the file was written.
// Main thread.
bool save();
// Main-thread step of the tick (the indicator set not held): loads a queued
// profile. Unsaved edits are written first (to the main configuration while it
// is in force, else to the current profile's file), so no switch loses them.
void loadPendingProfile();
}  // namespace CFG
