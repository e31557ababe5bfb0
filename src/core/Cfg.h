#pragma once
// Reader of the INI-like configuration text: "[section]" headers and
// "key=value" lines. A repeated section continues the earlier one; a
// repeated key keeps its first value.
#include <cstddef>
#include <string>
#include <unordered_map>

#include "core/Parser.h"

// Section name -> (key -> value).
using CfgSections = std::unordered_map<std::string, KeyTextMap, KeyTextHash, std::equal_to<>>;

namespace CFG {

// Empties `out` and fills it from `text` (NUL-terminated, may be null).
// True when at least one section was found.
bool parseText(CfgSections& out, const char* text);
// Reads the file (limit in bytes, 0 = none) and parses it; logs and returns
// false, leaving `out` untouched, when the file cannot be read.
bool parseFile(CfgSections& out, const std::string& path, size_t limit);

}  // namespace CFG
