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

// A configuration file read into memory, not yet applied. Reading it takes
// no lock and touches no indicator set.
struct CfgFile {
    std::string path;  // empty: the defaults
    CfgSections sections;
    // True only when the text was understood: it holds a section a reader
    // looks up. False: missing, empty or not a configuration; defaults apply.
    bool read = false;
    std::string problem;  // why a file that is there was not read; empty otherwise
    std::string target;   // the file read, links resolved (set when read)
};
// Null path: an empty CfgFile. A UTF-8 byte-order mark is skipped and UTF-16
// with one converted, its original bytes kept beside it as "<path>.utf16";
// UTF-16 without one, a NUL byte or a text without a known section is a
// problem. Takes no lock.
CfgFile readCfgFile(const char* path);
// Fills file.sections and file.read from a text as readCfgFile does: only
// the sections the configuration readers look up are kept.
bool parseCfgText(CfgFile& file, const char* text);
// The file's bytes as configuration text: the byte-order mark handled as
// readCfgFile does. False with the reason when the text cannot be taken.
bool decodeCfgText(std::string& text, std::string& problem);
// Applies a read file to the live state: everything for the main
// configuration, the profile-level subset when profileOnly is set. A full
// load of a file not read loads the defaults; so does a profile load
// without a path. A profile file not read changes nothing and gives false.
// Main thread; edits its indicator set.
bool applyCfg(const CfgFile& file, bool profileOnly);
// readCfgFile then applyCfg. Main thread.
bool readCfg(const char* path, bool profileOnly);

// The live state as configuration text. Holds the indicator set.
std::string cfgText(bool profileOnly);
// Writes the live state into a file (temporary file, checked writes,
// rename). A path that is a link is written only when the file it leads to
// was read as a configuration in this run; otherwise it is left alone and
// the reason logged. False for a null path, a refused link or a failed
// write; a failed write changes nothing in the live state. Holds the
// indicator set while it takes the text, not while the file is written.
// Main thread: saves run one after another.
bool writeCfg(const char* path, bool profileOnly);
// Why writeCfg would leave the configuration at `path` as it is (a link to
// a file not read as one, a file the door refuses); empty when it would
// write it, through a link to a file this run read.
std::string cfgSaveRefusal(const std::string& path);

// Why the main configuration found at start could not be read; empty when
// it was read or absent. While set, that file is never written in this run,
// so the player's settings survive. Holds the indicator set.
std::string mainConfigProblem();

// Calls fn(N, value) for the keys name+first, name+(first+1), ... below end,
// stopping at the first key the section lacks. fmt is "%s%d".
void readIndexedKeys(const KeyTextMap& section, const char* name, const char* fmt,
                     const std::function<void(int32_t, const std::string&)>& fn, int32_t first, int32_t end);

// Hotkey entries: "key=0x%X" and "key2=", "key3=" for further key groups.
void writeHotkey(std::string& out, std::string_view key, uint32_t id);
void readHotkey(const KeyTextMap& section, std::string_view key, uint32_t id);
