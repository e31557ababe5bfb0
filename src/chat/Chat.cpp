/*
 * A poller thread asks the game for chat messages above lastId, reads the reply into maps of raw
 * strings, and lets readReply filter and convert them before they join the shared list and, with
 * logging on, the text log. A start begins with an empty list and id -1, while a lost connection
 * keeps the messages. A reply that readReply refuses changes neither the list nor lastId. Message
 * text is decoded first, then freed of its colour tag, and cut to its limit last.
 */
#include "chat/Chat.h"
#include "core/Lock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/Util.h"
#include "locale/Locale.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Telemetry.h"

namespace Chat {

// Never destroyed: the poller's threads use it until they are joined.
Record& Data = *new Record;
Mutex<LockRank::Chat> mutex;

namespace {

Poller::Thread poller(Data.running, Data.connected);

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at text[pos]; -1 when they are not there.
long hex4(std::string_view text, size_t pos) {
    // Checked before any read: in a text of 5 bytes, position 1 is the last that works.
    if (pos + 4 > text.size()) return -1;
    long v = 0;
    for (size_t i = pos; i < pos + 4; ++i) {
        const int h = hexValue(text[i]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Valid escapes become their characters; anything else stays as written.
std::string decodeEscapes(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '\\' || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        const char e = raw[i + 1];
        const char* simple = nullptr;
        switch (e) {
        case '"': simple = "\""; break;
        case '\\': simple = "\\"; break;
        case '/': simple = "/"; break;
        case 'b': simple = "\b"; break;
        case 'f': simple = "\f"; break;
        case 'n': simple = "\n"; break;
        case 'r': simple = "\r"; break;
        case 't': simple = "\t"; break;
        default: break;
        }
        if (simple) {
            out += simple;
            ++i;
            continue;
        }
        long cp = e == 'u' ? hex4(raw, i + 2) : -1;
        if (cp < 0) {
            out += c;
            continue;
        }
        size_t used = 6;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // The bound covers the backslash and the u at i + 6 and i + 7; hex4 checks its own
            // four digits.
            const long low = i + 7 < raw.size() && raw[i + 6] == '\\' && raw[i + 7] == 'u' ? hex4(raw, i + 8) : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                used = 12;
            } else {
                // A high half without its partner becomes the replacement character. used stays 6,
                // so whatever follows is decoded on its own.
                cp = 0xFFFD;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp != 0) appendUtf8(static_cast<int32_t>(cp), out);
        i += used - 1;
    }
    return out;
}

// Reads the number at the start and clamps it: "12abc" gives 12, 3000000000 gives 2147483647, and
// text without a number gives 0.
int32_t leadingInt(const std::string& text) {
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

const std::string& member(const KeyTextMap& map, const char* key) {
    // Static, so the returned reference stays valid when the key is missing.
    static const std::string empty;
    auto it = map.find(std::string_view(key));
    return it == map.end() ? empty : it->second;
}

void writeLogLine(const Message& m) {
    if (Poller::appendLogLine(Data.log, "chat_log", "Chat", logLine(m))) {
        const size_t slash = Data.log.path.rfind('/');
        logPrintf("INFO: Chat: New LOG File: %s : %s\n", Data.log.path.c_str(),
                  Data.log.path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    }
}

bool loggingOn() { return settings().game_chat.logging; }

void threadLoop(unsigned generation) {
    std::vector<char> body;
    std::vector<KeyTextMap> items;
    std::vector<Message> received;
    {
        std::lock_guard lock(mutex);
        // With -1, readReply accepts ids from 0 up. recent is cleared along with the list;
        // otherwise messages without an id that the game sends again would be skipped though no
        // longer shown.
        Data.lastId = -1;
        Data.shownCount = 0;
        Data.messages.clear();
        Data.connected = false;
        Data.recent.clear();
    }
    while (poller.alive(generation)) {
        const settingsdoor::Tick settingsTick;
        items.clear();
        bool ok = appState.gameAnswering.load();
        const std::string address = getGameAddress();
        if (ok) ok = Poller::fetch(body, "http://" + address + GamePaths::kPollerProbe, Poller::kMaxGameAnswer) > 0;
        if (ok) {
            const std::string url = "http://" + address + GamePaths::kChat + std::to_string(Data.lastId.load());
            ok = Poller::fetch(body, url, Poller::kMaxGameAnswer) > 0;
        }
        if (ok) {
            const bool logging = loggingOn();
            std::lock_guard lock(mutex);
            if (!Data.connected.load()) {
                Data.connected = true;
                // Set at the first answer after a gap, so the elapsed time given to untimed
                // messages counts from this connection.
                Data.startTime = Util::getTimeSeconds();
            }
            Parser::parseJsonArray(items, body.data());
            received.clear();
            // readReply needs a plain integer to update, so it works on a copy of the atomic,
            // stored back only when the reply is accepted.
            int32_t lastId = Data.lastId.load();
            if (readReply(items, Util::getTimeSeconds() - Data.startTime, received, lastId, Data.recent)) {
                Data.lastId = lastId;
                for (Message& m : received) {
                    // Logged before the move below, which may leave m without its text.
                    if (logging) writeLogLine(m);
                    Data.messages.push_back(std::move(m));
                }
                Data.dropped += Poller::dropOldest(Data.messages, Data.shownCount);
            }
        } else {
            Data.connected = false;
        }
        poller.wait(generation, (Data.connected.load() ? 1.0 : 2.0) * Poller::periodSeconds());
    }
}

}  // namespace

std::string logLine(const Message& message) {
    char prefix[64];
    std::string text(prefix, static_cast<size_t>(Poller::formatTime(prefix, sizeof prefix, message.time, ' ')));
    Poller::appendLogText(text, message.sender);
    text += ": ";
    Poller::appendLogText(text, message.text);
    text += '\n';
    return text;
}

std::string cleanText(std::string_view raw) {
    std::string text = decodeEscapes(raw);
    // Searched after decoding, so a closing tag written as <\/color> is found too. One pair is
    // removed; further tags stay in the text.
    const size_t tag = text.find("<color=");
    if (tag != std::string::npos) {
        const size_t close = text.find('>', tag);
        // A tag that never closes is left as it is.
        if (close != std::string::npos) {
            text.erase(tag, close - tag + 1);
            const size_t end = text.find("</color>");
            if (end != std::string::npos) text.erase(end, 8);
        }
    }
    // Removes the backslashes that decoding produced or left in place: \q ends up as q.
    std::erase(text, '\\');
    return text;
}

bool readReply(const std::vector<KeyTextMap>& items, double elapsed, std::vector<Message>& out, int32_t& lastId,
               Poller::RecentItems& recent) {
    if (items.empty()) return false;
    const auto withId = [](const KeyTextMap& item) { return item.find(std::string_view("id")) != item.end(); };
    // Refused before recent is consulted, so a refused reply leaves no trace in it.
    if (!withId(items.back())) return false;
    size_t skip = recent.excess(
        static_cast<size_t>(std::count_if(items.begin(), items.end(), [&](const KeyTextMap& i) { return !withId(i); })),
        "Chat");
    int32_t newest = lastId;
    for (const KeyTextMap& item : items) {
        auto time = item.find(std::string_view("time"));
        if (auto id = item.find(std::string_view("id")); id != item.end()) {
            const int32_t value = leadingInt(id->second);
            // Compared with the newest id of this reply too: after lastId 4, the ids 5, 7, 6 keep
            // 5 and 7 and skip 6.
            if (value <= newest) continue;  // seen already
            newest = value;
        } else {
            if (skip > 0) {
                --skip;
                continue;
            }
            const bool timed = time != item.end();
            // The plus or minus sign tells an item with an empty time from one with no time at
            // all.
            const uint64_t hash = Poller::contentHash({member(item, "sender"), member(item, "mode"), member(item, "enemy"),
                                                       member(item, "msg"), timed ? "+" : "-",
                                                       timed ? std::string_view(time->second) : std::string_view()});
            if (recent.seen(hash)) continue;
        }
        Message m;
        m.enemy = member(item, "enemy") == "true";
        m.sender = decodeEscapes(member(item, "sender"));
        // Cut after decoding, since a cut in the raw text could split an escape and the limit is
        // meant for the decoded name.
        Poller::cutText(m.sender, Poller::kMaxNameBytes);
        m.mode = member(item, "mode");
        Poller::cutText(m.mode, Poller::kMaxNameBytes);
        m.text = cleanText(member(item, "msg"));
        Poller::cutText(m.text, Poller::kMaxTextBytes);
        double t = elapsed;
        if (time != item.end()) {
            // A time that is not a number reads as 0; elapsed is used only when the field is
            // missing.
            t = std::strtod(time->second.c_str(), nullptr);
        }
        m.time = Poller::battleTime(t);
        out.push_back(std::move(m));
    }
    // Written once the whole reply is through, so the caller's id moves past skipped duplicates as
    // well as kept messages.
    lastId = newest;
    return true;
}

void start() { poller.start(threadLoop); }
void stop() { poller.stop(); }
void shutdown() { poller.join(); }
int activeThreads() { return poller.activeThreads(); }

}  // namespace Chat
