#pragma once
// Tokenisers for flat JSON objects and list-valued configuration texts.
// They work on bytes, never decode UTF-8, and convert nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

// Transparent hash: lookups by string_view or C text build no string.
struct KeyTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
// Key text -> value text. Inserting a key already present keeps the first value.
using KeyTextMap = std::unordered_map<std::string, std::string, KeyTextHash, std::equal_to<>>;

namespace Parser {

namespace detail {

// Bytes that end a non-string value: NUL, ',', brackets and braces.
inline constexpr bool valueStop(unsigned char c) {
    return c == 0 || c == ',' || c == '[' || c == ']' || c == '{' || c == '}';
}

inline const char* skipBlanks(const char* p) {
    while (static_cast<unsigned char>(*p - 1) < 32) ++p;  // bytes 1..32
    return p;
}

// Word-at-a-time scanning inside [p, end): end is the text's terminating NUL,
// so no load reaches past it.
inline uint64_t loadWord(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline constexpr uint64_t kByteOnes = 0x0101010101010101ull;
// The lowest set bit marks the first zero byte of w (higher ones may be false).
inline uint64_t zeroBytes(uint64_t w) { return (w - kByteOnes) & ~w & (kByteOnes * 0x80); }
inline const char* firstMarked(const char* p, uint64_t marks) { return p + (__builtin_ctzll(marks) >> 3); }

inline const char* skipBlanks(const char* p, const char* end) {
    for (;;) {
        if (end - p >= 8 && loadWord(p) == kByteOnes * ' ') {
            p += 8;
        } else if (static_cast<unsigned char>(*p - 1) < 32) {
            ++p;
        } else {
            return p;
        }
    }
}

// First '"' at or after p, or end.
inline const char* findQuote(const char* p, const char* end) {
    for (; end - p >= 8; p += 8)
        if (const uint64_t m = zeroBytes(loadWord(p) ^ (kByteOnes * '"'))) return firstMarked(p, m);
    while (p < end && *p != '"') ++p;
    return p;
}

// First valueStop byte at or after p (end when none is before it).
inline const char* findValueStop(const char* p, const char* end) {
    for (; end - p >= 8; p += 8) {
        const uint64_t w = loadWord(p);
        const uint64_t folded = w | (kByteOnes * 0x20);  // '[' -> '{', ']' -> '}', nothing else
        const uint64_t m = zeroBytes(w ^ (kByteOnes * ',')) | zeroBytes(folded ^ (kByteOnes * '{')) |
                           zeroBytes(folded ^ (kByteOnes * '}'));
        if (m) return firstMarked(p, m);
    }
    while (!valueStop(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// The two log lines, each at most once per process.
void logNullText();
void logInvalidText(const char* text);

}  // namespace detail

// Reads one JSON object from `text` (NUL-terminated, may be null), calling
// onMember(key, value) with views into the text for each member: string
// values without their quotes and with escapes as written, other values
// (numbers, literals, nested arrays and objects) as their raw text. Returns
// where reading stopped, or null for a null text, a text without '{' or a key
// without ':'. One forward pass; nothing is copied or converted here.
template <class OnMember>
const char* scanFlatJson(const char* text, OnMember&& onMember) {
    if (!text) {
        detail::logNullText();
        return nullptr;
    }
    const char* const end = text + std::strlen(text);
    const char* p = text;
    while (*p && *p != '{') ++p;
    if (!*p) {
        detail::logInvalidText(text);
        return nullptr;
    }
    ++p;
    for (;;) {
        if (*p == '\0' || *p == '}') return p;
        p = detail::skipBlanks(p, end);
        if (*p != '"') return p;  // also the end of the text

        const char* key = p + 1;
        const char* keyEnd = detail::findQuote(key, end);
        if (keyEnd == end) return key;
        const char* colon = keyEnd + 1;
        while (*colon && *colon != ':') ++colon;
        if (!*colon) return nullptr;
        p = detail::skipBlanks(colon + 1, end);
        const std::string_view keyText(key, static_cast<size_t>(keyEnd - key));

        if (*p == '"') {
            const char* value = p + 1;
            const char* q = value;
            for (;;) {
                q = detail::findQuote(q, end);
                if (q == end) break;
                size_t backslashes = 0;
                for (const char* b = q; b > value && b[-1] == '\\'; --b) ++backslashes;
                if (backslashes % 2 == 0) break;
                ++q;
            }
            if (q == end) return q;  // unterminated: dropped, reading stops at the end
            onMember(keyText, std::string_view(value, static_cast<size_t>(q - value)));
            p = detail::skipBlanks(q + 1, end);
            if (*p == '}') return p + 1;
            if (*p == '\0') return p;
            ++p;
            continue;
        }

        const char* q = p;
        int depth = 1;
        for (;; ++q) {
            q = detail::findValueStop(q, end);
            const char c = *q;
            if (c == '\0') break;
            if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (depth == 1) break;
                --depth;
            } else if (depth == 1) {  // ','
                break;
            }
        }
        onMember(keyText, std::string_view(p, static_cast<size_t>(q - p)));
        if (*q == '}' || *q == '\0') return q;
        p = q + 1;
    }
}

// Adds key/value when the key is absent, without building a key string for
// a key that is already there when the map supports transparent lookup.
template <class Map>
inline void insertFirst(Map& map, std::string_view key, std::string_view value) {
    if constexpr (requires { map.insertIfAbsent(key, value); }) {
        map.insertIfAbsent(key, value);
    } else if constexpr (requires { map.find(key); }) {
        if (map.find(key) != map.end()) return;
        map.emplace(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(value));
    } else {
        map.try_emplace(std::string(key), value);
    }
}

// Adds every member of one JSON object to `map` (not emptied first); a key
// already present keeps its value. Returns as scanFlatJson.
template <class Map>
const char* parseFlatJson(Map& map, const char* text) {
    return scanFlatJson(text, [&map](std::string_view key, std::string_view value) { insertFirst(map, key, value); });
}

// Appends one map per object of a JSON array of flat objects. Returns where
// reading stopped, or null (maps appended until then stay).
const char* parseJsonArray(std::vector<KeyTextMap>& out, const char* text);

// Hands each item of `text` separated by `separator` to `fn` with its index,
// at most `maxCount` items. Blanks before an item are skipped, blanks before
// a separator kept; a trailing separator yields a final empty item.
void splitEach(std::string_view text, const std::function<void(unsigned index, std::string item)>& fn,
               unsigned maxCount, char separator);

}  // namespace Parser
