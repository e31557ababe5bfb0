/*
 * Runs the background thread of a poller and gives it its tools: a size-limited download, text
 * cutting and escaping, a memory of items already seen, time formatting and a text log. A thread
 * body loops on wait() and leaves once its generation is no longer alive. Stopping changes the
 * flags first and wakes the waiter afterwards, so a sleeping thread reacts at once. Log lines pass
 * through pendingText on their way to the file, and all logs sharing a budget count their written
 * bytes in it.
 */
#include "chat/Poller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/FileDoor.h"
#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/LogLimit.h"
#include "core/Status.h"
#include "core/Util.h"
#include "telemetry/Telemetry.h"

namespace Poller {

namespace {
// Text kept for a log file that cannot be opened.
constexpr size_t kMaxPendingText = 1u << 20;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

size_t utf8Length(std::string_view text, size_t i) {
    return Util::utf8SequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i);
}

void appendHex(std::string& out, const char* format, unsigned value) {
    char e[8];
    const int n = std::snprintf(e, sizeof e, format, value);
    out.append(e, static_cast<size_t>(n));
}
}  // namespace

size_t fetch(std::vector<char>& out, const std::string& url, size_t limit) {
    bool tooLarge = false;
    const int n = downloadFileURL(out, url.c_str(), [&](uint64_t received, uint64_t total) {
        // Both the bytes so far and the announced total are checked. The flag outlives the
        // download so that a refused answer can be told from other failures, which also return 0
        // but are not logged here.
        tooLarge = received > limit || total > limit;
        return !tooLarge;
    });
    static LogLimit refusedLog;
    if (tooLarge)
        refusedLog.print("ERROR: Network: Answer too large", "ERROR: Network: Answer larger than %zu bytes: %s\n", limit,
                         url.c_str());
    return n > 0 ? static_cast<size_t>(n) : 0;
}

void cutText(std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return;
    size_t at = 0;
    while (at < maxBytes) {
        // A byte that starts no valid character has length 0, and counting it as 1 keeps the loop
        // moving. Example: "a" plus a two-byte character cut to 2 bytes stops at 1, since 1 + 2 >
        // 2, and leaves "a".
        const size_t n = std::max<size_t>(utf8Length(text, at), 1);
        if (at + n > maxBytes) break;
        at += n;
    }
    text.resize(at);
}

void appendLogText(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = utf8Length(text, i);
        if (n == 0) {
            appendHex(out, "\\x%02X", c);
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else appendHex(out, "\\x%02X", c);
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            appendHex(out, "\\u%04X", static_cast<unsigned char>(text[i + 1]));  // C1
        } else if (n == 3 && c == 0xE2 && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        } else {
            out.append(text, i, n);
        }
        i += n;
    }
}

uint64_t contentHash(std::initializer_list<std::string_view> parts) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](unsigned char byte) {
        h ^= byte;
        h *= 0x100000001b3ull;
    };
    for (std::string_view part : parts) {
        // The length goes in first, low byte first. {"ab", "c"} therefore starts with 2 and {"a",
        // "bc"} with 1, although their joined text is the same.
        for (int shift = 0; shift < 64; shift += 8) mix(static_cast<unsigned char>(part.size() >> shift));
        for (char c : part) mix(static_cast<unsigned char>(c));
    }
    return h;
}

RecentItems::RecentItems() {
    ring_.reserve(kCapacity);
    counts_.reserve(kCapacity);
}

size_t RecentItems::excess(size_t withoutId, const char* component) {
    if (withoutId <= kCapacity) return 0;
    if (!warned_) {
        logPrintf("WARNING: %s: %zu items without an id in one answer, only the last %zu are read\n", component,
                  withoutId, kCapacity);
        warned_ = true;
    }
    // 5000 items give 904 to skip, which leaves exactly the 4096 the ring can hold.
    return withoutId - kCapacity;
}

// counts_ mirrors ring_: a hash has an entry there as long as it sits in the ring. A repeat
// returns early and does not renew its age, so items leave in the order they were first added.
bool RecentItems::seen(uint64_t hash) {
    if (counts_.count(hash)) return true;
    if (ring_.size() < kCapacity) {
        ring_.push_back(hash);
    } else {
        // Once the ring is full, next_ points at the oldest hash. Its count has to go before the
        // slot is overwritten, or the hash would be reported as seen forever.
        auto old = counts_.find(ring_[next_]);
        if (--old->second == 0) counts_.erase(old);
        ring_[next_] = hash;
        next_ = (next_ + 1) % kCapacity;
    }
    ++counts_[hash];
    return false;
}

void RecentItems::clear() {
    ring_.clear();
    next_ = 0;
    counts_.clear();
    warned_ = false;
}

float battleTime(double seconds) {
    // Comparisons with NaN are false, so clamp would hand it back, and formatTime could not
    // convert it to a whole number.
    if (std::isnan(seconds)) return 0.0f;
    return static_cast<float>(std::clamp(seconds, -1e9, 1e9));
}

int formatTime(char* out, size_t size, double seconds, char separator) {
    seconds = battleTime(seconds);
    const long minutes = static_cast<long>(std::floor(seconds / 60.0));
    const long secs = static_cast<long>(std::fmod(seconds, 60.0));
    int n = std::snprintf(out, size, "%ld:%ld%c", minutes, secs, separator);
    if (n < 0) {
        if (size) out[0] = 0;
        return 0;
    }
    // snprintf returns the length it wanted, not what fitted. Callers append this many characters
    // from their buffer, so a truncated result must report size - 1.
    return static_cast<size_t>(n) < size ? n : static_cast<int>(size ? size - 1 : 0);
}

void Thread::start(std::function<void(unsigned)> body) {
    std::lock_guard lock(threadsMutex_);
    // Only a thread that was not stopped is joined here. The join holds threadsMutex_ and lasts
    // until body returns, so body must not call start(), stop() or join() on its own Thread.
    if (live_) {
        running_ = false;
        wake();
        threads_.back().join();
        live_ = false;
    }
    // Stopped threads that have ended since.
    threads_.remove_if([](const OwnedThread& t) { return !t.running(); });
    // Example: the first start hands out 1, stop() moves the counter to 2 and the next start hands
    // out 3. A thread still busy with 1 then fails alive() although running_ is true again.
    const unsigned generation = generation_.fetch_add(1) + 1;
    running_ = true;
    // Counted before the thread exists, so that its own decrement cannot come first; the outer
    // handler takes it back if the start fails.
    active_.fetch_add(1);
    OwnedThread& thread = threads_.emplace_back();
    try {
        thread.start([this, generation, body = std::move(body)] {
            // An exception leaving body would skip the decrement of active_ below.
            try {
                body(generation);
            } catch (const std::exception& e) {
                logPrintf("ERROR: Poller: %s\n", e.what());
            } catch (...) {
                logPrintf("ERROR: Poller: unknown failure\n");
            }
            active_.fetch_sub(1);
        });
    } catch (...) {
        threads_.pop_back();
        active_.fetch_sub(1);
        running_ = false;
        throw;
    }
    live_ = true;
}

void Thread::stop() {
    running_ = false;
    connected_ = false;
    generation_.fetch_add(1);
    wake();
    std::lock_guard lock(threadsMutex_);
    // The next start() will not join this thread; it stays in threads_ until it has ended or
    // join() collects it.
    live_ = false;
}

void Thread::join() {
    stop();
    std::lock_guard lock(threadsMutex_);
    threads_.clear();
}

bool Thread::alive(unsigned generation) const {
    // start() ends the live thread through running_ alone, while the generation shuts out threads
    // stopped earlier.
    return running_.load() && generation_.load() == generation;
}

bool Thread::wait(unsigned generation, double seconds) {
    std::unique_lock lock(waitMutex_);
    // The condition is tested before sleeping and after each wake-up, so an earlier stop returns
    // at once and a spurious wake-up does not shorten the wait.
    waitSignal_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !alive(generation); });
    return alive(generation);
}

namespace {
std::atomic<int64_t> periodMs{kPeriod.count()};
}  // namespace

double periodSeconds() { return static_cast<double>(periodMs.load()) / 1000.0; }

void setPeriodForTests(std::chrono::milliseconds period) {
    periodMs.store(period.count() > 0 ? period.count() : kPeriod.count());
}

void Thread::wake() {
    // Taking the mutex orders the flag change before a waiter's check.
    { std::lock_guard lock(waitMutex_); }
    waitSignal_.notify_all();
}

std::string logFolder() {
    if (!isDirectory(logsDir)) createDirectory(logsDir);
    // Checked again because creating the folder can fail.
    return isDirectory(logsDir) ? logsDir : baseDir;
}

TextLogBudget& runTextLogBudget() {
    // Made on the first call, so a TextLog constructed during static initialisation already gets a
    // valid budget.
    static TextLogBudget budget;
    return budget;
}

bool appendLogLine(TextLog& log, const char* prefix, const char* component, std::string_view line) {
    return appendLogLine(log, prefix, component, line, Util::getTimeSeconds());
}

// path and pendingText are plain members, so calls on one log must not overlap.
bool appendLogLine(TextLog& log, const char* prefix, const char* component, std::string_view line, double now) {
    TextLogBudget& budget = *log.budget;
    // sizeof counts the mark's NUL too, so 4 bytes are set aside for it. With a limit of 100 and
    // 90 written, a 7-byte line is refused: 90 + 7 + 4 = 101.
    if (budget.written.load() + log.pendingText.size() + line.size() + sizeof kByteOrderMark > budget.limit) {
        if (!budget.reached.exchange(true))
            logPrintf("WARNING: %s: The text logs of this run reached %llu bytes: no more lines are written\n",
                      component, static_cast<unsigned long long>(budget.limit));
        log.pendingText.clear();
        return false;
    }
    // exchange comes first so that a request is used up even when the file is too young. For a
    // file started at 100 with a 60 second minimum, a request handled at 130 is lost and one at
    // 160 takes effect.
    if (log.newFileWanted.exchange(false) && log.started.load() && now - log.fileStartedAt >= log.minFileSeconds)
        log.started = false;
    if (!log.started.load()) {
        log.path = logFolder() + "/" + prefix + "-" + getLocalTimeString('_') + ".txt";
        log.pendingText.assign(kByteOrderMark);
        log.renameFailed = false;
        log.created = false;
        log.fileStartedAt = now;
        log.started = true;
    }
    log.pendingText.append(line);
    // A new file is told once it is made, not when its name was chosen.
    const bool wasCreated = log.created;
    std::FILE* f = wasCreated ? FileDoor::openLog(log.path, false) : FileDoor::createLog(log.path);
    if (f) log.created = true;
    const bool newFile = f && !wasCreated;
    if (f && std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        // An empty file is never renamed, so a single text longer than maxBytes is still written.
        if (size > 0 && static_cast<size_t>(size) + log.pendingText.size() > log.maxBytes) {
            std::fclose(f);
            f = nullptr;
            const std::string old = log.path + "_old";
            if (renamePath(log.path, old)) {
                logPrintf("INFO: %s: LOG File full, kept as %s\n", component, old.c_str());
                // The text may still start with the mark if it has not been written yet; the test
                // avoids a second one.
                if (log.pendingText.rfind(kByteOrderMark, 0) != 0) log.pendingText.insert(0, kByteOrderMark);
                f = FileDoor::createLog(log.path);
                // If the new file could not be made, the next call tries to create it again
                // instead of opening it.
                log.created = f != nullptr;
            } else {
                if (!log.renameFailed) logPrintf("ERROR: %s: LOG File full and cannot be renamed, lines dropped: %s\n", component,
                                               log.path.c_str());
                log.renameFailed = true;
                log.pendingText.clear();
                return newFile;
            }
        }
    }
    if (f) {
        const size_t written = std::fwrite(log.pendingText.data(), 1, log.pendingText.size(), f);
        // After a short write only the part that went out is removed; the rest goes ahead of the
        // next line.
        log.pendingText.erase(0, written);
        budget.written.fetch_add(written);
        std::fclose(f);
    } else if (log.pendingText.size() > kMaxPendingText) {
        logPrintf("ERROR: %s: Cannot write to %s\n", component, log.path.c_str());
        log.pendingText.clear();
    }
    return newFile;
}

}  // namespace Poller
