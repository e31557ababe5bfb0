#pragma once
// The chart window's own record: its place, theme and layouts. The chart
// owns it; the configuration reader and writer read and write it under
// plotMutex (plot/PlotWindow.h), as the chart's render thread does.
#include <cstdint>
#include <string>
#include <vector>

struct PlotSelection {
    std::string data;
    std::string group;
    bool operator==(const PlotSelection&) const = default;
};

struct PlotProfile {
    bool x_auto_fit_axis = true;
    bool x_lock_axis = false;
    float x_limit_min = 0.0f;
    float x_limit_max = 1.0f;
    bool y_auto_fit_axis = true;
    bool y_lock_axis = false;
    float y_limit_min = 0.0f;
    float y_limit_max = 1.0f;
    std::string x_selected_data;
    std::string x_selected_data_group;
    std::vector<PlotSelection> y_selected;
    uint32_t line_color = 0xFFAA0000;  // runtime
    float line_width = 1.5f;
    int32_t legend_flags = 0;
    int32_t legend_location = 5;  // north-west
    int32_t plot_flags = 0;
    std::string colormap;
    std::string name;
    bool operator==(const PlotProfile&) const = default;
};

struct ChartRecord {
    int32_t win_x = -1;
    int32_t win_y = -1;
    int32_t win_w = 1280;
    int32_t win_h = 720;
    int32_t win_maximized = 0;
    int32_t theme = -1;
    int32_t current_profile = 0;
    std::vector<PlotProfile> plot_profiles;
    bool operator==(const ChartRecord&) const = default;
};

// The chart's record; plotMutex held.
ChartRecord& chartRecord();
