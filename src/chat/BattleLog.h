#pragma once
// The battle-log poller: asks the game once a second for the battle messages
// after the last one received and keeps those of the current battle.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/Lock.h"
#include "chat/Poller.h"

namespace BattleLog {

struct Line {
    float time = 0.0f;  // battle time, seconds
    std::string message;
};

// Shared by the poller and the battle log window.
struct Record {
    int shownCount = 0;                 // lines the window shows; under mutex
    std::atomic<int32_t> lastId{-1};    // newest message id received
    std::atomic<bool> running{false};
    std::atomic<bool> connected{false};
    double startTime = 0.0;             // poller only: time base of untimed messages
    Poller::TextLog log;                // poller only; the window sets log.newFileWanted
    // Poller only: items without an id lately received. Kept like lastId
    // across battles and restarts, so that no answer is logged twice.
    Poller::RecentItems recent;
    std::vector<Line> lines;            // under mutex, at most Poller::kMaxLines
};

extern Record& Data;
extern Mutex<LockRank::BattleLog> mutex;

// Starts the poller, ending a running one first (waits for it).
void start();
// Lets the poller end by itself after its current wait or request.
void stop();
// Stops the poller and waits until every thread it started has ended.
void shutdown();
// Poller threads that have not ended yet.
int activeThreads();

// "m:s message\n": a line of the text log and of a saved log, with control
// characters escaped (Poller::appendLogText).
std::string logLine(const Line& line);

// One item of the reply's "damage" list.
struct Item {
    bool hasTime = false;
    double time = 0.0;
    bool hasId = false;
    int32_t id = 0;
    std::string msg;
};

// Reads the "damage" list of a reply. A reply that is not JSON logs
// "ERROR: BattleLog: JSON: ..." and gives no items; a missing list is empty.
// Messages are cut to Poller::kMaxTextBytes.
void parseReply(std::string_view body, std::vector<Item>& items);

// Adds the items to Data.lines (the caller holds mutex), keeping at most
// Poller::kMaxLines. An item whose id is not above lastId was seen already
// and is skipped; lastId follows the largest id. An item without an id is
// skipped when one of the same time and message is in Data.recent. previousTime is the time of
// the last item handled; elapsed the seconds since the connection, used for
// items without a time. Returns false when an item starts a new battle: the
// lines are emptied, the items from there on are left for the next request
// and lastId is set so that they are asked for again. With `logging` every
// kept line goes to the text log.
bool applyItems(const std::vector<Item>& items, double& previousTime, double elapsed, bool logging);

}  // namespace BattleLog
