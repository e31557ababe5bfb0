#pragma once
// The section readers and writers behind readCfg and writeCfg. Each runs
// with globalMutex held.
#include <cstdint>
#include <string>

#include "profiles/ConfigIO.h"

namespace cfgsec {

// [Settings], program-level keys of a full load (hotkeys included).
void readProgramSettings(const cfgio::Section& s);
// [Settings], profile-level keys: palette, colour indices, legacy layout,
// screen size and the displayed indicators.
void readProfileSettings(const cfgio::Section& s);
// [Settings], read at the end of a full load: default profiles, the current
// profile name and the profile slots.
void readProfileNames(const cfgio::Section& s);
void writeProgramSettings(std::string& out);
void writeProfileSettings(std::string& out);

// Groups ("Group%d" or the older "groups" list) and their indicator lists.
void readGroups(const CfgSections& file, const cfgio::Section& settingsSection);
void fillGroupIndicators();
void writeGroups(std::string& out);

// Whether an indicator's hash can stand in a list item and a section name
// (custom hashes come from Description files).
bool writableHash(const std::string& hash);

// One section per indicator, named by its hash.
void readIndicatorSections(const CfgSections& file);
void writeIndicatorSections(std::string& out);

// [VR], then (full load) the window sections; plot sections in between.
void readVR(const CfgSections& file);
void readWindowSections(const CfgSections& file);
void writeVR(std::string& out);
void writeStatusVehicleState(std::string& out);
void writeChatBattleLog(std::string& out);

void readPlotProfiles(const CfgSections& file);
void readPlotWindow(const CfgSections& file);
void writePlot(std::string& out);

}  // namespace cfgsec
