#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>
#include "core/Lock.h"

// Key codes: Windows virtual-key codes below 0x1000000, or a joystick button
// ((joystick + 1) << 24 | (button + 1)) with joystick 0..14. A joystick
// button stands alone in its group.
using KeyGroup = std::vector<uint32_t>;
constexpr uint32_t kJoystickBase = 0x1000000;
// A joystick button code of joystick 0..14.
bool isJoystickCode(uint32_t code);
using HotkeyAction = std::function<void()>;

struct HotKey {
    HotkeyAction onPress;
    HotkeyAction onRelease;
    uint32_t repeatIntervalMs = 0;
    int32_t downCount = 0;
    int32_t lastDownPoll = 0;
    double lastFireTime = 0.0;
    bool fired = false;
    std::vector<KeyGroup> keyGroups;
    std::string name;
};

// One packed code, or one per key group when the hotkey has several.
using HotkeyCodes = std::variant<uint32_t, std::vector<uint32_t>>;

// Built-in hotkey ids whose keys the configuration stores.
enum HotkeyId : uint32_t {
    HotkeyShowOsdToggle = 505,
    HotkeyHideOsdHold = 506,
    HotkeyShowVehInfoHold = 507,
    HotkeyBenchmarkMode = 508,
    HotkeyLoggingToggle = 509,
    HotkeyPlaySoundsToggle = 510,
    HotkeyLoadProfile1 = 525,  // up to 529
};

extern std::unordered_map<uint32_t, HotKey> hotkeyRegistry;
extern Mutex<LockRank::Hotkey> hotkeyMutex;

// Number of input users (focused windows; the headless run adds one).
extern std::atomic<int32_t> inputUsers;

bool addHotkey(uint32_t id, const KeyGroup& keys, HotkeyAction onPress, HotkeyAction onRelease,
               uint32_t repeatMs, const std::string& name);
bool addHotkeyNoRelease(uint32_t id, const KeyGroup& keys, HotkeyAction onPress, uint32_t repeatMs,
                        const std::string& name);
bool removeHotkey(uint32_t id);
// Creates an empty record for an unknown id.
HotKey& getHotkey(uint32_t id);
bool setHotkeyKeys(uint32_t id, const KeyGroup& keys);
bool setHotkeyCode(uint32_t id, uint32_t code);
bool addHotkeyKeys(uint32_t id, const KeyGroup& keys);
// Copies of every key group, and their replacement (creates the record).
std::vector<KeyGroup> hotkeyKeyGroups(uint32_t id);
void setHotkeyKeyGroups(uint32_t id, const std::vector<KeyGroup>& groups);
HotkeyCodes getHotkeyCodes(uint32_t id);
HotkeyCodes packKeyGroups(const std::vector<KeyGroup>& groups);
uint32_t packHotkeyCode(const KeyGroup& keys);
KeyGroup unpackHotkeyCode(uint32_t code);
