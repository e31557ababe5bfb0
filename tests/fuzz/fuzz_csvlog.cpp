// Benchmark CSV log reader on arbitrary bytes: it either refuses with a
// message or gives at least two columns, none holding more values than the
// file has lines.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "plot/LogData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<LogData::Column> columns;
    const std::string message = csvlog::parse(bytes, "fuzz.csv", columns);
    if (!message.empty()) {
        if (!columns.empty()) std::abort();
        return 0;
    }
    if (columns.size() < 2) std::abort();
    size_t lines = 0;
    for (char c : bytes) lines += c == '\n' || c == '\r';
    for (const auto& column : columns) {
        if (column.values.size() > lines) std::abort();
    }
    return 0;
}
