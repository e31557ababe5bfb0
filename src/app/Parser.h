#pragma once
// Tokenisers for flat JSON objects and list-valued configuration texts.
// They work on bytes, never decode UTF-8, and convert nothing.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Transparent hash: lookups by string_view or C text build no string.
struct KeyTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
// Key text -> value text. Inserting a key already present keeps the first value.
using KeyTextMap = std::unordered_map<std::string, std::string, KeyTextHash, std::equal_to<>>;

namespace Parser {

// Called once per member with views into the parsed text.
using MemberFn = void (*)(void* context, std::string_view key, std::string_view value);

// Reads one JSON object from `text` (NUL-terminated, may be null), calling
// `fn` for each member: string values without their quotes and with escapes
// as written, other values (numbers, literals, nested arrays and objects) as
// their raw text. Returns where reading stopped, or null for a null text, a
// text without '{' or a key without ':'.
const char* parseFlatJsonWith(const char* text, MemberFn fn, void* context);

// Adds key/value when the key is absent, without building a key string for
// a key that is already there when the map supports transparent lookup.
template <class Map>
inline void insertFirst(Map& map, std::string_view key, std::string_view value) {
    if constexpr (requires { map.find(key); }) {
        if (map.find(key) != map.end()) return;
        map.emplace(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(value));
    } else {
        map.try_emplace(std::string(key), value);
    }
}

// Adds every member of one JSON object to `map` (not emptied first); a key
// already present keeps its value. Returns as parseFlatJsonWith.
template <class Map>
const char* parseFlatJson(Map& map, const char* text) {
    return parseFlatJsonWith(
        text,
        [](void* ctx, std::string_view key, std::string_view value) {
            insertFirst(*static_cast<Map*>(ctx), key, value);
        },
        &map);
}

// Appends one map per object of a JSON array of flat objects. Returns where
// reading stopped, or null (maps appended until then stay).
const char* parseJsonArray(std::vector<KeyTextMap>& out, const char* text);

// Hands each item of `text` separated by `separator` to `fn` with its index,
// at most `maxCount` items. Blanks before an item are skipped, blanks before
// a separator kept; a trailing separator yields a final empty item.
void splitEach(std::string_view text, const std::function<void(unsigned index, std::string item)>& fn,
               unsigned maxCount, char separator);

}  // namespace Parser
