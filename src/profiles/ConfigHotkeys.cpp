// Hotkey entries and numbered keys.
#include <cstdio>
#include <string>
#include <variant>

#include "input/Hotkeys.h"
#include "profiles/Config.h"
#include "profiles/ConfigIO.h"

using namespace cfgio;

// Each code goes on its own line, and an empty list writes nothing. For key "menu" with codes 0x70
// and 0x71, the output is "menu=0x70" then "menu2=0x71".
void writeHotkey(std::string& out, std::string_view key, uint32_t id) {
    const HotkeyCodes codes = getHotkeyCodes(id);
    if (const uint32_t* single = std::get_if<uint32_t>(&codes)) {
        out.append(key);
        appendf(out, "=0x%X\n", *single);
        return;
    }
    const auto& list = std::get<std::vector<uint32_t>>(codes);
    for (size_t i = 0; i < list.size(); ++i) {
        out.append(key);
        // The first entry has no number and the second gets 2, which is where readHotkey starts
        // counting.
        if (i) appendf(out, "%zu", i + 1);
        appendf(out, "=0x%X\n", list[i]);
    }
}

// A missing key returns before any change, so the hotkey keeps its present keys. Further groups
// are added only after the first code has been accepted.
void readHotkey(const KeyTextMap& section, std::string_view key, uint32_t id) {
    const std::string* v = find(section, key);
    if (!v) return;
    // An empty key group list (code 0) leaves the hotkey without keys.
    if (!setHotkeyCode(id, toHex(*v))) return;
    std::string numbered;
    for (int n = 2;; ++n) {
        numbered.assign(key);
        numbered += std::to_string(n);
        const std::string* extra = find(section, numbered);
        // The first absent number ends the walk: with "key2" and "key4" but no "key3", "key4" is
        // not read.
        if (!extra) return;
        const KeyGroup keys = unpackHotkeyCode(toHex(*extra));
        if (!keys.empty()) addHotkeyKeys(id, keys);
    }
}

void readIndexedKeys(const KeyTextMap& section, const char* name, const char* fmt,
                     const std::function<void(int32_t, const std::string&)>& fn, int32_t first, int32_t end) {
    std::string key;
    for (int32_t n = first; n < end; ++n) {
        const int length = std::snprintf(nullptr, 0, fmt, name, n);
        if (length < 0) return;
        // Room for the terminator snprintf writes; it is cut off again below, since the lookup
        // compares the whole string.
        key.resize(static_cast<size_t>(length) + 1);
        std::snprintf(key.data(), key.size(), fmt, name, n);
        key.resize(static_cast<size_t>(length));
        const std::string* v = find(section, key);
        if (!v) return;
        fn(n, *v);
    }
}
