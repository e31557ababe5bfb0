#pragma once
// Reader of the INI-like configuration text: "[section]" headers and
// "key=value" lines. A repeated section continues the earlier one; a
// repeated key keeps its first value. A section keeps at most 1024 keys; the
// keys past that are passed over and counted in one log line.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/Parser.h"

// Section name -> (key -> value).
using CfgSections = std::unordered_map<std::string, KeyTextMap, KeyTextHash, std::equal_to<>>;

namespace CfgText {

// Empties `out` and fills it from `text` (NUL-terminated, may be null).
// True when at least one section was found. A '[' without its ']' within
// the name limit, and a key line whose value is over the value limit, are
// passed over to the end of their line, so the work stays linear in the
// text; bytesLooked (when set) receives how many bytes the searches examined.
bool parseText(CfgSections& out, const char* text, size_t* bytesLooked = nullptr);
// The same, storing only the sections `keep` accepts; the others are passed
// over without being stored. True when any section was found.
bool parseText(CfgSections& out, const char* text, const std::function<bool(std::string_view)>& keep);
// Reads the file (limit in bytes, 0 = none) and parses it; logs and returns
// false, leaving `out` untouched, when the file cannot be read.
bool parseFile(CfgSections& out, const std::string& path, size_t limit);

}  // namespace CfgText
