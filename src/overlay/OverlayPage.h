#pragma once
// The overlay page of one frame, composed once: the status line, every group
// with its rows, the benchmark page, or the vehicle page while it is held,
// as a list of positioned items. The own window paints it, the RTSS text
// serialises it, VR shows the window's picture. Under globalMutex; the lists
// and the text store are reused, so a steady frame does not allocate.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "overlay/OverlayRows.h"

namespace OSD {

// A line of the benchmark or vehicle page. The window draws the label at the
// page's left edge and the value in a column after the labels; the RTSS text
// writes label and value one after the other (its labels carry their padding).
struct PageLine {
    const char* label = "";       // as shown; "" for a continuation value
    const char* value = nullptr;  // null for a line with a label alone
    uint32_t row = 0;             // line number from the page's first line
    bool entry = false;           // a label that sets the value column
};

struct PageItem {
    enum Kind : uint8_t { Status, Group, Benchmark, Vehicle };
    Kind kind = Status;
    int32_t x = 0, y = 0;     // position (status line, vehicle page; a group's own)
    float scale = 1.0f;       // status line: font scale
    uint32_t color = 0;       // status line: 0xAARRGGBB
    const char* text = "";    // status line
    Groups::Group* group = nullptr;  // a group
    size_t first = 0, end = 0;       // a group's rows in rows(), a page's lines
};

struct Page {
    std::vector<PageItem> items;  // in drawing order
    std::vector<PageLine> lines;  // of the benchmark or vehicle page
    const ComposedRows* rows = nullptr;  // the groups' rows; null on the vehicle page
    char text[8192];              // formatted labels and values
    size_t used = 0;
};

// Composes the frame's page in the given wording and returns it; valid until
// the next call with the same wording. Places the program-placed items first.
const Page& composePage(Wording wording);

}  // namespace OSD
