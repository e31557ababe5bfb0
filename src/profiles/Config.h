#pragma once
// Reading and writing the main configuration and the profile files.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/Cfg.h"

// The main configuration and profile files are not read above this size; a
// real one holds a few hundred kilobytes at most.
inline constexpr size_t kMaxCfgFileBytes = size_t{16} << 20;

// Loads a configuration file into the live state: everything for the main
// configuration, the profile-level subset when profileOnly is set. A null
// path (or an unreadable file) loads the defaults. Always true; problems are
// logged. Takes globalMutex.
bool readCfg(const char* path, bool profileOnly);
// Writes the live state into a file (temporary file, checked writes,
// rename). False for a null path or a failed write; a failed write changes
// nothing in the live state. Takes globalMutex.
bool writeCfg(const char* path, bool profileOnly);

// Calls fn(N, value) for the keys name+first, name+(first+1), ... below end,
// stopping at the first key the section lacks. fmt is "%s%d".
void readIndexedKeys(const KeyTextMap& section, const char* name, const char* fmt,
                     const std::function<void(int32_t, const std::string&)>& fn, int32_t first, int32_t end);

// Hotkey entries: "key=0x%X" and "key2=", "key3=" for further key groups.
void writeHotkey(std::string& out, std::string_view key, uint32_t id);
void readHotkey(const KeyTextMap& section, std::string_view key, uint32_t id);
