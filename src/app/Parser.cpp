/*
 * Reads flat JSON objects, arrays of them and separated lists by walking the text from left to
 * right and handing out raw pieces. parseFlatJsonWith does the object work through a callback;
 * parseJsonArray reaches it through parseFlatJson for each object and continues from the pointer
 * it returns. Malformed input ends the walk early, and members already delivered stay delivered.
 */
#include "app/Parser.h"

#include <atomic>
#include <cstring>

#include "app/Log.h"

namespace Parser {

namespace {

// NUL is not a blank, so skipBlanks stops at the end of the text; bytes of 128 and above, as in
// UTF-8 sequences, are not blanks either.
inline bool isBlank(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

inline const char* skipBlanks(const char* p) {
    while (isBlank(*p)) ++p;
    return p;
}

// Each message is logged once per process: a broken game answer would
// otherwise repeat it 20 times a second.
std::atomic<bool> logNullOnce{true};
std::atomic<bool> logInvalidOnce{true};

}  // namespace

const char* parseFlatJsonWith(const char* text, MemberFn fn, void* context) {
    if (!text) {
        if (logNullOnce.exchange(false)) logPrintf("ERROR: Parser: parsing data is NULL.\n");
        return nullptr;
    }
    const char* p = std::strchr(text, '{');
    if (!p) {
        if (logInvalidOnce.exchange(false)) logPrintf("ERROR: Parser: Invalid JSON: %s\n", text);
        return nullptr;
    }
    ++p;
    for (;;) {
        if (*p == '\0' || *p == '}') return p;
        p = skipBlanks(p);
        if (*p != '"') return p;  // also the end of the text

        const char* key = p + 1;
        const char* keyEnd = std::strchr(key, '"');
        if (!keyEnd) return key;
        const char* colon = std::strchr(keyEnd + 1, ':');
        if (!colon) return nullptr;
        p = skipBlanks(colon + 1);
        std::string_view keyText(key, static_cast<size_t>(keyEnd - key));

        if (*p == '"') {
            const char* value = p + 1;
            const char* q = value;
            for (;;) {
                q = std::strchr(q, '"');
                // A quote after a backslash does not end the value: in a\"b" the search passes the
                // first quote and stops at the second. For an empty value q[-1] is the opening
                // quote, so the look back stays inside the text.
                if (!q || q[-1] != '\\') break;
                ++q;
            }
            // An unterminated string is dropped and reading stops at the end.
            if (!q) return value + std::strlen(value);
            fn(context, keyText, std::string_view(value, static_cast<size_t>(q - value)));
            p = skipBlanks(q + 1);
            // After a quoted value the result points past the closing brace, after a raw value on
            // it; parseJsonArray copes with both because it steps over commas.
            if (*p == '}') return p + 1;
            if (*p == '\0') return p;
            ++p;
            continue;
        }

        const char* q = p;
        // Depth 1 is the object itself, so in [1,2],"b" the first comma lies at depth 2 and the
        // value is [1,2].
        int depth = 1;
        for (;; ++q) {
            char c = *q;
            if (c == '\0') break;
            if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (depth == 1) break;
                --depth;
            } else if (c == ',' && depth == 1) {
                break;
            }
        }
        fn(context, keyText, std::string_view(p, static_cast<size_t>(q - p)));
        if (*q == '}' || *q == '\0') return q;
        p = q + 1;
    }
}

const char* parseJsonArray(std::vector<KeyTextMap>& out, const char* text) {
    if (!text) {
        logPrintf("ERROR: Parser: Parsing data is NULL.\n");
        return nullptr;
    }
    const char* p = std::strchr(text, '[');
    if (!p) return nullptr;
    ++p;
    if (*p == '\0' || *p == ']') return p;
    for (;;) {
        p = skipBlanks(p);
        if (*p == '\0') return nullptr;
        if (*p == '{') {
            // Appended before parsing, so an object that fails midway still leaves its map,
            // perhaps partly filled, at the end of out.
            out.emplace_back();
            p = parseFlatJson(out.back(), p);
            if (!p) return nullptr;
            // A cut-off object leaves p on the terminator: stop there rather
            // than look past the end of the text.
            if (*p == '\0') return p;
        } else if (*p != ',') {
            return std::strchr(p, ']');
        }
        if (p[1] == '\0' || p[1] == ']') return p + 1;
        ++p;
    }
}

// For "a, b ,c" with separator ',' and maxCount 2 the items are "a" and "b "; the rest is dropped.
// An empty text yields one empty item.
void splitEach(std::string_view text, const std::function<void(unsigned index, std::string item)>& fn,
               unsigned maxCount, char separator) {
    if (maxCount == 0) return;
    size_t p = 0;
    unsigned index = 0;
    for (;;) {
        while (p < text.size() && isBlank(text[p])) ++p;
        size_t sep = text.find(separator, p);
        if (sep == std::string_view::npos) {
            fn(index, std::string(text.substr(p)));
            return;
        }
        fn(index, std::string(text.substr(p, sep - p)));
        if (++index >= maxCount) return;
        p = sep + 1;
    }
}

}  // namespace Parser
