#pragma once
// Reader of the INI-like configuration text: "[section]" headers and
// "key=value" lines. A repeated section continues the earlier one; a
// repeated key keeps its first value. A section keeps at most 1024 keys a
// reader does not know (all keys, when no reader says which it knows); the
// keys past that are passed over and named in one log line.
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
// Whether a reader looks up a key of a section: not at all, by its name, or
// as a numbered form of a name ("y_selected_data12").
enum class KeyKind { Unknown, Named, Numbered };
using KnownKey = std::function<KeyKind(std::string_view section, std::string_view key)>;
// The same, storing only the sections `keep` accepts; the others are passed
// over without being stored. Named keys never count against the bound; the
// unknown keys and the numbered ones of each form ("y_selected_data#") each
// have a bound of their own. True when any section was found.
bool parseText(CfgSections& out, const char* text, const std::function<bool(std::string_view)>& keep,
               const KnownKey& known = {});
// Reads the file (limit in bytes, 0 = none) and parses it; logs and returns
// false, leaving `out` untouched, when the file cannot be read.
bool parseFile(CfgSections& out, const std::string& path, size_t limit);

}  // namespace CfgText
