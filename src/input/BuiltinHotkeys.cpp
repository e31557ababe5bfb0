/*
 * Builds the default hotkey list afresh on each call, with one key group taken from the current
 * settings.
 */
#include "input/BuiltinHotkeys.h"

#include "settings/Settings.h"

std::vector<BuiltinHotkey> builtinHotkeys() {
    const KeyGroup loggingKey = {static_cast<uint32_t>(settings().mer_hotkey)};
    // Keys are virtual-key codes, as vkToFlKey() reads them: {16, 18, 82} is Shift, Alt and R. An
    // empty group means no default key. The last column is the repeat interval in milliseconds,
    // and the profile entries take consecutive ids from HotkeyLoadProfile1.
    return {
        {HotkeyBenchmarkMode, "", {17, 18, 66}, 0},
        {501, "", {16, 18, 38}, 50},
        {502, "", {16, 18, 40}, 50},
        {503, "", {16, 18, 37}, 50},
        {504, "", {16, 18, 39}, 50},
        {518, "", {16, 18, 33}, 50},
        {519, "", {16, 18, 34}, 50},
        {512, "ResetOverlayPos", {16, 18, 82}, 50},
        {522, "HMDTrackingToggle", {17, 18, 86}, 0},
        {523, "LeftHandTrackingToggle", {17, 18, 90}, 0},
        {524, "RightHandTrackingToggle", {17, 18, 88}, 0},
        {513, "SaveOverlayPos", {17, 18, 83}, 0},
        {520, "IncOverlaySize", {16, 18, 69}, 50},
        {521, "DecOverlaySize", {16, 18, 81}, 50},
        {511, "", {18, 44}, 0},
        {HotkeyShowOsdToggle, "ShowOSDToggle", {18, 17, 123}, 0},
        {HotkeyHideOsdHold, "HideOSDHold", {}, 0},
        {HotkeyLoggingToggle, "", loggingKey, 0},
        {HotkeyShowVehInfoHold, "ShowVehInfoHold", {}, 0},
        {HotkeyPlaySoundsToggle, "", {}, 0},
        {HotkeyLoadProfile1, "LoadProfile1", {}, 0},
        {HotkeyLoadProfile1 + 1, "LoadProfile2", {}, 0},
        {HotkeyLoadProfile1 + 2, "LoadProfile3", {}, 0},
        {HotkeyLoadProfile1 + 3, "LoadProfile4", {}, 0},
        {HotkeyLoadProfile1 + 4, "LoadProfile5", {}, 0},
    };
}
