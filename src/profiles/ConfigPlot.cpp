// Plot sections: [Plot Window] and the chart layouts "PlotProfile%d".
#include <cstdio>
#include <string>

#include "core/Status.h"
#include "core/Util.h"
#include "profiles/Config.h"
#include "profiles/ConfigKeys.h"
#include "profiles/ConfigSections.h"
#include "settings/Settings.h"

using namespace cfgio;

namespace {

constexpr size_t kMaxSelectedData = 128;

using PlotWindow = Settings::PlotWindow;

const Key<PlotWindow> kPlotWindowKeys[] = {
    intKey("win_x", &PlotWindow::win_x),
    intKey("win_y", &PlotWindow::win_y),
    intKey("win_w", &PlotWindow::win_w, -1, 65535),
    intKey("win_h", &PlotWindow::win_h, -1, 65535),
    intKey("win_maximized", &PlotWindow::win_maximized, 0, 1),
    intKey("theme", &PlotWindow::theme),
    unsignedKey("current_profile", &PlotWindow::current_profile),
};

// A layout's keys before and after its numbered y series.
const Key<PlotProfile> kPlotXKeys[] = {
    flagKey("x_auto_fit_axis", &PlotProfile::x_auto_fit_axis),
    flagKey("x_lock_axis", &PlotProfile::x_lock_axis),
    fixedKey("x_limit_min", &PlotProfile::x_limit_min),
    fixedKey("x_limit_max", &PlotProfile::x_limit_max),
};
const Key<PlotProfile> kPlotYKeys[] = {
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

// Keeps current_profile a valid index into the layouts (0 with none).
void clampCurrentProfile() {
    Settings::PlotWindow& w = settings.plot_window;
    const int32_t count = static_cast<int32_t>(w.plot_profiles.size());
    w.current_profile = count == 0 ? 0 : clampValue(w.current_profile, 0, count - 1);
}

void readPlotProfile(const Section& s, PlotProfile& p) {
    if (const std::string* v = find(s, "name")) p.name = sanitizeName(*v);
    if (const std::string* v = find(s, "x_selected_data")) p.x_selected_data = Util::utf8Prefix(*v, kMaxSelectedData);
    if (const std::string* v = find(s, "x_selected_data_group"))
        p.x_selected_data_group = Util::utf8Prefix(*v, kMaxSelectedData);
    readKeys(s, kPlotXKeys, p);
    readIndexedKeys(
        s, "y_selected_data", "%s%d",
        [&](int32_t, const std::string& value) { p.y_selected.push_back({value, {}}); }, 1, INT32_MAX);
    readIndexedKeys(
        s, "y_selected_data_group", "%s%d",
        [&](int32_t k, const std::string& value) { p.y_selected[static_cast<size_t>(k - 1)].group = value; }, 1,
        static_cast<int32_t>(p.y_selected.size()) + 1);
    readKeys(s, kPlotYKeys, p);
}

}  // namespace

namespace cfgsec {

void readPlotProfiles(const CfgSections& file) {
    if (file.find(std::string_view("PlotProfile0")) == file.end()) return;
    auto& list = settings.plot_window.plot_profiles;
    list.clear();
    char name[32];
    // Every numbered section up to the first gap: saving may append any number.
    for (int n = 0; n < INT32_MAX; ++n) {
        std::snprintf(name, sizeof name, "PlotProfile%d", n);
        auto it = file.find(std::string_view(name));
        if (it == file.end()) break;
        readPlotProfile(it->second, list.emplace_back());
    }
    // A profile file may replace the layouts after the index was read.
    clampCurrentProfile();
}

void readPlotWindow(const CfgSections& file) {
    auto it = file.find(std::string_view("Plot Window"));
    if (it != file.end()) readKeys(it->second, kPlotWindowKeys, settings.plot_window);
    clampCurrentProfile();
}

void writePlot(std::string& out) {
    const Settings::PlotWindow& w = settings.plot_window;
    putSection(out, "Plot Window");
    writeKeys(out, kPlotWindowKeys, w);
    char name[32];
    for (size_t n = 0; n < w.plot_profiles.size(); ++n) {
        const PlotProfile& p = w.plot_profiles[n];
        std::snprintf(name, sizeof name, "PlotProfile%zu", n);
        putSection(out, name);
        putText(out, "name", p.name);
        putText(out, "x_selected_data", p.x_selected_data);
        putText(out, "x_selected_data_group", p.x_selected_data_group);
        writeKeys(out, kPlotXKeys, p);
        for (size_t k = 0; k < p.y_selected.size(); ++k) {
            appendf(out, "y_selected_data%zu=", k + 1);
            out.append(lineSafe(p.y_selected[k].data));
            appendf(out, "\ny_selected_data_group%zu=", k + 1);
            out.append(lineSafe(p.y_selected[k].group));
            out.push_back('\n');
        }
        writeKeys(out, kPlotYKeys, p);
    }
}

}  // namespace cfgsec
