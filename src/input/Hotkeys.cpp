#include "input/Hotkeys.h"

#include "core/AppState.h"
#include "core/Files.h"
#include "core/MainThreadQueue.h"
#include "core/Status.h"
#include "overlay/ScreenshotAction.h"
#include "telemetry/BenchmarkSwitches.h"
#include "settings/Profiles.h"
#include "settings/Settings.h"

std::unordered_map<uint32_t, HotKey> hotkeyRegistry;
std::mutex hotkeyMutex;
std::atomic<int32_t> inputUsers{0};

namespace {
constexpr uint32_t kJoystickBase = 0x1000000;

bool isJoystickCode(uint32_t code) {
    return code >= kJoystickBase && (code & 0xFF) != 0 && (code >> 24) - 1 < 15;
}

HotkeyCodes packLocked(const std::vector<KeyGroup>& groups) {
    if (groups.empty()) return uint32_t{0};
    if (groups.size() == 1) return packHotkeyCode(groups[0]);
    std::vector<uint32_t> codes;
    codes.reserve(groups.size());
    for (const auto& g : groups) codes.push_back(packHotkeyCode(g));
    return codes;
}
}  // namespace

bool addHotkey(uint32_t id, const KeyGroup& keys, HotkeyAction onPress, HotkeyAction onRelease,
               uint32_t repeatMs, const std::string& name) {
    std::lock_guard<std::mutex> lock(hotkeyMutex);
    if (hotkeyRegistry.count(id)) return false;
    HotKey& hk = hotkeyRegistry[id];
    hk.onPress = std::move(onPress);
    hk.onRelease = std::move(onRelease);
    hk.repeatIntervalMs = repeatMs;
    hk.name = name;
    if (!keys.empty()) hk.keyGroups.push_back(keys);
    return true;
}

bool addHotkeyNoRelease(uint32_t id, const KeyGroup& keys, HotkeyAction onPress, uint32_t repeatMs,
                        const std::string& name) {
    return addHotkey(id, keys, std::move(onPress), nullptr, repeatMs, name);
}

bool removeHotkey(uint32_t id) {
    std::lock_guard<std::mutex> lock(hotkeyMutex);
    return hotkeyRegistry.erase(id) != 0;
}

HotKey& getHotkey(uint32_t id) {
    std::lock_guard<std::mutex> lock(hotkeyMutex);
    return hotkeyRegistry[id];
}

bool setHotkeyKeys(uint32_t id, const KeyGroup& keys) {
    std::lock_guard<std::mutex> lock(hotkeyMutex);
    auto it = hotkeyRegistry.find(id);
    if (it == hotkeyRegistry.end()) return false;
    it->second.keyGroups.clear();
    if (!keys.empty()) it->second.keyGroups.push_back(keys);
    return true;
}

bool setHotkeyCode(uint32_t id, uint32_t code) { return setHotkeyKeys(id, unpackHotkeyCode(code)); }

bool addHotkeyKeys(uint32_t id, const KeyGroup& keys) {
    std::lock_guard<std::mutex> lock(hotkeyMutex);
    auto it = hotkeyRegistry.find(id);
    if (it == hotkeyRegistry.end()) return false;
    if (!keys.empty()) it->second.keyGroups.push_back(keys);
    return true;
}

HotkeyCodes getHotkeyCodes(uint32_t id) {
    std::lock_guard<std::mutex> lock(hotkeyMutex);
    auto it = hotkeyRegistry.find(id);
    if (it == hotkeyRegistry.end()) return uint32_t{0};
    return packLocked(it->second.keyGroups);
}

HotkeyCodes packKeyGroups(const std::vector<KeyGroup>& groups) {
    std::lock_guard<std::mutex> lock(hotkeyMutex);
    return packLocked(groups);
}

uint32_t packHotkeyCode(const KeyGroup& keys) {
    if (keys.empty()) return 0;
    if (keys[0] >= kJoystickBase && (keys[0] & 0xFF) != 0) return keys[0];
    uint32_t code = keys[0];
    if (keys.size() > 1) code |= keys[1] << 8;
    if (keys.size() > 2) code |= keys[2] << 16;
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

void loadProfileSlotAction(size_t slot) {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    if (slot >= settings.profile_slots.size()) return;
    const std::string path = profilesDir + "/" + settings.profile_slots[slot].name + ".cfg";
    if (fileExists(path)) pendingProfilePath = path;
}

bool registerHotkeyActions() {
    struct Builtin {
        uint32_t id;
        const char* name;
        KeyGroup keys;
        uint32_t repeatMs;
    };
    const KeyGroup loggingKey = {static_cast<uint32_t>(settings.mer_hotkey)};
    const Builtin table[] = {
        {508, "", {17, 18, 66}, 0},        {501, "", {16, 18, 38}, 50},
        {502, "", {16, 18, 40}, 50},       {503, "", {16, 18, 37}, 50},
        {504, "", {16, 18, 39}, 50},       {518, "", {16, 18, 33}, 50},
        {519, "", {16, 18, 34}, 50},       {512, "ResetOverlayPos", {16, 18, 82}, 50},
        {522, "HMDTrackingToggle", {17, 18, 86}, 0},
        {523, "LeftHandTrackingToggle", {17, 18, 90}, 0},
        {524, "RightHandTrackingToggle", {17, 18, 88}, 0},
        {513, "SaveOverlayPos", {17, 18, 83}, 0},
        {520, "IncOverlaySize", {16, 18, 69}, 50},
        {521, "DecOverlaySize", {16, 18, 81}, 50},
        {511, "", {18, 44}, 0},            {505, "ShowOSDToggle", {18, 17, 123}, 0},
        {506, "HideOSDHold", {}, 0},       {509, "", loggingKey, 0},
        {507, "ShowVehInfoHold", {}, 0},   {510, "", {}, 0},
        {525, "LoadProfile1", {}, 0},      {526, "LoadProfile2", {}, 0},
        {527, "LoadProfile3", {}, 0},      {528, "LoadProfile4", {}, 0},
        {529, "LoadProfile5", {}, 0},
    };
    for (const auto& b : table) addHotkey(b.id, b.keys, nullptr, nullptr, b.repeatMs, b.name);

    // The actions this program already has; the others come with input sampling.
    std::lock_guard<std::mutex> lock(hotkeyMutex);
    hotkeyRegistry[HotkeyBenchmarkMode].onPress = [] {
        mainThreadQueue.post(appState.benchmarkMode ? BenchmarkOff : BenchmarkOn);
    };
    hotkeyRegistry[HotkeyLoggingToggle].onPress = toggleLoggingAction;
    hotkeyRegistry[511].onPress = takeScreenshotAction;
    for (size_t slot = 0; slot < 5; ++slot)
        hotkeyRegistry[HotkeyLoadProfile1 + slot].onPress = [slot] { loadProfileSlotAction(slot); };
    return true;
}

void pollInput() {}

void shutdownJoysticks() {}
