#pragma once
// A chart data source: named columns of 32-bit floats. The benchmark logger's
// live columns and the CSV logs loaded from disk share this shape.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/Benchmark.h"

struct LogData {
    using Column = LogColumn;

    std::string name;
    std::vector<Column> columns;

    // Reads a benchmark CSV log (at most kMaxFileBytes). On success the
    // columns are replaced and the name is kept; on failure the record is
    // unchanged, the reason is logged and, when error is given, stored there.
    bool loadCSV(const std::string& path, std::string* error = nullptr);

    static constexpr size_t kMaxFileBytes = 128u * 1024u * 1024u;
};

namespace csvlog {

// Parses a whole file's bytes into columns. Returns an empty text on
// success, otherwise the failure text (the path completes the messages that
// name the file).
std::string parse(std::string_view bytes, const std::string& path, std::vector<LogData::Column>& out);

// Splits one line into fields as the log reader does: commas end fields
// outside double quotes; a trailing comma adds no empty field.
template <class Fn>
void forEachField(std::string_view line, Fn&& fn);

}  // namespace csvlog

#include "plot/LogDataFields.inl"
