#pragma once
// Key names used by scripts: one character for letters, digits and common
// punctuation, or a fixed name ("F1", "Shift_R", "KP_Plus", ...).
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

// Name to virtual-key code; exact and case-sensitive.
const std::unordered_map<std::string, uint32_t>& keyNames();

// A name of length 0 or 1 is read as one character (length 0 reads the
// terminating NUL); longer names come from keyNames(). 0 is no key.
uint32_t keyNameToVk(size_t length, const char* name);
