#pragma once
// The rows of every overlay group for one frame, composed in one pass from the
// groups and indicators: names, values, units, colours and alert state. The
// own window, the RTSS text and VR (which shows the window's picture) only
// paint or serialise this list. Composed from the worker's copy of the
// indicator set; the list and its buffers are reused, so a steady frame does not allocate.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Groups {
struct Group;
}

namespace OSD {

// Which labels a row takes: the live (translated) tables, or the fixed
// English ones the RTSS text keeps.
enum class Wording { Live, English };

// Parts of a row in the off phase of a blinking alert.
enum BlinkPart : uint8_t { BlinkName = 1, BlinkValue = 2, BlinkUnits = 4 };

struct Row {
    const char* name = "";   // as shown: numbered for a multi-value indicator
    const char* value = "";  // empty for a text line; the tree's "N/A" for a value the game did not send
    const char* units = "";  // empty for a text value, a missing value and a text line
    uint32_t nameColor = 0, valueColor = 0, unitsColor = 0;  // palette indexes
    uint8_t blinkOff = 0;    // BlinkPart bits
    bool textLine = false;   // one line of text shown as the name
    bool alert = false;      // the colours come from an active alert range
    char nameBuf[128];       // a numbered or Description name
    char unitsBuf[64];       // Description units
};

struct GroupRows {
    Groups::Group* group = nullptr;
    size_t first = 0, end = 0;  // its rows in ComposedRows::rows
};

struct ComposedRows {
    std::vector<Row> rows;
    std::vector<GroupRows> groups;  // one per group, in display order
};

// Composes the rows of every group in display order into the one list and
// returns it; valid until the next call.
const ComposedRows& composeRows(Wording wording);
// The same into a list the caller keeps.
void composeRows(Wording wording, ComposedRows& out);

}  // namespace OSD
