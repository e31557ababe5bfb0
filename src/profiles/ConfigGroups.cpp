// Group sections: "Group%d", the older "groups" list and the fallback group.
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Log.h"
#include "core/Parser.h"
#include "core/Status.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/Group.h"
#include "profiles/ConfigKeys.h"
#include "profiles/ConfigSections.h"
#include "settings/Settings.h"

using namespace cfgio;

namespace {

Groups::Group& appendGroup(IndicatorSet& set, std::string name) {
    Groups::Group& g = set.osdGroups.emplace_back();
    g.name = std::move(name);
    g.displayName = g.name;
    g.showSubGroupNumber = sanitizeFormatString(g.displayName);
    return g;
}

using GroupKey = Key<Groups::Group>;

// A scale outside its range (or not a number) reads as 1.
GroupKey scaleKey(const char* key, float Groups::Group::*m, float lo, float hi) {
    GroupKey k = customKey<Groups::Group>(
        key,
        [=](const Section& s, const char* key, Groups::Group& g) {
            float v = 0.0f;
            if (!readFloat(s, key, v)) return;
            g.*m = (v < lo || v > hi || !(v == v)) ? 1.0f : v;
        },
        [m](std::string& out, const char* key, const Groups::Group& g) { putFloat(out, key, g.*m); });
    k.real = m;
    return k;
}

// A palette index, clamped to the palette read before the groups.
GroupKey colorKey() {
    GroupKey k = customKey<Groups::Group>(
        "color",
        [](const Section& s, const char* key, Groups::Group& g) {
            int32_t v = 0;
            if (!readInt(s, key, v)) return;
            const int32_t last = static_cast<int32_t>(settings().colors.size()) - 1;
            g.color = v < 0 ? 0 : (v > last ? last : v);
        },
        [](std::string& out, const char* key, const Groups::Group& g) { putInt(out, key, g.color); });
    k.integer = &Groups::Group::color;
    return k;
}

// Whole-number positions of older files become the position formulas, so
// the geometry update keeps them instead of replacing them by "0".
GroupKey legacyPositionKey(const char* key, std::string Groups::Group::*formula) {
    return readOnly(customKey<Groups::Group>(
        key,
        [formula](const Section& s, const char* key, Groups::Group& g) {
            int32_t v = 0;
            if (readInt(s, key, v, 0, 65535)) g.*formula = std::to_string(v);
        },
        {}));
}

// "Group%d". The name is read first, by the section walk: a section without
// one is skipped.
const GroupKey kGroupKeys[] = {
    customKey<Groups::Group>(
        "name", {}, [](std::string& out, const char* key, const Groups::Group& g) { putText(out, key, itemSafe(g.name)); }),
    flagKey("show_name", &Groups::Group::showName),
    flagKey("show_sub_group_number", &Groups::Group::showSubGroupNumber),
    textKey("osd_x", &Groups::Group::osdX),
    textKey("osd_y", &Groups::Group::osdY),
    scaleKey("osd_font_scale", &Groups::Group::fontScale, 0.001f, 2.0f),
    scaleKey("osd_font_units_scale", &Groups::Group::unitsScale, 0.25f, 1.0f),
    intKey("layout", &Groups::Group::layout, 0, 1),
    intKey("num_columns", &Groups::Group::numColumns, 1, 16),
    intKey("column_gap", &Groups::Group::columnGap, 1, 128),
    intKey("value_gap", &Groups::Group::valueGap, -32, 32),
    intKey("frame", &Groups::Group::frame, 0, 2),
    // Follows the frame read before it: none without one, at least 1 with a
    // drawn one.
    customKey<Groups::Group>(
        "frame_line_width",
        [](const Section& s, const char* key, Groups::Group& g) {
            int32_t width = 0;
            if (readInt(s, key, width)) g.frameLineWidth = (width >= 0 && width <= 16) ? width : 16;
            if (g.frame == 2 && g.frameLineWidth == 0) g.frameLineWidth = 1;
            if (g.frame == 1) g.frameLineWidth = 0;
        },
        [](std::string& out, const char* key, const Groups::Group& g) { putInt(out, key, g.frameLineWidth); }),
    colorKey(),
};

// The sections named by the older "groups" list: read, never written.
const GroupKey kLegacyGroupKeys[] = {
    legacyPositionKey("osd_x", &Groups::Group::osdX),
    legacyPositionKey("osd_y", &Groups::Group::osdY),
    readOnly(scaleKey("osd_font_scale", &Groups::Group::fontScale, 0.001f, 2.0f)),
    readOnly(intKey("num_columns", &Groups::Group::numColumns, 1, 16)),
    readOnly(intKey("column_gap", &Groups::Group::columnGap, 1, 128)),
    readOnly(intKey("value_gap", &Groups::Group::valueGap, -32, 32)),
    readOnly(intKey("frame", &Groups::Group::frame, 0, 2)),
    readOnly(colorKey()),
};

// The name itself when no group has it yet, else the name with the lowest
// free " <n>" suffix; the result is taken into `taken`.
std::string uniqueName(std::unordered_set<std::string>& taken, std::string name) {
    if (taken.count(name)) {
        std::string candidate;
        for (unsigned n = 1;; ++n) {
            candidate = name + ' ' + std::to_string(n);
            if (!taken.count(candidate)) break;
        }
        name = std::move(candidate);
    }
    taken.insert(name);
    return name;
}

void readLegacyGroups(IndicatorSet& set, const CfgSections& file, const std::string& list) {
    // A group's keys live in the section of its name as written.
    std::vector<std::string> sectionNames;
    std::unordered_set<std::string> taken;
    Parser::splitEach(
        list,
        [&](unsigned, std::string item) {
            sectionNames.push_back(sanitizeName(std::move(item)));
            appendGroup(set, uniqueName(taken, sectionNames.back()));
        },
        static_cast<unsigned>(Groups::kMaxGroups), '|');
    for (size_t i = 0; i < set.osdGroups.size() && i < sectionNames.size(); ++i) {
        Groups::Group& g = set.osdGroups[i];
        auto it = file.find(sectionNames[i]);
        if (it == file.end()) continue;
        readKeys(it->second, kLegacyGroupKeys, g);
    }
}

void readNumberedGroups(IndicatorSet& set, const CfgSections& file) {
    std::unordered_set<std::string> taken;
    char sectionName[16];
    for (int n = 0; n < static_cast<int>(Groups::kMaxGroups); ++n) {
        std::snprintf(sectionName, sizeof sectionName, "Group%d", n);
        auto it = file.find(std::string_view(sectionName));
        if (it == file.end()) break;
        const Section& s = it->second;
        const std::string* rawName = find(s, "name");
        std::string name = rawName ? sanitizeName(*rawName) : std::string();
        if (name.empty()) {
            logPrintf("WARNING: CFG: Empty group name: id: %d\n", n);
            continue;
        }
        readKeys(s, kGroupKeys, appendGroup(set, uniqueName(taken, std::move(name))));
    }
}

void readGroups(const CfgSections& file) {
    indicatorset::Edit edit;
    IndicatorSet& set = edit.set();
    if (const std::string* list = find(section(file, "Settings"), "groups")) {
        readLegacyGroups(set, file, *list);
    } else if (file.find(std::string_view("Group0")) != file.end()) {
        readNumberedGroups(set, file);
    }
    if (set.osdGroups.empty()) {
        Groups::Group& g = appendGroup(set, "Main");
        g.osdX = std::to_string(settings().pos_x);
        g.osdY = std::to_string(settings().pos_y);
        g.x = settings().pos_x;
        g.y = settings().pos_y;
        g.numColumns = settings().num_columns;
        g.columnGap = settings().column_gap;
        g.valueGap = settings().value_gap;
    }
}

void writeGroups(std::string& out) { writeNumbered(out, "Group", readIndicatorSet().osdGroups, kGroupKeys); }

}  // namespace

// Groups::Group is owned by indicators/; the tables sit here since a group's
// colour is read against the palette of [Settings] read before it.
namespace cfgsec {

const SectionHandler groupSections{
    .scope = Scope::Profile,
    .step = LoadStep::Profile,
    .readOrder = 1,
    .readFile = readGroups,
    .write = writeGroups,
    .keyNames = [](std::vector<std::string_view>& out) { keyNames(kGroupKeys, out); },
};

void fillGroupIndicators() {
    indicatorset::Edit edit;
    IndicatorSet& set = edit.set();
    for (uint32_t id : set.displayOrder) {
        auto it = set.liveIndicators.find(id);
        if (it == set.liveIndicators.end()) continue;
        uint32_t group = it->second.group_id;
        if (group >= set.osdGroups.size()) group = 0;
        set.osdGroups[group].indicatorIds.push_back(static_cast<int32_t>(id));
    }
    logPrintf("INFO: CFG: Number of Groups: %u\n", static_cast<unsigned>(set.osdGroups.size()));
    rebuildIndicatorOrder();
}

}  // namespace cfgsec
