/*
 * A poller thread asks the game for battle messages above lastId, turns the JSON into items and
 * adds the unseen ones to the shared list and, with logging on, to a text log. A round fetches and
 * parses without the lock, then applyItems merges under mutex, so a reader of the list waits only
 * for the merge. A failed request or a new battle clears connected; the round then waits twice the
 * usual period and empties the list before asking again.
 */
#include "chat/BattleLog.h"
#include "core/Lock.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "chat/Chat.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "core/Util.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Telemetry.h"

namespace BattleLog {

// Never destroyed: the poller's threads use it until they are joined.
Record& Data = *new Record;
Mutex<LockRank::BattleLog> mutex;

namespace {

Poller::Thread poller(Data.running, Data.connected);

// Goes through double so the range can be checked before the cast, which is undefined for values
// that do not fit. 7.9 gives 7; 3000000000 is refused and out keeps its value.
bool numericId(const nlohmann::json& v, int32_t& out) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())) return false;
    out = static_cast<int32_t>(d);
    return true;
}

void writeLogLine(const Line& line) {
    if (Poller::appendLogLine(Data.log, "battle_log", "BattleLog", logLine(line)))
        logPrintf("INFO: BattleLog: New LOG File: %s\n", Data.log.path.c_str());
}

bool loggingOn() { return settings().battle_log.logging; }

// Empties the list of an ended battle; a new battle also asks the text log
// for a new file. Caller holds mutex.
void eraseLines(bool newBattle) {
    // Set before the empty check, so a new battle asks for a new file even when no line was kept.
    if (newBattle) Data.log.newFileWanted = true;
    if (Data.lines.empty()) return;
    Data.lines.clear();
    logPrintf("INFO: BattleLog: Erase DATA\n");
}

void threadLoop(unsigned generation) {
    std::vector<char> body;
    std::vector<Item> items;
    double previousTime = 0.0;
    Data.connected = false;
    {
        std::lock_guard lock(mutex);
        Data.shownCount = 0;
    }
    while (poller.alive(generation)) {
        const settingsdoor::Tick settingsTick;
        bool ok = appState.gameAnswering.load();
        const std::string address = getGameAddress();
        // A connected chat poller already shows that the game answers, so the probe is fetched
        // only without it.
        if (ok && !Chat::Data.connected.load())
            ok = Poller::fetch(body, "http://" + address + GamePaths::kPollerProbe, Poller::kMaxGameAnswer) > 0;
        size_t length = 0;
        if (ok) {
            const std::string url = "http://" + address + GamePaths::kHudMessages + std::to_string(Data.lastId.load());
            length = Poller::fetch(body, url, Poller::kMaxGameAnswer);
            ok = length > 0;
        }
        if (ok) {
            if (!Data.connected.load()) {
                Data.connected = true;
                Data.startTime = Util::getTimeSeconds();
            }
            items.clear();
            parseReply(std::string_view(body.data(), length), items);
            if (!items.empty()) {
                // Read before locking, so the settings are not touched while mutex is held and one
                // value covers the whole reply.
                const bool logging = loggingOn();
                std::lock_guard lock(mutex);
                if (!applyItems(items, previousTime, Util::getTimeSeconds() - Data.startTime, logging))
                    Data.connected = false;
            }
            if (Data.connected.load()) {
                poller.wait(generation, Poller::periodSeconds());
                continue;
            }
        }
        Data.connected = false;
        if (!poller.wait(generation, 2.0 * Poller::periodSeconds())) break;
        std::lock_guard lock(mutex);
        // A lost connection is no new battle, so the text log keeps its file. previousTime goes
        // back to 0 so that the next item is not compared with one from before the gap.
        eraseLines(false);
        previousTime = 0.0;
    }
}

}  // namespace

std::string logLine(const Line& line) {
    char prefix[64];
    std::string text(prefix, static_cast<size_t>(Poller::formatTime(prefix, sizeof prefix, line.time, ' ')));
    Poller::appendLogText(text, line.message);
    text += '\n';
    return text;
}

void parseReply(std::string_view body, std::vector<Item>& items) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(body.begin(), body.end());
    } catch (const nlohmann::json::exception& e) {
        logPrintf("ERROR: BattleLog: JSON: %s\n", e.what());
        // Leaves items empty, which threadLoop takes as a quiet round: the connection stays up and
        // the list is kept.
        return;
    }
    if (!doc.is_object()) return;
    auto damage = doc.find("damage");
    if (damage == doc.end() || !damage->is_array()) return;
    for (const nlohmann::json& entry : *damage) {
        Item item;
        if (entry.is_object()) {
            if (auto t = entry.find("time"); t != entry.end() && t->is_number()) {
                item.hasTime = true;
                item.time = t->get<double>();
            }
            if (auto id = entry.find("id"); id != entry.end()) item.hasId = numericId(*id, item.id);
            if (auto msg = entry.find("msg"); msg != entry.end() && msg->is_string()) {
                item.msg = msg->get<std::string>();
                Poller::cutText(item.msg, Poller::kMaxTextBytes);
            }
        }
        // An entry with missing or mistyped fields is still added, with those fields at their
        // defaults.
        items.push_back(std::move(item));
    }
}

// Example: with lastId 41 and previousTime 95, the items (id 42, time 97) and (id 43, time 3)
// arrive. 42 is appended; 43 runs backwards, so the list is emptied, lastId becomes 42 and false
// is returned. The next request then gets 43 again, compared with time 0.
bool applyItems(const std::vector<Item>& items, double& previousTime, double elapsed, bool logging) {
    double prev = previousTime;
    // Items without an id are counted up front because skip passes over the first ones in the
    // reply, leaving the later ones to be looked at.
    size_t skip = Data.recent.excess(
        static_cast<size_t>(std::count_if(items.begin(), items.end(), [](const Item& i) { return !i.hasId; })),
        "BattleLog");
    for (const Item& item : items) {
        // lastId is the largest id received: one not above it was seen.
        if (item.hasId && item.id <= Data.lastId.load()) continue;
        if (!item.hasId) {
            if (skip > 0) {
                --skip;
                continue;
            }
            // An untimed item hashes an empty view, not the bytes of 0.0, which keeps it apart
            // from an item timed at 0.
            const std::string_view time = item.hasTime
                ? std::string_view(reinterpret_cast<const char*>(&item.time), sizeof item.time)
                : std::string_view();
            if (Data.recent.seen(Poller::contentHash({time, item.msg}))) continue;
        }
        const double t = item.hasTime ? item.time : elapsed;
        previousTime = t;
        // Only an item with an id can be asked for again, so one without an id never starts a
        // battle; its lower time just becomes the new prev.
        if (prev > t && item.hasId) {
            // A new battle: empty the list and ask again from this item on.
            eraseLines(true);
            // Cannot overflow: the id is above lastId here, so it is not the smallest int32_t.
            Data.lastId = item.id - 1;
            previousTime = 0.0;
            return false;
        }
        Data.lines.push_back(Line{Poller::battleTime(t), item.msg});
        if (logging) writeLogLine(Data.lines.back());
        if (item.hasId) Data.lastId = item.id;
        prev = t;
    }
    Poller::dropOldest(Data.lines, Data.shownCount);
    return true;
}

void start() { poller.start(threadLoop); }
void stop() { poller.stop(); }
void shutdown() { poller.join(); }
int activeThreads() { return poller.activeThreads(); }

}  // namespace BattleLog
