// Serialises the published overlay page (status line, groups of indicator
// rows, benchmark page or vehicle page) in the server's markup each frame,
// on the output thread. Buffers are reused, so a steady cycle does not
// allocate.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/AppState.h"
#include "core/Published.h"
#include "indicators/Group.h"
#include "overlay/OSD.h"
#include "overlay/OverlayPage.h"
#include "overlay/rtss/RTSS.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace RTSS {

std::string markupText;

namespace {

// Built on the main thread, read by the output thread as it serialises.
Published<std::string> prologue;

char lineBuf[2048];   // one row, status line or page line

// Bounded writer into lineBuf; a row longer than the buffer is cut.
struct Line {
    size_t n = 0;
    static constexpr size_t kCap = sizeof lineBuf - 1;
    Line& put(const char* s) { return put(s, strlen(s)); }
    Line& put(const char* s, size_t len) {
        if (len > kCap - n) len = cutLength(s, kCap - n);
        std::memcpy(lineBuf + n, s, len);
        n += len;
        return *this;
    }
    Line& num(int64_t v) {
        char tmp[24];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        return put(tmp, size_t(r.ptr - tmp));
    }
    // "%*s" with a negative width: left-justified, padded to -width bytes.
    Line& left(const char* s, size_t len, int width) {
        put(s, len);
        for (int64_t pad = int64_t(-width) - int64_t(len); pad > 0 && n < kCap; --pad) lineBuf[n++] = ' ';
        return *this;
    }
};

// Formats into lineBuf and appends; a piece longer than the buffer is cut.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void appendf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(lineBuf, sizeof lineBuf, fmt, ap);
    va_end(ap);
    if (n <= 0) return;
    size_t len = size_t(n);
    if (len > sizeof lineBuf - 1) len = cutLength(lineBuf, sizeof lineBuf - 1);
    markupText.append(lineBuf, len);
}

// Size value for a scale: -100 x scale, truncated toward zero.
int sizeOf(float scale) {
    float v = -100.0f * scale;
    if (!std::isfinite(v) || std::fabs(v) > 1e6f) return -100;
    return static_cast<int>(v);
}

// Characters of a UTF-8 text: bytes that are not continuation bytes.
int utf8Length(const char* s) {
    int n = 0;
    for (; *s; ++s)
        if ((static_cast<unsigned char>(*s) & 0xC0) != 0x80) ++n;
    return n;
}

void buildStatusLine(const OSD::PageItem& item) {
    appendf("<P=%u,%u><S=%d><C=%X>%s<C><S>", uint32_t(item.x), uint32_t(item.y), sizeOf(item.scale), item.color,
            item.text);
}

// A page's lines, each label then value, a line feed for each row step and
// one after the last line.
void appendLines(const OSD::Page& page, const OSD::PageItem& item) {
    uint32_t row = item.first < item.end ? page.lines[item.first].row : 0;
    for (size_t i = item.first; i < item.end; ++i) {
        const OSD::PageLine& line = page.lines[i];
        for (; row < line.row; ++row) markupText += '\n';
        appendf("%s%s", line.label, line.value ? line.value : "");
    }
    markupText += '\n';
}

// One row, serialised; `rows` counts the group's rows before it.
void appendRow(const OSD::Page& page, const OSD::Row& row, const OSD::GroupLook& g, uint32_t rows) {
    auto color = [&](uint32_t index, uint8_t part) {
        return (row.blinkOff & part) ? uint32_t(kBlinkOffColorRegister) : index;
    };
    const uint32_t nameColor = color(row.nameColor, OSD::BlinkName);
    const uint32_t valueColor = color(row.valueColor, OSD::BlinkValue);
    const uint32_t unitsColor = color(row.unitsColor, OSD::BlinkUnits);
    const char* shown = row.name;
    const char* value = row.value;
    const char* units = row.units;
    const int32_t gap = g.valueGap;
    const uint32_t columns = g.numColumns < 1 ? 1u : uint32_t(g.numColumns);

    const int ln = utf8Length(shown);
    const int lv = utf8Length(value);
    const int lu = utf8Length(units);
    const int bu = int(strlen(units));

    // Rows are the bulk of every frame, so they are put together by hand
    // (same text as the printf forms in the comments) into lineBuf.
    Line l;
    if (gap >= 0) {
        // "<S0><C%u>%s<C%u><A=%d>%s" then "<A4> <A>" or
        // "<A><S1><C%u> %*s<A4> <A>"
        l.put("<S0><C").num(nameColor).put(">").put(shown).put("<C").num(valueColor);
        l.put("><A=").num(ln - 5 - gap).put(">").put(value);
        if (page.look.showUnits) l.put("<A><S1><C").num(unitsColor).put("> ").left(units, bu, lu - bu - 6);
    } else {
        // "<S0><C%u>%s<C%u><A=%d>%s<A4> <A>" or
        // "<S0><C%u>%s<S1><C%u> %*s<S0><C%u><A=%d>%s<A4> <A>"
        l.put("<S0><C").num(valueColor).put(">").put(value);
        if (page.look.showUnits) {
            l.put("<S1><C").num(unitsColor).put("> ").left(units, bu, lu - bu - 5);
            l.put("<S0><C").num(nameColor).put("><A=").num(lv + gap - 1);
        } else {
            l.put("<C").num(nameColor).put("><A=").num(lv + gap);
        }
        l.put(">").put(shown);
    }
    l.put("<A4> <A>");
    markupText.append(lineBuf, l.n);

    if (rows % columns == columns - 1) markupText += '\n';
}

// Returns the number of rows the group emitted.
// A group's height in lines is measured when it is composed.
uint32_t buildGroup(const OSD::Page& page, const OSD::PageItem& item) {
    const OSD::GroupLook& g = page.groups[item.group];
    appendf("<P=%d,%d>", g.x, g.y);
    int s = sizeOf(g.fontScale);
    if (!g.hasIndicators) return 0;
    appendf("<A4=%d><S0=%d><S1=%d>", -g.columnGap, s, sizeOf(g.fontScale * g.unitsScale));
    if (g.showName) appendf("<S=%d><C%u>%s\n", s, page.look.nameColor, g.name);
    uint32_t rows = 0;
    for (size_t k = item.first; k < item.end; ++k) appendRow(page, page.rows.rows[k], g, rows++);
    uint32_t columns = g.numColumns < 1 ? 1u : uint32_t(g.numColumns);
    if (rows > 0 && (rows - 1) % columns != columns - 1) markupText += '\n';
    markupText += "<C><S>";
    return rows;
}

void buildPage(const OSD::Page& page) {
    int lastSize = -100;
    uint32_t lastRows = 0;
    for (const OSD::PageItem& item : page.items) {
        switch (item.kind) {
            case OSD::PageItem::Status:
                buildStatusLine(item);
                break;
            case OSD::PageItem::Group:
                lastRows = buildGroup(page, item);
                lastSize = sizeOf(page.groups[item.group].fontScale);
                break;
            case OSD::PageItem::Benchmark:
                if (lastRows > 0) markupText += "\n\n";
                appendf("<S=%d><C%d>", lastSize, kPageColorRegister);
                appendLines(page, item);
                markupText += "<C><S>";
                break;
            case OSD::PageItem::Vehicle:
                appendf("<P=%u,%u><C%d>", uint32_t(item.x), uint32_t(item.y), kPageColorRegister);
                appendLines(page, item);
                break;
        }
    }
}

}  // namespace

std::shared_ptr<const std::string> colorPrologue() {
    std::shared_ptr<const std::string> built = prologue.get();
    if (built) return built;
    static const std::shared_ptr<const std::string> none = std::make_shared<const std::string>();
    return none;
}

void buildColorPrologue() {
    const Settings& options = settings();
    auto text = std::make_shared<std::string>();
    char entry[64];
    int i = 0;
    for (const ColorSlot& c : options.colors) {
        uint32_t v = (c.color & 0xFF000000u) ? c.color : (c.color | 0x1000000u);
        snprintf(entry, sizeof entry, "<C%d=%08X>", i++, v);
        *text += entry;
    }
    snprintf(entry, sizeof entry, "<C%d=CC00FF00><C%d=01000000><S0=-70>", kPageColorRegister,
             kBlinkOffColorRegister);
    *text += entry;
    prologue.publish(std::move(text));
}

void serialise(const OSD::Page* page) {
    markupText.clear();
    if (!page || !page->shown) return;
    markupText += *colorPrologue();
    buildPage(*page);
    markupText += "\n<C>";
}

void buildMarkup() {
    OSD::publishFrame(OSD::Wording::English);
    const OSD::FrameRef frame(OSD::Wording::English);
    serialise(frame.get());
}

void buildText() {
    OSD::publishFrame(OSD::Wording::English);
    writeLatest();
}

void writeLatest() {
    std::lock_guard osdLock(osdMutex);
    const OSD::FrameRef frame(OSD::Wording::English);
    serialise(frame.get());
    place(markupText.c_str());  // an empty text blanks the slot
}

RtssOutput::RtssOutput() {
    markupText.clear();
    markupText.reserve(32768);
}

void RtssOutput::present(const OSD::Page& page) {
    std::lock_guard osdLock(osdMutex);
    if (closed_) return;
    serialise(&page);
    place(markupText.c_str());  // an empty text blanks the slot
}

void RtssOutput::recheck() {
    std::lock_guard osdLock(osdMutex);
    if (!closed_) place(markupText.c_str());
}

// osdMutex held by the controller.
void RtssOutput::close() {
    closed_ = true;
    release();
}

}  // namespace RTSS
