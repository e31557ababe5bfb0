#pragma once
// Value encodings shared by the configuration sections. Numbers follow the
// C conversions with 32-bit results, so a file reads the same on every
// system; texts written into a file lose what would break its line format.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Cfg.h"

namespace cfgio {

using Section = KeyTextMap;

// Empty section for an absent one.
const Section& section(const CfgSections& file, std::string_view name);
// Null when the key is absent.
const std::string* find(const Section& s, std::string_view key);

// atoi: leading blanks, optional sign, digits; saturates at the int32 range.
int32_t toInt(std::string_view text);
// strtoul with base 16 (optional "0x"), folded to 32 bits.
uint32_t toHex(std::string_view text);
// strtoul in decimal, folded to 32 bits ("-1" is every bit).
uint32_t toUnsigned(std::string_view text);
// strtoul with base 0, folded to 32 bits.
uint32_t toUnsignedAnyBase(std::string_view text);
// strtod, as float.
float toFloat(std::string_view text);

template <class T>
T clampValue(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Readers that leave the target unchanged when the key is absent.
bool readInt(const Section& s, std::string_view key, int32_t& out);
bool readInt(const Section& s, std::string_view key, int32_t& out, int32_t lo, int32_t hi);
bool readFlag(const Section& s, std::string_view key, bool& out);
bool readFloat(const Section& s, std::string_view key, float& out);
bool readText(const Section& s, std::string_view key, std::string& out);

// Line writers: key, '=', value, '\n'.
void putInt(std::string& out, std::string_view key, int64_t v);
void putUnsigned(std::string& out, std::string_view key, uint32_t v);
void putFlag(std::string& out, std::string_view key, bool v);
void putFloat(std::string& out, std::string_view key, float v);       // "%g"
void putFixed(std::string& out, std::string_view key, float v);       // "%f"
void putText(std::string& out, std::string_view key, std::string_view v);
void putSection(std::string& out, std::string_view name);

// printf-style append.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void appendf(std::string& out, const char* fmt, ...);

// A text as one value line: line breaks and other control bytes removed.
std::string lineSafe(std::string_view text);
// A list item: as lineSafe, and the separator removed as well.
std::string itemSafe(std::string_view text, char separator = '|');

}  // namespace cfgio
