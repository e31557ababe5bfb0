// Translation files: writer, reader and the quoted-text escapes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#include "core/Files.h"
#include "core/Log.h"
#include "core/Util.h"
#include "locale/BuiltinTexts.h"
#include "locale/Locale.h"

namespace Locale {

namespace {

constexpr size_t kTranslationLimit = 0x800000;  // 8 MiB; a file of exactly this size is read
// Stray text between pairs is logged up to this many times per file.
constexpr unsigned kMaxSkipLogs = 16;

// Writes text so that parseQuotedString reads the same bytes back. Apart from the two separators
// escaped below, bytes from 0x80 up are copied unchanged, so UTF-8 goes through.
void appendQuoted(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\': out += "\\\\"; continue;
            case '"': out += "\\\""; continue;
            case 0x08: out += "\\b"; continue;
            case 0x0C: out += "\\f"; continue;
            case 0x0A: out += "\\n"; continue;
            case 0x0D: out += "\\r"; continue;
            case 0x09: out += "\\t"; continue;
            default: break;
        }
        if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // Line and paragraph separators break some editors' idea of a line.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// NUL is not blank, and neither are bytes from 0x80 up, whether char is signed (negative) or
// unsigned (above 0x20).
bool isBlank(char c) { return c >= 0x01 && c <= 0x20; }

void trimText(std::string& s) {
    Util::ltrim(s);
    Util::rtrim(s);
}

using PairMap = std::unordered_map<std::string, std::string>;

// Reads the sections and pairs of a Translation text; nothing is applied here.
class TranslationReader {
public:
    // Keeps a view, not a copy: the text must outlive the reader.
    explicit TranslationReader(std::string_view text) : text_(text) {}

    // Alternates between looking for a [section] header and for a src/dst pair. Each break returns
    // what was gathered so far, so a file that ends early keeps its earlier pairs and loses only a
    // source with no dst tag after it.
    std::map<std::string, PairMap, std::less<>> read() {
        std::map<std::string, PairMap, std::less<>> sections;
        // Points into the map, whose nodes stay put as sections are added. The first pass looks
        // for a header, so this is set before a pair is stored.
        PairMap* current = nullptr;
        size_t pos = 0;
        bool wantHeader = true;
        while (true) {
            if (wantHeader) {
                skipBlank(pos);
                if (pos >= text_.size()) break;
                const size_t open = find("[", pos);
                if (open == std::string_view::npos) break;
                // No ']' after this '[' means none after any later one either.
                const size_t close = find("]", open + 1);
                if (close == std::string_view::npos) break;
                std::string name(text_.substr(open + 1, close - open - 1));
                trimText(name);
                if (name.empty()) {
                    pos = open + 1;
                    continue;
                }
                // Creates the section even if no pair follows, which is enough for
                // parseTranslation's check for known names. A repeated header gets the same map,
                // so its pairs join the earlier ones.
                current = &sections[name];
                pos = close + 1;
                skipBlank(pos);
                if (pos >= text_.size()) break;
                if (text_[pos] == '[') continue;
                wantHeader = false;
            }
            // A pair: the next source text, then the next translation after it.
            std::string source;
            if (!readTagged(pos, "src \"", source)) break;
            skipBlank(pos);
            std::string translation;
            if (!readTagged(pos, "dst \"", translation)) break;
            // emplace keeps the first translation when a source text appears twice in a section.
            current->emplace(std::move(source), std::move(translation));
            skipBlank(pos);
            if (pos >= text_.size()) break;
            wantHeader = text_[pos] == '[';
        }
        if (skipped_ > kMaxSkipLogs)
            logPrintf("WARNING: Locale: Skipped text in %u places in all\n", skipped_);
        return sections;
    }

    size_t looked() const { return looked_; }

private:
    void skipBlank(size_t& pos) {
        const size_t from = pos;
        while (pos < text_.size() && isBlank(text_[pos])) ++pos;
        looked_ += pos - from;
    }

    // Position of `what` at or after pos, or npos.
    size_t find(std::string_view what, size_t pos) {
        const size_t at = text_.find(what, pos);
        // A hit costs the distance to the end of the match, a miss the whole rest: in 100
        // characters, a five-character tag found at 20 from pos 10 adds 15, a miss 90. The min
        // keeps the subtraction from wrapping.
        looked_ += (at == std::string_view::npos ? text_.size() : at + what.size()) - std::min(pos, text_.size());
        return at;
    }

    unsigned lineAt(size_t pos) {
        looked_ += pos;
        return 1 + static_cast<unsigned>(std::count(text_.begin(), text_.begin() + pos, '\n'));
    }

    // Finds `tag` (ending in the opening quote) from pos and reads the quoted
    // text after it, trimmed. False when no tag follows.
    bool readTagged(size_t& pos, std::string_view tag, std::string& out) {
        const size_t at = find(tag, pos);
        if (at == std::string_view::npos) return false;
        // read() skips blanks before each call, so a tag beyond pos means that other text lies
        // between.
        if (at > pos) noteSkipped(pos);
        size_t p = at + tag.size();
        // A broken string comes back empty, but the tag was found, so the result is still true and
        // pos moves on.
        out = parseQuotedString(text_, p);
        looked_ += p - (at + tag.size());
        trimText(out);
        pos = p;
        return true;
    }

    void noteSkipped(size_t pos) {
        ++skipped_;
        if (skipped_ <= kMaxSkipLogs) logPrintf("WARNING: Locale: Skipped text at line %u\n", lineAt(pos));
    }

    std::string_view text_;
    unsigned skipped_ = 0;
    size_t looked_ = 0;
};

}  // namespace

// Builds the whole text in memory before the single write. Each section becomes a [name] line and
// then pairs of English and current text, the form TranslationReader reads.
bool writeTranslation(const std::string& path) {
    if (path.empty()) return false;
    std::string out;
    std::vector<uint32_t> ids;
    for (const Section& section : sections) {
        if (section.english.empty()) continue;
        ids.clear();
        for (const auto& entry : section.live) ids.push_back(entry.first);
        std::sort(ids.begin(), ids.end());
        out += '[';
        out.append(section.name, section.nameLength);
        out += "]\n";
        for (uint32_t id : ids) {
            const auto en = section.english.find(id);
            if (en == section.english.end() || en->second.empty()) continue;
            out += "src ";
            appendQuoted(out, en->second);
            out += "\ndst ";
            appendQuoted(out, section.live.at(id));
            out += "\n\n";
        }
        out += '\n';
    }
    return Util::writeFileAtomic(path, out);
}

bool loadTranslation(const std::string& path) {
    if (path.empty() || isDirectory(path)) return false;
    std::string text;
    // Only regular files: opening a pipe or device could block.
    if (!isRegularFile(path) || !Util::readFile(text, path, kTranslationLimit)) {
        Util::logFileOverLimit("Locale", path, kTranslationLimit);
        logPrintf("ERROR: Locale: Invalid file: %s\n", path.c_str());
        return false;
    }
    // parseTranslation measures the text with strlen, so anything after a NUL byte in the file is
    // not read.
    return parseTranslation(text.c_str());
}

// Reads everything first and applies it second: a text that fails the checks returns false before
// a live table is touched. bytesLooked, if given, is set on every path.
bool parseTranslation(const char* text, size_t* bytesLooked) {
    if (bytesLooked) *bytesLooked = 0;
    if (!text) return false;
    TranslationReader reader(std::string_view(text, std::strlen(text)));
    const auto read = reader.read();
    if (bytesLooked) *bytesLooked = reader.looked();
    if (read.empty()) return false;
    if (!read.count("Main Window") && !read.count("Indicators")) return false;

    for (const Section& section : sections) {
        if (section.english.empty()) continue;
        const auto found = read.find(std::string_view(section.name, section.nameLength));
        // A section the file lacks keeps its current live texts.
        if (found == read.end()) continue;
        const PairMap& pairs = found->second;
        for (const auto& [id, english] : section.english) {
            const auto pair = pairs.find(english);
            if (pair != pairs.end()) {
                section.live[id] = pair->second;
            } else {
                // Writing the English text replaces whatever was live before, so no text from an
                // earlier language stays behind in this section.
                section.live[id] = english;
                logPrintf("ERROR: Locale: Not found: id: %u str: %s\n", id, english.c_str());
            }
        }
    }

    // Overlay labels are keyed by the full indicator name; a label the file
    // lacks falls back to the English label, not to the name.
    const auto osd = read.find(std::string_view("OSD Indicators"));
    if (osd != read.end()) {
        TextTable& live = sections[SecOsdIndicators].live;
        for (const auto& [id, name] : indicatorNamesEnglish) {
            const auto pair = osd->second.find(name);
            if (pair != osd->second.end()) {
                live[id] = pair->second;
            } else {
                // at() throws on a missing id, so osdLabelsEnglish needs an entry for each id in
                // indicatorNamesEnglish.
                live[id] = osdLabelsEnglish.at(id);
                logPrintf("ERROR: Locale: Not found: id: %u str: %s\n", id, name.c_str());
            }
        }
    }
    publish();
    return true;
}

std::string parseQuotedString(std::string_view text, size_t& pos) {
    std::string out;
    bool hasPending = false;
    int32_t pending = 0;
    auto flush = [&] {
        if (hasPending) appendUtf8(pending, out);
        hasPending = false;
    };
    auto unexpectedEnd = [&] {
        logPrintf("ERROR: Locale: Unexpected end of input in string\n");
        // With pos at the end, the reader finds no further tag and stops.
        pos = text.size();
        return std::string();
    };
    while (true) {
        if (pos >= text.size()) return unexpectedEnd();
        const char c = text[pos++];
        if (c == '"') {
            flush();
            return out;
        }
        if (c != '\\') {
            flush();
            out += c;
            continue;
        }
        if (pos >= text.size()) return unexpectedEnd();
        const char letter = text[pos++];
        if (letter == 'u') {
            if (text.size() - pos < 4) return unexpectedEnd();
            char digits[5] = {text[pos], text[pos + 1], text[pos + 2], text[pos + 3], 0};
            const int32_t value = static_cast<int32_t>(std::strtol(digits, nullptr, 16));
            pos += 4;
            if (hasPending && pending >= 0xD800 && pending <= 0xDBFF && value >= 0xDC00 && value <= 0xDFFF) {
                appendUtf8(0x10000 + ((pending - 0xD800) << 10 | (value - 0xDC00)), out);
                hasPending = false;
            } else {
                flush();
                pending = value;
                hasPending = true;
            }
            continue;
        }
        flush();
        switch (letter) {
            case '"':
            case '/':
            case '\\': out += letter; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default:
                logPrintf("ERROR: Locale: Invalid escape character: %c\n", letter);
                // The text collected so far is dropped, and pos already stands past the bad
                // letter, where the caller's search goes on.
                return std::string();
        }
    }
}

}  // namespace Locale

// Picks one to four bytes by the size of cp, with six bits in each byte after the first: 0x2028
// becomes E2 80 A8, 0x1F600 becomes F0 9F 98 80. A joined surrogate pair gives at most 0x10FFFF,
// which fits four bytes.
void appendUtf8(int32_t cp, std::string& out) {
    if (cp < 0) return;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
