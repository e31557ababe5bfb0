#include "core/Cfg.h"

#include <cstring>
#include <string_view>

#include "core/Log.h"
#include "core/Util.h"

namespace CFG {

namespace {

constexpr size_t kMaxName = 255;         // section names and keys
constexpr size_t kMaxValue = 1048575;    // values, in bytes

inline bool isBlank(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

inline bool isSpaceChar(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimmed(const char* begin, const char* end) {
    while (begin < end && isSpaceChar(*begin)) ++begin;
    while (end > begin && isSpaceChar(end[-1])) --end;
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

}  // namespace

bool parseText(CfgSections& out, const char* text) {
    out.clear();
    if (!text) return false;
    const char* p = text;
    const char* const end = text + std::strlen(text);

    for (;;) {
        while (p < end && isBlank(*p)) ++p;
        if (p >= end) break;
        const char* open = static_cast<const char*>(std::memchr(p, '[', static_cast<size_t>(end - p)));
        if (!open) break;
        const char* close = static_cast<const char*>(std::memchr(open + 1, ']', static_cast<size_t>(end - open - 1)));
        if (!close || static_cast<size_t>(close - open - 1) > kMaxName) {
            p = open + 1;
            continue;
        }
        std::string_view name = trimmed(open + 1, close);
        p = close + 1;
        if (name.empty()) continue;
        auto it = out.find(name);
        if (it == out.end()) it = out.emplace(std::string(name), KeyTextMap()).first;
        KeyTextMap& section = it->second;

        for (;;) {
            while (p < end && isBlank(*p)) ++p;
            if (p >= end || *p == '[') break;
            const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
            if (!eq) return !out.empty();
            if (static_cast<size_t>(eq - p) > kMaxName) {
                p = eq;
                continue;
            }
            std::string_view key = trimmed(p, eq);
            if (key.empty()) {
                p = eq + 1;
                continue;
            }
            const char* value = eq + 1;
            const char* nl = static_cast<const char*>(std::memchr(value, '\n', static_cast<size_t>(end - value)));
            const char* valueEnd = nl ? nl : end;
            if (static_cast<size_t>(valueEnd - value) > kMaxValue) {
                p = eq + 1;
                continue;
            }
            const char* trimEnd = valueEnd;
            while (trimEnd > value && isSpaceChar(trimEnd[-1])) --trimEnd;
            Parser::insertFirst(section, key, std::string_view(value, static_cast<size_t>(trimEnd - value)));
            p = valueEnd;
        }
    }
    return !out.empty();
}

bool parseFile(CfgSections& out, const std::string& path, size_t limit) {
    std::string text;
    if (!Util::readFile(text, path, limit)) {
        logPrintf("ERROR: CFG: Invalid file: %s\n", path.c_str());
        return false;
    }
    return parseText(out, text.c_str());
}

}  // namespace CFG
