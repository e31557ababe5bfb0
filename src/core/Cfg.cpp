#include "core/Cfg.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/Log.h"
#include "core/Util.h"

namespace CfgText {

namespace {

constexpr size_t kMaxName = 255;         // section names and keys
constexpr size_t kMaxValue = 1048575;    // values, in bytes
// Keys stored per section: many times what any section holds, so a flood of
// unknown keys costs a scan of its text and bounded memory.
constexpr size_t kMaxKeys = 1024;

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

// Every search stops at a bound that a failed item is then skipped past, so
// each byte is looked at a bounded number of times: a run of '[' or of
// "k=" in a long line costs as much as reading it once.
class Reader {
public:
    Reader(const char* text, const char* end, const std::function<bool(std::string_view)>* keep = nullptr,
           const KnownKey* known = nullptr)
        : p_(text), end_(end), keep_(keep), known_(known && *known ? known : nullptr) {}

    bool read(CfgSections& out) {
        for (;;) {
            skipBlanks();
            if (p_ >= end_) break;
            const char* open = find(p_, end_, '[');
            if (!open) break;
            // A header's ']' lies at most kMaxName + 1 bytes after its '['.
            // Bytes already known to hold no ']' are not searched again.
            const size_t window = std::min(static_cast<size_t>(end_ - open - 1), kMaxName + 1);
            const char* const limit = open + 1 + window;
            const char* close = find(std::max(open + 1, noCloseBefore_), limit, ']');
            if (!close) {
                noCloseBefore_ = limit;
                p_ = lineEnd(open + 1);
                continue;
            }
            std::string_view name = trimmed(open + 1, close);
            p_ = close + 1;
            if (name.empty()) continue;
            found_ = true;
            KeyTextMap* section = nullptr;
            if (!keep_ || (*keep_)(name)) {
                auto it = out.find(name);
                if (it == out.end()) it = out.emplace(std::string(name), KeyTextMap()).first;
                section = &it->second;
            }
            if (!readKeys(section, name)) break;
        }
        if (droppedKeys_ > 0)
            logPrintf("WARNING: CFG: %zu keys passed over, the first in [%s]: %s; a section holds at most %zu\n",
                      droppedKeys_, droppedSection_.c_str(), droppedKey_.c_str(), kMaxKeys);
        return found_;
    }

    size_t looked() const { return looked_; }

private:
    // Key lines up to the next header, stored when there is a section; false
    // when the text holds no further '='. Keys the reader knows are stored
    // past the bound too; only the others count against it.
    bool readKeys(KeyTextMap* section, std::string_view name) {
        Counts& counts = counts_[section];
        for (;;) {
            skipBlanks();
            if (p_ >= end_ || *p_ == '[') return true;
            const char* eq = find(p_, end_, '=');
            if (!eq) return false;
            if (static_cast<size_t>(eq - p_) > kMaxName) {
                p_ = eq;
                continue;
            }
            std::string_view key = trimmed(p_, eq);
            if (key.empty()) {
                p_ = eq + 1;
                continue;
            }
            const char* value = eq + 1;
            const char* valueEnd = lineEnd(value);
            p_ = valueEnd;
            if (!section) continue;
            if (static_cast<size_t>(valueEnd - value) > kMaxValue) continue;  // the whole line is dropped
            const char* trimEnd = valueEnd;
            while (trimEnd > value && isSpaceChar(trimEnd[-1])) --trimEnd;
            const KeyKind kind = known_ ? (*known_)(name, key) : KeyKind::Unknown;
            size_t* count = !known_                       ? nullptr
                            : kind == KeyKind::Unknown    ? &counts.unknown
                            : kind == KeyKind::Numbered   ? &counts.numbered[numberedForm(key)]
                                                          : nullptr;
            const bool bounded = !known_ || count;
            if (bounded && (count ? *count : section->size()) >= kMaxKeys && section->find(key) == section->end()) {
                if (droppedKeys_++ == 0) {
                    droppedSection_.assign(name);
                    droppedKey_.assign(key);
                }
                continue;
            }
            if (count && section->find(key) == section->end()) ++*count;
            Parser::insertFirst(*section, key, std::string_view(value, static_cast<size_t>(trimEnd - value)));
        }
    }

    void skipBlanks() {
        const char* from = p_;
        while (p_ < end_ && isBlank(*p_)) ++p_;
        looked_ += static_cast<size_t>(p_ - from);
    }

    // First c in [from, limit), or null.
    const char* find(const char* from, const char* limit, char c) {
        if (from >= limit) return nullptr;
        const auto* hit = static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(limit - from)));
        looked_ += static_cast<size_t>((hit ? hit + 1 : limit) - from);
        return hit;
    }

    // The line feed that ends the line holding `from`, or the end of the text.
    const char* lineEnd(const char* from) {
        const char* nl = find(from, end_, '\n');
        return nl ? nl : end_;
    }

    const char* p_;
    const char* const end_;
    const std::function<bool(std::string_view)>* keep_;
    const KnownKey* known_;
    bool found_ = false;
    const char* noCloseBefore_ = nullptr;  // no ']' from the last failed '[' up to here
    size_t looked_ = 0;
    size_t droppedKeys_ = 0;
    std::string droppedSection_, droppedKey_;  // the first passed over
    // `key` with each run of digits as '#': numbered keys of one form share a bound.
    static std::string numberedForm(std::string_view key) {
        std::string form;
        for (size_t i = 0; i < key.size(); ++i) {
            const bool digit = key[i] >= '0' && key[i] <= '9';
            if (!digit) form.push_back(key[i]);
            else if (i == 0 || key[i - 1] < '0' || key[i - 1] > '9') form.push_back('#');
        }
        return form;
    }
    struct Counts {
        size_t unknown = 0;
        std::unordered_map<std::string, size_t> numbered;  // per form
    };
    std::unordered_map<const KeyTextMap*, Counts> counts_;  // keys stored per section, when known_ is set
};

}  // namespace

bool parseText(CfgSections& out, const char* text, size_t* bytesLooked) {
    out.clear();
    if (bytesLooked) *bytesLooked = 0;
    if (!text) return false;
    Reader reader(text, text + std::strlen(text));
    const bool found = reader.read(out);
    if (bytesLooked) *bytesLooked = reader.looked();
    return found;
}

bool parseText(CfgSections& out, const char* text, const std::function<bool(std::string_view)>& keep,
               const KnownKey& known) {
    out.clear();
    if (!text) return false;
    Reader reader(text, text + std::strlen(text), &keep, &known);
    return reader.read(out);
}

bool parseFile(CfgSections& out, const std::string& path, size_t limit) {
    std::string text;
    if (!Util::readFile(text, path, limit)) {
        Util::logFileOverLimit("CFG", path, limit);
        logPrintf("ERROR: CFG: Invalid file: %s\n", path.c_str());
        return false;
    }
    return parseText(out, text.c_str());
}

}  // namespace CfgText
