/*
 * Builds the display string of one list row from a battle-log or chat record: the time prefix
 * comes first, then the remote text with colour codes placed around parts of it. Both builders
 * pass remote text through the same filter, so a control character can never split a row or
 * column. The battle builder also drops every '@' before it adds codes of its own, and it searches
 * for keywords only in that filtered copy, so its offsets fit the text it finally copies.
 */
#include "chat/LineText.h"

#include <algorithm>

#include "chat/Poller.h"
#include "settings/Settings.h"

namespace LineText {

namespace {

// Control characters would split columns or lines of the list.
void appendPlain(std::string& out, std::string_view text, bool dropFormatChar) {
    for (char c : text) {
        if (dropFormatChar && c == '@') continue;
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative, pass
        // the "< 0x20" test and turn into blanks.
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    }
}

void appendTime(std::string& out, float seconds) {
    char prefix[64];
    const int n = Poller::formatTime(prefix, sizeof prefix, seconds, '\t');
    out.append(prefix, static_cast<size_t>(n));
}

struct Mark {
    size_t start;
    size_t length;
    const Highlight* highlight;
};

}  // namespace

std::string battleLine(const BattleLog::Line& line, const std::vector<Highlight>& highlights) {
    std::string message;
    appendPlain(message, line.message, true);

    // Bytes already marked: a match is checked against its own bytes only,
    // and the matches of one keyword do not overlap, so the work stays
    // linear in the message.
    std::vector<bool> taken(message.size(), false);
    std::vector<Mark> marks;
    for (const Highlight& h : highlights) {
        const size_t size = h.keyword.size();
        // An empty keyword matches at every position and would never move pos forward, so the
        // search below would not end.
        if (size == 0) continue;
        for (size_t pos = message.find(h.keyword); pos != std::string::npos; pos = message.find(h.keyword, pos + size)) {
            const auto first = taken.begin() + static_cast<std::ptrdiff_t>(pos);
            const auto last = first + static_cast<std::ptrdiff_t>(size);
            // With "bc" listed before "cd", the message "abcd" gets only "bc" marked, because byte
            // 2 is already taken.
            if (std::find(first, last, true) != last) continue;
            std::fill(first, last, true);
            marks.push_back(Mark{pos, size, &h});
        }
    }
    // Marks were gathered in keyword order. The copy below needs rising starts, or m.start - at
    // would wrap around.
    std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.start < b.start; });

    std::string out;
    appendTime(out, line.time);
    size_t at = 0;
    for (const Mark& m : marks) {
        out.append(message, at, m.start - at);
        // -1 means the colour is not set, so no code is written for it.
        if (m.highlight->fg_color != -1) out += "@C" + std::to_string(m.highlight->fg_color);
        if (m.highlight->bg_color != -1) out += "@B" + std::to_string(m.highlight->bg_color);
        out.append(message, m.start, m.length);
        out += "@.";
        at = m.start + m.length;
    }
    out.append(message, at);
    return out;
}

std::string chatLine(const Chat::Message& message, const std::string* text) {
    std::string out;
    appendTime(out, message.time);
    out += message.enemy ? "@B9@." : "@B238@.";
    appendPlain(out, message.sender, false);
    out += "\t@.";
    appendPlain(out, text ? *text : message.text, false);
    return out;
}

}  // namespace LineText
