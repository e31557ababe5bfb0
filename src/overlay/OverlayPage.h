#pragma once
// The overlay frame: the status line, every group with its rows, the benchmark
// page, or the vehicle page while it is held, as a list of positioned items,
// with copies of every text and of the look the outputs need. The worker
// composes it from its copy of the indicator set and publishes it; the output
// thread paints it in the own window, and VR shows that picture, or serialises
// it as the RTSS text, without reading the set. A published page is not changed; its
// buffers are reused, so a steady frame does not allocate.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "overlay/OverlayRows.h"
#include "settings/Settings.h"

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

// A group as composed. w and h are its size: measured with the window's font
// metrics for the window, in lines of rows (w 0) for the RTSS text.
struct GroupLook {
    int32_t x = 0, y = 0;
    float w = 0.0f, h = 0.0f;
    float fontScale = 1.0f, unitsScale = 0.75f;
    int32_t valueGap = 9, numColumns = 1, columnGap = 1;
    int32_t frame = 0, frameLineWidth = 0;
    uint32_t boxColor = 0;    // 0xAARRGGBB as the window draws it
    bool showName = false;
    bool hasIndicators = false;
    const char* name = "";    // the title drawn for it
};

struct PageItem {
    enum Kind : uint8_t { Status, Group, Benchmark, Vehicle };
    Kind kind = Status;
    int32_t x = 0, y = 0;     // position (status line, vehicle page; a group's own)
    float scale = 1.0f;       // status line: font scale
    uint32_t color = 0;       // status line: 0xAARRGGBB
    const char* text = "";    // status line
    size_t group = 0;         // a group: its look in groups
    size_t first = 0, end = 0;  // a group's rows in rows.rows, a page's lines
    // The benchmark and vehicle pages as the window draws them, measured
    // when composed: the font size, the widest label (the benchmark page's of
    // lines with a value, the vehicle page's of entries) and the benchmark
    // page's whole width.
    float fontSize = 0.0f, labelWidth = 0.0f, width = 0.0f;
};

// What the painting reads of the settings, taken with the page.
struct PageLook {
    float fontSize = 19.0f;
    int32_t fontVspace = 0, fontOutline = 75, fontStyle = 0;
    bool showUnits = true;
    uint32_t nameColor = 0;   // palette index of the group titles
    float clearColor[4] = {0, 0, 0, 0};
};

// Text copies in blocks that never move; kept for the next frame.
struct TextCopies {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<size_t> sizes;
    size_t block = 0, used = 0;
    void clear() { block = used = 0; }
    char* take(size_t n);  // n bytes that stay until clear()
};

struct Page {
    Wording wording = Wording::Live;
    bool shown = false;  // false: nothing is due (no values, overlay off or hidden)
    std::vector<PageItem> items;  // in drawing order
    std::vector<PageLine> lines;  // of the benchmark or vehicle page
    std::vector<GroupLook> groups;
    ComposedRows rows;            // the groups' rows
    std::vector<uint32_t> palette;  // 0xAARRGGBB by index
    PageLook look;
    Settings::VR vr;              // what a VR connection made by the frame reads
    char text[8192];              // formatted labels and values
    size_t used = 0;
    TextCopies copies;            // every other text the page shows
    uint64_t hash = 0;            // of what the outputs show of it (pageHash)

    uint32_t paletteColor(uint32_t index) const { return index < palette.size() ? palette[index] : 0xffffffffu; }
};

// A hash of everything an output takes of the page: its items, rows, lines,
// group looks, palette, look and VR section. Two pages with one hash show
// the same.
uint64_t pageHash(const Page& page);

// Composes the frame in the given wording (it reads the groups and
// indicators of the calling thread's indicator set) and publishes it as the
// latest, unless its hash is the latest one's. The groups' sizes are
// measured first and kept in the groups too (w, h), where placement reads
// them. True when a frame with another hash was published.
bool publishFrame(Wording wording);

// The latest published frame of a wording, held until the reference goes;
// reads no indicator set. Null before the first one.
class FrameRef {
public:
    explicit FrameRef(Wording wording);
    ~FrameRef();
    FrameRef(const FrameRef&) = delete;
    FrameRef& operator=(const FrameRef&) = delete;
    const Page* get() const { return page_; }
    const Page* operator->() const { return page_; }

private:
    const Page* page_ = nullptr;
    Wording wording_;
};

// The latest frame of a wording for a caller that publishes and reads on
// one thread (tests, benchmarks); valid until its second publish after.
const Page& latestFrame(Wording wording);

}  // namespace OSD
