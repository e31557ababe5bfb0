#pragma once
// The chart layer of the plot window, drawn on Dear ImGui draw lists: line
// series over an X and a Y axis with fit, limits and lock, a legend whose
// entries are drag sources, axes that take drops, colour maps and a line
// weight. Immediate mode like the rest of the window: beginPlot, setup,
// items, endPlot, once per frame, on the thread that owns the GUI context.
// The flag and location numbers are the ones stored in chart layouts.
#include <cstdint>

#include <imgui.h>

namespace chart {

enum PlotFlags : int {
    PlotNoTitle = 1 << 0,
    PlotNoLegend = 1 << 1,
    PlotNoMouseText = 1 << 2,
    PlotNoInputs = 1 << 3,
    PlotNoMenus = 1 << 4,
    PlotNoFrame = 1 << 6,
};

enum LegendFlags : int {
    LegendHorizontal = 1 << 5,
};

enum Location : int {
    LocCenter = 0,
    LocNorth = 1,
    LocSouth = 2,
    LocWest = 4,
    LocEast = 8,
    LocNorthWest = LocNorth | LocWest,
    LocNorthEast = LocNorth | LocEast,
    LocSouthWest = LocSouth | LocWest,
    LocSouthEast = LocSouth | LocEast,
};

enum Axis : int { AxisX = 0, AxisY = 1 };
enum Cond : int { CondOnce = 0, CondAlways = 1 };

struct Style {
    float lineWeight = 1.5f;
    int colormap = 0;
};
Style& style();

// Colour maps, by index; an unknown name gives -1.
int colormapCount();
const char* colormapName(int map);
int colormapIndex(const char* name);
// Colour n of a map (wrapping), as packed ImGui colour.
ImU32 colormapColor(int map, int n);
// A combo over the maps with a swatch each; true when the current map of
// style() changed.
bool colormapSelector(const char* label);

// Fit this axis of the next plot to its data.
void setNextAxisToFit(Axis axis);

// title_id: text before "##" is the shown title, the whole text the id.
bool beginPlot(const char* titleId, ImVec2 size, int flags);
// Passed values win when they change; otherwise what the chart's own menu
// set stays, and plotFlags()/legendLocation()/legendFlags() read it back.
void setupLegend(int location, int flags);
void setupAxis(Axis axis, const char* label);
void setupAxisLimits(Axis axis, double min, double max, Cond cond);
// A line through (xs[i], ys[i]) for i below count.
void plotLine(const char* label, const float* xs, const float* ys, int count, ImU32 color);
// After plotLine: the legend entry of that line as a drag source. Pair
// with ImGui::EndDragDropSource when it returns true.
bool beginDragDropSourceItem();
// Between setup and endPlot: an axis as a drop target. Pair with
// ImGui::EndDragDropTarget when it returns true.
bool beginDragDropTargetAxis(Axis axis);
int plotFlags();
int legendLocation();
int legendFlags();
void endPlot();

// Data range and screen rectangles of the last plot (for tests and tools).
void lastAxisRange(Axis axis, double& min, double& max);
void lastPlotRect(ImVec2& min, ImVec2& max);
void lastAxisRect(Axis axis, ImVec2& min, ImVec2& max);

}  // namespace chart
