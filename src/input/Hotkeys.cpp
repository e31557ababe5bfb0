/*
 * Keeps the hotkeys by id and converts key groups to and from packed 32-bit codes. The functions
 * that read or change the registry take hotkeyMutex themselves and copy what they return, except
 * getHotkey, which hands out a reference. Groups pass through normalized before they are stored,
 * so a joystick button never shares a stored group with other keys.
 */
#include "input/Hotkeys.h"
#include "core/Lock.h"


std::unordered_map<uint32_t, HotKey> hotkeyRegistry;
Mutex<LockRank::Hotkey> hotkeyMutex;
std::atomic<int32_t> inputUsers{0};

bool isJoystickCode(uint32_t code) {
    // The subtraction is unsigned, so a top byte of 0 wraps to a huge value and fails; top bytes 1
    // to 15 pass. 0x02000003 is button index 2 of joystick 1.
    return code >= kJoystickBase && (code & 0xFF) != 0 && (code >> 24) - 1 < 15;
}

namespace {
// A joystick button stands alone in its group; other keys stay as given.
KeyGroup normalized(const KeyGroup& keys) {
    for (uint32_t k : keys)
        if (isJoystickCode(k)) return {k};
    return keys;
}

HotkeyCodes packLocked(const std::vector<KeyGroup>& groups) {
    if (groups.empty()) return uint32_t{0};
    if (groups.size() == 1) return packHotkeyCode(groups[0]);
    std::vector<uint32_t> codes;
    codes.reserve(groups.size());
    // A group without a usable key still gives an entry, 0, so positions match the groups.
    for (const auto& g : groups) codes.push_back(packHotkeyCode(g));
    return codes;
}
}  // namespace

bool addHotkey(uint32_t id, const KeyGroup& keys, HotkeyAction onPress, HotkeyAction onRelease,
               uint32_t repeatMs, const std::string& name) {
    std::lock_guard lock(hotkeyMutex);
    // An id in use keeps its whole record; it must be removed before it can be added anew.
    if (hotkeyRegistry.count(id)) return false;
    HotKey& hk = hotkeyRegistry[id];
    hk.onPress = std::move(onPress);
    hk.onRelease = std::move(onRelease);
    hk.repeatIntervalMs = repeatMs;
    hk.name = name;
    if (!keys.empty()) hk.keyGroups.push_back(normalized(keys));
    return true;
}

bool addHotkeyNoRelease(uint32_t id, const KeyGroup& keys, HotkeyAction onPress, uint32_t repeatMs,
                        const std::string& name) {
    return addHotkey(id, keys, std::move(onPress), nullptr, repeatMs, name);
}

bool removeHotkey(uint32_t id) {
    std::lock_guard lock(hotkeyMutex);
    return hotkeyRegistry.erase(id) != 0;
}

HotKey& getHotkey(uint32_t id) {
    std::lock_guard lock(hotkeyMutex);
    // The reference survives the adding of other ids, since unordered_map never moves its
    // elements, but ends when this id is erased.
    return hotkeyRegistry[id];
}

bool setHotkeyKeys(uint32_t id, const KeyGroup& keys) {
    std::lock_guard lock(hotkeyMutex);
    auto it = hotkeyRegistry.find(id);
    if (it == hotkeyRegistry.end()) return false;
    // Cleared first, so an empty key list unbinds the hotkey and still returns true.
    it->second.keyGroups.clear();
    if (!keys.empty()) it->second.keyGroups.push_back(normalized(keys));
    return true;
}

bool setHotkeyCode(uint32_t id, uint32_t code) { return setHotkeyKeys(id, unpackHotkeyCode(code)); }

bool addHotkeyKeys(uint32_t id, const KeyGroup& keys) {
    std::lock_guard lock(hotkeyMutex);
    auto it = hotkeyRegistry.find(id);
    if (it == hotkeyRegistry.end()) return false;
    if (!keys.empty()) it->second.keyGroups.push_back(normalized(keys));
    return true;
}

std::vector<KeyGroup> hotkeyKeyGroups(uint32_t id) {
    std::lock_guard lock(hotkeyMutex);
    auto it = hotkeyRegistry.find(id);
    return it == hotkeyRegistry.end() ? std::vector<KeyGroup>{} : it->second.keyGroups;
}

void setHotkeyKeyGroups(uint32_t id, const std::vector<KeyGroup>& groups) {
    std::lock_guard lock(hotkeyMutex);
    HotKey& hk = hotkeyRegistry[id];
    hk.keyGroups.clear();
    for (const KeyGroup& g : groups)
        if (!g.empty()) hk.keyGroups.push_back(normalized(g));
}

HotkeyCodes getHotkeyCodes(uint32_t id) {
    std::lock_guard lock(hotkeyMutex);
    auto it = hotkeyRegistry.find(id);
    if (it == hotkeyRegistry.end()) return uint32_t{0};
    return packLocked(it->second.keyGroups);
}

HotkeyCodes packKeyGroups(const std::vector<KeyGroup>& groups) {
    std::lock_guard lock(hotkeyMutex);
    return packLocked(groups);
}

uint32_t packHotkeyCode(const KeyGroup& keys) {
    // A joystick button anywhere in the group is stored alone: packed beside
    // a keyboard key its bytes would read back as other keys.
    for (uint32_t k : keys)
        if (isJoystickCode(k)) return k;
    // The first key takes the lowest byte: {0x11, 0x4B} becomes 0x4B11.
    uint32_t code = 0;
    int shift = 0;
    for (uint32_t k : keys) {
        // A skipped key uses up no byte, because a zero byte in the middle would end the unpacking
        // early.
        if (k == 0 || k > 0xFF) continue;  // names no key
        code |= k << shift;
        shift += 8;
        // Three keys fit; the top byte must stay 0, as it marks a joystick code.
        if (shift == 24) break;
    }
    return code;
}

KeyGroup unpackHotkeyCode(uint32_t code) {
    KeyGroup keys;
    if (code < kJoystickBase) {
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t key = (code >> shift) & 0xFF;
            if (key == 0) break;
            keys.push_back(key);
        }
    } else if (isJoystickCode(code)) {
        keys.push_back(code);
    }
    return keys;
}
