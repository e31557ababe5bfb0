#include "core/Parser.h"

#include <cstring>

#include "core/Log.h"
#include "core/LogOnce.h"

namespace Parser {

namespace {

inline bool isBlank(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

// Each message is logged once per process: a broken game answer would
// otherwise repeat it 20 times a second.
LogOnce nullLog;
LogOnce invalidLog;

}  // namespace

namespace detail {

void logNullText() {
    if (nullLog.first()) logPrintf("ERROR: Parser: parsing data is NULL.\n");
}

void logInvalidText(const char* text) {
    if (invalidLog.first()) logPrintf("ERROR: Parser: Invalid JSON: %s\n", text);
}

}  // namespace detail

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
        p = detail::skipBlanks(p);
        if (*p == '\0') return nullptr;
        if (*p == '{') {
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
