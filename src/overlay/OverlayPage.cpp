/*
 * Composes what the overlay shows as plain data and hands it to the outputs. publishFrame claims a
 * free page of its wording's store, composeInto fills it from settings, rows and vehicle data,
 * pageHash sums it up, and the store makes it the latest only when the hash has changed. Readers
 * borrow the latest page through a FrameRef, whose count keeps it from being rewritten. While a
 * page is composed its texts may point into settings or group data; ownTexts copies them into the
 * page before it is published.
 */
#include "overlay/OverlayPage.h"
#include "core/Lock.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "core/AppState.h"
#include "indicators/Group.h"
#include "locale/Locale.h"
#include "overlay/FontRenderer.h"
#include "overlay/GroupLayout.h"
#include "overlay/OSD.h"
#include "overlay/OverlayRender.h"
#include "overlay/TextMetrics.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Benchmark.h"
#include "vehicle/Vehicle.h"

namespace OSD {

namespace {

// Static, so a page may go on pointing at it; ownTexts turns every empty text into this one
// instead of copying it.
const char kEmpty[] = "";

// An id the table lacks gives an empty text, never null, so the result can go straight into a %s.
const char* lookup(const TextTable& table, uint32_t id) {
    auto it = table.find(id);
    return it == table.end() ? kEmpty : it->second.c_str();
}

// Formats into the page's text store; a piece is cut at 2047 bytes, and
// where the store is full it is empty.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
const char* add(Page& p, const char* fmt, ...) {
    char* out = p.text + p.used;
    // With 100 bytes left, a piece of 150 is cut to 99 and its terminator. vsnprintf still returns
    // 150, so the advance below is held to 99 + 1; the store is then exactly full and the next
    // call returns the empty text.
    const size_t room = std::min<size_t>(sizeof p.text - p.used, 2048);
    if (room == 0) return kEmpty;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(out, room, fmt, ap);
    va_end(ap);
    if (n < 0) {
        out[0] = 0;
        return out;
    }
    p.used += std::min(size_t(n), room - 1) + 1;
    return out;
}

// Benchmark page. Its labels are in no text section but the window's title;
// they follow the built-in language. The RTSS text keeps its own labels,
// padded to line the values up in a monospaced font, and spacing.
struct BenchWords {
    // A null title is looked up in the settings window's texts by composeBenchmark.
    const char *title, *time, *start, *end, *speed, *altitude, *energy, *lost;
    const char *seconds, *kmh, *metres, *energyUnit;  // null: the live unit texts
    uint32_t afterTime, beforeLost;  // blank lines
};
// Index 0 is English and 1 Russian, as composeBenchmark picks by Locale::builtinRussian;
// kBenchRtss has to keep the same order.
constexpr BenchWords kBenchWindow[2] = {
    {nullptr, "Time:", "Start:", "End:", "  Speed:", "  Altitude:", "  Energy:", "Energy lost:",  //
     nullptr, nullptr, nullptr, nullptr, 1, 0},
    {nullptr, "Время:", "Начало:", "Конец:", "  Скорость:", "  Высота:", "  Энергия:", "Потеря энергии:",  //
     nullptr, nullptr, nullptr, nullptr, 1, 0},
};
constexpr BenchWords kBenchRtss[2] = {
    {"Benchmark mode", "Time: ", "Start:", "End:", "  Speed:    ", "  Altitude: ", "  Energy:   ", "Energy lost: ",  //
     "s", "km/h", "m", "J/kg", 0, 1},
    {"Режим бенчмарка", "Время: ", "Начало:", "Конец:", "  Скорость: ", "  Высота:   ", "  Энергия:  ",
     "Потеря энергии: ", "с", "км/ч", "м", "Дж/кг", 0, 1},
};

void composeBenchmark(Page& p, Wording wording, const Settings& options) {
    const bool live = wording == Wording::Live;
    const BenchWords& w = (live ? kBenchWindow : kBenchRtss)[Locale::builtinRussian(options) ? 1 : 0];
    const auto texts = Locale::published();
    const TextTable& units = texts->text(Locale::SecOsdUnits);
    auto unit = [&](const char* fixed, uint32_t code) { return fixed ? fixed : lookup(units, code); };
    const BenchmarkFigures b = benchmarkFigures();
    PageItem item;
    item.kind = PageItem::Benchmark;
    item.first = p.lines.size();
    uint32_t row = 0;
    // A line carries its own row number, so blank lines are gaps in the numbers and not entries.
    // Without a format the value stays null, which marks a heading to measurePages.
    auto line = [&](const char* label, const char* fmt = nullptr, double v = 0, const char* u = nullptr) {
        p.lines.push_back({label, fmt ? add(p, fmt, v, u) : nullptr, row, fmt != nullptr});
    };
    line(w.title ? w.title : lookup(texts->text(Locale::SecSettingsWindow), 52));
    // With the window's words the time is on row 2, the start block on 4 to 7, the end block on 9
    // to 12 and the loss on 13. The RTSS words put the start block on 3 to 6, the end block on 8
    // to 11 and, after one blank, the loss on 13 as well.
    row += 2;
    line(w.time, "%.1f %s", b.elapsed, unit(w.seconds, 15));
    row += w.afterTime;
    if (options.mer_calculation) {
        auto block = [&](const char* head, float speed, float altitude, float energy) {
            ++row;
            line(head);
            ++row;
            line(w.speed, "%.0f %s", speed, unit(w.kmh, 12));
            ++row;
            line(w.altitude, "%.0f %s", altitude, unit(w.metres, 1));
            ++row;
            line(w.energy, "%.1f %s", energy, unit(w.energyUnit, 31));
        };
        block(w.start, b.startTas, b.startAltitude, b.startEnergy);
        ++row;
        // The end figures and the loss appear only once the run is over. The loss is start less
        // end, so 1500.0 and 1420.5 show 79.5, and a gain shows as negative.
        if (!b.active) {
            block(w.end, b.endTas, b.endAltitude, b.endEnergy);
            row += 1 + w.beforeLost;
            line(w.lost, "%.1f %s", b.startEnergy - b.endEnergy, unit(w.energyUnit, 31));
        }
    }
    item.end = p.lines.size();
    p.items.push_back(item);
}

// Vehicle-information page: the window takes the live labels of the vehicle
// window's section, the RTSS text its own fixed English ones.
struct VehicleWords {
    const char *length, *lengthSwept;  // value formats
    const char* mass;
    // An approximate mass of 0.05 is left out by the window's 0.1 but shown by the RTSS wording's
    // 0.0, as the whole number 0.
    float shownApproxMass;  // the approximate mass shows above this
    const char* degree;
};
constexpr VehicleWords kVehicleWindow = {"%.2f %s", "%.2f | %.2f %s", "%u %s", 0.1f, "\xC2\xB0"};
constexpr VehicleWords kVehicleRtss = {"%5.2f %s", "%5.2f | %5.2f %s", "%5u %s", 0.0f, "\xE2\x81\xB0"};

// Takes the same ids composeVehicle passes to the live label table, so one sequence of calls
// serves both wordings. An id used there needs a case here, or its RTSS label is empty.
const char* rtssVehicleLabel(uint32_t id) {
    switch (id) {
        case 6: return "Dimensions";
        case 7: return "  Length:    ";
        case 8: return "  Wing span:    ";
        case 13: return "Mass:";
        case 14: return "  Empty Mass:     ";
        case 15: return "  Mass (approx.):     ";
        case 16: return "  Max Fuel Mass:  ";
        case 17: return "Critical Overload:";
        case 22: return "  Positive:    ";
        case 23: return "  Negative:    ";
        case 24: return "Critical Speed:";
        case 25: return "  Airframe:    ";
        case 26: return "Mach";
        case 27: return "  Gear:        ";
        case 28: return "  Flaps:";
        case 29: return "    Combat:    ";
        case 30: return "    Takeoff:   ";
        case 31: return "    Landing:   ";
        case 32: return "Critical AoA:";
        case 33: return "  No Flaps:    ";
        case 36: return "  Full Flaps:  ";
        default: return kEmpty;
    }
}

void composeVehicle(Page& p, Wording wording, const Settings& options, const ItemPlaces& places) {
    const bool live = wording == Wording::Live;
    const VehicleWords& w = live ? kVehicleWindow : kVehicleRtss;
    const Settings::VehicleInfo& vi = options.vehicle_info;
    const FM::VehicleInfo& fm = currentVehicle.fmInfo;
    const auto texts = Locale::published();
    const TextTable& units = live ? texts->text(Locale::SecOsdUnits) : Locale::osdUnitsEnglish;
    const TextTable& labels = texts->text(Locale::SecVehicleInformationWindow);
    auto L = [&](uint32_t id) { return live ? lookup(labels, id) : rtssVehicleLabel(id); };

    // Any speed_units other than 1 or 2 leaves speeds unconverted. A speed of 800 reads 800 then,
    // 497 with setting 1 and 431 with setting 2, since pageUnsigned drops the fraction.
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
    auto speed = [&](float v) { return pageUnsigned(v, speedFactor); };

    PageItem item;
    item.kind = PageItem::Vehicle;
    item.x = places.vehicleX;
    item.y = places.vehicleY;
    item.first = p.lines.size();
    uint32_t row = 0;
    // Rows run on without gaps here, unlike on the benchmark page. The entry flag decides whether
    // measurePages counts the label in the label column's width.
    auto line = [&](const char* label, const char* value, bool entry) {
        p.lines.push_back({label, value, row++, entry});
    };
    // The live labels come bare, so the colon and the indent are added here; the fixed RTSS ones
    // already carry their own spacing and punctuation.
    auto header = [&](uint32_t id) { line(live ? add(p, "%s:", L(id)) : L(id), nullptr, false); };
    auto entry = [&](uint32_t id, const char* value, bool indented = false) {
        line(live ? add(p, indented ? "    %s:" : "  %s:", L(id)) : L(id), value, true);
    };
    // A second value under the same label. For RTSS the blanks fill the label's column so that the
    // value lines up with the one above.
    auto continuation = [&](const char* value) { line(live ? kEmpty : "               ", value, false); };

    line(add(p, "[%s]", currentVehicle.displayName.c_str()), nullptr, false);
    if (vi.osd_show_dimensions) {
        const bool feet = vi.length_units == 1;
        const float f = feet ? 3.2808399f : 1.0f;
        const char* u = lookup(units, feet ? 4 : 1);
        header(6);
        entry(7, add(p, w.length, fm.length * f, u));
        // A swept figure above zero means both are shown: 20 and 11 give "20.00 | 11.00" and the
        // unit. The load factors, angles and speeds below follow the same pattern.
        if (fm.wingSpanSwept > 0.0f) entry(8, add(p, w.lengthSwept, fm.wingSpan * f, fm.wingSpanSwept * f, u));
        else entry(8, add(p, w.length, fm.wingSpan * f, u));
    }
    if (vi.osd_show_mass) {
        const bool pounds = vi.weight_units == 1;
        const float f = pounds ? 2.2046225f : 1.0f;
        const char* u = lookup(units, pounds ? 24 : 20);
        header(13);
        entry(14, add(p, w.mass, pageUnsigned(fm.emptyMass, f), u));
        if (currentVehicle.massApprox > w.shownApproxMass)
            entry(15, add(p, w.mass, pageUnsigned(currentVehicle.massApprox, f), u));
        entry(16, add(p, w.mass, pageUnsigned(fm.maxFuelMass, f), u));
    }
    if (fm.maxLoadFactor > 0.0f) {
        header(17);
        if (fm.maxLoadFactorSwept > 0.0f) {
            entry(22, add(p, "%5.1f | %5.1f", fm.maxLoadFactor, fm.maxLoadFactorSwept));
            entry(23, add(p, "%5.1f | %5.1f", fm.minLoadFactor, fm.minLoadFactorSwept));
        } else {
            entry(22, add(p, "%5.1f", fm.maxLoadFactor));
            entry(23, add(p, "%5.1f", fm.minLoadFactor));
        }
    }
    if (fm.critAoa[0] > 0.0f) {
        header(32);
        // Limits are stored in pairs, the positive one at pos and the negative one at neg: 0 and 1
        // without flaps, 2 and 3 with full flaps. The positive swept value alone decides the form
        // of both lines.
        auto aoa = [&](uint32_t label, int pos, int neg) {
            if (fm.critAoaSwept[pos] > 0.0f) {
                entry(label, add(p, "%5.1f | %5.1f %s", fm.critAoa[pos], fm.critAoaSwept[pos], w.degree));
                continuation(add(p, "%5.1f | %5.1f %s", fm.critAoa[neg], fm.critAoaSwept[neg], w.degree));
            } else {
                entry(label, add(p, "%5.1f %s", fm.critAoa[pos], w.degree));
                continuation(add(p, "%5.1f %s", fm.critAoa[neg], w.degree));
            }
        };
        aoa(33, 0, 1);
        if (fm.critAoa[2] > 0.0f) aoa(36, 2, 3);
    }
    // No condition guards this section or the gear speed below, so a page always has them, showing
    // zeros where the data is zero.
    header(24);
    if (fm.critSpeedSwept > 0.0f)
        entry(25, add(p, "%5u | %5u %s", speed(fm.critSpeed), speed(fm.critSpeedSwept), speedUnit));
    else
        entry(25, add(p, "%5u %s", speed(fm.critSpeed), speedUnit));
    if (fm.critMachSwept > 0.0f) continuation(add(p, "%5.2f | %5.2f %s", fm.critMach, fm.critMachSwept, L(26)));
    else continuation(add(p, "%5.2f %s", fm.critMach, L(26)));
    entry(27, add(p, "%5u %s", speed(fm.critGearSpeed), speedUnit));
    // A NaN speed counts as set here.
    if (!(fm.critLandingFlapsSpeed == 0.0f)) {
        // The landing speed gates the whole flaps block: when it is 0, the combat and takeoff
        // speeds are not shown either. A NaN that gets through prints as 0, because pageUnsigned
        // turns it into that.
        entry(28, nullptr);
        if (!(fm.critCombatFlapsSpeed == 0.0f)) entry(29, add(p, "%5u %s", speed(fm.critCombatFlapsSpeed), speedUnit), true);
        if (!(fm.critTakeoffFlapsSpeed == 0.0f))
            entry(30, add(p, "%5u %s", speed(fm.critTakeoffFlapsSpeed), speedUnit), true);
        entry(31, add(p, "%5u %s", speed(fm.critLandingFlapsSpeed), speedUnit), true);
    }
    item.end = p.lines.size();
    p.items.push_back(item);
}

}  // namespace

// Converting a double outside uint32_t's range is undefined in C++, so the range is settled first.
// NaN, either infinity and anything not above zero give 0, and finite values too large give the
// maximum. The rest loses its fraction: 1000 with a factor of 2.2046225 gives 2204.
uint32_t pageUnsigned(float v, float factor) {
    double d = double(v) * double(factor);
    if (!std::isfinite(d) || d <= 0.0) return 0;
    if (d >= 4294967295.0) return 0xFFFFFFFFu;
    return uint32_t(d);
}

namespace {

// Three pages a wording: the latest, one an output may still read, one to
// write. A page is written only while no reader holds it and it is not the
// latest; on one thread the writes take turns between two pages.
struct FrameStore {
    // Guards the counts, flags and latest, not the pages' contents. A page is filled outside the
    // lock, with its writing flag keeping other writers away and readers given only the latest.
    Mutex<LockRank::OverlayFrame> mutex;
    Page pages[3];
    // The compose's font metrics (the window's wording).
    TextMetrics metrics;
    int readers[3] = {0, 0, 0};
    // Stays -1 until the first publish; acquire returns null until then.
    int latest = -1;
    bool writing[3] = {false, false, false};

    Page* beginWrite() {
        std::lock_guard lock(mutex);
        for (int i = 0; i < 3; ++i)
            if (i != latest && readers[i] == 0 && !writing[i]) {
                // Claimed under the lock, so two writers cannot get the same page. Null comes back
                // when none is free, for example with page 0 the latest, page 1 still read and
                // page 2 being written.
                writing[i] = true;
                return &pages[i];
            }
        return nullptr;
    }
    // Publishes p unless it hashes like the latest, which then stays.
    bool publish(Page* p) {
        std::lock_guard lock(mutex);
        // The index comes from the pointer, so p must be a page that beginWrite of this same store
        // returned.
        const int i = int(p - pages);
        writing[i] = false;
        // The claimed page is free again by now, and its contents are simply overwritten by a
        // later write. Equal hashes stand for equal pages; nothing else is compared.
        if (latest >= 0 && pages[latest].hash == p->hash) return false;
        latest = i;
        return true;
    }
    const Page* acquire() {
        std::lock_guard lock(mutex);
        if (latest < 0) return nullptr;
        // Counted under the same lock that reads latest, so no writer can claim the page in
        // between.
        ++readers[latest];
        return &pages[latest];
    }
    void release(const Page* p) {
        std::lock_guard lock(mutex);
        // The page given back need not be the latest any more, so its index is worked out from the
        // pointer rather than taken from latest.
        --readers[p - pages];
    }
};

FrameStore stores[2];  // by wording

FrameStore& storeOf(Wording wording) { return stores[wording == Wording::English ? 1 : 0]; }

// The window's font metrics as the layout's pen: it measures and draws
// nothing.
struct MeasuringPen {
    TextMetrics& metrics;
    void setSize(float size) { metrics.setSize(size); }
    float lineHeight() const { return metrics.lineHeight(); }
    // Only the horizontal pen position matters for measuring; height and colour are ignored. The
    // position after the text is returned so that the layout can carry on from it.
    float put(float x, float, const char* s, uint32_t, int align, float) { return metrics.penAfter(x, s, align); }
    void draw(float, float, const char*, uint32_t, int, float) {}
    float putIn(float x, float, const char* s, uint32_t, int align, float, float, float) {
        return metrics.penAfter(x, s, align);
    }
    float advance(const char* s) { return metrics.penAfter(0.0f, s, ALIGN_LEFT); }
    uint32_t color(uint32_t) const { return 0; }
    void rowColors(const Row&, uint32_t& name, uint32_t& value, uint32_t& units) const { name = value = units = 0; }
};

// A null begin with size 0, as ownTexts passes for texts that have no buffer of their own, is
// never a match.
bool inside(const char* s, const void* begin, size_t size) {
    const auto* b = static_cast<const char*>(begin);
    return s >= b && s < b + size;
}

// Copies every text the page points to outside itself into its own store.
void ownTexts(Page& p) {
    p.copies.clear();
    auto own = [&](const char*& s, const void* self, size_t selfSize) {
        // Null stays null, because a line's null value means "no value" to pageHash and
        // measurePages, which differs from an empty one.
        if (!s || !*s) {
            if (s) s = kEmpty;
            return;
        }
        // Texts that add wrote, or that sit in the row's own buffers, already live as long as the
        // page.
        if (inside(s, p.text, sizeof p.text) || inside(s, self, selfSize)) return;
        const size_t n = std::strlen(s) + 1;
        char* out = p.copies.take(n);
        std::memcpy(out, s, n);
        s = out;
    };
    for (Row& r : p.rows.rows) {
        own(r.name, r.nameBuf, sizeof r.nameBuf);
        own(r.value, nullptr, 0);
        own(r.units, r.unitsBuf, sizeof r.unitsBuf);
    }
    for (PageLine& l : p.lines) {
        own(l.label, nullptr, 0);
        own(l.value, nullptr, 0);
    }
    for (PageItem& i : p.items) own(i.text, nullptr, 0);
    for (GroupLook& g : p.groups) own(g.name, nullptr, 0);
}

// What the layout reads of a group.
void lookOf(const Groups::Group& g, GroupLook& look) {
    look.x = g.x;
    look.y = g.y;
    look.w = g.w;
    look.h = g.h;
    look.fontScale = g.fontScale;
    look.unitsScale = g.unitsScale;
    look.valueGap = g.valueGap;
    look.numColumns = g.numColumns;
    look.columnGap = g.columnGap;
    look.showName = g.showName;
    // Borrowed from the group; the page gets its own copy only in ownTexts.
    look.name = g.displayName.c_str();
}

// Every group's size from its rows, kept in the group: the RTSS text counts
// lines of rows; the window lays them out with its font's metrics as the
// painter will.
void sizeGroups(const ComposedRows& rows, Wording wording, const PageLook& pageLook) {
    if (wording == Wording::English) {
        for (const GroupRows& span : rows.groups) {
            Groups::Group& g = *span.group;
            if (g.indicatorIds.empty()) continue;
            const size_t count = span.end - span.first;
            const size_t columns = g.numColumns < 1 ? 1u : size_t(g.numColumns);
            g.w = 0.0f;
            // Rounded up, so 7 rows in 2 columns take (7 + 1) / 2 = 4 lines. A column count below
            // 1 is taken as 1 above.
            g.h = float((count + columns - 1) / columns);
        }
        return;
    }
    TextMetrics& metrics = storeOf(wording).metrics;
    // Held across all groups, since the pen's setSize changes the metrics that other users share.
    std::lock_guard hold(metrics.lock);
    metrics.follow();
    MeasuringPen pen{metrics};
    for (const GroupRows& span : rows.groups) {
        Groups::Group& g = *span.group;
        GroupLook look;
        lookOf(g, look);
        const RowState rs = layGroup(pen, look, pageLook, rows.rows.data(), span.first, span.end);
        // Both wordings write to the same group fields, one in lines and the other in layout
        // units. composeGroups therefore has to copy them within the same composition, before the
        // other wording is sized.
        g.w = rs.w;
        g.h = rs.h;
    }
}

// The window's benchmark and vehicle pages: their labels and values measured
// at the font size each is drawn at (the benchmark page's is the item's
// before it).
void measurePages(Page& p) {
    TextMetrics& metrics = storeOf(Wording::Live).metrics;
    std::lock_guard hold(metrics.lock);
    metrics.follow();
    auto width = [&](const char* s) { return metrics.penAfter(0.0f, s, ALIGN_LEFT); };
    // Carries the font size from item to item, so the order of the items matters: a benchmark page
    // after a group takes that group's size, and without any item before it the base size.
    float size = p.look.fontSize;
    for (PageItem& item : p.items) {
        switch (item.kind) {
            case PageItem::Status: size = item.scale * p.look.fontSize; break;
            case PageItem::Group: size = p.groups[item.group].fontScale * p.look.fontSize; break;
            case PageItem::Benchmark:
            case PageItem::Vehicle: {
                const bool bench = item.kind == PageItem::Benchmark;
                item.fontSize = bench ? size : p.look.fontSize;
                metrics.setSize(item.fontSize);
                float labelW = 0, valueW = 0, titleW = 0;
                for (size_t i = item.first; i < item.end; ++i) {
                    const PageLine& line = p.lines[i];
                    // Benchmark lines with a value share a label and a value column, while its
                    // headings count as titles across both. On the vehicle page only entries widen
                    // the label column; headers and continuations do not.
                    if (bench && line.value) {
                        labelW = std::max(labelW, width(line.label));
                        valueW = std::max(valueW, width(line.value));
                    } else if (bench) {
                        titleW = std::max(titleW, width(line.label));
                    } else if (line.entry) {
                        labelW = std::max(labelW, width(line.label));
                    }
                }
                item.labelWidth = labelW;
                // The wider of the title and the two columns with a cell between them: a title of
                // 150 against 80 + 10 + 70 gives 160. The vehicle page gets 0 here.
                item.width = bench ? std::max(titleW, labelW + cellWidth(metrics.lineHeight()) + valueW) : 0.0f;
                break;
            }
        }
    }
}

void composeGroups(Page& p, Wording wording) {
    size_t index = 0;
    for (const GroupRows& span : p.rows.groups) {
        Groups::Group& g = *span.group;
        GroupLook& look = p.groups.emplace_back();
        lookOf(g, look);
        look.frame = g.frame;
        look.frameLineWidth = g.frameLineWidth;
        // Asked for only where a box is drawn in the window; elsewhere it is 0, so the colour
        // cannot alter the page's hash.
        look.boxColor = wording == Wording::Live && g.frame != 0 ? boxColor(index, g) : 0;
        look.hasIndicators = !g.indicatorIds.empty();
        PageItem item;
        item.kind = PageItem::Group;
        // An index rather than a pointer, because p.groups may move its elements as it grows.
        item.group = p.groups.size() - 1;
        item.x = g.x;
        item.y = g.y;
        // For a group these index p.rows.rows; for the benchmark and vehicle items they index
        // p.lines.
        item.first = span.first;
        item.end = span.end;
        p.items.push_back(item);
        ++index;
    }
}

void composeInto(Page& p, Wording wording) {
    p.wording = wording;
    p.items.clear();
    p.lines.clear();
    p.groups.clear();
    p.rows.rows.clear();
    p.rows.groups.clear();
    // Page slots are reused, so the text store is rewound along with the lists; pieces of the
    // previous composition are overwritten.
    p.used = 0;
    p.palette.clear();
    // A kept copy: texts the page points into stay until ownTexts.
    std::shared_ptr<const Settings> options = settingsdoor::snapshot();
    for (const ColorSlot& c : options->colors) p.palette.push_back(c.color);
    PageLook& look = p.look;
    look.fontSize = options->osd_font_size;
    look.fontVspace = options->osd_font_vspace;
    look.fontOutline = options->osd_font_outline;
    look.fontStyle = options->osd_font_style;
    look.showUnits = options->show_units;
    look.nameColor = options->name_color;
    std::memcpy(look.clearColor, options->osd_clear_color, sizeof look.clearColor);
    p.vr = options->vr;
    // Comes before the visibility check, so it also runs while the overlay is hidden.
    placeGroupsIfDue();
    p.shown = appState.valuesReady.load() && options->show_osd && !hideOsdHold.load();
    // A hidden page is still hashed and published, with its look and palette but no items, and
    // that is how readers of the page learn that nothing is to be shown.
    if (!p.shown) return;
    // The vehicle page takes the place of everything else: no rows are composed, and no status,
    // group or benchmark items are added.
    const bool vehicle = showVehInfoHold.load();
    if (!vehicle) {
        composeRows(wording, p.rows);
        sizeGroups(p.rows, wording, look);
    }
    const ItemPlaces& places = itemPlaces(*options);
    // Items the program placed follow the ones above them as those grow.
    int32_t statusX = places.statusX, statusY = places.statusY;
    // Called after sizeGroups, so on a page with groups the sizes are those of the rows just
    // composed. It is given local copies, which leaves the places from the settings as they were.
    Groups::placeItems(statusX, statusY);
    if (vehicle) {
        composeVehicle(p, wording, *options, places);
    } else {
        const Settings::StatusInfo& st = options->status_info;
        if (!st.status_text.empty()) {
            PageItem item;
            item.kind = PageItem::Status;
            item.x = statusX;
            item.y = statusY;
            item.scale = st.osd_font_scale;
            item.color = st.osd_color;
            item.text = st.status_text.c_str();
            p.items.push_back(item);
        }
        composeGroups(p, wording);
        if (appState.benchmarkMode.load()) composeBenchmark(p, wording, *options);
    }
    // Has to follow every composer, since a text added later would keep its outside pointer, and
    // has to run while options still holds the strings.
    ownTexts(p);
    // Done before pageHash, which includes the measured widths and font sizes.
    if (wording == Wording::Live) measurePages(p);
}

}  // namespace

char* TextCopies::take(size_t n) {
    // Leaves the rest of a block unused when a text does not fit: with 4000 of 4096 bytes taken, a
    // text of 200 goes to the next block.
    while (block < blocks.size() && used + n > sizes[block]) {
        ++block;
        used = 0;
    }
    if (block == blocks.size()) {
        // A text longer than 4096 bytes gets a block of exactly its size. Blocks are separate
        // allocations, so pointers handed out earlier stay valid when the list of blocks grows.
        const size_t size = std::max<size_t>(n, 4096);
        blocks.push_back(std::make_unique<char[]>(size));
        sizes.push_back(size);
        used = 0;
    }
    char* out = blocks[block].get() + used;
    used += n;
    return out;
}

namespace {

struct Hasher {
    uint64_t h = fons::kHashSeed;
    template <typename T>
    void add(const T& v) {
        // Fields are added one by one, since whole structs could bring in padding bytes. Pointers
        // are refused here because their addresses differ between page slots; texts go to the
        // overload below.
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
        h = fons::hashBytes(h, &v, sizeof v);
    }
    // The terminator is hashed too, so "ab" then "c" differs from "a" then "bc".
    void add(const char* s) { h = fons::hashBytes(h, s, std::strlen(s) + 1); }
};

}  // namespace

// A field that changes what is drawn has to be added here, or publish takes the changed page for
// the latest one and drops it. Texts count by content, so the same page composed in another slot
// hashes alike.
uint64_t pageHash(const Page& p) {
    Hasher x;
    x.add(p.wording);
    x.add(p.shown);
    for (uint32_t c : p.palette) x.add(c);
    x.add(p.palette.size());
    const PageLook& l = p.look;
    x.add(l.fontSize);
    x.add(l.fontVspace);
    x.add(l.fontOutline);
    x.add(l.fontStyle);
    x.add(l.showUnits);
    x.add(l.nameColor);
    for (float c : l.clearColor) x.add(c);
    for (float v : {p.vr.pos_x, p.vr.pos_y, p.vr.pos_z, p.vr.size, p.vr.opacity, p.vr.curvature}) x.add(v);
    x.add(p.vr.tracked_device);
    x.add(p.vr.tracking_universe);
    for (const PageItem& i : p.items) {
        x.add(i.kind);
        x.add(i.x);
        x.add(i.y);
        x.add(i.scale);
        x.add(i.color);
        x.add(i.text);
        x.add(i.group);
        x.add(i.first);
        x.add(i.end);
        x.add(i.fontSize);
        x.add(i.labelWidth);
        x.add(i.width);
    }
    for (const PageLine& line : p.lines) {
        x.add(line.label);
        // Hashed ahead of the text so that a missing value and an empty one differ.
        x.add(line.value != nullptr);
        if (line.value) x.add(line.value);
        x.add(line.row);
        x.add(line.entry);
    }
    for (const GroupLook& g : p.groups) {
        x.add(g.x);
        x.add(g.y);
        x.add(g.w);
        x.add(g.h);
        x.add(g.fontScale);
        x.add(g.unitsScale);
        x.add(g.valueGap);
        x.add(g.numColumns);
        x.add(g.columnGap);
        x.add(g.frame);
        x.add(g.frameLineWidth);
        x.add(g.boxColor);
        x.add(g.showName);
        x.add(g.hasIndicators);
        x.add(g.name);
    }
    for (const Row& r : p.rows.rows) {
        x.add(r.name);
        x.add(r.value);
        x.add(r.units);
        x.add(r.nameColor);
        x.add(r.valueColor);
        x.add(r.unitsColor);
        x.add(r.blinkOff);
        x.add(r.textLine);
        x.add(r.alert);
    }
    return x.h;
}

bool publishFrame(Wording wording) {
    FrameStore& store = storeOf(wording);
    // Composing happens outside the store's lock, so readers can go on taking the latest page
    // meanwhile. A false result means either that no page was free or that nothing changed.
    Page* p = store.beginWrite();
    if (!p) return false;  // every page is read: the latest stays
    composeInto(*p, wording);
    // Set before publish, which compares it with the latest page's hash.
    p->hash = pageHash(*p);
    return store.publish(p);
}

FrameRef::FrameRef(Wording wording) : page_(storeOf(wording).acquire()), wording_(wording) {}

FrameRef::~FrameRef() {
    // Null when nothing had been published at construction; then no count was taken and none is
    // given back.
    if (page_) storeOf(wording_).release(page_);
}

const Page& latestFrame(Wording wording) {
    static const Page none{};
    // The count ends when this function returns, so the page may be rewritten once a later publish
    // has replaced it as the latest. A reader that must keep the page beyond that needs its own
    // FrameRef.
    FrameRef ref(wording);
    return ref.get() ? *ref.get() : none;
}

}  // namespace OSD
