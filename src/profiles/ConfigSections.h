#pragma once
// The configuration's sections as registered handlers: readCfg and writeCfg
// walk the list in Config.cpp instead of calling each section. Each handler
// runs with the indicator set (groups, indicators, sounds) and the settings
// door's lock held.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/ConfigIO.h"

namespace cfgsec {

// Which files hold a section.
enum class Scope {
    Program,     // the main configuration only
    Profile,     // profile files too
    ProgramReadFromProfiles,  // written to the main configuration, read from profile files too
    VRSettings,  // profile files too while the VR settings are kept in profiles
};

// When a load reads a section.
enum class LoadStep {
    Program,  // a full load, first: before the sound device and the indicators are reset
    Profile,  // after those resets
    Names,    // a full load, last: the profile names, once the rest is in force
};

struct SectionHandler {
    // The section read and the header written; null for a handler that
    // finds its own sections (numbered ones, indicators) and writes their
    // headers.
    const char* name = nullptr;
    Scope scope = Scope::Program;
    LoadStep step = LoadStep::Profile;
    // Order within the step; a section read later may rely on one read
    // before (indicators on the groups, the chart index on the layouts).
    int readOrder = 0;
    bool readAbsent = false;  // read as an empty section when the file lacks it
    std::function<void(const cfgio::Section&)> readSection = {};  // for a named section
    std::function<void(const CfgSections&)> readFile = {};        // for a handler without a name
    std::function<void(std::string&)> write = {};
    // The key names the reader looks up, for the bound on keys a section
    // may hold: a key read is never passed over for the unknown ones.
    std::function<void(std::vector<std::string_view>&)> keyNames = {};
};

// The parts of the [Settings] table.
inline constexpr unsigned kProgramPart = 1;
inline constexpr unsigned kProfileNamesPart = 2;
inline constexpr unsigned kProfilePart = 4;

// [Settings]: program keys, profile names, profile-level keys.
extern const SectionHandler settingsProgramSection;
extern const SectionHandler profileNamesSection;
extern const SectionHandler profileSettingsSection;
// [VR] and the window sections.
extern const SectionHandler vrSection;
extern const SectionHandler statusInfoSection;
extern const SectionHandler vehicleInfoSection;
extern const SectionHandler stateWindowSection;
extern const SectionHandler gameChatSection;
extern const SectionHandler battleLogSection;
// [Plot Window] and "PlotProfile%d".
extern const SectionHandler plotWindowSection;
extern const SectionHandler plotProfileSections;
// "Group%d" or the older "groups" list.
extern const SectionHandler groupSections;
// One section per displayed indicator, named by its hash.
extern const SectionHandler indicatorSections;

// Puts each displayed indicator into its group's list.
void fillGroupIndicators();

// Hands the VR section just read to a running VR overlay. Called after the
// read, with the settings door's lock no longer held.
void applyReadVrSection();

// Whether an indicator's hash can stand in a list item and a section name
// (custom hashes come from Description files).
bool writableHash(const std::string& hash);

}  // namespace cfgsec
