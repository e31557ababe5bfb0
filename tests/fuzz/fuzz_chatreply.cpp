// The chat and battle-log answers of the game on arbitrary text: the battle
// log's JSON reading and line keeping, the chat's array reading and text
// cleanup, the text-log lines and the translation reply. Checked: no more
// lines than items, the same answer handled twice adds nothing the second
// time, a text-log line is valid UTF-8 with no control character but its
// final newline, and a cut text ends on a whole character.
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "chat/BattleLog.h"
#include "chat/Chat.h"
#include "chat/Poller.h"
#include "chat/Translate.h"
#include "core/Parser.h"

namespace {

// Valid UTF-8 with no C0 or C1 control, DEL, U+2028 or U+2029, except one
// newline at the end.
bool cleanLogLine(const std::string& line) {
    if (line.empty() || line.back() != '\n') return false;
    const size_t end = line.size() - 1;
    for (size_t i = 0; i < end;) {
        const auto c = static_cast<unsigned char>(line[i]);
        size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > end) return false;
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(line[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = cp << 6 | (b & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = fuzzsupport::quietLog();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<BattleLog::Item> items;
    BattleLog::parseReply(text, items);
    {
        std::lock_guard lock(BattleLog::mutex);
        BattleLog::Data.lastId = -1;
        BattleLog::Data.recent.clear();
        BattleLog::Data.lines.clear();
        double previous = 0.0;
        if (BattleLog::applyItems(items, previous, 1.0, false)) {
            const size_t kept = BattleLog::Data.lines.size();
            if (kept > items.size()) std::abort();
            if (BattleLog::applyItems(items, previous, 1.0, false) && BattleLog::Data.lines.size() != kept) std::abort();
        }
        for (const BattleLog::Line& line : BattleLog::Data.lines)
            if (!cleanLogLine(BattleLog::logLine(line))) std::abort();
        BattleLog::Data.lines.clear();
    }

    std::vector<KeyTextMap> maps;
    Parser::parseJsonArray(maps, text.c_str());
    std::vector<Chat::Message> messages;
    int32_t lastId = -1;
    Poller::RecentItems recent;
    if (Chat::readReply(maps, 1.0, messages, lastId, recent)) {
        if (messages.size() > maps.size()) std::abort();
        std::vector<Chat::Message> again;
        if (!Chat::readReply(maps, 1.0, again, lastId, recent) || !again.empty()) std::abort();
    }
    for (const Chat::Message& m : messages) {
        if (m.text.find('\\') != std::string::npos) std::abort();
        if (!cleanLogLine(Chat::logLine(m))) std::abort();
    }
    if (Chat::cleanText(text).find('\\') != std::string::npos) std::abort();

    // A cut loses at most the three bytes of a character it would split, and
    // splits none: its escaped text starts the escaped whole.
    std::string cut = text, whole, part;
    const size_t limit = size / 2;
    Poller::cutText(cut, limit);
    Poller::appendLogText(whole, text);
    Poller::appendLogText(part, cut);
    if (cut.size() > limit || cut.size() + 3 < limit || whole.compare(0, part.size(), part) != 0) std::abort();

    Translate::parseReply(Translate::Lingva, text);
    Translate::parseReply(Translate::SimplyTranslate, text);
    return 0;
}
