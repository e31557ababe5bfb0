/*
 * Turns the bytes of a CSV log into named float columns. loadCSV reads the file and gives its
 * bytes to csvlog::parse, which checks the line ends, takes names from the first line and values
 * from the rest. Lines and fields are views into that one buffer, so it has to outlive the parse.
 * Both functions build into local columns and move them out at the end, so a failure leaves the
 * caller's data as it was.
 */
#include "plot/LogData.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "core/Log.h"
#include "core/Util.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Doubled quotes become one, then the text between the first and last quote is kept: "a""b" gives
// a"b. With a lone quote, the text after it is kept.
std::string headerName(std::string_view field) {
    field = trimBlanks(field);
    std::string text;
    text.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        text.push_back(field[i]);
        if (field[i] == '"' && i + 1 < field.size() && field[i + 1] == '"') ++i;
    }
    const size_t first = text.find('"');
    if (first != std::string::npos) {
        const size_t last = text.rfind('"');
        text = last > first ? text.substr(first + 1, last - first - 1) : text.substr(first + 1);
    }
    size_t b = 0;
    size_t e = text.size();
    while (b < e && isSpace(text[b])) ++b;
    while (e > b && isSpace(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// The number at the start of a field, as strtof reads it; 0 when none.
float fieldValue(std::string_view field) {
    field = trimBlanks(field);
    const char* p = field.data();
    const char* end = p + field.size();
    // from_chars refuses a leading plus that strtof accepts, so one is stepped over. Text like +-5
    // keeps its plus and ends as 0.
    if (p != end && *p == '+' && end - p > 1 && p[1] != '-' && p[1] != '+') ++p;
    float value = 0.0f;
    const auto [ptr, ec] = std::from_chars(p, end, value);
    // from_chars reads 0 from 0x1F and stops at the x, where strtof reads 31, so a number followed
    // by x goes on to strtof.
    if (ec == std::errc() && !(ptr != end && (*ptr == 'x' || *ptr == 'X'))) return value;
    if (ec == std::errc::invalid_argument) {
        // Leading white space other than blanks is still skipped by strtof.
        if (p == end || !isSpace(*p)) return 0.0f;
    }
    // Hexadecimal and out-of-range numbers: let the C library decide.
    std::string copy(field);
    // The view has no terminating zero, hence the copy.
    return std::strtof(copy.c_str(), nullptr);
}

const char* kBom = "\xEF\xBB\xBF";

// Next line of the buffer from pos: a lone CR counts as CR LF and stays
// part of its line, as does the CR of a CR LF pair.
bool nextLine(std::string_view bytes, size_t& pos, std::string_view& line) {
    if (pos >= bytes.size()) return false;
    const size_t start = pos;
    size_t k = start;
    const size_t n = bytes.size();
    while (k < n && bytes[k] != '\n' && bytes[k] != '\r') ++k;
    if (k == n) {
        line = bytes.substr(start);
        pos = n;
    } else if (bytes[k] == '\n') {
        line = bytes.substr(start, k - start);
        pos = k + 1;
    } else {
        line = bytes.substr(start, k + 1 - start);
        // With the bytes a CR b CR LF c, the lines are "a CR", "b CR" and "c", and pos goes 2, 5,
        // 6.
        pos = (k + 1 < n && bytes[k + 1] == '\n') ? k + 2 : k + 1;
    }
    return true;
}

}  // namespace

namespace csvlog {

std::string parse(std::string_view bytes, const std::string& path, std::vector<LogData::Column>& out) {
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), kBom, 3) == 0) bytes.remove_prefix(3);
    if (bytes.find('\r') == std::string_view::npos) return "Incorrect file format";

    // Line ends after a lone CR gains its LF.
    size_t lineEnds = 0;
    for (size_t k = 0; k < bytes.size(); ++k) {
        if (bytes[k] == '\n' || (bytes[k] == '\r' && (k + 1 == bytes.size() || bytes[k + 1] != '\n'))) ++lineEnds;
    }
    // The header and at least one more line must be ended: a header with CR LF and an unended row
    // counts one and is refused.
    if (lineEnds < 2) return "No data in the file: " + path;

    size_t pos = 0;
    std::string_view header;
    nextLine(bytes, pos, header);
    if (header.empty()) return "No valid data in the file: " + path;

    std::vector<LogData::Column> columns;
    forEachField(header, [&](std::string_view field) {
        columns.push_back(LogData::Column{headerName(field), {}});
        return true;
    });
    if (columns.size() < 2) return "No valid data in the file: " + path;

    // No more rows than line ends can follow the header, so the columns do not reallocate.
    for (auto& column : columns) column.values.reserve(lineEnds);
    std::string_view line;
    while (nextLine(bytes, pos, line)) {
        // A line of only its CR is as empty as one without.
        if (line.empty() || (line.size() == 1 && line[0] == '\r')) continue;
        size_t k = 0;
        // A short row adds nothing to the later columns, so column lengths may differ. Fields
        // beyond the last column are dropped; the false must end the walk before columns[k] runs
        // out of range.
        forEachField(line, [&](std::string_view field) {
            columns[k].values.push_back(fieldValue(field));
            return ++k < columns.size();
        });
    }
    out = std::move(columns);
    return {};
}

}  // namespace csvlog

bool LogData::loadCSV(const std::string& path, std::string* error) {
    logPrintf("INFO: LogData: loadCSV: Start loading the file: %s\n", path.c_str());
    std::string message;
    try {
        std::string bytes;
        // An empty file is reported like an unreadable one.
        if (!Util::readFile(bytes, path, kMaxFileBytes) || bytes.empty()) {
            message = "Unable to load the file: " + path;
        } else {
            std::vector<Column> parsed;
            message = csvlog::parse(bytes, path, parsed);
            if (message.empty()) {
                columns = std::move(parsed);
                return true;
            }
        }
    } catch (const std::exception& e) {
        message = e.what();
    }
    logPrintf("ERROR: LogData: loadCSV: %s\n", message.c_str());
    if (error) *error = message;
    return false;
}
