#include "core/StateMap.h"

#include <cstdio>

StateMap stateMap;

bool stateInsertIfAbsent(StateMap& map, std::string_view key, std::string_view value) {
    if (map.find(key) != map.end()) return false;
    map.emplace(std::string(key), std::string(value));
    return true;
}

bool stateInsertNumberIfAbsent(StateMap& map, std::string_view key, double value) {
    if (map.find(key) != map.end()) return false;
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%f", value);
    if (n < 0) return false;
    // Huge magnitudes do not fit; %f of 1e300 is 300+ digits.
    if (static_cast<size_t>(n) >= sizeof buf) {
        std::string text(static_cast<size_t>(n) + 1, '\0');
        std::snprintf(text.data(), text.size(), "%f", value);
        text.resize(static_cast<size_t>(n));
        map.emplace(std::string(key), std::move(text));
        return true;
    }
    map.emplace(std::string(key), std::string(buf, static_cast<size_t>(n)));
    return true;
}

bool stateScriptWrite(StateMap& map, std::string_view key, std::string_view text) {
    if (map.size() >= kStateMapScriptLimit) return false;
    if (key.size() > kStateScriptMaxKey || text.size() > kStateScriptMaxText) return false;
    auto it = map.find(key);
    if (it != map.end()) {
        it->second.assign(text);
        return true;
    }
    map.emplace(std::string(key), std::string(text));
    return true;
}

const StateMap::value_type* findStateValue(std::string_view key) {
    auto it = stateMap.find(key);
    return it == stateMap.end() ? nullptr : &*it;
}
