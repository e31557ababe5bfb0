// Builds the overlay text in the server's markup each telemetry cycle: status
// line, groups of indicator rows, benchmark page or vehicle page. Buffers are
// reused, so a steady cycle does not allocate.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/AppState.h"
#include "locale/Locale.h"
#include "indicators/Group.h"
#include "overlay/OSD.h"
#include "overlay/OverlayRows.h"
#include "overlay/rtss/RTSS.h"
#include "settings/Settings.h"
#include "telemetry/Benchmark.h"
#include "vehicle/Vehicle.h"

namespace RTSS {

std::string markupText;
std::string colorPrologue;

namespace {

char lineBuf[2048];   // one row, status line or page line
char shortBuf[128];   // palette entries
const char kEmpty[] = "";
constexpr const char* kDegreeMark = "\xE2\x81\xB0";  // U+2070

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

const char* lookup(const TextTable& table, uint32_t id) {
    auto it = table.find(id);
    return it == table.end() ? kEmpty : it->second.c_str();
}


void buildStatusLine() {
    const Settings::StatusInfo& st = settings.status_info;
    if (st.status_text.empty()) return;
    appendf("<P=%u,%u><S=%d><C=%X>%s<C><S>", uint32_t(st.screen_x), uint32_t(st.screen_y),
            sizeOf(st.osd_font_scale), st.osd_color, st.status_text.c_str());
}

// One row, serialised; `rows` counts the group's rows before it.
void appendRow(const OSD::Row& row, Groups::Group& g, uint32_t rows) {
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
        if (settings.show_units) l.put("<A><S1><C").num(unitsColor).put("> ").left(units, bu, lu - bu - 6);
    } else {
        // "<S0><C%u>%s<C%u><A=%d>%s<A4> <A>" or
        // "<S0><C%u>%s<S1><C%u> %*s<S0><C%u><A=%d>%s<A4> <A>"
        l.put("<S0><C").num(valueColor).put(">").put(value);
        if (settings.show_units) {
            l.put("<S1><C").num(unitsColor).put("> ").left(units, bu, lu - bu - 5);
            l.put("<S0><C").num(nameColor).put("><A=").num(lv + gap - 1);
        } else {
            l.put("<C").num(nameColor).put("><A=").num(lv + gap);
        }
        l.put(">").put(shown);
    }
    l.put("<A4> <A>");
    markupText.append(lineBuf, l.n);

    if (rows % columns == columns - 1) {
        markupText += '\n';
        g.h += 1.0f;
    }
}

// Returns the number of rows the group emitted.
uint32_t buildGroup(const OSD::ComposedRows& composed, const OSD::GroupRows& span) {
    Groups::Group& g = *span.group;
    appendf("<P=%d,%d>", g.x, g.y);
    int s = sizeOf(g.fontScale);
    if (g.indicatorIds.empty()) return 0;
    g.w = 0.0f;
    g.h = 0.0f;
    appendf("<A4=%d><S0=%d><S1=%d>", -g.columnGap, s, sizeOf(g.fontScale * g.unitsScale));
    if (g.showName) appendf("<S=%d><C%u>%s\n", s, settings.name_color, g.displayName.c_str());
    uint32_t rows = 0;
    for (size_t k = span.first; k < span.end; ++k) appendRow(composed.rows[k], g, rows++);
    uint32_t columns = g.numColumns < 1 ? 1u : uint32_t(g.numColumns);
    if (rows > 0 && (rows - 1) % columns != columns - 1) {
        markupText += '\n';
        g.h += 1.0f;
    }
    markupText += "<C><S>";
    return rows;
}

void buildBenchmarkPage(int lastSize, uint32_t lastRows) {
    if (lastRows > 0) markupText += "\n\n";
    const BenchmarkLog& b = benchmarkLog;
    if (Locale::builtinRussian()) {
        appendf("<S=%d><C%d>Режим бенчмарка\n\nВремя: %.1f с\n", lastSize, kPageColorRegister, b.elapsed);
        if (settings.mer_calculation) {
            appendf("Начало:\n  Скорость: %.0f км/ч\n  Высота:   %.0f м\n  Энергия:  %.1f Дж/кг\n", b.startTas,
                    b.startAltitude, b.startEnergy);
            if (!b.active)
                appendf("\nКонец:\n  Скорость: %.0f км/ч\n  Высота:   %.0f м\n  Энергия:  %.1f Дж/кг\n\n"
                        "Потеря энергии: %.1f Дж/кг\n",
                        b.endTas, b.endAltitude, b.endEnergy, b.startEnergy - b.endEnergy);
        }
        markupText += "<C><S>";
        return;
    }
    appendf("<S=%d><C%d>Benchmark mode\n\nTime: %.1f s\n", lastSize, kPageColorRegister, b.elapsed);
    if (settings.mer_calculation) {
        appendf("Start:\n  Speed:    %.0f km/h\n  Altitude: %.0f m\n  Energy:   %.1f J/kg\n", b.startTas,
                b.startAltitude, b.startEnergy);
        if (!b.active)
            appendf("\nEnd:\n  Speed:    %.0f km/h\n  Altitude: %.0f m\n  Energy:   %.1f J/kg\n\nEnergy lost: %.1f J/kg\n",
                    b.endTas, b.endAltitude, b.endEnergy, b.startEnergy - b.endEnergy);
    }
    markupText += "<C><S>";
}

void buildVehiclePage() {
    const Settings::VehicleInfo& vi = settings.vehicle_info;
    const FM::VehicleInfo& fm = currentVehicle.fmInfo;
    const TextTable& units = Locale::osdUnitsEnglish;

    uint32_t speedCode = 12;
    float speedFactor = 1.0f;
    if (vi.speed_units == 1) {
        speedCode = 13;
        speedFactor = 0.6213711f;
    } else if (vi.speed_units == 2) {
        speedCode = 14;
        speedFactor = 0.5399568f;
    }
    const char* speedUnit = lookup(units, speedCode);

    appendf("<P=%u,%u><C%d>", uint32_t(vi.screen_x), uint32_t(vi.screen_y), kPageColorRegister);
    appendf("[%s]\n", currentVehicle.displayName.c_str());

    if (vi.osd_show_dimensions) {
        bool feet = vi.length_units == 1;
        float f = feet ? 3.2808399f : 1.0f;
        const char* u = lookup(units, feet ? 4 : 1);
        markupText += "Dimensions\n";
        appendf("  Length:    %5.2f %s\n", fm.length * f, u);
        if (fm.wingSpanSwept > 0.0f)
            appendf("  Wing span:    %5.2f | %5.2f %s\n", fm.wingSpan * f, fm.wingSpanSwept * f, u);
        else
            appendf("  Wing span:    %5.2f %s\n", fm.wingSpan * f, u);
    }
    if (vi.osd_show_mass) {
        bool pounds = vi.weight_units == 1;
        float f = pounds ? 2.2046225f : 1.0f;
        const char* u = lookup(units, pounds ? 24 : 20);
        markupText += "Mass:\n";
        appendf("  Empty Mass:     %5u %s\n", OSD::pageUnsigned(fm.emptyMass, f), u);
        if (currentVehicle.massApprox > 0.0f)
            appendf("  Mass (approx.):     %5u %s\n", OSD::pageUnsigned(currentVehicle.massApprox, f), u);
        appendf("  Max Fuel Mass:  %5u %s\n", OSD::pageUnsigned(fm.maxFuelMass, f), u);
    }
    if (fm.maxLoadFactor > 0.0f) {
        markupText += "Critical Overload:\n";
        if (fm.maxLoadFactorSwept > 0.0f) {
            appendf("  Positive:    %5.1f | %5.1f\n", fm.maxLoadFactor, fm.maxLoadFactorSwept);
            appendf("  Negative:    %5.1f | %5.1f\n", fm.minLoadFactor, fm.minLoadFactorSwept);
        } else {
            appendf("  Positive:    %5.1f\n", fm.maxLoadFactor);
            appendf("  Negative:    %5.1f\n", fm.minLoadFactor);
        }
    }
    if (fm.critAoa[0] > 0.0f) {
        markupText += "Critical AoA:\n";
        auto aoaLines = [&](const char* first, const char* firstSwept, int pos, int neg) {
            if (fm.critAoaSwept[pos] > 0.0f) {
                appendf(firstSwept, fm.critAoa[pos], fm.critAoaSwept[pos], kDegreeMark);
                appendf("               %5.1f | %5.1f %s\n", fm.critAoa[neg], fm.critAoaSwept[neg], kDegreeMark);
            } else {
                appendf(first, fm.critAoa[pos], kDegreeMark);
                appendf("               %5.1f %s\n", fm.critAoa[neg], kDegreeMark);
            }
        };
        aoaLines("  No Flaps:    %5.1f %s\n", "  No Flaps:    %5.1f | %5.1f %s\n", 0, 1);
        if (fm.critAoa[2] > 0.0f)
            aoaLines("  Full Flaps:  %5.1f %s\n", "  Full Flaps:  %5.1f | %5.1f %s\n", 2, 3);
    }
    markupText += "Critical Speed:\n";
    if (fm.critSpeedSwept > 0.0f) {
        appendf("  Airframe:    %5u | %5u %s\n", OSD::pageUnsigned(fm.critSpeed, speedFactor),
                OSD::pageUnsigned(fm.critSpeedSwept, speedFactor), speedUnit);
        appendf("               %5.2f | %5.2f Mach\n", fm.critMach, fm.critMachSwept);
    } else {
        appendf("  Airframe:    %5u %s\n", OSD::pageUnsigned(fm.critSpeed, speedFactor), speedUnit);
        appendf("               %5.2f Mach\n", fm.critMach);
    }
    appendf("  Gear:        %5u %s\n", OSD::pageUnsigned(fm.critGearSpeed, speedFactor), speedUnit);
    if (fm.critLandingFlapsSpeed != 0.0f) {
        markupText += "  Flaps:\n";
        if (fm.critCombatFlapsSpeed != 0.0f)
            appendf("    Combat:    %5u %s\n", OSD::pageUnsigned(fm.critCombatFlapsSpeed, speedFactor), speedUnit);
        if (fm.critTakeoffFlapsSpeed != 0.0f)
            appendf("    Takeoff:   %5u %s\n", OSD::pageUnsigned(fm.critTakeoffFlapsSpeed, speedFactor), speedUnit);
        appendf("    Landing:   %5u %s\n", OSD::pageUnsigned(fm.critLandingFlapsSpeed, speedFactor), speedUnit);
    }
}

void buildPages() {
    Groups::placeItems();
    buildStatusLine();
    int lastSize = -100;
    uint32_t lastRows = 0;
    const OSD::ComposedRows& composed = OSD::composeRows(OSD::Wording::English);
    for (const OSD::GroupRows& span : composed.groups) {
        lastRows = buildGroup(composed, span);
        lastSize = sizeOf(span.group->fontScale);
    }
    if (appState.benchmarkMode.load()) buildBenchmarkPage(lastSize, lastRows);
}

}  // namespace

void buildColorPrologue() {
    colorPrologue.clear();
    int i = 0;
    for (const ColorSlot& c : settings.colors) {
        uint32_t v = (c.color & 0xFF000000u) ? c.color : (c.color | 0x1000000u);
        snprintf(shortBuf, sizeof shortBuf, "<C%d=%08X>", i++, v);
        colorPrologue += shortBuf;
    }
    snprintf(shortBuf, sizeof shortBuf, "<C%d=CC00FF00><C%d=01000000><S0=-70>", kPageColorRegister,
             kBlinkOffColorRegister);
    colorPrologue += shortBuf;
}

void buildMarkup() {
    markupText.clear();
    OSD::outputBlank.exchange(true);
    if (!appState.valuesReady || !settings.show_osd || OSD::hideOsdHold) return;
    markupText += colorPrologue;
    if (OSD::showVehInfoHold)
        buildVehiclePage();
    else
        buildPages();
    markupText += "\n<C>";
    OSD::outputBlank.exchange(false);
}

void buildText() {
    std::unique_lock<std::mutex> osdLock(osdMutex, std::defer_lock);
    std::unique_lock<std::recursive_mutex> globalLock(globalMutex, std::defer_lock);
    std::lock(globalLock, osdLock);  // globalLock is released first (reverse order)
    buildMarkup();
    update(markupText.c_str());  // an empty text blanks the slot
}

}  // namespace RTSS
