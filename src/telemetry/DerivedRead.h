#pragma once
// Readers of live-state values for the derived values and the limits: the
// leading number of a value text, without building any string.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "core/DerivedValues.h"
#include "core/StateMap.h"

namespace derived {

// Leading decimal number of the text (blanks skipped); 0 when there is none.
// Infinity and NaN texts read as 0.
inline double leadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    double v = 0.0;
    auto res = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    if (res.ec != std::errc() || !std::isfinite(v)) return 0.0;
    return v;
}

// Optional '-' and decimal digits up to the first other character ("12.7"
// reads 12); 0 without a digit or on a 32-bit overflow.
inline int32_t leadingInteger(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    int64_t v = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        v = v * 10 + (text[i] - '0');
        if (v > 2147483648LL) return 0;
    }
    if (digits == 0) return 0;
    if (negative) v = -v;
    if (v > INT32_MAX) return 0;
    return static_cast<int32_t>(v);
}

// The state map's own entry (the game's or a script's), or null.
inline const std::string* find(std::string_view key) {
    auto it = stateMap.find(key);
    return it == stateMap.end() ? nullptr : &it->second;
}

// In the state map or among this cycle's derived values.
inline bool has(std::string_view key) { return liveValueKnown(key); }

// Present: stores the number and returns true; absent: false, out unchanged.
inline bool readDouble(std::string_view key, double& out) {
    const LiveValue v = findLiveValue(key);
    if (!v) return false;
    char buf[kDerivedTextMax];
    out = leadingNumber(liveValueText(v, buf));
    return true;
}

inline bool readFloat(std::string_view key, float& out) {
    double d = 0.0;
    if (!readDouble(key, d)) return false;
    out = static_cast<float>(d);
    return true;
}

inline bool readInt(std::string_view key, int32_t& out) {
    const LiveValue v = findLiveValue(key);
    if (!v) return false;
    char buf[kDerivedTextMax];
    out = leadingInteger(liveValueText(v, buf));
    return true;
}

// The derived value, written as "%f" writes it.
inline void setNumber(DerivedKey key, double value) { derivedValues.set(key, value); }
// The derived value with five decimals, its text cut to 63 bytes.
inline void setFixed5(DerivedKey key, double value) { derivedValues.set(key, value, 5, true); }

// Rounds half away from zero to an integer (as the percent comparisons need).
inline int64_t roundHalfAway(double x) { return static_cast<int64_t>(std::llround(x)); }

}  // namespace derived
