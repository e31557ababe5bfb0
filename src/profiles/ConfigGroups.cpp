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

// A numbered group's plain keys: those after its name, then those after
// its scales; the frame is read before its line width.
const Key<Groups::Group> kGroupNameKeys[] = {
    flagKey("show_name", &Groups::Group::showName),
    flagKey("show_sub_group_number", &Groups::Group::showSubGroupNumber),
    textKey("osd_x", &Groups::Group::osdX),
    textKey("osd_y", &Groups::Group::osdY),
};
const Key<Groups::Group> kGroupLayoutKeys[] = {
    intKey("layout", &Groups::Group::layout, 0, 1),
    intKey("num_columns", &Groups::Group::numColumns, 1, 16),
    intKey("column_gap", &Groups::Group::columnGap, 1, 128),
    intKey("value_gap", &Groups::Group::valueGap, -32, 32),
    intKey("frame", &Groups::Group::frame, 0, 2),
};

Groups::Group& appendGroup(std::string name) {
    Groups::Group& g = osdGroups.emplace_back();
    g.name = std::move(name);
    g.displayName = g.name;
    g.showSubGroupNumber = sanitizeFormatString(g.displayName);
    return g;
}

void readScale(const Section& s, const char* key, float& out, float lo, float hi) {
    float v = 0.0f;
    if (!readFloat(s, key, v)) return;
    out = (v < lo || v > hi || !(v == v)) ? 1.0f : v;
}

void readColor(const Section& s, int32_t& out) {
    int32_t v = 0;
    if (!readInt(s, "color", v)) return;
    const int32_t last = static_cast<int32_t>(settings.colors.size()) - 1;
    out = v < 0 ? 0 : (v > last ? last : v);
}

// Whole-number positions of older files become the position formulas, so
// the geometry update keeps them instead of replacing them by "0".
void readLegacyPosition(const Section& s, const char* key, std::string& formula) {
    int32_t v = 0;
    if (readInt(s, key, v, 0, 65535)) formula = std::to_string(v);
}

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

void readLegacyGroups(const CfgSections& file, const std::string& list) {
    // A group's keys live in the section of its name as written.
    std::vector<std::string> sectionNames;
    std::unordered_set<std::string> taken;
    Parser::splitEach(
        list,
        [&](unsigned, std::string item) {
            sectionNames.push_back(sanitizeName(std::move(item)));
            appendGroup(uniqueName(taken, sectionNames.back()));
        },
        static_cast<unsigned>(Groups::kMaxGroups), '|');
    for (size_t i = 0; i < osdGroups.size() && i < sectionNames.size(); ++i) {
        Groups::Group& g = osdGroups[i];
        auto it = file.find(sectionNames[i]);
        if (it == file.end()) continue;
        const Section& s = it->second;
        readLegacyPosition(s, "osd_x", g.osdX);
        readLegacyPosition(s, "osd_y", g.osdY);
        readScale(s, "osd_font_scale", g.fontScale, 0.001f, 2.0f);
        readInt(s, "num_columns", g.numColumns, 1, 16);
        readInt(s, "column_gap", g.columnGap, 1, 128);
        readInt(s, "value_gap", g.valueGap, -32, 32);
        readInt(s, "frame", g.frame, 0, 2);
        readColor(s, g.color);
    }
}

void readNumberedGroups(const CfgSections& file) {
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
        Groups::Group& g = appendGroup(uniqueName(taken, std::move(name)));
        readKeys(s, kGroupNameKeys, g);
        readScale(s, "osd_font_scale", g.fontScale, 0.001f, 2.0f);
        readScale(s, "osd_font_units_scale", g.unitsScale, 0.25f, 1.0f);
        readKeys(s, kGroupLayoutKeys, g);
        readColor(s, g.color);
        int32_t width = 0;
        if (readInt(s, "frame_line_width", width)) g.frameLineWidth = (width >= 0 && width <= 16) ? width : 16;
        if (g.frame == 2 && g.frameLineWidth == 0) g.frameLineWidth = 1;
        if (g.frame == 1) g.frameLineWidth = 0;
    }
}

}  // namespace

namespace cfgsec {

void readGroups(const CfgSections& file, const Section& settingsSection) {
    if (const std::string* list = find(settingsSection, "groups")) {
        readLegacyGroups(file, *list);
    } else if (file.find(std::string_view("Group0")) != file.end()) {
        readNumberedGroups(file);
    }
    if (osdGroups.empty()) {
        Groups::Group& g = appendGroup("Main");
        g.osdX = std::to_string(settings.pos_x);
        g.osdY = std::to_string(settings.pos_y);
        g.x = settings.pos_x;
        g.y = settings.pos_y;
        g.numColumns = settings.num_columns;
        g.columnGap = settings.column_gap;
        g.valueGap = settings.value_gap;
    }
}

void fillGroupIndicators() {
    for (uint32_t id : displayOrder) {
        auto it = liveIndicators.find(id);
        if (it == liveIndicators.end()) continue;
        uint32_t group = it->second.group_id;
        if (group >= osdGroups.size()) group = 0;
        osdGroups[group].indicatorIds.push_back(static_cast<int32_t>(id));
    }
    logPrintf("INFO: CFG: Number of Groups: %u\n", static_cast<unsigned>(osdGroups.size()));
    rebuildIndicatorOrder();
}

void writeGroups(std::string& out) {
    char header[32];
    for (size_t n = 0; n < osdGroups.size(); ++n) {
        const Groups::Group& g = osdGroups[n];
        std::snprintf(header, sizeof header, "Group%zu", n);
        putSection(out, header);
        putText(out, "name", itemSafe(g.name));
        writeKeys(out, kGroupNameKeys, g);
        putFloat(out, "osd_font_scale", g.fontScale);
        putFloat(out, "osd_font_units_scale", g.unitsScale);
        writeKeys(out, kGroupLayoutKeys, g);
        putInt(out, "frame_line_width", g.frameLineWidth);
        putInt(out, "color", g.color);
    }
}

}  // namespace cfgsec
