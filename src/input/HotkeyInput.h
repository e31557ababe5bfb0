#pragma once
// The hotkey capture field: shows up to three key combinations ("Ctrl_L +
// K, F5"); a click focuses it, pressed keys (or a mouse button on the field,
// or a joystick button) form a combination that is taken when the first key
// is released. Escape leaves the field, Delete clears it.
//
// Inside the widget keys are toolkit key codes (X keysyms here, mouse
// buttons by their X numbers 1..3, 8 and 9, joystick codes unchanged); flKeyToVk and vkToFlKey convert
// them to and from the stored key codes. Main thread only.
#include <FL/Fl_Input.H>

#include <cstdint>
#include <string>
#include <vector>

#include "input/Hotkeys.h"

// Toolkit key code -> stored key code (0 when it has none).
uint32_t flKeyToVk(uint32_t code);
// Stored key code -> toolkit key code (0 when it has none).
uint32_t vkToFlKey(uint32_t vk);
// Display text of a toolkit key code; empty for an unknown code.
std::string keyCodeName(uint32_t code);

class HotkeyInput : public Fl_Input {
public:
    HotkeyInput(int x, int y, int w, int h, const char* label = nullptr);
    ~HotkeyInput() override;
    int handle(int event) override;

    // Replaces the combinations by stored key groups; no callback.
    void setKeys(const std::vector<KeyGroup>& groups);
    // The combinations as stored key groups.
    std::vector<KeyGroup> keyGroups() const;
    // Adds a key to the combination being captured; 1 when added.
    int addKey(uint32_t code);
    // Ends the capture; always 1.
    int commit();
    // Timeout callback that captures joystick buttons while focused.
    static void pollJoysticks(void* widget);

    const std::vector<std::vector<uint32_t>>& combinations() const { return combos; }
    const std::string& shownText() const { return text; }

private:
    void clearCurrent();
    void showText(const std::string& shown);
    void updateTooltip();
    void stopPolling();

    std::vector<uint32_t> keys;
    std::string keysText;
    std::string text;
    std::vector<std::vector<uint32_t>> combos;
    std::string tooltipText;
    uint32_t lastKey = 0;
    uint8_t modifierCount = 0;
    bool hasPlainKey = false;
    bool hasKeypadKey = false;
    bool hasFunctionKey = false;
    bool hasMouseButton = false;
    bool hasJoystickButton = false;
};
