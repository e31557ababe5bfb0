#pragma once
// The lines of the chart: which columns are plotted against which X column,
// kept as (source, column index, column name) and looked up again every
// frame, so a rebuilt or removed source never leaves a dangling reference.
// Source 0 is the benchmark logger's live data "Main", source k the k-th
// loaded log.
#include <cstdint>
#include <string>
#include <vector>

#include "plot/ChartRecord.h"
#include "plot/LogData.h"

// Drag payload of a column: source in bits 16..27, column in bits 0..15.
namespace plotdnd {
constexpr const char* kType = "MY_DND";
int32_t encode(int source, int column);
void decode(int32_t payload, int& source, int& column);
}  // namespace plotdnd

struct PlotSources {
    const std::vector<LogData::Column>* live = nullptr;
    const std::vector<LogData>* logs = nullptr;

    int count() const { return 1 + (logs ? static_cast<int>(logs->size()) : 0); }
    bool hasData() const;
    // Columns of a source; null for a number past the loaded logs.
    const std::vector<LogData::Column>* columns(int source) const;
    // The log's name; empty for the live data.
    const std::string& name(int source) const;
    // Source number of the loaded log with this name; -1 when none.
    int findLog(const std::string& name) const;
    const LogData::Column* column(int source, int index) const;
    const LogData::Column* columnByName(int source, const std::string& name) const;
};

struct PlotSeries {
    int source = 0;
    int column = 0;
    std::string columnName;
    std::string label;
};

class PlotSeriesSet {
public:
    std::vector<PlotSeries> series;
    bool hasX = false;
    std::string xLabel;  // the X column's name
    std::string yLabel;
    std::string plotId = "##MainPlot";

    void reset(const std::string& vehicle);
    // Rebuild from the working profile; dropped selections set modified.
    void resolve(PlotProfile& profile, const PlotSources& src, const std::string& vehicle, bool& modified);
    void setX(int32_t payload, PlotProfile& profile, const PlotSources& src, bool& modified);
    void add(int32_t payload, PlotProfile& profile, const PlotSources& src, const std::string& vehicle,
             bool& modified);
    void remove(int32_t payload, PlotProfile& profile, const PlotSources& src, const std::string& vehicle,
                bool& modified);
    void updateLabels(const PlotSources& src, const std::string& vehicle);

    // Current columns of a series; null when its source or column is gone
    // or the column there is no longer the one plotted.
    const LogData::Column* yColumn(const PlotSeries& s, const PlotSources& src) const;
    const LogData::Column* xColumn(const PlotSeries& s, const PlotSources& src) const;

private:
    bool xNotFound_ = false;
    bool yNotFound_ = false;
    int find(int source, int column) const;
    void append(int source, int column, const std::string& name);
};
