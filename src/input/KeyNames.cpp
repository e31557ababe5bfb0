/*
 * Turns the key names that scripts use into Windows virtual-key codes. keyNameToVk() is the way
 * in: it hands a name of at most one character to characterToVk(), which works the code out, and
 * looks a longer one up in the table of keyNames(). Both ways end in 0 for a name they do not
 * know, so a caller has one value to test.
 */
#include "input/KeyNames.h"

namespace {

uint32_t characterToVk(unsigned char c) {
    // Letters share one code for both cases, the ASCII value of the capital: 'a' (97) becomes 'A'
    // and gives 65.
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    // Must stay ahead of the range test: ';' (59) lies between '0' (48) and 'Z' (90) and would
    // come back as 59.
    if (c == ';') return 186;
    if (c >= '0' && c <= 'Z') return c;
    switch (c) {
    case '\'': return 222;
    case '+': return 187;
    case ',': return 188;
    case '-': return 189;
    case '.': return 190;
    case '/': return 191;
    case '[': return 219;
    case '\\': return 220;
    case ']': return 221;
    case '`': return 192;
    default: return 0;
    }
}

}  // namespace

const std::unordered_map<std::string, uint32_t>& keyNames() {
    static const std::unordered_map<std::string, uint32_t> names = {
        {"MButton_L", 1},   {"MButton_M", 4},  {"MButton_R", 2},    {"MButton_B", 5},     {"MButton_F", 5},
        {"Escape", 27},     {"Enter", 13},     {"Tab", 9},          {"Pause", 19},        {"Insert", 45},
        {"Delete", 46},     {"Home", 36},      {"End", 35},         {"Left", 37},         {"Right", 39},
        {"Down", 40},       {"Shift", 16},     {"Shift_L", 16},     {"Shift_R", 161},     {"Ctrl", 17},
        {"Ctrl_L", 17},     {"Ctrl_R", 163},   {"Alt", 18},         {"Alt_L", 18},        {"Alt_R", 165},
        {"Backspace", 8},   {"PageUp", 33},    {"PageDown", 34},    {"Up", 38},           {"Space", 32},
        {"F1", 112},        {"F2", 113},       {"F3", 114},         {"F4", 115},          {"F5", 116},
        {"F6", 117},        {"F7", 118},       {"F8", 119},         {"F9", 120},          {"F10", 121},
        {"F11", 122},       {"F12", 123},      {"KP_0", 96},        {"KP_1", 97},         {"KP_2", 98},
        {"KP_3", 99},       {"KP_4", 100},     {"KP_5", 101},       {"KP_6", 102},        {"KP_7", 103},
        {"KP_8", 104},      {"KP_9", 105},     {"KP_Plus", 107},    {"KP_Minus", 109},    {"KP_Multiply", 106},
        {"KP_Divide", 111},
    };
    return names;
}

uint32_t keyNameToVk(size_t length, const char* name) {
    if (!name) return 0;
    if (length <= 1) return characterToVk(static_cast<unsigned char>(name[0]));
    const auto& names = keyNames();
    // The length bounds the name, so a longer name needs no closing NUL. "F1" gives 112, "f1"
    // gives 0.
    auto it = names.find(std::string(name, length));
    return it == names.end() ? 0 : it->second;
}
