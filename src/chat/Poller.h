#pragma once
// What the battle-log and chat pollers share: the thread with its stop
// signal, the time prefix of a line and the text log file.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Lock.h"
#include "core/OwnedThread.h"

namespace Poller {

// Largest answer taken from the game's web interface.
inline constexpr size_t kMaxGameAnswer = 4u << 20;
// Longest message text kept, shown or logged, in bytes; and of a sender or
// mode name.
inline constexpr size_t kMaxTextBytes = 1024;
inline constexpr size_t kMaxNameBytes = 128;
// Most lines a list keeps (and its window shows); the oldest go first.
inline constexpr size_t kMaxLines = 2000;

// Largest text log file; a fuller one is kept as "<name>_old" (replacing an
// older one) and the log goes on in a new file of the same name.
inline constexpr size_t kMaxTextLogBytes = 16u << 20;

// Cuts text to at most maxBytes, never inside a valid UTF-8 character
// (a byte that starts none counts as one of its own).
void cutText(std::string& text, size_t maxBytes);

// Appends text for a text log: ESC and the other C0 controls, DEL, the C1
// controls and U+2028/U+2029 as "\n", "\r", "\t", "\xNN" or "\uNNNN", bytes
// that are no valid UTF-8 as "\xNN"; the rest as it is.
void appendLogText(std::string& out, std::string_view text);

// One hash over the given texts (each with its length, so that no two
// splits of the same bytes are equal).
uint64_t contentHash(std::initializer_list<std::string_view> parts);

// Hashes of the latest items of a game answer that came without an id, so
// that items asked for again and again are kept and logged once.
class RecentItems {
public:
    static constexpr size_t kCapacity = 4096;
    RecentItems();
    // How many of an answer's items without an id to skip unread: all but
    // the last kCapacity, so that a repeated answer never pushes its own
    // items out. Logs a warning naming `component` once until clear().
    size_t excess(size_t withoutId, const char* component);
    // True when `hash` is among the latest kCapacity items; otherwise it
    // is remembered, the oldest one going when full.
    bool seen(uint64_t hash);
    void clear();

private:
    std::vector<uint64_t> ring_;
    size_t next_ = 0;
    std::unordered_map<uint64_t, uint32_t> counts_;
    bool warned_ = false;
};

// Drops the oldest entries beyond kMaxLines. shownCount (entries a window
// shows) loses the dropped ones it counted, so that the window drops as many
// lines from its top. Returns the number dropped. Caller holds the list's
// mutex.
template <class T>
size_t dropOldest(std::vector<T>& list, int& shownCount) {
    if (list.size() <= kMaxLines) return 0;
    const size_t drop = list.size() - kMaxLines;
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(drop));
    shownCount = drop >= static_cast<size_t>(shownCount) ? 0 : shownCount - static_cast<int>(drop);
    return drop;
}

// One GET on the general client into out (body, then a NUL). Returns the
// body length; 0 on failure, an empty body or a body above `limit`.
size_t fetch(std::vector<char>& out, const std::string& url, size_t limit);

// A battle time from outside input as stored: not-a-number becomes 0, the
// rest is kept within +-1e9 seconds.
float battleTime(double seconds);

// Writes "m:s" and `separator` for a battle time in seconds: whole minutes,
// then the seconds left truncated toward zero, no leading zeros (65.5 -> "1:5").
// Returns the length written (the output is always terminated).
int formatTime(char* out, size_t size, double seconds, char separator);

// One poller thread. start() ends a running thread first (joined); stop()
// lets it end by itself and keeps it to be joined later, so that it never
// waits for a request in flight; join() waits for every thread it started.
// Each thread owns a generation so that a stopped thread never resumes
// after a later start.
class Thread {
public:
    // `running` and `connected` are the flags of the poller's record.
    Thread(std::atomic<bool>& running, std::atomic<bool>& connected) : running_(running), connected_(connected) {}
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { join(); }
    // body(generation) runs on the new thread; it polls alive(generation)
    // after each wait.
    void start(std::function<void(unsigned)> body);
    // Clears both flags; the thread ends after its current wait or request.
    void stop();
    // stop(), then waits until every thread started has ended.
    void join();
    bool alive(unsigned generation) const;
    // Waits `seconds` or until stopped; false when the thread is to end.
    bool wait(unsigned generation, double seconds);
    // Threads started and not yet ended (stopped ones included).
    int activeThreads() const { return active_.load(); }

private:
    void wake();
    std::atomic<bool>& running_;
    std::atomic<bool>& connected_;
    std::atomic<unsigned> generation_{0};
    std::atomic<int> active_{0};
    Mutex<LockRank::ChatWait> waitMutex_;
    std::condition_variable_any waitSignal_;
    Mutex<LockRank::ChatThreads> threadsMutex_;
    bool live_ = false;  // threads_.back() runs for the current start; threadsMutex_
    // Last: its threads are joined before the members they use go.
    std::list<OwnedThread> threads_;
};

// The wait between the requests of a poller the game answers; after a
// failure it waits twice as long.
inline constexpr std::chrono::milliseconds kPeriod{1000};
// The period in force: kPeriod unless a test program set another.
double periodSeconds();
// Test programs only: the pollers' period; zero or less restores kPeriod.
void setPeriodForTests(std::chrono::milliseconds period);

// The text logs one run writes, in bytes, all files together; past it
// lines are dropped with one warning.
inline constexpr uint64_t kMaxTextLogRunBytes = 64u << 20;
// A new battle starts a new file only when the current one is this old.
inline constexpr double kMinTextLogFileSeconds = 60.0;

// Bytes written by all text logs that share it (both logs of one run).
struct TextLogBudget {
    uint64_t limit = kMaxTextLogRunBytes;
    std::atomic<uint64_t> written{0};
    std::atomic<bool> reached{false};
};
TextLogBudget& runTextLogBudget();

// A text log beside the poller: one file for the run, a UTF-8 byte-order
// mark first, one line appended per message. A lost connection or a restart
// of the poller goes on in the same file; newFileWanted (a new battle, the
// logging switched on again) starts another one when the current file is at
// least minFileSeconds old, else it is dropped. Text that could not be
// written waits for the next line.
struct TextLog {
    std::string path;
    std::string pendingText;
    std::atomic<bool> started{false};
    std::atomic<bool> newFileWanted{false};
    double fileStartedAt = 0.0;  // Util::getTimeSeconds of the current file
    double minFileSeconds = kMinTextLogFileSeconds;
    size_t maxBytes = kMaxTextLogBytes;
    TextLogBudget* budget = &runTextLogBudget();
    bool renameFailed = false;  // logged for this file already
    bool created = false;       // the file at path was made by this log
};

// Appends `line` to the log at time `now` (Util::getTimeSeconds), choosing
// a new file "<prefix>-<local time>.txt" in the logs folder (the base folder
// when that is no folder) when none is started or a new one is due; true
// when this call made that file (a name that cannot be made is not told
// as made). The file is made new (a name already there gets a suffix)
// and only appended to while it has no other name. A file that would grow beyond maxBytes is renamed to
// "<path>_old" first and the line starts a new one. Unwritten text is kept
// up to a bound, then dropped with an error line naming `component`. Once
// the budget is spent lines are dropped.
bool appendLogLine(TextLog& log, const char* prefix, const char* component, std::string_view line, double now);
bool appendLogLine(TextLog& log, const char* prefix, const char* component, std::string_view line);

// The folder for text logs: the logs folder, made when missing, else the
// base folder.
std::string logFolder();

}  // namespace Poller
