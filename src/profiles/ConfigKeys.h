#pragma once
// A section's keys as one table: key, member, how it is read and written,
// the range a read clamps to. One row serves reading, writing and the
// default; defaults are the members' own initial values, so a table never
// holds a second copy of them. A key with logic of its own is a custom row:
// its read, write and reset functions sit in the table in its place.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/Config.h"
#include "profiles/ConfigIO.h"

namespace cfgio {

enum class KeyType {
    Int,            // read as toInt, clamped; written "%lld"
    IntAsUnsigned,  // read as Int; written "%u" of the 32 bits
    Bits,           // 32 bits, read as strtoul in decimal folded to 32 bits; written "%u"
    Flag,           // read as toInt, clamped, then != 0; written 0 or 1
    Float,          // strtod; written "%g"
    Fixed,          // strtod; written "%f"
    Text,           // as is; written with line breaks removed
    TextIfSet,      // as Text; not written when empty
    Hex,            // toHex into 32 bits; written "%X"
    Hotkey,         // a registered hotkey's key groups (readHotkey, writeHotkey)
    Custom,         // the row's own functions
    Part,           // no key: the rows after it belong to `part`
};

// Parts of a section read at different steps of a load ([Settings] has
// three); a walk names the parts it takes.
using Parts = unsigned;
inline constexpr Parts kAllParts = ~0u;

template <class S>
struct Key {
    const char* key = nullptr;
    KeyType type = KeyType::Custom;
    int32_t S::*integer = nullptr;
    bool S::*flag = nullptr;
    float S::*real = nullptr;
    std::string S::*text = nullptr;
    uint32_t S::*word = nullptr;
    int32_t lo = INT32_MIN;
    int32_t hi = INT32_MAX;
    uint32_t hotkey = 0;  // Hotkey: the hotkey's id
    Parts part = 1;       // Part
    bool readOnly = false;  // an older key: read, never written
    // Custom: an empty function does nothing, so a row may only read (or
    // only write, or have no default of its own).
    std::function<void(const Section&, const char* key, S&)> read = {};
    std::function<void(std::string&, const char* key, const S&)> write = {};
    std::function<void(S&)> reset = {};
    // The names of keys the row reads besides its own (rowsOf: its rows').
    std::function<void(std::vector<std::string_view>&)> names = {};
};

template <class S>
Key<S> intKey(const char* key, int32_t S::*m, int32_t lo = INT32_MIN, int32_t hi = INT32_MAX) {
    return {.key = key, .type = KeyType::Int, .integer = m, .lo = lo, .hi = hi};
}
// A bit set: every one of its 32 bits survives a save and a read.
template <class S>
Key<S> bitsKey(const char* key, int32_t S::*m) {
    return {.key = key, .type = KeyType::Bits, .integer = m};
}
template <class S>
Key<S> unsignedKey(const char* key, int32_t S::*m) {
    return {.key = key, .type = KeyType::IntAsUnsigned, .integer = m};
}
// A flag read through a clamp to 0..1 takes a negative number as off.
template <class S>
Key<S> flagKey(const char* key, bool S::*m, int32_t lo = INT32_MIN, int32_t hi = INT32_MAX) {
    return {.key = key, .type = KeyType::Flag, .flag = m, .lo = lo, .hi = hi};
}
template <class S>
Key<S> floatKey(const char* key, float S::*m) {
    return {.key = key, .type = KeyType::Float, .real = m};
}
template <class S>
Key<S> fixedKey(const char* key, float S::*m) {
    return {.key = key, .type = KeyType::Fixed, .real = m};
}
template <class S>
Key<S> textKey(const char* key, std::string S::*m, KeyType type = KeyType::Text) {
    return {.key = key, .type = type, .text = m};
}
template <class S>
Key<S> hexKey(const char* key, uint32_t S::*m) {
    return {.key = key, .type = KeyType::Hex, .word = m};
}
template <class S>
Key<S> hotkeyKey(const char* key, uint32_t id) {
    return {.key = key, .type = KeyType::Hotkey, .hotkey = id};
}
template <class S>
Key<S> customKey(const char* key, std::function<void(const Section&, const char*, S&)> read,
                 std::function<void(std::string&, const char*, const S&)> write,
                 std::function<void(S&)> reset = {}) {
    return {.key = key, .type = KeyType::Custom, .read = std::move(read), .write = std::move(write),
            .reset = std::move(reset)};
}
// The rows after this one belong to part p.
template <class S>
Key<S> partStart(Parts p) {
    return {.type = KeyType::Part, .part = p};
}
template <class S>
Key<S> readOnly(Key<S> k) {
    k.readOnly = true;
    return k;
}

template <class S>
void readKeys(const Section& s, std::span<const Key<S>> keys, S& obj, Parts parts = kAllParts);
template <class S>
void writeKeys(std::string& out, std::span<const Key<S>> keys, const S& obj, Parts parts = kAllParts);
template <class S>
void resetKeys(std::span<const Key<S>> keys, S& obj, Parts parts = kAllParts);

template <class S>
void keyNames(std::span<const Key<S>> keys, std::vector<std::string_view>& out);

// Rows of a record kept apart from the section's own (a window's place
// beside its settings), as one row of the section's table.
template <class S, class T, size_t N>
Key<S> rowsOf(T& record, const Key<T> (&rows)[N]) {
    const std::span<const Key<T>> span(rows);
    Key<S> k = customKey<S>(
        nullptr, [&record, span](const Section& s, const char*, S&) { readKeys(s, span, record); },
        [&record, span](std::string& out, const char*, const S&) { writeKeys(out, span, record); },
        [&record, span](S&) { resetKeys(span, record); });
    k.names = [span](std::vector<std::string_view>& out) { keyNames(span, out); };
    return k;
}

// The key names a table reads, its rows' names included.
template <class S>
void keyNames(std::span<const Key<S>> keys, std::vector<std::string_view>& out) {
    for (const Key<S>& k : keys) {
        if (k.key) out.emplace_back(k.key);
        if (k.names) k.names(out);
    }
}
template <class S, size_t N>
void keyNames(const Key<S> (&keys)[N], std::vector<std::string_view>& out) {
    keyNames(std::span<const Key<S>>(keys), out);
}

namespace detail {
template <class S>
bool inParts(const Key<S>& k, Parts& current, Parts parts) {
    if (k.type == KeyType::Part) {
        current = k.part;
        return false;
    }
    return (current & parts) != 0;
}
}  // namespace detail

// Reads the keys the section has, in table order; absent ones stay.
template <class S>
void readKeys(const Section& s, std::span<const Key<S>> keys, S& obj, Parts parts) {
    Parts current = 1;
    for (const Key<S>& k : keys) {
        if (!detail::inParts(k, current, parts)) continue;
        switch (k.type) {
        case KeyType::Int:
        case KeyType::IntAsUnsigned: readInt(s, k.key, obj.*k.integer, k.lo, k.hi); break;
        case KeyType::Bits:
            if (const std::string* v = find(s, k.key)) obj.*k.integer = static_cast<int32_t>(toUnsigned(*v));
            break;
        case KeyType::Flag:
            if (int32_t v = 0; readInt(s, k.key, v, k.lo, k.hi)) obj.*k.flag = v != 0;
            break;
        case KeyType::Float:
        case KeyType::Fixed: readFloat(s, k.key, obj.*k.real); break;
        case KeyType::Text:
        case KeyType::TextIfSet: readText(s, k.key, obj.*k.text); break;
        case KeyType::Hex:
            if (const std::string* v = find(s, k.key)) obj.*k.word = toHex(*v);
            break;
        case KeyType::Hotkey: readHotkey(s, k.key, k.hotkey); break;
        case KeyType::Custom:
            if (k.read) k.read(s, k.key, obj);
            break;
        case KeyType::Part: break;
        }
    }
}

template <class S>
void writeKeys(std::string& out, std::span<const Key<S>> keys, const S& obj, Parts parts) {
    Parts current = 1;
    for (const Key<S>& k : keys) {
        if (!detail::inParts(k, current, parts) || k.readOnly) continue;
        switch (k.type) {
        case KeyType::Int: putInt(out, k.key, obj.*k.integer); break;
        case KeyType::IntAsUnsigned:
        case KeyType::Bits: putUnsigned(out, k.key, static_cast<uint32_t>(obj.*k.integer)); break;
        case KeyType::Flag: putFlag(out, k.key, obj.*k.flag); break;
        case KeyType::Float: putFloat(out, k.key, obj.*k.real); break;
        case KeyType::Fixed: putFixed(out, k.key, obj.*k.real); break;
        case KeyType::Text: putText(out, k.key, obj.*k.text); break;
        case KeyType::TextIfSet:
            if (!(obj.*k.text).empty()) putText(out, k.key, obj.*k.text);
            break;
        case KeyType::Hex:
            out.append(k.key);
            appendf(out, "=%X\n", obj.*k.word);
            break;
        case KeyType::Hotkey: writeHotkey(out, k.key, k.hotkey); break;
        case KeyType::Custom:
            if (k.write) k.write(out, k.key, obj);
            break;
        case KeyType::Part: break;
        }
    }
}

// Sets the table's members to their initial values.
template <class S>
void resetKeys(std::span<const Key<S>> keys, S& obj, Parts parts) {
    static const S defaults{};
    Parts current = 1;
    for (const Key<S>& k : keys) {
        if (!detail::inParts(k, current, parts)) continue;
        if (k.integer) obj.*k.integer = defaults.*k.integer;
        if (k.flag) obj.*k.flag = defaults.*k.flag;
        if (k.real) obj.*k.real = defaults.*k.real;
        if (k.text) obj.*k.text = defaults.*k.text;
        if (k.word) obj.*k.word = defaults.*k.word;
        if (k.reset) k.reset(obj);
    }
}

template <class S, size_t N>
void readKeys(const Section& s, const Key<S> (&keys)[N], S& obj, Parts parts = kAllParts) {
    readKeys(s, std::span<const Key<S>>(keys), obj, parts);
}
template <class S, size_t N>
void writeKeys(std::string& out, const Key<S> (&keys)[N], const S& obj, Parts parts = kAllParts) {
    writeKeys(out, std::span<const Key<S>>(keys), obj, parts);
}
template <class S, size_t N>
void resetKeys(const Key<S> (&keys)[N], S& obj, Parts parts = kAllParts) {
    resetKeys(std::span<const Key<S>>(keys), obj, parts);
}

// One section a record: "<prefix>0", "<prefix>1", ...
template <class S, size_t N>
void writeNumbered(std::string& out, const char* prefix, const std::vector<S>& list, const Key<S> (&keys)[N],
                   size_t most = SIZE_MAX) {
    for (size_t n = 0; n < list.size() && n < most; ++n) {
        appendf(out, "[%s%zu]\n", prefix, n);
        writeKeys(out, keys, list[n]);
    }
}

}  // namespace cfgio
