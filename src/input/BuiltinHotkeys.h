#pragma once
// The built-in hotkeys as data: id, name, default keys and repeat interval.
// app/ gives each its actions; the configuration reads and writes their keys.
#include <cstdint>
#include <vector>

#include "input/Hotkeys.h"

struct BuiltinHotkey {
    uint32_t id;
    const char* name;
    KeyGroup keys;
    uint32_t repeatMs;
};

// All 25, in registration order; the logging key's default is the settings'.
std::vector<BuiltinHotkey> builtinHotkeys();
