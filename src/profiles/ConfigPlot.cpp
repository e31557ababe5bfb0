// Plot sections: [Plot Window] and the chart layouts "PlotProfile%d".
#include <cstdio>
#include <string>

#include "core/Status.h"
#include "core/Util.h"
#include "profiles/Config.h"
#include "profiles/ConfigSections.h"
#include "settings/Settings.h"

using namespace cfgio;

namespace {

constexpr size_t kMaxSelectedData = 128;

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
    readFlag(s, "x_auto_fit_axis", p.x_auto_fit_axis);
    readFlag(s, "x_lock_axis", p.x_lock_axis);
    readFloat(s, "x_limit_min", p.x_limit_min);
    readFloat(s, "x_limit_max", p.x_limit_max);
    readIndexedKeys(
        s, "y_selected_data", "%s%d",
        [&](int32_t, const std::string& value) { p.y_selected.push_back({value, {}}); }, 1, INT32_MAX);
    readIndexedKeys(
        s, "y_selected_data_group", "%s%d",
        [&](int32_t k, const std::string& value) { p.y_selected[static_cast<size_t>(k - 1)].group = value; }, 1,
        static_cast<int32_t>(p.y_selected.size()) + 1);
    readFlag(s, "y_auto_fit_axis", p.y_auto_fit_axis);
    readFlag(s, "y_lock_axis", p.y_lock_axis);
    readFloat(s, "y_limit_min", p.y_limit_min);
    readFloat(s, "y_limit_max", p.y_limit_max);
    readInt(s, "plot_flags", p.plot_flags);
    readInt(s, "legend_flags", p.legend_flags);
    readInt(s, "legend_location", p.legend_location);
    readFloat(s, "line_width", p.line_width);
    readText(s, "colormap", p.colormap);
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
    if (it != file.end()) {
        const Section& s = it->second;
        Settings::PlotWindow& w = settings.plot_window;
        readInt(s, "theme", w.theme);
        readInt(s, "win_x", w.win_x);
        readInt(s, "win_y", w.win_y);
        readInt(s, "win_w", w.win_w, -1, 65535);
        readInt(s, "win_h", w.win_h, -1, 65535);
        readInt(s, "win_maximized", w.win_maximized, 0, 1);
        readInt(s, "current_profile", w.current_profile);
    }
    clampCurrentProfile();
}

void writePlot(std::string& out) {
    const Settings::PlotWindow& w = settings.plot_window;
    putSection(out, "Plot Window");
    putInt(out, "win_x", w.win_x);
    putInt(out, "win_y", w.win_y);
    putInt(out, "win_w", w.win_w);
    putInt(out, "win_h", w.win_h);
    putInt(out, "win_maximized", w.win_maximized);
    putInt(out, "theme", w.theme);
    putUnsigned(out, "current_profile", static_cast<uint32_t>(w.current_profile));
    char name[32];
    for (size_t n = 0; n < w.plot_profiles.size(); ++n) {
        const PlotProfile& p = w.plot_profiles[n];
        std::snprintf(name, sizeof name, "PlotProfile%zu", n);
        putSection(out, name);
        putText(out, "name", p.name);
        putText(out, "x_selected_data", p.x_selected_data);
        putText(out, "x_selected_data_group", p.x_selected_data_group);
        putFlag(out, "x_auto_fit_axis", p.x_auto_fit_axis);
        putFlag(out, "x_lock_axis", p.x_lock_axis);
        putFixed(out, "x_limit_min", p.x_limit_min);
        putFixed(out, "x_limit_max", p.x_limit_max);
        for (size_t k = 0; k < p.y_selected.size(); ++k) {
            appendf(out, "y_selected_data%zu=", k + 1);
            out.append(lineSafe(p.y_selected[k].data));
            appendf(out, "\ny_selected_data_group%zu=", k + 1);
            out.append(lineSafe(p.y_selected[k].group));
            out.push_back('\n');
        }
        putFlag(out, "y_auto_fit_axis", p.y_auto_fit_axis);
        putFlag(out, "y_lock_axis", p.y_lock_axis);
        putFixed(out, "y_limit_min", p.y_limit_min);
        putFixed(out, "y_limit_max", p.y_limit_max);
        putInt(out, "plot_flags", p.plot_flags);
        putInt(out, "legend_flags", p.legend_flags);
        putInt(out, "legend_location", p.legend_location);
        putFixed(out, "line_width", p.line_width);
        putText(out, "colormap", p.colormap);
    }
}

}  // namespace cfgsec
