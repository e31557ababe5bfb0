/*
 * A text field that records up to three key combinations from keyboard, mouse and joystick. Events
 * and the joystick timer feed addKey(), which builds the pending combination in `keys`; commit()
 * moves it to `combos` and runs the callback. Inside the field keys are FLTK codes, while
 * setKeys() and keyGroups() translate from and to the virtual-key codes used outside. `text`
 * mirrors `combos` and is shown again whenever a pending combination is dropped.
 */
#include "input/HotkeyInput.h"

#include <FL/Fl.H>
#include <FL/Enumerations.H>
#include <FL/Fl_Group.H>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/Log.h"
#include "input/Input.h"
#include "locale/Locale.h"
#include "platform/X11Input.h"

namespace {

// FLTK reports button n as FL_Button + n, so subtracting this base leaves the X number.
constexpr uint32_t kMouseBase = FL_Button;  // 0xfee8
constexpr uint32_t kPrint = FL_Print;       // 0xff61
constexpr uint32_t kEnd = FL_End;           // 0xff57
constexpr uint32_t kKeypadFirst = 0xff81, kKeypadLast = 0xffbc, kKeypadEnter = FL_KP_Enter;
constexpr uint32_t kFunctionFirst = 0xffbe, kFunctionLast = 0xffdf;

bool isModifier(uint32_t c) {
    return c == FL_Shift_L || c == FL_Shift_R || c == FL_Control_L || c == FL_Control_R || c == FL_Alt_L ||
           c == FL_Alt_R;
}
// Mouse buttons keep their X numbers: 1 left, 2 middle, 3 right, 8 back,
// 9 forward.
constexpr uint32_t kBackButton = 8, kForwardButton = 9;
bool isMouse(uint32_t c) { return (c >= 1 && c <= 3) || c == kBackButton || c == kForwardButton; }
// Print and End are ordinary keys here, so that a stored Alt+PrintScreen or
// an End hotkey is shown and kept.
bool isPlain(uint32_t c) {
    // Codes 1 to 3, 8 and 9 are left out because they stand for mouse buttons here.
    return c == 0 || (c >= 4 && c <= 127 && !isMouse(c)) || c == kPrint || c == kEnd;
}
bool isKeypad(uint32_t c) { return c >= kKeypadFirst && c <= kKeypadLast && c != kKeypadEnter; }
bool isFunction(uint32_t c) { return c >= kFunctionFirst && c <= kFunctionLast; }
// Keys without a limit of their own in addKey(); only the total of three keys bounds them.
bool isFree(uint32_t c) {
    switch (c) {
    case FL_BackSpace: case FL_Tab: case FL_Pause: case FL_Home: case FL_Left: case FL_Up: case FL_Right:
    case FL_Down: case FL_Page_Up: case FL_Page_Down: case FL_Insert: case FL_Menu: return true;
    default: return isJoystickCode(c);
    }
}

// Joystick state shared by every field: per joystick the button states seen
// last, and the polls since the baselines were rebuilt.
std::vector<std::vector<uint8_t>> joystickBaselines;
uint32_t joystickPollCount = 0;

}  // namespace

// Returns 0 for a key without a virtual-key code. The button cases are needed because X counts
// middle as 2 and right as 3, while virtual keys have right as 2 and middle as 4.
uint32_t flKeyToVk(uint32_t code) {
    switch (code) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 2;
    case kBackButton: return 5;
    case kForwardButton: return 6;
    case '+': return 187;
    case FL_Shift_R: return 161;
    case FL_Control_R: return 163;
    case FL_Alt_R: return 165;
    default: break;
    }
    if (isJoystickCode(code)) return code;
    // F1 is 0xffbe, and 0xffbe - 0xff4e is 112, its virtual-key code.
    if (isFunction(code)) return code - 0xff4e;
    // Unsupported keys such as Escape stop here, even if the X11 table could translate them.
    if (!isPlain(code) && !isKeypad(code) && !isModifier(code) && !isFree(code)) return 0;
    if (const uint32_t vk = X11Input::keysymToVk(code)) return vk;
    if (code <= 127) return (code >= 'a' && code <= 'z') ? code - 'a' + 'A' : code;
    return 0;
}

uint32_t vkToFlKey(uint32_t vk) {
    switch (vk) {
    case 1: return 1;
    case 2: return 3;
    case 4: return 2;
    case 5: return kBackButton;
    case 6: return kForwardButton;
    // The code without a side becomes the left key, so the field can't tell 16 from 160
    // afterwards.
    case 16: case 160: return FL_Shift_L;
    case 161: return FL_Shift_R;
    case 17: case 162: return FL_Control_L;
    case 163: return FL_Control_R;
    case 18: case 164: return FL_Alt_L;
    case 165: return FL_Alt_R;
    default: break;
    }
    if (isJoystickCode(vk)) return vk;
    // Letters are held in lower case, the form in which FLTK reports them.
    if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 'a';
    if (vk >= 112 && vk <= 135) return vk + 0xff4e;
    unsigned long keysym = 0;
    if (X11Input::vkToKeysyms(vk, &keysym, 1) > 0) return static_cast<uint32_t>(keysym);
    return vk <= 127 ? vk : 0;
}

std::string keyCodeName(uint32_t code) {
    static const char* const kMouse[] = {"MButton_L", "MButton_M", "MButton_R"};
    if (code >= 1 && code <= 3) return kMouse[code - 1];
    if (code == kBackButton) return "MButton_B";
    if (code == kForwardButton) return "MButton_F";
    if (code == ' ') return "Space";
    if (code <= 127) {
        const char c = static_cast<char>(code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code);
        return std::string(1, c);
    }
    switch (code) {
    case FL_BackSpace: return "BackSpace";
    case FL_Tab: return "Tab";
    case FL_Pause: return "Pause";
    case FL_Home: return "Home";
    case FL_Left: return "Left";
    case FL_Up: return "Up";
    case FL_Right: return "Right";
    case FL_Down: return "Down";
    case FL_Page_Up: return "PageUp";
    case FL_Page_Down: return "PageDown";
    case FL_End: return "End";
    case FL_Print: return "Print";
    case FL_Insert: return "Insert";
    case FL_Menu: return "Menu";
    case FL_Shift_L: return "Shift_L";
    case FL_Shift_R: return "Shift_R";
    case FL_Control_L: return "Ctrl_L";
    case FL_Control_R: return "Ctrl_R";
    case FL_Meta_L: return "Meta_L";
    case FL_Meta_R: return "Meta_R";
    case FL_Alt_L: return "Alt_L";
    case FL_Alt_R: return "Alt_R";
    default: break;
    }
    if (isFunction(code)) return std::string("F").append(std::to_string(code - 0xffbd));
    // The low byte less 0x80 is the ASCII character: 0xffb1 gives 0x31, so the name is KP_1.
    if (code >= kKeypadFirst && code <= kKeypadLast) return std::string("KP_") + static_cast<char>((code - 0x80) & 0xff);
    // The top byte is the joystick and the low byte the button, both from 1: 0x02000005 becomes
    // JS2_5.
    if (isJoystickCode(code)) return "JS" + std::to_string(code >> 24) + "_" + std::to_string(code & 0xff);
    return {};
}

HotkeyInput::HotkeyInput(int x, int y, int w, int h, const char* label) : Fl_Input(x, y, w, h, label) {}

// The timer holds a raw pointer to this field, so it must be gone before the field is.
HotkeyInput::~HotkeyInput() { stopPolling(); }

void HotkeyInput::stopPolling() { Fl::remove_timeout(pollJoysticks, this); }

// Drops only the pending combination; `combos` and `text` stay. With lastKey at zero the next
// addKey() starts over and resets every flag.
void HotkeyInput::clearCurrent() {
    keys.clear();
    keysText.clear();
    lastKey = 0;
    modifierCount = 0;
    hasPlainKey = hasKeypadKey = hasFunctionKey = hasJoystickButton = false;
}

void HotkeyInput::showText(const std::string& shown) {
    value(shown.c_str());
    // From its start: the toolkit scrolls a new value to its end.
    position(0);
}

void HotkeyInput::updateTooltip() {
    const TextTable& hints = Locale::text(Locale::SecSettingsWindowHints);
    const auto it = hints.find(106);
    tooltipText = text + "\n\n" + (it == hints.end() ? std::string() : it->second);
    // FLTK keeps the pointer without copying, so the string has to live in a member.
    tooltip(tooltipText.c_str());
}

// Adds one key to the pending combination and returns 1, or returns 0 when it is refused. A
// combination holds at most three keys: up to two modifiers and one each of the plain, mouse,
// keypad and function keys.
int HotkeyInput::addKey(uint32_t code) {
    if (lastKey == 0) {
        keys.clear();
        keysText.clear();
        modifierCount = 0;
        hasPlainKey = hasKeypadKey = hasFunctionKey = hasMouseButton = hasJoystickButton = false;
    } else if (code == lastKey) {
        // Auto-repeat of a held key arrives here as the same code again.
        return 0;
    }
    // A joystick button is a combination of its own.
    if (hasJoystickButton || (isJoystickCode(code) && !keys.empty())) return 0;
    if (isModifier(code)) {
        if (modifierCount >= 2) return 0;
        ++modifierCount;
    } else if (isPlain(code)) {
        if (hasPlainKey) return 0;
        hasPlainKey = true;
    } else if (isMouse(code)) {
        if (hasMouseButton) return 0;
        hasMouseButton = true;
    } else if (isKeypad(code)) {
        if (hasKeypadKey) return 0;
        hasKeypadKey = true;
    } else if (isFunction(code)) {
        if (hasFunctionKey) return 0;
        hasFunctionKey = true;
    } else if (isJoystickCode(code)) {
        hasJoystickButton = true;
    } else if (!isFree(code)) {
        // An unsupported key discards the whole combination, not just itself.
        clearCurrent();
        return 0;
    }
    if (keys.size() >= 3 || std::find(keys.begin(), keys.end(), code) != keys.end()) return 0;
    // Sorting by code makes the order of pressing irrelevant, which the duplicate test in commit()
    // relies on. Ctrl then D is stored and shown as "D + Ctrl_L".
    keys.insert(std::upper_bound(keys.begin(), keys.end(), code), code);
    keysText.clear();
    for (uint32_t k : keys) {
        if (!keysText.empty()) keysText += " + ";
        keysText += keyCodeName(k);
    }
    lastKey = code;
    showText(keysText);
    return 1;
}

int HotkeyInput::commit() {
    // Modifiers need a plain, keypad or function key beside them, so Ctrl alone and Ctrl+Home are
    // both dropped. An empty combination is normal: releasing Ctrl+D commits on the first key-up,
    // and the second finds nothing pending.
    if (keys.empty() || (modifierCount > 0 && !hasPlainKey && !hasKeypadKey && !hasFunctionKey)) {
        clearCurrent();
        showText(text);
        return 1;
    }
    // A duplicate or a fourth combination is not stored, yet the callback below still runs.
    if (combos.size() < 3 && std::find(combos.begin(), combos.end(), keys) == combos.end()) {
        combos.push_back(keys);
        if (!text.empty()) text += ", ";
        text += keysText;
    }
    showText(text);
    clearCurrent();
    updateTooltip();
    // Runs after `combos` and `text` are updated, so the callback can read the new keyGroups().
    do_callback();
    if (!text.empty() && parent()) Fl::focus(parent());
    return 1;
}

// Replaces all combinations without running the callback. Keys pass through addKey(), so the
// limits of typed input hold within each group.
void HotkeyInput::setKeys(const std::vector<KeyGroup>& groups) {
    clearCurrent();
    combos.clear();
    text.clear();
    for (const KeyGroup& group : groups) {
        lastKey = 0;
        keys.clear();
        keysText.clear();
        for (uint32_t k : group) {
            if (addKey(vkToFlKey(k))) continue;
            if (isJoystickCode(k) && addKey(k)) continue;
            // The first refused key ends its group. One over a limit leaves the earlier keys in
            // place; an unsupported one has already emptied the group, which is then skipped.
            break;
        }
        if (!keys.empty()) {
            combos.push_back(keys);
            if (!text.empty()) text += ", ";
            text += keysText;
        }
    }
    clearCurrent();
    showText(text);
    updateTooltip();
}

// Codes come out in the field's sorted order, not the order given to setKeys(). A key that
// translates to 0 is left out, and so is a group with no key left.
std::vector<KeyGroup> HotkeyInput::keyGroups() const {
    std::vector<KeyGroup> groups;
    for (const auto& combo : combos) {
        KeyGroup g;
        for (uint32_t k : combo) {
            const uint32_t vk = flKeyToVk(k);
            if (vk) g.push_back(vk);
        }
        if (!g.empty()) groups.push_back(std::move(g));
    }
    return groups;
}

int HotkeyInput::handle(int event) {
    switch (event) {
    case FL_PUSH:
        clearCurrent();
        // The click that gives focus only starts the capture; mouse buttons are recorded from the
        // next click on.
        if (Fl::focus() == this) {
            // A button without a stored code (wheel tilt, extra buttons) is no key.
            const uint32_t button = static_cast<uint32_t>(Fl::event_key()) - kMouseBase;
            if (isMouse(button) && addKey(button)) commit();
        } else {
            Fl::focus(this);
            // Forces new baselines, so the buttons' present state is not taken for a press.
            joystickBaselines.clear();
            // Removing a pending timer first keeps a single one running for this field.
            stopPolling();
            Fl::add_timeout(0.1, pollJoysticks, this);
            redraw();
        }
        return 1;
    case FL_ENTER:
    case FL_LEAVE:
        return 1;
    case FL_UNFOCUS:
        stopPolling();
        clearCurrent();
        showText(text);
        redraw();
        return 1;
    // Every key is consumed, so the text input below never edits the text and Tab can be recorded.
    // With three combinations stored, another key just leaves the field.
    case FL_KEYDOWN: {
        const uint32_t key = static_cast<uint32_t>(Fl::event_key());
        if (key == FL_Escape) {
            if (parent()) Fl::focus(parent());
        } else if (key == FL_Delete) {
            // The key-up that follows reaches commit() with nothing pending, which shows the now
            // empty text.
            clearCurrent();
            combos.clear();
            text.clear();
        } else if (combos.size() <= 2) {
            addKey(key);
        } else {
            clearCurrent();
            if (parent()) Fl::focus(parent());
        }
        return 1;
    }
    case FL_KEYUP:
        // The first release ends the combination, whichever key it was.
        return Fl::focus() == this ? commit() : 0;
    case FL_DEACTIVATE:
    case FL_HIDE:
        stopPolling();
        clearCurrent();
        return 1;
    default:
        return 0;
    }
}

// Timer callback that looks for a button press against the baselines. hotkeyMutex is held while
// the button array is read.
void HotkeyInput::pollJoysticks(void* widget) {
    auto* self = static_cast<HotkeyInput*>(widget);
    std::unique_lock lock(hotkeyMutex);
    const int n = std::max(joystickCount.load(), 0);
    if (joystickBaselines.size() != static_cast<size_t>(n)) {
        joystickBaselines.assign(static_cast<size_t>(n), {});
        joystickPollCount = 1;
    } else {
        ++joystickPollCount;
    }
    for (int j = 0; j < n; ++j) {
        int count = 0;
        const unsigned char* buttons = getJoystickButtons(j, &count);
        // After a rebuild, polls 1 to 4 are skipped, poll 5 takes the baseline and poll 6 is the
        // first to compare.
        if (!buttons || count <= 0 || joystickPollCount <= 4) continue;
        std::vector<uint8_t>& base = joystickBaselines[static_cast<size_t>(j)];
        if (base.size() != static_cast<size_t>(count)) {
            base.assign(buttons, buttons + count);
            continue;
        }
        for (int b = 0; b < count; ++b) {
            if (buttons[b] == base[static_cast<size_t>(b)]) continue;
            logPrintf("INFO: HotkeyInput: Poll %u: Joystick %d: Button %d:  %u -> %u \n", joystickPollCount, j, b,
                      static_cast<unsigned>(base[static_cast<size_t>(b)]), static_cast<unsigned>(buttons[b]));
            // A release lowers the baseline, so a button held from the start counts once it is let
            // go and pressed again.
            if (buttons[b] == 0) {
                base[static_cast<size_t>(b)] = 0;
                continue;
            }
            const uint32_t code = (static_cast<uint32_t>(j + 1) << 24) | static_cast<uint32_t>(b + 1);
            if (self->addKey(code)) {
                // The callback in commit() runs with hotkeyMutex still held. Returning without a
                // new timeout ends the polling until the field is given focus by another click.
                self->commit();
                return;
            }
        }
    }
    lock.unlock();
    Fl::repeat_timeout(0.05, pollJoysticks, widget);
}
