#pragma once
#include <cstdint>
#include <string>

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

// Lifecycle; every call holds the indicator set. saveCustomIndicator
// holds it itself, and lets it go while it writes the indicator's files.
void loadCustomIndicators();
uint32_t addCustomIndicator(const Indicator& definition);
bool saveCustomIndicator(uint32_t id, IndicatorInfo& info, std::string* error);
bool removeCustomIndicator(uint32_t id);
bool reloadCustomScripts(bool force);
bool resetCustomIndicatorOptions(uint32_t id);
