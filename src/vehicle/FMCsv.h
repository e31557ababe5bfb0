#pragma once
// Reader of the flight-model CSV texts: ';' separated, no quoting, no
// trimming, LF or CRLF line ends, a header whose expected names may come in
// any order. Errors are thrown as FMCsv::Error (a std::runtime_error) with a
// text naming the source and the line.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace FMCsv {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Longest accepted line in bytes (CR included, LF excluded).
inline constexpr size_t maxLineLength = 1048575;

class Reader {
public:
    // name appears in error texts; the text is not copied and must outlive
    // the reader.
    Reader(const char* name, const char* text, size_t length);

    // Reads the header line and maps each expected name to its column.
    // Unknown columns are ignored, a missing one reads as an empty cell, an
    // expected name given twice is an error.
    void readHeader(const std::vector<std::string_view>& expected);

    // Next row; false at the end of the text. The row must have exactly as
    // many cells as the header.
    bool readRow();

    // Cell of the i-th expected column in the current row (empty when the
    // column is missing). Valid until the next readRow.
    std::string_view cell(size_t expectedIndex) const;
    // Same cell as a NUL-terminated text.
    const char* cellText(size_t expectedIndex) const;

    // Strict conversions of the i-th expected column; throw on a bad cell.
    float floatCell(size_t expectedIndex) const;
    int32_t intCell(size_t expectedIndex) const;

    size_t lineNumber() const { return line_; }

private:
    bool nextLine(std::string_view& line);
    [[noreturn]] void fail(const char* what) const;

    const char* name_;
    const char* text_;
    size_t length_;
    size_t pos_ = 0;
    size_t line_ = 0;
    size_t headerColumns_ = 0;
    std::vector<long> columnOf_;     // expected index -> column, -1 when missing
    std::string lineBuffer_;         // current row, ';' turned into NUL
    std::vector<size_t> cellStart_;  // offsets into lineBuffer_
};

// Scalar cell: optional sign, digits, optional fraction after '.' or ',',
// optional exponent; empty is 0. False for anything else.
bool parseFloatCell(std::string_view cell, float& out);
// Integer cell: optional sign and decimal digits within 32 bits; empty is 0.
bool parseIntCell(std::string_view cell, int32_t& out);

}  // namespace FMCsv
