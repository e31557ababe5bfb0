// The built-in hotkeys and their actions. Every action but the screenshot
// takes globalMutex for its whole run.
#include "app/HotkeyActions.h"

#include <climits>
#include <string>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/MainThreadQueue.h"
#include "input/Hotkeys.h"
#include "indicators/Group.h"
#include "overlay/OSD.h"
#include "overlay/ScreenshotAction.h"
#include "overlay/vr/VR.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "sound/Sound.h"
#include "telemetry/BenchmarkSwitches.h"
#include "vehicle/Vehicle.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr float kVrStep = 0.0125f;
constexpr float kVrSizeStep = 0.00875f;
constexpr int32_t kGroupStep = 5;

void markModifiedForVr() {
    if (settings.vr_settings_in_profile) setSettingsModified();
}

enum Direction { Up, Down, Left, Right };

void moveAction(Direction dir) {
    Lock lock(globalMutex);
    if (settings.vr_mode) {
        const float dx = dir == Left ? -kVrStep : dir == Right ? kVrStep : 0.0f;
        const float dy = dir == Down ? -kVrStep : dir == Up ? kVrStep : 0.0f;
        VR::moveOverlay(dx, dy, 0.0f);
    } else if (!osdGroups.empty()) {
        const bool valid = selectedGroupIndex >= 0 && static_cast<size_t>(selectedGroupIndex) < osdGroups.size();
        Groups::Group& g = osdGroups[valid ? static_cast<size_t>(selectedGroupIndex) : 0];
        int32_t& pos = dir == Up || dir == Down ? g.y : g.x;
        const int32_t before = pos;
        if (dir == Up || dir == Left) {
            if (pos > 4) pos -= kGroupStep;
        } else if (pos <= INT32_MAX - kGroupStep) {
            pos += kGroupStep;
        }
        if (pos != before) (dir == Up || dir == Down ? g.osdY : g.osdX) = std::to_string(pos);
    }
    markModifiedForVr();
}

void vrMoveAction(float dz) {
    Lock lock(globalMutex);
    if (!settings.vr_mode) return;
    VR::moveOverlay(0.0f, 0.0f, dz);
    markModifiedForVr();
}

void vrSizeAction(float delta) {
    Lock lock(globalMutex);
    if (!settings.vr_mode) return;
    settings.vr.size += delta;
    VR::setOverlayWidth(settings.vr.size);
    markModifiedForVr();
}

void vrResetAction() {
    Lock lock(globalMutex);
    if (!settings.vr_mode) return;
    VR::resetOverlayPosition();
    markModifiedForVr();
}

void vrTrackingAction(int32_t device) {
    Lock lock(globalMutex);
    if (!settings.vr_mode) return;
    const int32_t requested = settings.vr.tracked_device == device ? 0 : device;
    settings.vr.tracked_device = VR::updateOverlayTransform(requested);
    markModifiedForVr();
}

void vrSavePositionAction() {
    Lock lock(globalMutex);
    if (!settings.vr_mode || settings.vr.tracked_device == 0) return;
    VR::setOverlayFromDevicePose(settings.vr.pos_x, settings.vr.pos_y, settings.vr.pos_z);
    settings.vr.tracked_device = VR::updateOverlayTransform(0);
    markModifiedForVr();
}

void toggleOverlayAction() {
    Lock lock(globalMutex);
    settings.show_osd = !settings.show_osd;
}

void setHold(bool& flag, bool on) {
    Lock lock(globalMutex);
    flag = on;
}

void benchmarkAction() {
    Lock lock(globalMutex);
    mainThreadQueue.post(appState.benchmarkMode.load() ? BenchmarkOff : BenchmarkOn);
}

void soundsToggleAction() {
    Lock lock(globalMutex);
    alertSoundsEnabled = !alertSoundsEnabled;
    alertSoundsAllowed = alertSoundsEnabled;
    Sound::stopAll();
}

}  // namespace

bool profileSlotNameIsSafe(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.find("..") != std::string::npos) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

void loadProfileSlotAction(size_t slot) {
    Lock lock(globalMutex);
    if (slot >= settings.profile_slots.size()) return;
    const std::string& name = settings.profile_slots[slot].name;
    if (name.empty()) return;
    if (!profileSlotNameIsSafe(name)) {
        logPrintf("WARNING: HotkeyInput: Profile slot %zu: the name is not a plain file name\n", slot + 1);
        return;
    }
    const std::string path = profilesDir + "/" + name + ".cfg";
    if (fileExists(path)) pendingProfilePath = path;
}

bool registerHotkeyActions() {
    struct Builtin {
        uint32_t id;
        const char* name;
        KeyGroup keys;
        uint32_t repeatMs;
        HotkeyAction onPress;
        HotkeyAction onRelease;
    };
    const KeyGroup loggingKey = {static_cast<uint32_t>(settings.mer_hotkey)};
    const Builtin table[] = {
        {508, "", {17, 18, 66}, 0, benchmarkAction, nullptr},
        {501, "", {16, 18, 38}, 50, [] { moveAction(Up); }, nullptr},
        {502, "", {16, 18, 40}, 50, [] { moveAction(Down); }, nullptr},
        {503, "", {16, 18, 37}, 50, [] { moveAction(Left); }, nullptr},
        {504, "", {16, 18, 39}, 50, [] { moveAction(Right); }, nullptr},
        {518, "", {16, 18, 33}, 50, [] { vrMoveAction(-kVrStep); }, nullptr},
        {519, "", {16, 18, 34}, 50, [] { vrMoveAction(kVrStep); }, nullptr},
        {512, "ResetOverlayPos", {16, 18, 82}, 50, vrResetAction, nullptr},
        {522, "HMDTrackingToggle", {17, 18, 86}, 0, [] { vrTrackingAction(1); }, nullptr},
        {523, "LeftHandTrackingToggle", {17, 18, 90}, 0, [] { vrTrackingAction(2); }, nullptr},
        {524, "RightHandTrackingToggle", {17, 18, 88}, 0, [] { vrTrackingAction(3); }, nullptr},
        {513, "SaveOverlayPos", {17, 18, 83}, 0, vrSavePositionAction, nullptr},
        {520, "IncOverlaySize", {16, 18, 69}, 50, [] { vrSizeAction(kVrSizeStep); }, nullptr},
        {521, "DecOverlaySize", {16, 18, 81}, 50, [] { vrSizeAction(-kVrSizeStep); }, nullptr},
        {511, "", {18, 44}, 0, takeScreenshotAction, nullptr},
        {505, "ShowOSDToggle", {18, 17, 123}, 0, toggleOverlayAction, nullptr},
        {506, "HideOSDHold", {}, 0, [] { setHold(OSD::hideOsdHold, true); },
         [] { setHold(OSD::hideOsdHold, false); }},
        {509, "", loggingKey, 0, toggleLoggingAction, nullptr},
        {507, "ShowVehInfoHold", {}, 0, [] { setHold(OSD::showVehInfoHold, true); },
         [] { setHold(OSD::showVehInfoHold, false); }},
        {510, "", {}, 0, soundsToggleAction, nullptr},
        {525, "LoadProfile1", {}, 0, [] { loadProfileSlotAction(0); }, nullptr},
        {526, "LoadProfile2", {}, 0, [] { loadProfileSlotAction(1); }, nullptr},
        {527, "LoadProfile3", {}, 0, [] { loadProfileSlotAction(2); }, nullptr},
        {528, "LoadProfile4", {}, 0, [] { loadProfileSlotAction(3); }, nullptr},
        {529, "LoadProfile5", {}, 0, [] { loadProfileSlotAction(4); }, nullptr},
    };
    for (const auto& b : table) addHotkey(b.id, b.keys, b.onPress, b.onRelease, b.repeatMs, b.name);
    return true;
}
