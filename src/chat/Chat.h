#pragma once
// The chat poller: asks the game once a second for the chat messages after
// the last one received, cleans their text and keeps them.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/Lock.h"
#include "chat/Poller.h"
#include "core/Parser.h"

namespace Chat {

struct Message {
    bool enemy = false;
    float time = 0.0f;  // battle time, seconds
    std::string mode;
    std::string sender;
    std::string text;   // cleaned
};

// Shared by the poller, the game chat window and the line translation.
struct Record {
    int shownCount = 0;                 // under mutex
    std::atomic<int32_t> lastId{-1};
    std::atomic<bool> running{false};
    std::atomic<bool> connected{false};
    double startTime = 0.0;             // under mutex once the window resets it
    Poller::TextLog log;
    std::vector<Message> messages;      // under mutex, at most Poller::kMaxLines
    uint64_t dropped = 0;               // oldest messages dropped so far; under mutex
    Poller::RecentItems recent;         // poller only: items without an id since it started
};

extern Record& Data;
extern Mutex<LockRank::Chat> mutex;

// Starts the poller (ending a running one first) with an empty list.
void start();
// Lets the poller end by itself after its current wait or request.
void stop();
// Stops the poller and waits until every thread it started has ended.
void shutdown();
int activeThreads();

// "m:s sender: text\n": a line of the text log and of a saved log, with
// control characters escaped (Poller::appendLogText).
std::string logLine(const Message& message);

// Decodes the JSON escapes of a raw string value ("\u0416", "\n", ...),
// removes the first "<color=...>" tag and, only then, the first "</color>"
// after it, and finally every backslash left.
std::string cleanText(std::string_view raw);

// Turns the parsed reply into messages. Returns false (nothing added, lastId
// untouched) when the list is empty or its last item has no "id". An item
// whose id is not above the largest one received (lastId, then the reply's
// earlier items) was seen already and is skipped; lastId becomes the largest
// id. An item without "id" is skipped when one of the same content is in
// `recent` (see Poller::RecentItems). Texts are cut to Poller::kMaxTextBytes
// and kMaxNameBytes. elapsed is the time of untimed messages.
bool readReply(const std::vector<KeyTextMap>& items, double elapsed, std::vector<Message>& out, int32_t& lastId,
               Poller::RecentItems& recent);

}  // namespace Chat
