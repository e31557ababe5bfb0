#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "indicators/Indicator.h"

// The contents of one custom indicator's Description file.
struct IndicatorInfo {
    uint32_t value_units = 0;  // units code 0..32
    int32_t value_prec = 0;    // -1..5
    bool custom_update_proc = false;
    std::string name;             // <= 32 bytes, never empty after reading
    std::string value_units_str;  // <= 5 bytes
    std::string hash;             // <= 32 bytes, never empty after reading
    std::string wt_name;          // StateMap key, <= 64 bytes
    std::string osd_name;         // <= 32 bytes
};

// Text of a new indicator's "update.lua".
extern const char* const customScriptTemplate;

// The name with each of \ / : * ? " < > | replaced by '_'.
std::string makeIndicatorFolderName(const std::string& name);
// "Indc-" + hex of (seconds since 1970 << 32 | random).
std::string newIndicatorHash();
bool readIndicatorDescription(IndicatorInfo& info, const std::string& path);
bool writeIndicatorDescription(const IndicatorInfo& info, const std::string& path);

// Lifecycle, on the main thread's indicator set. saveCustomIndicator
// writes the indicator's files too; reloadCustomScripts loads the scripts
// one by one.
void loadCustomIndicators();
uint32_t addCustomIndicator(const Indicator& definition);
bool saveCustomIndicator(uint32_t id, IndicatorInfo& info, std::string* error);
bool removeCustomIndicator(uint32_t id);
// Loads again the scripts whose files changed, one at a time with the set
// free between them (the caller must not hold it). The top levels of one
// pass share kScriptLoadPassTotalNs of the thread's CPU time; past it the
// pass ends and the rest wait for the next call (customScriptsWaiting()).
// True when a script was loaded.
// A script's first load since start-up (its compile and top level) gets
// tries of the CPU times of kScriptLoadTryNs, each after every script that
// ran out of fewer, then its own limits: what one script costs is its own,
// and one whose load fits a try never waits for the longer tries of those
// before it, nor for its load to reach the worker. A pass goes on to the
// longer tries until its total is taken. A failed load is logged; the errors
// of the passes are told together once no script waits (a notice, not a box
// that stops the pass). While scripts wait, passes come every
// kScriptPassPeriodMs.
bool reloadCustomScripts(bool force);
inline constexpr int64_t kScriptLoadPassTotalNs = 250000000;
inline constexpr int64_t kScriptLoadTryNs[] = {2000000, 8000000, 32000000};
inline constexpr int kScriptPassPeriodMs = 50;
bool customScriptsWaiting();
// Start-up reads the custom indicators without their scripts: those load in
// passes like a reload (their rows show no value meanwhile). Until a
// script has loaded, the profile's script option entries of its indicator
// are kept as read, written back unchanged, and given to the options the
// script declares when it loads.
struct SavedScriptOption {
    std::string key, type, value;
};
// True while the indicator's script option entries are kept as read.
bool scriptOptionsKept(uint32_t id);
void keepScriptOptions(uint32_t id, std::vector<SavedScriptOption> entries);
// The kept entries, or null when none are kept.
const std::vector<SavedScriptOption>* keptScriptOptions(uint32_t id);
// Test programs only: the clock a pass measures its total on (null: the
// thread's CPU clock). Returns the one before.
using LoadPassClock = int64_t (*)();
LoadPassClock setLoadPassClockForTests(LoadPassClock clock);
bool resetCustomIndicatorOptions(uint32_t id);
