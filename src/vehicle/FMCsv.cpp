/*
 * Splits a CSV text into lines and cells and converts cells strictly to numbers. readHeader must
 * run first: it sets the column map and the cell count that readRow checks rows against. Each
 * readRow then overwrites one line buffer, from which the cell functions read. The parse functions
 * report failure by their result, and Reader turns that into an exception carrying the line
 * number.
 */
#include "vehicle/FMCsv.h"

#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdio>

namespace FMCsv {

Reader::Reader(const char* name, const char* text, size_t length)
    : name_(name ? name : ""), text_(text), length_(text ? length : 0) {}

void Reader::fail(const char* what) const {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s in line %zu in file \"%s\".", what, line_, name_);
    throw Error(buf);
}

bool Reader::nextLine(std::string_view& line) {
    if (pos_ >= length_) return false;
    const char* begin = text_ + pos_;
    size_t rest = length_ - pos_;
    // The search is bounded by the remaining length, so the text needs no terminating NUL.
    const void* nl = std::memchr(begin, '\n', rest);
    size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - begin) : rest;
    // Position and line number move on before the length check, so an error names the line that
    // caused it.
    pos_ += nl ? len + 1 : len;
    ++line_;
    if (len > maxLineLength) fail("Line length limit exceeded");
    if (len > 0 && begin[len - 1] == '\r') --len;
    line = std::string_view(begin, len);
    return true;
}

void Reader::readHeader(const std::vector<std::string_view>& expected) {
    std::string_view line;
    if (!nextLine(line)) {
        line_ = 1;
        fail("Header missing");
    }
    columnOf_.assign(expected.size(), -1);
    headerColumns_ = 0;
    size_t start = 0;
    for (;;) {
        size_t end = line.find(';', start);
        std::string_view name = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        for (size_t i = 0; i < expected.size(); ++i) {
            if (expected[i] == name) {
                if (columnOf_[i] >= 0) fail("Duplicated column in header");
                columnOf_[i] = static_cast<long>(headerColumns_);
            }
        }
        // Unknown columns count too, because rows are compared with the full header width.
        ++headerColumns_;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

bool Reader::readRow() {
    std::string_view line;
    if (!nextLine(line)) return false;
    // The row is copied so that separators can become NULs: "a;;b" gives cell starts 0, 2 and 3,
    // and the middle cell reads as empty. A blank line is a row with one empty cell, not a skipped
    // line.
    lineBuffer_.assign(line.data(), line.size());
    lineBuffer_.push_back('\0');
    cellStart_.clear();
    cellStart_.push_back(0);
    for (size_t i = 0; i < line.size(); ++i) {
        if (lineBuffer_[i] == ';') {
            lineBuffer_[i] = '\0';
            cellStart_.push_back(i + 1);
        }
    }
    if (cellStart_.size() < headerColumns_) fail("Too few columns");
    if (cellStart_.size() > headerColumns_) fail("Too many columns");
    return true;
}

const char* Reader::cellText(size_t expectedIndex) const {
    if (expectedIndex >= columnOf_.size() || columnOf_[expectedIndex] < 0) return "";
    return lineBuffer_.c_str() + cellStart_[static_cast<size_t>(columnOf_[expectedIndex])];
}

std::string_view Reader::cell(size_t expectedIndex) const { return std::string_view(cellText(expectedIndex)); }

float Reader::floatCell(size_t expectedIndex) const {
    float v = 0.0f;
    if (!parseFloatCell(cell(expectedIndex), v)) fail("Invalid number");
    return v;
}

int32_t Reader::intCell(size_t expectedIndex) const {
    int32_t v = 0;
    if (!parseIntCell(cell(expectedIndex), v)) fail("Invalid integer");
    return v;
}

bool parseFloatCell(std::string_view cell, float& out) {
    out = 0.0f;
    if (cell.empty()) return true;
    // Normalised copy for from_chars: no '+', '.' as the decimal mark.
    char buf[128];
    size_t n = 0;
    size_t i = 0;
    auto put = [&](char c) {
        // Keeps at most 127 characters; a longer number is refused rather than cut.
        if (n + 1 >= sizeof buf) return false;
        buf[n++] = c;
        return true;
    };
    if (cell[i] == '+' || cell[i] == '-') {
        if (cell[i] == '-' && !put('-')) return false;
        ++i;
    }
    size_t digits = 0;
    while (i < cell.size() && cell[i] >= '0' && cell[i] <= '9') {
        if (!put(cell[i++])) return false;
        ++digits;
    }
    if (i < cell.size() && (cell[i] == '.' || cell[i] == ',')) {
        ++i;
        if (!put('.')) return false;
        while (i < cell.size() && cell[i] >= '0' && cell[i] <= '9') {
            if (!put(cell[i++])) return false;
            ++digits;
        }
    }
    // Refuses a lone sign or decimal mark, while "5." and ".5" pass with one digit each.
    if (digits == 0) return false;
    if (i < cell.size() && (cell[i] == 'e' || cell[i] == 'E')) {
        ++i;
        if (!put('e')) return false;
        if (i < cell.size() && (cell[i] == '+' || cell[i] == '-')) {
            if (!put(cell[i++])) return false;
        }
        size_t expDigits = 0;
        while (i < cell.size() && cell[i] >= '0' && cell[i] <= '9') {
            if (!put(cell[i++])) return false;
            ++expDigits;
        }
        if (expDigits == 0) return false;
    }
    // Anything left over, even a trailing space, makes the cell invalid.
    if (i != cell.size()) return false;
    float v = 0.0f;
    auto res = std::from_chars(buf, buf + n, v, std::chars_format::general);
    // Numbers outside the float range fail here, so out stays 0.
    if (res.ec != std::errc() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool parseIntCell(std::string_view cell, int32_t& out) {
    out = 0;
    if (cell.empty()) return true;
    size_t i = 0;
    bool negative = false;
    if (cell[0] == '+' || cell[0] == '-') {
        negative = cell[0] == '-';
        ++i;
    }
    if (i == cell.size()) return false;
    int64_t v = 0;
    for (; i < cell.size(); ++i) {
        char c = cell[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // Lets 2147483648 through because "-2147483648" is valid; without the minus the range
        // check below refuses it. Testing after each digit also keeps v far from overflowing 64
        // bits.
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    out = static_cast<int32_t>(v);
    return true;
}

}  // namespace FMCsv
