// Plot sections: [Plot Window] and the chart layouts "PlotProfile%d".
#include <cstdio>
#include <string>

#include "core/Status.h"
#include "core/Util.h"
#include "plot/ChartRecord.h"
#include "profiles/Config.h"
#include "profiles/ConfigKeys.h"
#include "profiles/ConfigSections.h"

using namespace cfgio;

namespace {

constexpr size_t kMaxSelectedData = 128;

const Key<ChartRecord> kPlotWindowKeys[] = {
    intKey("win_x", &ChartRecord::win_x),
    intKey("win_y", &ChartRecord::win_y),
    intKey("win_w", &ChartRecord::win_w, -1, 65535),
    intKey("win_h", &ChartRecord::win_h, -1, 65535),
    intKey("win_maximized", &ChartRecord::win_maximized, 0, 1),
    intKey("theme", &ChartRecord::theme),
    unsignedKey("current_profile", &ChartRecord::current_profile),
};

// Keeps current_profile a valid index into the layouts (0 with none).
void clampCurrentProfile() {
    ChartRecord& w = chartRecord();
    const int32_t count = static_cast<int32_t>(w.plot_profiles.size());
    w.current_profile = count == 0 ? 0 : clampValue(w.current_profile, 0, count - 1);
}

// A text key cut to a length in bytes, whole characters kept.
Key<PlotProfile> selectedDataKey(const char* key, std::string PlotProfile::*m) {
    return customKey<PlotProfile>(
        key,
        [m](const Section& s, const char* key, PlotProfile& p) {
            if (const std::string* v = find(s, key)) p.*m = Util::utf8Prefix(*v, kMaxSelectedData);
        },
        [m](std::string& out, const char* key, const PlotProfile& p) { putText(out, key, p.*m); });
}

// The numbered y series: "y_selected_data1", "y_selected_data_group1", ...
// up to the first gap; a group key adds nothing past the series.
void readSeries(const Section& s, const char* key, PlotProfile& p) {
    readIndexedKeys(
        s, key, "%s%d", [&](int32_t, const std::string& value) { p.y_selected.push_back({value, {}}); }, 1,
        INT32_MAX);
    readIndexedKeys(
        s, "y_selected_data_group", "%s%d",
        [&](int32_t k, const std::string& value) { p.y_selected[static_cast<size_t>(k - 1)].group = value; }, 1,
        static_cast<int32_t>(p.y_selected.size()) + 1);
}

void writeSeries(std::string& out, const char* key, const PlotProfile& p) {
    for (size_t k = 0; k < p.y_selected.size(); ++k) {
        appendf(out, "%s%zu=", key, k + 1);
        out.append(lineSafe(p.y_selected[k].data));
        appendf(out, "\ny_selected_data_group%zu=", k + 1);
        out.append(lineSafe(p.y_selected[k].group));
        out.push_back('\n');
    }
}

// A chart layout, "PlotProfile%d".
const Key<PlotProfile> kPlotProfileKeys[] = {
    customKey<PlotProfile>(
        "name",
        [](const Section& s, const char* key, PlotProfile& p) {
            if (const std::string* v = find(s, key)) p.name = sanitizeName(*v);
        },
        [](std::string& out, const char* key, const PlotProfile& p) { putText(out, key, p.name); }),
    selectedDataKey("x_selected_data", &PlotProfile::x_selected_data),
    selectedDataKey("x_selected_data_group", &PlotProfile::x_selected_data_group),
    flagKey("x_auto_fit_axis", &PlotProfile::x_auto_fit_axis),
    flagKey("x_lock_axis", &PlotProfile::x_lock_axis),
    fixedKey("x_limit_min", &PlotProfile::x_limit_min),
    fixedKey("x_limit_max", &PlotProfile::x_limit_max),
    customKey<PlotProfile>("y_selected_data", readSeries, writeSeries),
    flagKey("y_auto_fit_axis", &PlotProfile::y_auto_fit_axis),
    flagKey("y_lock_axis", &PlotProfile::y_lock_axis),
    fixedKey("y_limit_min", &PlotProfile::y_limit_min),
    fixedKey("y_limit_max", &PlotProfile::y_limit_max),
    intKey("plot_flags", &PlotProfile::plot_flags),
    intKey("legend_flags", &PlotProfile::legend_flags),
    intKey("legend_location", &PlotProfile::legend_location),
    fixedKey("line_width", &PlotProfile::line_width),
    textKey("colormap", &PlotProfile::colormap),
};

constexpr int kMaxPlotProfiles = 8;

void readPlotProfiles(const CfgSections& file) {
    if (file.find(std::string_view("PlotProfile0")) == file.end()) return;
    auto& list = chartRecord().plot_profiles;
    list.clear();
    char name[32];
    // The numbered sections up to the first gap, at most eight.
    for (int n = 0; n < kMaxPlotProfiles; ++n) {
        std::snprintf(name, sizeof name, "PlotProfile%d", n);
        auto it = file.find(std::string_view(name));
        if (it == file.end()) break;
        readKeys(it->second, kPlotProfileKeys, list.emplace_back());
    }
    // A profile file may replace the layouts after the index was read.
    clampCurrentProfile();
}

void writePlotProfiles(std::string& out) {
    // No more than the reader reads: what is saved reads back as it was.
    writeNumbered(out, "PlotProfile", chartRecord().plot_profiles, kPlotProfileKeys,
                  static_cast<size_t>(kMaxPlotProfiles));
}

}  // namespace

// The chart window's record is the chart's own; the tables sit here beside
// the other sections. The reader and writer hold plotMutex.
namespace cfgsec {

// The layouts are read from profile files too (older ones held them), but
// written to the main configuration only.
const SectionHandler plotProfileSections{
    .scope = Scope::ProgramReadFromProfiles,
    .step = LoadStep::Profile,
    .readOrder = 3,
    .readFile = readPlotProfiles,
    .write = writePlotProfiles,
    .keyNames = [](std::vector<std::string_view>& out) { keyNames(kPlotProfileKeys, out); },
};

// Read after the layouts: the index is clamped to them.
const SectionHandler plotWindowSection{
    .name = "Plot Window",
    .scope = Scope::Program,
    .step = LoadStep::Profile,
    .readOrder = 4,
    .readAbsent = true,
    .readSection =
        [](const Section& s) {
            readKeys(s, kPlotWindowKeys, chartRecord());
            clampCurrentProfile();
        },
    .write = [](std::string& out) { writeKeys(out, kPlotWindowKeys, chartRecord()); },
    .keyNames = [](std::vector<std::string_view>& out) { keyNames(kPlotWindowKeys, out); },
};

}  // namespace cfgsec
