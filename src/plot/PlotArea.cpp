// Below the menu bar: the data tree and layout settings on the left, the
// chart on the right.
#include <algorithm>
#include <cstring>

#include <imgui.h>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/MainThreadQueue.h"
#include "plot/Chart.h"
#include "plot/PlotTexts.h"
#include "plot/PlotWindow.h"
#include "telemetry/Benchmark.h"
#include "vehicle/Vehicle.h"

namespace {

using plottext::get;
using plottext::label;

// A separator with a caption, as the newer toolkit draws it.
void separatorText(const char* text) {
    ImGui::TextUnformatted(text);
    ImGui::Separator();
}

// "Speed##3" comes back as "Speed". The pointer leads into label or scratch, so both must stay
// alive and unchanged while it is used.
const char* shownLabel(const std::string& label, std::string& scratch) {
    const size_t hash = label.find("##");
    if (hash == std::string::npos) return label.c_str();
    scratch.assign(label, 0, hash);
    return scratch.c_str();
}

// The payload of a "MY_DND" drop accepted on the last item, if any.
bool acceptColumn(int32_t& payload) {
    const ImGuiPayload* p = ImGui::AcceptDragDropPayload(plotdnd::kType);
    // The size is checked before the copy, since the payload type is just a name and says nothing
    // about the length.
    if (!p || p->DataSize != static_cast<int>(sizeof(int32_t))) return false;
    std::memcpy(&payload, p->Data, sizeof payload);
    return true;
}

}  // namespace

// Source 0 is the live data and source n is logs[n - 1]; the tree, the drag payloads and the
// deletion of a log all count this way.
PlotSources PlotWindow::sources() const { return PlotSources{&liveColumns_, &logs}; }

// Without an active vehicle the name is empty and the view is not touched.
std::string PlotWindow::vehicleName() const {
    return appState.vehicleActive.load() ? Vehicle::view()->typeName : std::string();
}

// Carries the profile's values into the places the drawing reads them from: the chart's style and
// the two limit conditions. Later edits in drawSettings have to update both sides themselves.
void PlotWindow::applyWorkingProfile() {
    applyProfile = false;
    const PlotProfile& p = *currentProfile;
    chart::style().lineWeight = p.line_width;
    // An unknown map name gives index -1, which max turns into map 0.
    chart::style().colormap = std::max(0, chart::colormapIndex(p.colormap.c_str()));
    lockCond_[0] = p.x_lock_axis ? chart::CondAlways : chart::CondOnce;
    lockCond_[1] = p.y_lock_axis ? chart::CondAlways : chart::CondOnce;
    titleDirty = true;
}

void PlotWindow::resetSeries() {
    dataChanged = false;
    series_.reset(vehicleName());
    selectedLog_ = 0;
    valueListChosen_ = false;
    // A drag holds source and column numbers that may mean another column after the reset. The
    // drop handlers compare the generations and ignore a drag from before.
    ++dataGeneration_;
}

void PlotWindow::drawPlot() {
    bool applied = false;
    if (applyProfile) {
        applyWorkingProfile();
        applied = true;
    }
    // Deleting a log in the tree sets dataChanged, so the reset comes here on the next frame. It
    // must precede resolve, which would otherwise work on the old series.
    if (applied || dataChanged) resetSeries();
    series_.resolve(*currentProfile, sources(), vehicleName(), profileModified);

    ImGui::BeginChild("LEFT_SIDE", ImVec2(200.0f, 0.0f));
    {
        // Each state is read once per frame, so the two buttons of a pair cannot both be enabled
        // by a change in between.
        const bool inVehicle = appState.vehicleActive.load();
        const bool benchmark = appState.benchmarkMode.load();
        const bool logging = appState.loggingEnabled.load();
        // Disabled blocks nest, and an inner BeginDisabled(false) does not lift an outer one.
        // Without a vehicle all four buttons stay grey whatever the other states are.
        ImGui::BeginDisabled(!inVehicle);
        ImGui::BeginChild("BenchMode", ImVec2(0.0f, 100.0f));
        separatorText(get(plottext::BenchmarkMode));
        ImGui::BeginDisabled(benchmark);
        // The switch is posted to the main thread, so the buttons change over when benchmarkMode
        // itself has changed and not on the click.
        if (ImGui::Button(label(plottext::Enable, "Enable"))) mainThreadQueue.post(BenchmarkOn);
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(!benchmark);
        if (ImGui::Button(label(plottext::Disable, "Disable"))) {
            // Leaving resets the series and the live data: ask while there is something to lose.
            if (series_.series.empty() && liveColumns_.empty()) {
                mainThreadQueue.post(BenchmarkOff);
            } else {
                // Nothing is posted on this path; the request and its text are stored and the
                // confirmation is asked to open.
                disableRequest_ = true;
                confirmText_ = get(plottext::DisableClears);
                openConfirm_ = true;
            }
        }
        ImGui::Spacing();
        ImGui::TextUnformatted(get(plottext::Logging));
        ImGui::Separator();
        ImGui::BeginDisabled(logging);
        if (ImGui::Button(label(plottext::Start, "Start"))) mainThreadQueue.post(LoggingOn);
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(!logging);
        if (ImGui::Button(label(plottext::Stop, "Stop"))) mainThreadQueue.post(LoggingOff);
        ImGui::EndDisabled();
        // Closes the block opened before the Disable button. The logging buttons lie inside it, so
        // they are grey too while benchmark mode is off.
        ImGui::EndDisabled();
        ImGui::EndChild();
        ImGui::EndDisabled();

        separatorText(get(plottext::DataCaption));
        // A name longer than the panel scrolls into view instead of being cut.
        ImGui::BeginChild("TOP_DND", ImVec2(0.0f, 300.0f), false, ImGuiWindowFlags_HorizontalScrollbar);
        drawDataTree();
        ImGui::EndChild();
        // The drop target belongs to the last item, here the tree's child window, so it must
        // directly follow EndChild. A legend entry dropped on the tree is taken off the chart.
        if (ImGui::BeginDragDropTarget()) {
            int32_t payload = 0;
            if (acceptColumn(payload) && dragGeneration_ == dataGeneration_)
                series_.remove(payload, *currentProfile, sources(), vehicleName(), profileModified);
            ImGui::EndDragDropTarget();
        }
        ImGui::Spacing();
        separatorText(get(plottext::PlotSettings));
        ImGui::BeginChild("BOTTOM_SETTINGS", ImVec2(0.0f, ImGui::GetContentRegionAvail().y - 5.0f));
        drawSettings();
        ImGui::EndChild();
    }
    ImGui::EndChild();

    ImGui::SameLine();
    ImGui::BeginChild("##main_plot", ImVec2(0.0f, 0.0f), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    drawChart();
    // Taken before EndChild, while the current window is still the chart's panel. The four values
    // are left, top, width and height, not two corners.
    if (screenshotRequested) {
        const ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        captureRect[0] = pos.x;
        captureRect[1] = pos.y;
        captureRect[2] = size.x;
        captureRect[3] = size.y;
    }
    ImGui::EndChild();
}

void PlotWindow::drawDataTree() {
    const PlotSources src = sources();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The band is drawn before the node, because a draw list paints in order and the band would
    // otherwise cover the text. It leaves the cursor where it was.
    auto nodeBand = [&] {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        dl->AddRectFilled(at, ImVec2(at.x + ImGui::GetWindowWidth(), at.y + ImGui::GetFontSize()),
                          ImGui::GetColorU32(ImGuiCol_MenuBarBg));
    };
    auto columnItem = [&](int s, size_t k, const std::string& name) {
        // The index serves as id, so two columns with the same shown name in one source stay
        // separate items.
        ImGui::PushID(static_cast<int>(k));
        const char* shown = plottext::columnName(name);
        // At least 200 wide, and wider for a long name, which gives the horizontal scrollbar its
        // range.
        const float width = std::max(200.0f, ImGui::CalcTextSize(shown).x);
        // With AllowDoubleClick the Selectable also reports the first click, so the double click
        // is tested separately.
        if (ImGui::Selectable(shown, false, ImGuiSelectableFlags_AllowDoubleClick, ImVec2(width, 0.0f)) &&
            ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            valueListRequest_ = true;
            valueListChosen_ = true;
            valueSource_ = s;
            valueColumn_ = static_cast<int>(k);
            valueColumnName_ = name;
        }
        if (ImGui::BeginDragDropSource()) {
            const int32_t payload = plotdnd::encode(s, static_cast<int>(k));
            ImGui::SetDragDropPayload(plotdnd::kType, &payload, sizeof payload);
            // Payload and generation are written again on each frame the drag source is drawn, so
            // the numbers match the current data. If the item is gone after a reset, the
            // generation stays old and the drop is refused.
            dragGeneration_ = dataGeneration_;
            ImGui::TextUnformatted(plottext::columnName(name));
            ImGui::EndDragDropSource();
        }
        ImGui::PopID();
    };
    // The live data: one node per overlay group with its indicators'
    // columns and the time; a column of a group gone meanwhile shows under
    // the first.
    const auto* live = src.columns(0);
    const int groups = static_cast<int>(liveGroups.size());
    // Runs at least once, so without overlay groups there is still one node, and it lists all the
    // live columns.
    for (int g = 0; g < std::max(groups, 1); ++g) {
        // Ids apart from the logs' (numbered from 1): the first node keeps
        // the live data's own.
        ImGui::PushID(-g);
        nodeBand();
        const char* name = groups > 0 ? liveGroups[static_cast<size_t>(g)].c_str() : get(plottext::LiveData);
        if (ImGui::TreeNodeEx("source", ImGuiTreeNodeFlags_DefaultOpen, "%s", name)) {
            // Tells whether the node has a column of its own. It takes a full pass first, because
            // columns with a negative group are shown under each node that has one. With two
            // groups and columns of group -1, 0 and 5, the first node lists all three and the
            // second stays empty.
            bool any = groups == 0;
            for (size_t k = 0; live && k < live->size(); ++k) {
                const int32_t of = (*live)[k].group;
                any = any || of == g || (g == 0 && of >= groups);
            }
            for (size_t k = 0; any && live && k < live->size(); ++k) {
                const int32_t of = (*live)[k].group;
                if (groups == 0 || of < 0 || of == g || (g == 0 && of >= groups)) columnItem(0, k, (*live)[k].name);
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    for (int s = 1; s < src.count(); ++s) {
        ImGui::PushID(s);
        nodeBand();
        // The name goes through "%s", so a percent sign in it is not read as a format. The node's
        // id comes from the source number, not from the name.
        const bool open = ImGui::TreeNodeEx("source", ImGuiTreeNodeFlags_DefaultOpen, "%s", src.name(s).c_str());
        if (open && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", get(plottext::RightClick));
        // Tested outside the open branch, so a closed node has its menu as well.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
            contextMenuRequest_ = true;
            selectedLog_ = s;
        }
        if (open) {
            const auto* cols = src.columns(s);
            for (size_t k = 0; cols && k < cols->size(); ++k) columnItem(s, k, (*cols)[k].name);
            ImGui::TreePop();
        }
        ImGui::PopID();
    }

    // A popup's id depends on the id stack. OpenPopup therefore waits until the node's PopID,
    // where the stack is the same as for BeginPopup below.
    if (contextMenuRequest_) {
        contextMenuRequest_ = false;
        ImGui::OpenPopup("DataContextPopup");
    }
    if (ImGui::BeginPopup("DataContextPopup")) {
        // The popup stays open over several frames in which the logs may change, so the number is
        // checked again before it is used as an index.
        if (selectedLog_ > 0 && selectedLog_ <= static_cast<int>(logs.size()) && ImGui::Selectable(label(plottext::Delete, "Delete"))) {
            logs.erase(logs.begin() + (selectedLog_ - 1));
            selectedLog_ = 0;
            dataChanged = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }

    if (valueListRequest_) {
        valueListRequest_ = false;
        ImGui::OpenPopup("log_data_popup");
    }
    if (ImGui::BeginPopup("log_data_popup")) {
        // Looked up again every frame: the source may have been rebuilt.
        const LogData::Column* col = valueListChosen_ ? src.column(valueSource_, valueColumn_) : nullptr;
        // The source may now hold another column at this index; the name kept from the double
        // click tells them apart, and on a mismatch the popup shows no list.
        if (col && col->name != valueColumnName_) col = nullptr;
        if (col && ImGui::BeginListBox("##log_data_list", ImVec2(200.0f, 300.0f))) {
            // The clipper submits just the visible rows, which keeps a column with very many
            // values cheap to show.
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(col->values.size()));
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                    ImGui::Text("%zu: %g", static_cast<size_t>(i), static_cast<double>(col->values[static_cast<size_t>(i)]));
            }
            // While the list stands at its end it follows values added to a live column; scrolled
            // up, it stays where it is.
            if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
            ImGui::EndListBox();
        }
        ImGui::EndPopup();
    }
}

void PlotWindow::drawSettings() {
    PlotProfile& p = *currentProfile;
    bool changed = false;
    // The references lead straight into the working profile and lockCond_, so one loop edits both
    // axes in place. The id texts differ per axis because the captions Fit, Lock, Min and Max are
    // shared.
    struct AxisFields {
        plottext::Id caption;
        const char* fit;
        const char* lock;
        const char* min;
        const char* max;
        bool& autoFit;
        bool& locked;
        float& lo;
        float& hi;
        int& cond;
    };
    AxisFields axes[2] = {
        {plottext::XAxis, "x_auto_fit_axis", "x_lock_axis", "x_min", "x_max", p.x_auto_fit_axis,
         p.x_lock_axis, p.x_limit_min, p.x_limit_max, lockCond_[0]},
        {plottext::YAxis, "y_auto_fit_axis", "y_lock_axis", "y_min", "y_max", p.y_auto_fit_axis,
         p.y_lock_axis, p.y_limit_min, p.y_limit_max, lockCond_[1]},
    };
    for (int a = 0; a < 2; ++a) {
        AxisFields& f = axes[a];
        ImGui::Spacing();
        if (a == 1) ImGui::Spacing();
        separatorText(get(f.caption));
        // Fit and lock exclude each other: a locked axis greys the fit box, and a fitted axis
        // greys the lock and the limits. One must be switched off before the other can be set.
        ImGui::BeginDisabled(f.locked);
        // The |= still makes the call when changed is already true; a short-circuiting || would
        // leave the widget out of that frame.
        changed |= ImGui::Checkbox(label(plottext::AutoFit, f.fit), &f.autoFit);
        ImGui::EndDisabled();
        ImGui::BeginDisabled(f.autoFit);
        if (ImGui::Checkbox(label(plottext::Lock, f.lock), &f.locked)) {
            // The condition follows the box at once, and drawChart, which runs later in the same
            // frame, passes it on.
            f.cond = f.locked ? chart::CondAlways : chart::CondOnce;
            changed = true;
        }
        if (f.autoFit) {
            // Shown, not stored: the fitted range of the last frame.
            double lo = 0.0, hi = 0.0;
            chart::lastAxisRange(a == 0 ? chart::AxisX : chart::AxisY, lo, hi);
            // The fields edit this copy, so a fitted range does not overwrite the limits kept in
            // the profile. They come back when fit is switched off.
            float* shown = shownLimits_[a];
            shown[0] = static_cast<float>(lo);
            shown[1] = static_cast<float>(hi);
            ImGui::DragFloat(label(plottext::Min, f.min), &shown[0], 1.0f, 0.0f, 0.0f, "%.3f");
            ImGui::DragFloat(label(plottext::Max, f.max), &shown[1], 1.0f, 0.0f, 0.0f, "%.3f");
        } else {
            // Equal bounds of 0 mean no bounds to DragFloat, so negative limits can be set.
            changed |= ImGui::DragFloat(label(plottext::Min, f.min), &f.lo, 1.0f, 0.0f, 0.0f, "%.3f");
            changed |= ImGui::DragFloat(label(plottext::Max, f.max), &f.hi, 1.0f, 0.0f, 0.0f, "%.3f");
            shownLimits_[a][0] = f.lo;
            shownLimits_[a][1] = f.hi;
        }
        ImGui::EndDisabled();
    }
    ImGui::Spacing();
    ImGui::LabelText("##plot_line_label", "%s", get(plottext::Line));
    ImGui::Separator();
    if (ImGui::DragFloat(label(plottext::Width, "line_width"), &p.line_width, 1.0f, 1.0f, 8.0f, "%.3f")) {
        // The chart draws with its own style, not with the profile, so the new width has to be put
        // in both.
        chart::style().lineWeight = p.line_width;
        changed = true;
    }
    ImGui::Spacing();
    if (chart::colormapSelector(label(plottext::Colormap, "Colormap"))) {
        // The profile keeps the map's name, not its index; applyWorkingProfile looks the index up
        // again.
        p.colormap = chart::colormapName(chart::style().colormap);
        changed = true;
    }
    if (changed) profileModified = true;
}

void PlotWindow::drawChart() {
    PlotProfile& p = *currentProfile;
    const PlotSources src = sources();
    // Applies to the next plot, so it has to come before beginPlot.
    if (p.x_auto_fit_axis) chart::setNextAxisToFit(chart::AxisX);
    if (p.y_auto_fit_axis) chart::setNextAxisToFit(chart::AxisY);
    // A false here means no plot was begun, so endPlot must not be called.
    if (!chart::beginPlot(series_.plotId.c_str(), ImVec2(0.0f, 0.0f), p.plot_flags)) return;
    chart::setupLegend(p.legend_location, p.legend_flags);
    // The chart's own menu may have changed the legend. The values are read back after setupLegend
    // and kept in the profile, so that the next frame passes the new ones instead of the old.
    if (chart::legendFlags() != p.legend_flags || chart::legendLocation() != p.legend_location) {
        p.legend_flags = chart::legendFlags();
        p.legend_location = chart::legendLocation();
        profileModified = true;
    }
    if (chart::plotFlags() != p.plot_flags) {
        p.plot_flags = chart::plotFlags();
        profileModified = true;
    }
    // An axis without data shows the drop hint in place of a column name.
    chart::setupAxis(chart::AxisX, series_.hasX ? plottext::columnName(series_.xLabel) : get(plottext::DropHere));
    chart::setupAxisLimits(chart::AxisX, p.x_limit_min, p.x_limit_max, static_cast<chart::Cond>(lockCond_[0]));
    chart::setupAxis(chart::AxisY, series_.series.empty() ? get(plottext::DropHere) : plottext::columnName(series_.yLabel));
    chart::setupAxisLimits(chart::AxisY, p.y_limit_min, p.y_limit_max, static_cast<chart::Cond>(lockCond_[1]));

    if (series_.hasX) {
        // Counts the lines drawn, not the series: if the first of three lacks a column, the second
        // takes colour 0 and the third colour 1.
        int n = 0;
        std::string scratch;
        for (const PlotSeries& s : series_.series) {
            const LogData::Column* y = series_.yColumn(s, src);
            const LogData::Column* x = series_.xColumn(s, src);
            if (!x || !y) continue;
            // The columns may differ in length; 100 x values and 98 y values give 98 points.
            const size_t count = std::min(x->values.size(), y->values.size());
            const ImU32 color = chart::colormapColor(chart::style().colormap, n++);
            chart::plotLine(s.label.c_str(), x->values.data(), y->values.data(), static_cast<int>(count), color);
            // Refers to the line just plotted, so nothing may be plotted in between. The payload
            // is built as in the data tree, so the drop targets handle both kinds of drag alike.
            if (chart::beginDragDropSourceItem()) {
                const int32_t payload = plotdnd::encode(s.source, s.column);
                ImGui::SetDragDropPayload(plotdnd::kType, &payload, sizeof payload);
                dragGeneration_ = dataGeneration_;
                ImGui::ColorButton("##icon", ImGui::ColorConvertU32ToFloat4(color), ImGuiColorEditFlags_NoTooltip,
                                   ImVec2(ImGui::GetFontSize(), ImGui::GetFontSize()));
                ImGui::SameLine();
                ImGui::TextUnformatted(shownLabel(s.label, scratch));
                ImGui::EndDragDropSource();
            }
        }
    }
    int32_t payload = 0;
    if (chart::beginDragDropTargetAxis(chart::AxisX)) {
        // The drop is taken first and its generation compared after. EndDragDropTarget follows in
        // either case, as it pairs with the begin and not with the accept.
        if (acceptColumn(payload) && dragGeneration_ == dataGeneration_)
            series_.setX(payload, p, src, profileModified);
        ImGui::EndDragDropTarget();
    }
    if (chart::beginDragDropTargetAxis(chart::AxisY)) {
        // This frame's lines are already plotted, so an added series appears with the next frame.
        if (acceptColumn(payload) && dragGeneration_ == dataGeneration_)
            series_.add(payload, p, src, vehicleName(), profileModified);
        ImGui::EndDragDropTarget();
    }
    chart::endPlot();
}
