/*
 * Converts configuration values between text and numbers, flags and strings. On the read side, a
 * key is looked up in its section, its text is converted, and the result is stored; a missing key
 * returns false and leaves the output untouched, so a default set beforehand stands. On the write
 * side, "key=value" lines are appended to one growing string, with text values stripped of control
 * characters first. The only shared object is a constant empty section.
 */
#include "profiles/ConfigIO.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace cfgio {

namespace {
// Outlives every call, so section() can return a reference even when the name is absent.
const Section kEmptySection;

std::string terminated(std::string_view text) { return std::string(text); }

// strtoul's result as a 32-bit unsigned long would give it.
uint32_t foldUnsigned(std::string_view text, int base) {
    // A string_view need not end in a NUL, which strtoull requires.
    const std::string s = terminated(text);
    const char* p = s.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    // The sign is taken off by hand so the range check sees the bare magnitude; strtoull would
    // negate in 64 bits and "-1" would look too large.
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long magnitude = std::strtoull(p, &end, base);
    // Text without digits reads as 0.
    if (end == p) return 0;
    // Too large a magnitude saturates whatever its sign, so "-0x1FFFFFFFF" in base 16 also gives
    // 0xFFFFFFFF.
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    const uint32_t v = static_cast<uint32_t>(magnitude);
    // Negation wraps in 32 bits: "-1" becomes 0xFFFFFFFF.
    return negative ? static_cast<uint32_t>(0u - v) : v;
}
}  // namespace

const Section& section(const CfgSections& file, std::string_view name) {
    auto it = file.find(name);
    return it == file.end() ? kEmptySection : it->second;
}

// The pointer leads into the section and stays valid only while that entry exists.
const std::string* find(const Section& s, std::string_view key) {
    auto it = s.find(key);
    return it == s.end() ? nullptr : &it->second;
}

// Saturates instead of wrapping: "3000000000" gives 2147483647. Parsing stops at the first
// character that does not fit, so "12px" gives 12 and "abc" gives 0.
int32_t toInt(std::string_view text) {
    const std::string s = terminated(text);
    errno = 0;
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t toHex(std::string_view text) { return foldUnsigned(text, 16); }
uint32_t toUnsigned(std::string_view text) { return foldUnsigned(text, 10); }
// The prefix picks the base: "0x10" gives 16, "010" gives 8 and "10" gives 10.
uint32_t toUnsignedAnyBase(std::string_view text) { return foldUnsigned(text, 0); }

// "nan" and "inf" are accepted as numbers, so a caller that needs a range must check it.
float toFloat(std::string_view text) {
    const std::string s = terminated(text);
    return static_cast<float>(std::strtod(s.c_str(), nullptr));
}

bool readInt(const Section& s, std::string_view key, int32_t& out) {
    const std::string* v = find(s, key);
    if (!v) return false;
    out = toInt(*v);
    return true;
}

bool readInt(const Section& s, std::string_view key, int32_t& out, int32_t lo, int32_t hi) {
    const std::string* v = find(s, key);
    if (!v) return false;
    out = clampValue(toInt(*v), lo, hi);
    return true;
}

bool readFlag(const Section& s, std::string_view key, bool& out) {
    const std::string* v = find(s, key);
    if (!v) return false;
    // Any nonzero number is true, "-1" included; the word "true" has no digits and reads as false.
    out = toInt(*v) != 0;
    return true;
}

bool readFloat(const Section& s, std::string_view key, float& out) {
    const std::string* v = find(s, key);
    if (!v) return false;
    out = toFloat(*v);
    return true;
}

bool readText(const Section& s, std::string_view key, std::string& out) {
    const std::string* v = find(s, key);
    if (!v) return false;
    out = *v;
    return true;
}

void appendf(std::string& out, const char* fmt, ...) {
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    // The first vsnprintf uses up args, so a second pass for long text needs its own copy.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<size_t>(n));
    } else {
        const size_t start = out.size();
        // The extra byte holds the terminator and is trimmed afterwards. A result of 256
        // characters already takes this path, because the buffer must hold the terminator too.
        out.resize(start + static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data() + start, static_cast<size_t>(n) + 1, fmt, copy);
        out.resize(start + static_cast<size_t>(n));
    }
    va_end(copy);
}

static void putKey(std::string& out, std::string_view key) {
    out.append(key);
    out.push_back('=');
}

void putInt(std::string& out, std::string_view key, int64_t v) {
    putKey(out, key);
    appendf(out, "%lld\n", static_cast<long long>(v));
}

void putUnsigned(std::string& out, std::string_view key, uint32_t v) {
    putKey(out, key);
    appendf(out, "%u\n", v);
}

void putFlag(std::string& out, std::string_view key, bool v) {
    putKey(out, key);
    out.append(v ? "1\n" : "0\n");
}

void putFloat(std::string& out, std::string_view key, float v) {
    putKey(out, key);
    // Keeps six significant digits: 0.1234567 is written as 0.123457.
    appendf(out, "%g\n", static_cast<double>(v));
}

void putFixed(std::string& out, std::string_view key, float v) {
    putKey(out, key);
    appendf(out, "%f\n", static_cast<double>(v));
}

void putText(std::string& out, std::string_view key, std::string_view v) {
    putKey(out, key);
    // A line break inside the value would end the entry early and let the rest be read as another
    // line.
    out.append(lineSafe(v));
    out.push_back('\n');
}

void putSection(std::string& out, std::string_view name) {
    out.push_back('[');
    out.append(name);
    out.append("]\n");
}

// Bytes are compared as unsigned so that UTF-8 bytes from 0x80 up are kept even where char is
// signed.
std::string lineSafe(std::string_view text) {
    std::string r;
    r.reserve(text.size());
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') r.push_back(c);
    return r;
}

// Also removes the list separator, so one item cannot split into two: "a|b" with '|' becomes "ab".
std::string itemSafe(std::string_view text, char separator) {
    std::string r = lineSafe(text);
    std::erase(r, separator);
    return r;
}

}  // namespace cfgio
