/*
 * Turns the working indicator set into one flat list of overlay rows, with a span of that list for
 * each group. composeRows picks the label tables and walks the groups; addRows settles an
 * indicator's name and units once, then emits a row per shown value, with colorsOf choosing its
 * colours. Row texts are mostly borrowed pointers into the indicators, their runtime and the text
 * tables. Texts built here sit in the row's own buffers and are linked in a last pass, with
 * ownTexts running parallel to the rows.
 */
#include "overlay/OverlayRows.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "indicators/Group.h"
#include "indicators/GroupRows.h"
#include "indicators/Indicator.h"
#include "indicators/IndicatorRegistry.h"
#include "locale/Locale.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace OSD {

namespace {

const char kEmpty[] = "";
// The main window's "N/A", which the tree shows for a missing value.
constexpr uint32_t kNotAvailableText = 37;

ComposedRows sharedRows;  // composeRows(wording)

// Which of a row's texts live in its own buffers; pointers into them are
// set once the list has stopped growing.
enum OwnText : uint8_t { OwnName = 1, OwnUnits = 2 };
std::vector<uint8_t> ownTexts;

const char* lookup(const TextTable& table, uint32_t id) {
    auto it = table.find(id);
    return it == table.end() ? kEmpty : it->second.c_str();
}

struct Labels {
    // The published texts the others point into, kept while composing.
    std::shared_ptr<const Locale::Tables> texts;
    const TextTable& names;  // built-in indicators' names by id
    const TextTable& units;  // units by code
    const char* notAvailable;
};

Labels labelsFor(Wording wording) {
    auto texts = Locale::published();
    // The reference stays good after texts is moved below: the move hands over ownership and
    // leaves the tables where they are.
    const Locale::Tables& t = *texts;
    if (wording == Wording::English)
        return {std::move(texts), Locale::osdLabelsEnglish, Locale::osdUnitsEnglish,
                lookup(Locale::sections[Locale::SecMainWindow].english, kNotAvailableText)};
    return {std::move(texts), t.text(Locale::SecOsdIndicators), t.text(Locale::SecOsdUnits),
            lookup(t.text(Locale::SecMainWindow), kNotAvailableText)};
}

// An active alert range wins, then the indicator's own colours when color_scheme_style is
// non-zero, then the shared ones from the settings. An index outside the indicator's ranges counts
// as no alert.
void colorsOf(const Indicator& ind, const IndicatorRuntime& rt, uint32_t i, Row& row) {
    const int32_t r = i < kMaxIndicatorValues ? rt.alert_range[i] : -1;
    row.blinkOff = 0;
    row.alert = false;
    if (r >= 0 && size_t(r) < ind.alert_ranges.size()) {
        const Indicator::Range& range = ind.alert_ranges[size_t(r)];
        row.alert = true;
        row.nameColor = range.name_color;
        row.valueColor = range.value_color;
        row.unitsColor = range.units_color;
        // A negative phase is the off half of the blink; the mask keeps just the three BlinkPart
        // bits.
        if (range.blink && rt.blink_phase[i] < 0.0f) row.blinkOff = uint8_t(range.blink_parts & 7);
    } else if (settings().color_scheme_style != 0) {
        row.nameColor = ind.name_color;
        row.valueColor = ind.value_color;
        row.unitsColor = ind.units_color;
    } else {
        const Settings& s = settings();
        row.nameColor = s.name_color;
        row.valueColor = s.value_color;
        row.unitsColor = s.units_color;
    }
}

void addRows(ComposedRows& out, const Labels& labels, const Indicator& ind, const IndicatorRuntime& rt, int32_t id,
             uint32_t first, uint32_t end) {
    if (!Groups::showsRows(ind, rt)) return;
    // A line without a key whose script gave nothing reads as a value the
    // game did not send.
    const bool scriptedGap = ind.no_key != 0 && !rt.available && (rt.hasValueProc(ind) || rt.script_lost);
    // With no_key set, an available indicator is a text line. An unavailable one is a text line
    // only if it has no value proc and its script is not lost; otherwise it shows as missing.
    const bool textLine = ind.no_key != 0 && !scriptedGap;
    const bool missing = !rt.available && !textLine;
    const uint32_t uid = uint32_t(id);

    // Names and units of a custom indicator may come from its Description.
    char descName[96];
    char descUnits[64];
    const char* name;
    bool nameFromDescription = false;
    if (ind.has_osd_name) {
        name = ind.osd_name.c_str();
    } else if (ind.custom) {
        // A custom indicator is looked up in the live tables under either wording, and an id
        // without an entry gets an empty name.
        const TextTable& live = labels.texts->text(Locale::SecOsdIndicators);
        auto it = live.find(uid);
        name = it != live.end() ? Groups::descriptionText(descName, it->second) : kEmpty;
        nameFromDescription = it != live.end();
    } else {
        name = lookup(labels.names, uid);
    }
    const char* units;
    bool unitsFromDescription = false;
    if (ind.has_osd_units) {
        units = ind.osd_units.c_str();
    } else if (ind.custom) {
        const TextTable& live = labels.texts->text(Locale::SecOsdUnits);
        auto it = live.find(uid);
        unitsFromDescription = it != live.end();
        units = unitsFromDescription ? Groups::descriptionText(descUnits, it->second) : lookup(live, ind.units);
    } else {
        units = lookup(labels.units, ind.units);
    }
    if (textLine) {
        const char* t = rt.texts[0].text;
        if (t && *t) {
            name = t;
            // Otherwise the copy from descName below would replace the script's text.
            nameFromDescription = false;
        }
        units = kEmpty;
    }

    const uint32_t count = Groups::clampValueCount(rt.value_count);
    if (end > count) end = count;
    const bool numbered = count > 1 && !textLine;
    for (uint32_t i = first; i < end; ++i) {
        // A hidden value leaves no gap in the list but keeps its number: with three values and the
        // second hidden, the names end in 1 and 3.
        if (!Groups::showsRow(rt, i)) continue;
        Row& row = out.rows.emplace_back();
        uint8_t own = 0;
        colorsOf(ind, rt, i, row);
        row.textLine = textLine;
        if (numbered) {
            std::snprintf(row.nameBuf, sizeof row.nameBuf, "%s%u", name, i + 1);
            own |= OwnName;
        } else if (nameFromDescription) {
            // descName dies with this call, so the row takes a copy; its 96 bytes fit the 128 of
            // nameBuf.
            std::memcpy(row.nameBuf, descName, sizeof descName);
            own |= OwnName;
        } else {
            row.name = name;
        }
        const char* text = rt.texts[i].text;
        row.value = textLine ? kEmpty : missing ? labels.notAvailable : text ? text : kEmpty;
        if (textLine || missing || rt.is_text[i]) {
            row.units = kEmpty;
        } else if (unitsFromDescription) {
            std::memcpy(row.unitsBuf, descUnits, sizeof descUnits);
            own |= OwnUnits;
        } else {
            row.units = units;
        }
        ownTexts.push_back(own);
    }
}

}  // namespace

const ComposedRows& composeRows(Wording wording) {
    composeRows(wording, sharedRows);
    return sharedRows;
}

void composeRows(Wording wording, ComposedRows& out) {
    out.rows.clear();
    out.groups.clear();
    ownTexts.clear();
    const Labels labels = labelsFor(wording);
    for (Groups::Group& g : indicatorset::workingSet().osdGroups) {
        GroupRows& span = out.groups.emplace_back();
        span.group = &g;
        span.first = out.rows.size();
        Groups::forEachGroupRow(g, [&](const Indicator& ind, const IndicatorRuntime& rt, int32_t id, uint32_t from,
                                       uint32_t to) { addRows(out, labels, ind, rt, id, from, to);
        });
        // Half-open, so a group without shown rows still has its entry, with first equal to end.
        span.end = out.rows.size();
    }
    // Growing the vector moves the rows, and a pointer set earlier would still aim at the old
    // storage. Copying the list has the same effect: the copied rows point into the source's
    // buffers.
    for (size_t k = 0; k < out.rows.size(); ++k) {
        Row& row = out.rows[k];
        if (ownTexts[k] & OwnName) row.name = row.nameBuf;
        if (ownTexts[k] & OwnUnits) row.units = row.unitsBuf;
    }
}

}  // namespace OSD
