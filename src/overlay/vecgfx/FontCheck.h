#pragma once
// Structure check of a TrueType font file before the rasteriser reads it:
// the table directory and every table the rasteriser walks (cmap subtables,
// head, hhea, hmtx, maxp, loca and each glyph's outline, kern) must lie
// inside the file and be consistent with each other, and a composite glyph's
// transformed points must fit the 16-bit coordinates the rasteriser keeps.
#include <cstddef>
#include <cstdint>

struct FontCheckResult {
    uint32_t fontStart = 0;  // offset of the chosen face
    bool kernUsable = false; // the kern table is safe to search
};

// True when the face can be handed to the rasteriser. On failure `why` holds
// a short reason.
bool fontCheckFile(const uint8_t* data, size_t size, int faceIndex, FontCheckResult* result, const char** why);
