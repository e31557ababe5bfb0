#pragma once
// A section's plain keys as one table: key, member, how it is read and
// written, the range a read clamps to. Defaults are the members' own
// initial values, so a table never holds a second copy of them.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "profiles/ConfigIO.h"

namespace cfgio {

enum class KeyType {
    Int,            // read as toInt, clamped; written "%lld"
    IntAsUnsigned,  // read as Int; written "%u" of the 32 bits
    Flag,           // read as toInt, clamped, then != 0; written 0 or 1
    Float,          // strtod; written "%g"
    Fixed,          // strtod; written "%f"
    Text,           // as is; written with line breaks removed
    TextIfSet,      // as Text; not written when empty
};

template <class S>
struct Key {
    const char* key;
    KeyType type;
    int32_t S::*integer = nullptr;
    bool S::*flag = nullptr;
    float S::*real = nullptr;
    std::string S::*text = nullptr;
    int32_t lo = INT32_MIN;
    int32_t hi = INT32_MAX;
};

template <class S>
Key<S> intKey(const char* key, int32_t S::*m, int32_t lo = INT32_MIN, int32_t hi = INT32_MAX) {
    return {key, KeyType::Int, m, nullptr, nullptr, nullptr, lo, hi};
}
template <class S>
Key<S> unsignedKey(const char* key, int32_t S::*m) {
    return {key, KeyType::IntAsUnsigned, m};
}
// A flag read through a clamp to 0..1 takes a negative number as off.
template <class S>
Key<S> flagKey(const char* key, bool S::*m, int32_t lo = INT32_MIN, int32_t hi = INT32_MAX) {
    return {key, KeyType::Flag, nullptr, m, nullptr, nullptr, lo, hi};
}
template <class S>
Key<S> floatKey(const char* key, float S::*m) {
    return {key, KeyType::Float, nullptr, nullptr, m};
}
template <class S>
Key<S> fixedKey(const char* key, float S::*m) {
    return {key, KeyType::Fixed, nullptr, nullptr, m};
}
template <class S>
Key<S> textKey(const char* key, std::string S::*m, KeyType type = KeyType::Text) {
    return {key, type, nullptr, nullptr, nullptr, m};
}

// Reads the keys the section has, in table order; absent ones stay.
template <class S>
void readKeys(const Section& s, std::span<const Key<S>> keys, S& obj) {
    for (const Key<S>& k : keys) {
        switch (k.type) {
        case KeyType::Int:
        case KeyType::IntAsUnsigned: readInt(s, k.key, obj.*k.integer, k.lo, k.hi); break;
        case KeyType::Flag:
            if (int32_t v = 0; readInt(s, k.key, v, k.lo, k.hi)) obj.*k.flag = v != 0;
            break;
        case KeyType::Float:
        case KeyType::Fixed: readFloat(s, k.key, obj.*k.real); break;
        case KeyType::Text:
        case KeyType::TextIfSet: readText(s, k.key, obj.*k.text); break;
        }
    }
}

template <class S>
void writeKeys(std::string& out, std::span<const Key<S>> keys, const S& obj) {
    for (const Key<S>& k : keys) {
        switch (k.type) {
        case KeyType::Int: putInt(out, k.key, obj.*k.integer); break;
        case KeyType::IntAsUnsigned: putUnsigned(out, k.key, static_cast<uint32_t>(obj.*k.integer)); break;
        case KeyType::Flag: putFlag(out, k.key, obj.*k.flag); break;
        case KeyType::Float: putFloat(out, k.key, obj.*k.real); break;
        case KeyType::Fixed: putFixed(out, k.key, obj.*k.real); break;
        case KeyType::Text: putText(out, k.key, obj.*k.text); break;
        case KeyType::TextIfSet:
            if (!(obj.*k.text).empty()) putText(out, k.key, obj.*k.text);
            break;
        }
    }
}

template <class S, size_t N>
void readKeys(const Section& s, const Key<S> (&keys)[N], S& obj) {
    readKeys(s, std::span<const Key<S>>(keys), obj);
}
template <class S, size_t N>
void writeKeys(std::string& out, const Key<S> (&keys)[N], const S& obj) {
    writeKeys(out, std::span<const Key<S>>(keys), obj);
}

// Sets the table's members to their initial values.
template <class S>
void resetKeys(std::span<const Key<S>> keys, S& obj) {
    static const S defaults{};
    for (const Key<S>& k : keys) {
        if (k.integer) obj.*k.integer = defaults.*k.integer;
        if (k.flag) obj.*k.flag = defaults.*k.flag;
        if (k.real) obj.*k.real = defaults.*k.real;
        if (k.text) obj.*k.text = defaults.*k.text;
    }
}

}  // namespace cfgio
