#pragma once
#include <cstdint>

// True for a character that is not drawn but may change how the text
// around it reads: default-ignorable, direction-control, format and
// separator characters, and those the tables' Unicode version leaves
// unassigned.
bool isHiddenCharacter(uint32_t cp);
// True for a combining mark, drawn on the character before it.
bool isCombiningMark(uint32_t cp);
// True for a character drawn as one glyph several letters wide (word
// ligatures, long dashes, cuneiform signs), which would cover the rows
// beside it.
bool isWideGlyph(uint32_t cp);
