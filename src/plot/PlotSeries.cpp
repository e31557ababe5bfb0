/*
 * Turns the profile's chosen columns into chart lines and writes the user's changes back. After
 * reset, resolve rebuilds the lines from the profile; setX, add and remove take a drag payload,
 * change both the set and the profile, and raise modified. The lines and the profile's y_selected
 * keep the same order, so one index serves both. Lines hold numbers and names, and yColumn and
 * xColumn turn them into column pointers when asked.
 */
#include "plot/PlotSeries.h"

#include "core/Log.h"
#include "plot/PlotTexts.h"

namespace plotdnd {

int32_t encode(int source, int column) {
    // Source 2, column 5 gives 0x20005. Both parts are masked, so a source of 4096 would come back
    // as 0, and the result uses 28 bits at most and is never negative.
    return static_cast<int32_t>(((static_cast<uint32_t>(source) & 0xFFFu) << 16) |
                                (static_cast<uint32_t>(column) & 0xFFFFu));
}

void decode(int32_t payload, int& source, int& column) {
    source = static_cast<int>((static_cast<uint32_t>(payload) >> 16) & 0xFFFu);
    column = static_cast<int>(static_cast<uint32_t>(payload) & 0xFFFFu);
}

}  // namespace plotdnd

namespace {
// name() returns a reference, so its empty answer needs an object that outlives the call.
const std::string kNoName;
}  // namespace

bool PlotSources::hasData() const {
    // A loaded log counts even when it has no columns.
    return (live && !live->empty()) || (logs && !logs->empty());
}

const std::vector<LogData::Column>* PlotSources::columns(int source) const {
    if (source == 0) return live;
    // Logs are numbered from 1: with two loaded, 1 and 2 are valid and 3 gives null. Source 0 was
    // answered above and may be null too.
    if (!logs || source < 0 || source > static_cast<int>(logs->size())) return nullptr;
    return &(*logs)[static_cast<size_t>(source - 1)].columns;
}

const std::string& PlotSources::name(int source) const {
    if (!logs || source < 1 || source > static_cast<int>(logs->size())) return kNoName;
    return (*logs)[static_cast<size_t>(source - 1)].name;
}

int PlotSources::findLog(const std::string& logName) const {
    if (!logs || logName.empty()) return -1;
    for (size_t i = 0; i < logs->size(); ++i) {
        // The first of several logs with the same name wins; the added 1 turns the index into a
        // source number.
        if ((*logs)[i].name == logName) return static_cast<int>(i) + 1;
    }
    return -1;
}

const LogData::Column* PlotSources::column(int source, int index) const {
    const auto* cols = columns(source);
    if (!cols || index < 0 || index >= static_cast<int>(cols->size())) return nullptr;
    // The pointer lasts only while the source's column list is not changed, so look it up again
    // instead of keeping it.
    return &(*cols)[static_cast<size_t>(index)];
}

const LogData::Column* PlotSources::columnByName(int source, const std::string& columnName) const {
    const auto* cols = columns(source);
    if (!cols) return nullptr;
    for (const auto& c : *cols) {
        if (c.name == columnName) return &c;
    }
    return nullptr;
}

void PlotSeriesSet::reset(const std::string& vehicle) {
    // Clearing these two lets resolve search again; after a failed search it would otherwise skip
    // that axis.
    xNotFound_ = false;
    yNotFound_ = false;
    series.clear();
    hasX = false;
    xLabel.clear();
    yLabel.clear();
    plotId = vehicle + "##MainPlot";
}

int PlotSeriesSet::find(int source, int column) const {
    for (size_t i = 0; i < series.size(); ++i) {
        if (series[i].source == source && series[i].column == column) return static_cast<int>(i);
    }
    return -1;
}

void PlotSeriesSet::append(int source, int column, const std::string& name) {
    series.push_back(PlotSeries{source, column, name, {}});
}

// Fills in only what is missing, so repeated calls are cheap: X while hasX is false, Y while there
// are no lines. A search that finds nothing is remembered and not repeated until reset.
void PlotSeriesSet::resolve(PlotProfile& profile, const PlotSources& src, const std::string& vehicle,
                            bool& modified) {
    if (!src.hasData()) return;
    if (!hasX && !xNotFound_ && !profile.x_selected_data.empty()) {
        int source = src.findLog(profile.x_selected_data_group);
        // X falls back to the live data when its log is not loaded. A Y selection with a missing
        // log gets no such fallback and is dropped below.
        if (source < 0) source = 0;
        if (src.columnByName(source, profile.x_selected_data)) {
            hasX = true;
            xLabel = profile.x_selected_data;
        } else {
            // The profile keeps its X choice, so a later reset and resolve can still find it.
            xNotFound_ = true;
        }
    }
    if (!series.empty() || yNotFound_) return;
    auto& selected = profile.y_selected;
    // The index moves on only past a kept entry, because an erase brings the next one to the same
    // place.
    for (size_t i = 0; i < selected.size();) {
        const PlotSelection& entry = selected[i];
        const int source = entry.group.empty() ? 0 : src.findLog(entry.group);
        int index = -1;
        if (const auto* cols = source >= 0 ? src.columns(source) : nullptr) {
            for (size_t k = 0; k < cols->size(); ++k) {
                if ((*cols)[k].name == entry.data) {
                    index = static_cast<int>(k);
                    break;
                }
            }
        }
        // Repeats go as well as missing columns: of A, B, A the last is erased. Otherwise
        // y_selected would be longer than the lines and the shared index would no longer match.
        if (index < 0 || find(source, index) >= 0) {
            // Logged before the erase, after which entry no longer refers to this selection.
            logPrintf("WARNING: PlotWindow: Profile: Not found Y data: name: %s  group: %s\n", entry.data.c_str(),
                      entry.group.c_str());
            selected.erase(selected.begin() + static_cast<std::ptrdiff_t>(i));
            modified = true;
            continue;
        }
        append(source, index, entry.data);
        ++i;
    }
    if (series.empty()) {
        yNotFound_ = true;
    } else {
        updateLabels(src, vehicle);
    }
}

void PlotSeriesSet::setX(int32_t payload, PlotProfile& profile, const PlotSources& src, bool& modified) {
    int source = 0, index = 0;
    plotdnd::decode(payload, source, index);
    const LogData::Column* col = src.column(source, index);
    if (!col) return;
    hasX = true;
    xLabel = col->name;
    profile.x_selected_data = col->name;
    // An empty group stands for the live data, and resolve reads it back that way.
    profile.x_selected_data_group = source == 0 ? std::string() : src.name(source);
    modified = true;
}

void PlotSeriesSet::add(int32_t payload, PlotProfile& profile, const PlotSources& src, const std::string& vehicle,
                        bool& modified) {
    int source = 0, index = 0;
    plotdnd::decode(payload, source, index);
    // A column already plotted is ignored and leaves modified as it was.
    if (find(source, index) >= 0) return;
    const LogData::Column* col = src.column(source, index);
    if (!col) return;
    append(source, index, col->name);
    updateLabels(src, vehicle);
    // Pushed at the end, as append did with the line, to keep the two lists in step.
    profile.y_selected.push_back(PlotSelection{col->name, source == 0 ? std::string() : src.name(source)});
    modified = true;
}

void PlotSeriesSet::remove(int32_t payload, PlotProfile& profile, const PlotSources& src,
                           const std::string& vehicle, bool& modified) {
    int source = 0, index = 0;
    plotdnd::decode(payload, source, index);
    const int at = find(source, index);
    if (at < 0) return;
    series.erase(series.begin() + at);
    // The profile may hold fewer selections than there are lines.
    if (static_cast<size_t>(at) < profile.y_selected.size())
        profile.y_selected.erase(profile.y_selected.begin() + at);
    // Labels carry the line's index, and the remaining lines may now share one column name, so all
    // are built again.
    updateLabels(src, vehicle);
    modified = true;
}

// Picks one of two labelling styles. When all lines show the same column, its name goes to the Y
// axis and each label names only the source. With mixed columns, each label names its column, plus
// the log in brackets, and the Y axis has no label. A single line counts as the first case.
void PlotSeriesSet::updateLabels(const PlotSources& src, const std::string& vehicle) {
    bool common = !series.empty();
    for (const PlotSeries& s : series) {
        if (s.columnName != series.front().columnName) common = false;
    }
    plotId = common ? "##MainPlot" : vehicle + "##MainPlot";
    yLabel = common ? series.front().columnName : std::string();
    for (size_t i = 0; i < series.size(); ++i) {
        PlotSeries& s = series[i];
        if (common) {
            s.label = s.source == 0 ? vehicle : src.name(s.source);
        } else {
            s.label = plottext::columnName(s.columnName);
            if (s.source != 0) s.label += " (" + src.name(s.source) + ")";
        }
        // The GUI hides what follows ##, but uses it to tell apart labels that read the same, such
        // as two logs with one name.
        s.label += "##pl_" + std::to_string(i);
    }
}

const LogData::Column* PlotSeriesSet::yColumn(const PlotSeries& s, const PlotSources& src) const {
    const LogData::Column* col = src.column(s.source, s.column);
    // The column is not searched for by name, so one that merely moved to another index gives null
    // too.
    return col && col->name == s.columnName ? col : nullptr;
}

const LogData::Column* PlotSeriesSet::xColumn(const PlotSeries& s, const PlotSources& src) const {
    if (!hasX) return nullptr;
    // A series whose source number names no loaded log takes the live data.
    const int source = src.columns(s.source) ? s.source : 0;
    // X comes from the line's own source, so lines from two logs each run against their own
    // values; a source without that column gives null.
    return src.columnByName(source, xLabel);
}
