#include "overlay/OverlayPage.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/AppState.h"
#include "indicators/Group.h"
#include "locale/Locale.h"
#include "overlay/OSD.h"
#include "settings/Settings.h"
#include "telemetry/Benchmark.h"
#include "vehicle/Vehicle.h"

namespace OSD {

namespace {

const char kEmpty[] = "";

Page pages[2];  // by wording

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
    const char *title, *time, *start, *end, *speed, *altitude, *energy, *lost;
    const char *seconds, *kmh, *metres, *energyUnit;  // null: the live unit texts
    uint32_t afterTime, beforeLost;  // blank lines
};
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

void composeBenchmark(Page& p, Wording wording) {
    const bool live = wording == Wording::Live;
    const BenchWords& w = (live ? kBenchWindow : kBenchRtss)[Locale::builtinRussian() ? 1 : 0];
    const TextTable& units = Locale::text(Locale::SecOsdUnits);
    auto unit = [&](const char* fixed, uint32_t code) { return fixed ? fixed : lookup(units, code); };
    const BenchmarkLog& b = benchmarkLog;
    PageItem item;
    item.kind = PageItem::Benchmark;
    item.first = p.lines.size();
    uint32_t row = 0;
    auto line = [&](const char* label, const char* fmt = nullptr, double v = 0, const char* u = nullptr) {
        p.lines.push_back({label, fmt ? add(p, fmt, v, u) : nullptr, row, fmt != nullptr});
    };
    line(w.title ? w.title : lookup(Locale::text(Locale::SecSettingsWindow), 52));
    row += 2;
    line(w.time, "%.1f %s", b.elapsed, unit(w.seconds, 15));
    row += w.afterTime;
    if (settings.mer_calculation) {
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
    float shownApproxMass;  // the approximate mass shows above this
    const char* degree;
};
constexpr VehicleWords kVehicleWindow = {"%.2f %s", "%.2f | %.2f %s", "%u %s", 0.1f, "\xC2\xB0"};
constexpr VehicleWords kVehicleRtss = {"%5.2f %s", "%5.2f | %5.2f %s", "%5u %s", 0.0f, "\xE2\x81\xB0"};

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

void composeVehicle(Page& p, Wording wording) {
    const bool live = wording == Wording::Live;
    const VehicleWords& w = live ? kVehicleWindow : kVehicleRtss;
    const Settings::VehicleInfo& vi = settings.vehicle_info;
    const FM::VehicleInfo& fm = currentVehicle.fmInfo;
    const TextTable& units = live ? Locale::text(Locale::SecOsdUnits) : Locale::osdUnitsEnglish;
    const TextTable& labels = Locale::text(Locale::SecVehicleInformationWindow);
    auto L = [&](uint32_t id) { return live ? lookup(labels, id) : rtssVehicleLabel(id); };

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
    item.x = vi.screen_x;
    item.y = vi.screen_y;
    item.first = p.lines.size();
    uint32_t row = 0;
    auto line = [&](const char* label, const char* value, bool entry) {
        p.lines.push_back({label, value, row++, entry});
    };
    auto header = [&](uint32_t id) { line(live ? add(p, "%s:", L(id)) : L(id), nullptr, false); };
    auto entry = [&](uint32_t id, const char* value, bool indented = false) {
        line(live ? add(p, indented ? "    %s:" : "  %s:", L(id)) : L(id), value, true);
    };
    auto continuation = [&](const char* value) { line(live ? kEmpty : "               ", value, false); };

    line(add(p, "[%s]", currentVehicle.displayName.c_str()), nullptr, false);
    if (vi.osd_show_dimensions) {
        const bool feet = vi.length_units == 1;
        const float f = feet ? 3.2808399f : 1.0f;
        const char* u = lookup(units, feet ? 4 : 1);
        header(6);
        entry(7, add(p, w.length, fm.length * f, u));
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

uint32_t pageUnsigned(float v, float factor) {
    double d = double(v) * double(factor);
    if (!std::isfinite(d) || d <= 0.0) return 0;
    if (d >= 4294967295.0) return 0xFFFFFFFFu;
    return uint32_t(d);
}

const Page& composePage(Wording wording) {
    Page& p = pages[wording == Wording::English ? 1 : 0];
    p.items.clear();
    p.lines.clear();
    p.rows = nullptr;
    p.used = 0;
    // Items the program placed follow the ones above them as those grow.
    Groups::placeItems();
    if (showVehInfoHold) {
        composeVehicle(p, wording);
        return p;
    }
    const Settings::StatusInfo& st = settings.status_info;
    if (!st.status_text.empty()) {
        PageItem item;
        item.kind = PageItem::Status;
        item.x = st.screen_x;
        item.y = st.screen_y;
        item.scale = st.osd_font_scale;
        item.color = st.osd_color;
        item.text = st.status_text.c_str();
        p.items.push_back(item);
    }
    const ComposedRows& rows = composeRows(wording);
    p.rows = &rows;
    for (const GroupRows& span : rows.groups) {
        PageItem item;
        item.kind = PageItem::Group;
        item.group = span.group;
        item.x = span.group->x;
        item.y = span.group->y;
        item.first = span.first;
        item.end = span.end;
        p.items.push_back(item);
    }
    if (appState.benchmarkMode.load()) composeBenchmark(p, wording);
    return p;
}

}  // namespace OSD
