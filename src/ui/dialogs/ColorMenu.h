#pragma once
// Choice items for colour slots: a 16x16 swatch of the slot's colour before
// " name" (or " AARRGGBB" for a slot without a name). Main thread only.
#include <vector>

#include "settings/Settings.h"

class Fl_Choice;

// Inserts an item for the slot at index (-1 appends); returns its index.
int addColorMenuItem(Fl_Choice* choice, int index, const ColorSlot& slot);
// Replaces the choice's items by one per slot, keeping the selected index
// when it is still valid (else none). Fill every colour choice itself: the
// toolkit builds items in one array that it hands to whichever menu is
// filled next, so a choice pointed at another's items may show that menu.
void fillColorChoice(Fl_Choice* choice, const std::vector<ColorSlot>& slots);
// Empties the choice and forgets its swatches.
void clearColorChoice(Fl_Choice* choice);
// Opacity in percent (0..100) from an alpha byte, and back.
int alphaToOpacity(uint32_t alpha);
uint32_t opacityToAlpha(double opacity);
