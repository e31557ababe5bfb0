#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

// Transparent hash so lookups by string_view or C text never build a string.
struct StateKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// The current game state: key text -> value text, unique keys, no order.
// Values are kept as text; readers convert them. Maximum load factor 1.0.
// clear() keeps the bucket array, so it only ever grows.
// No lock of its own: every access happens with globalMutex held.
using StateMap = std::unordered_map<std::string, std::string, StateKeyHash, std::equal_to<>>;

// The process-wide live map, refilled by the telemetry worker every cycle.
extern StateMap stateMap;

// Room the worker reserves before it parses the state documents.
inline constexpr size_t kStateMapReserve = 256;

// Makes room for kStateMapReserve entries. Never shrinks: the library's
// reserve would cut a bucket array grown by an earlier, larger cycle.
inline void stateReserve(StateMap& map) {
    if (map.bucket_count() * map.max_load_factor() < kStateMapReserve) map.reserve(kStateMapReserve);
}

// Script writes are refused once the map holds this many entries.
inline constexpr size_t kStateMapScriptLimit = 128;
inline constexpr size_t kStateScriptMaxKey = 32;
inline constexpr size_t kStateScriptMaxText = 24;

// Adds key/value only when the key is absent; an existing entry keeps its
// value. True when the entry was added.
bool stateInsertIfAbsent(StateMap& map, std::string_view key, std::string_view value);

// printf "%f" of the number, inserted only when the key is absent.
bool stateInsertNumberIfAbsent(StateMap& map, std::string_view key, double value);

// Insert-or-overwrite for script writes. Refused (false) when the map already
// holds kStateMapScriptLimit entries or more, when the key is longer than
// kStateScriptMaxKey or the text longer than kStateScriptMaxText bytes.
bool stateScriptWrite(StateMap& map, std::string_view key, std::string_view text);

// Removes key when present, without building a key string; true when it was there.
inline bool stateErase(StateMap& map, std::string_view key) {
    auto it = map.find(key);
    if (it == map.end()) return false;
    map.erase(it);
    return true;
}

// Entry of the live stateMap under key, or null. Caller holds globalMutex.
const StateMap::value_type* findStateValue(std::string_view key);
