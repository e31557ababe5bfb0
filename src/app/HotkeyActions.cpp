// The built-in hotkeys and their actions, run by the input poll step on the
// main thread. The actions on groups edit the indicator set; settings
// are read from the published copy and change through their door, the queued
// profile has its own lock, the sound table its own, and the hold marks and
// sound switches are atomic.
#include "app/HotkeyActions.h"

#include <atomic>
#include <charconv>
#include <climits>
#include <mutex>
#include <string>
#include <utility>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/MainThreadQueue.h"
#include "input/BuiltinHotkeys.h"
#include "input/Hotkeys.h"
#include "indicators/Group.h"
#include "indicators/IndicatorSet.h"
#include "overlay/OSD.h"
#include "overlay/ScreenshotAction.h"
#include "overlay/vr/VR.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "sound/Sound.h"
#include "telemetry/BenchmarkSwitches.h"
#include "ui/MainWindow.h"
#include "vehicle/Vehicle.h"
#include "indicators/IndicatorSet.h"

namespace {

constexpr float kVrStep = 0.0125f;
constexpr float kVrSizeStep = 0.00875f;
constexpr int32_t kGroupStep = 5;

void markModifiedForVr() {
    if (settings().vr_settings_in_profile) setSettingsModified();
}

enum Direction { Up, Down, Left, Right };

// Where a group stands now: the number its formula is, else where the worker
// placed it last.
int32_t groupPosition(const Groups::Group& g, size_t index, bool vertical) {
    const std::string& formula = vertical ? g.osdY : g.osdX;
    int32_t pos = 0;
    const char* end = formula.data() + formula.size();
    // The number counts only if it uses up the whole text: "120" gives 120, while "120+5" stops at
    // the plus sign and an empty text fails, so both take the position from the board instead.
    const auto parsed = std::from_chars(formula.data(), end, pos);
    if (parsed.ec == std::errc() && parsed.ptr == end && !Groups::placedByProgram(g.osdX, g.osdY)) return pos;
    indicatorset::Board board;
    indicatorset::readBoard(board);
    if (index < board.groups.size()) return vertical ? board.groups[index].y : board.groups[index].x;
    return vertical ? g.y : g.x;
}

// In VR mode the whole overlay shifts; otherwise one group moves and its coordinate is written
// both as a number and as formula text, so a formula such as "120+5" on that axis becomes a plain
// number.
void moveAction(Direction dir) {
    if (settings().vr_mode) {
        const float dx = dir == Left ? -kVrStep : dir == Right ? kVrStep : 0.0f;
        const float dy = dir == Down ? -kVrStep : dir == Up ? kVrStep : 0.0f;
        VR::moveOverlay(dx, dy, 0.0f);
    } else if (!readIndicatorSet().osdGroups.empty()) {
        indicatorset::Edit edit;
        IndicatorSet& set = edit.set();
        // A selection that is negative or past the end falls back to group 0, which is why an
        // empty set is turned away before the edit begins.
        const int32_t selected = MainWindow::selectedGroup;
        const bool valid = selected >= 0 && static_cast<size_t>(selected) < set.osdGroups.size();
        const size_t index = valid ? static_cast<size_t>(selected) : 0;
        Groups::Group& g = set.osdGroups[index];
        const bool vertical = dir == Up || dir == Down;
        int32_t pos = groupPosition(g, index, vertical);
        const int32_t before = pos;
        // Up and Left subtract only from 5 upwards, so 7 becomes 2 and then stays at 2. Down and
        // Right stop where adding 5 would pass INT32_MAX.
        if (dir == Up || dir == Left) {
            if (pos > 4) pos -= kGroupStep;
        } else if (pos <= INT32_MAX - kGroupStep) {
            pos += kGroupStep;
        }
        // A step refused at either limit writes nothing, so a formula on that axis survives the
        // key press.
        if (pos != before) {
            (vertical ? g.y : g.x) = pos;
            (vertical ? g.osdY : g.osdX) = std::to_string(pos);
        }
    }
    markModifiedForVr();
}

void vrMoveAction(float dz) {
    if (!settings().vr_mode) return;
    VR::moveOverlay(0.0f, 0.0f, dz);
    markModifiedForVr();
}

void vrSizeAction(float delta) {
    if (!settings().vr_mode) return;
    // Kept outside the block because vr is moved into the commit and the overlay is resized only
    // after the door's lock is released.
    float size;
    {
        // The door's lock: the section is copied and committed as one.
        const settingsdoor::Hold door;
        Settings::VR vr = settings().vr;
        vr.size += delta;
        size = vr.size;
        settingsdoor::commit(door, &Settings::vr, std::move(vr), settingsdoor::Mark::Quiet);
    }
    VR::setOverlayWidth(size);
    markModifiedForVr();
}

void vrResetAction() {
    if (!settings().vr_mode) return;
    VR::resetOverlayPosition();
    markModifiedForVr();
}

void vrTrackingAction(int32_t device) {
    if (!settings().vr_mode) return;
    // Each tracking key is a toggle: asking for device 2 while 2 is tracked requests 0, while
    // asking for it with 1 tracked switches straight to 2.
    const int32_t requested = settings().vr.tracked_device == device ? 0 : device;
    VR::setTrackedDevice(requested);
    markModifiedForVr();
}

void vrSavePositionAction() {
    const Settings& options = settings();
    if (!options.vr_mode || options.vr.tracked_device == 0) return;
    // Comes before the device is cleared, since the pose to take over is that of the device still
    // tracked.
    VR::setOverlayFromDevicePose(options.vr.pos_x, options.vr.pos_y, options.vr.pos_z);
    VR::setTrackedDevice(0);
    markModifiedForVr();
}

void toggleOverlayAction() {
    const settingsdoor::Hold door;  // read and commit as one
    settingsdoor::commit(door, &Settings::show_osd, !settings().show_osd, settingsdoor::Mark::Quiet);
}

void setHold(std::atomic<bool>& flag, bool on) { flag = on; }

void benchmarkAction() {
    // Only posts the command; onMainThreadCommand makes the switch when the queue is drained. The
    // mode is read at posting time, so two presses before a drain ask for the same state.
    mainThreadQueue.post(appState.benchmarkMode.load() ? BenchmarkOff : BenchmarkOn);
}

void soundsToggleAction() {
    alertSoundsEnabled = !alertSoundsEnabled;
    alertSoundsAllowed = alertSoundsEnabled.load();
    Sound::stopAll();
}

}  // namespace

// Accepts a name only if it stays one path component once it is joined to profilesDir. The ".."
// test is broad: "a..b" is refused as well as "../a", and a leading dot alone is enough to refuse.
bool profileSlotNameIsSafe(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.find("..") != std::string::npos) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

// Only records a path; loading is left to the main thread, and a second slot chosen before then
// replaces the first. Slots without a name and absent files are passed over silently.
void loadProfileSlotAction(size_t slot) {
    const Settings& options = settings();
    if (slot >= options.profile_slots.size()) return;
    const std::string& name = options.profile_slots[slot].name;
    if (name.empty()) return;
    if (!profileSlotNameIsSafe(name)) {
        logPrintf("WARNING: HotkeyInput: Profile slot %zu: the name is not a plain file name\n", slot + 1);
        return;
    }
    const std::string path = profilesDir + "/" + name + ".cfg";
    if (!fileExists(path)) return;
    std::lock_guard state(profileStateMutex);
    pendingProfilePath = path;
}

// Pairs each entry of builtinHotkeys() with callbacks found by its id. An id without a case is
// still registered, but with both callbacks empty, so a new built-in hotkey needs a case here to
// do anything.
bool registerHotkeyActions() {
    struct Actions {
        HotkeyAction onPress;
        HotkeyAction onRelease;
    };
    const auto actionsOf = [](uint32_t id) -> Actions {
        switch (id) {
            case HotkeyBenchmarkMode: return {benchmarkAction, nullptr};
            case 501: return {[] { moveAction(Up); }, nullptr};
            case 502: return {[] { moveAction(Down); }, nullptr};
            case 503: return {[] { moveAction(Left); }, nullptr};
            case 504: return {[] { moveAction(Right); }, nullptr};
            case 518: return {[] { vrMoveAction(-kVrStep); }, nullptr};
            case 519: return {[] { vrMoveAction(kVrStep); }, nullptr};
            case 512: return {vrResetAction, nullptr};
            case 522: return {[] { vrTrackingAction(1); }, nullptr};
            case 523: return {[] { vrTrackingAction(2); }, nullptr};
            case 524: return {[] { vrTrackingAction(3); }, nullptr};
            case 513: return {vrSavePositionAction, nullptr};
            case 520: return {[] { vrSizeAction(kVrSizeStep); }, nullptr};
            case 521: return {[] { vrSizeAction(-kVrSizeStep); }, nullptr};
            case 511: return {takeScreenshotAction, nullptr};
            case HotkeyShowOsdToggle: return {toggleOverlayAction, nullptr};
            // Hold keys need both callbacks: the press sets the flag and the release clears it.
            case HotkeyHideOsdHold:
                return {[] { setHold(OSD::hideOsdHold, true); }, [] { setHold(OSD::hideOsdHold, false); }};
            case HotkeyLoggingToggle: return {toggleLoggingAction, nullptr};
            case HotkeyShowVehInfoHold:
                return {[] { setHold(OSD::showVehInfoHold, true); }, [] { setHold(OSD::showVehInfoHold, false); }};
            case HotkeyPlaySoundsToggle: return {soundsToggleAction, nullptr};
            default:
                // Five consecutive ids map to slots 0 to 4: HotkeyLoadProfile1 + 2 gives slot 2,
                // captured by value because the callback outlives this call.
                if (id >= HotkeyLoadProfile1 && id < HotkeyLoadProfile1 + 5)
                    return {[slot = size_t{id - HotkeyLoadProfile1}] { loadProfileSlotAction(slot); }, nullptr};
                return {};
        }
    };
    for (const BuiltinHotkey& b : builtinHotkeys()) {
        Actions a = actionsOf(b.id);
        addHotkey(b.id, b.keys, std::move(a.onPress), std::move(a.onRelease), b.repeatMs, b.name);
    }
    return true;
}
