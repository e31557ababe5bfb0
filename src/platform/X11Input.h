#pragma once
// Keyboard and pointer state read through the program's own X display
// connection. Keys are Windows virtual-key codes, the codes profiles store;
// one table maps X keysyms to them and back.
#include <cstddef>
#include <cstdint>

namespace X11Input {

// The virtual-key code of a keysym, 0 when it has none. A keysym with both a
// generic and a sided code (Shift_L: 16 and 160) gives the generic one.
uint32_t keysymToVk(unsigned long keysym);
// Writes up to `capacity` keysyms of a virtual-key code into out; returns
// how many the code has (0 for no key).
size_t vkToKeysyms(uint32_t vk, unsigned long* out, size_t capacity);

// Opens the connection (once) and builds the key-code map; false without a
// display. Mouse buttons come through XInput 2, side buttons included; a
// display without it gives left, right and middle alone (logged once). The
// caller serialises every call below.
bool open();
// The same, reading the pointer as a display without XInput 2 (tests).
bool openCorePointerOnly();
void close();
bool isOpen();

// Reads the whole keyboard, and the pointer (buttons and position) when
// asked to; false when the connection is not open. Each read is one round
// trip to the display.
bool sample(bool pointer);
// Down state of a virtual-key code (keys and mouse buttons: 1 left, 2 right,
// 4 middle, 5 back, 6 forward) at the last sample; false for codes above 255.
bool isVkDown(uint32_t vk);
// Cursor on the root window at the last sample.
bool cursor(float& x, float& y);

}  // namespace X11Input
