#include "chat/Poller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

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
}  // namespace

size_t fetch(std::vector<char>& out, const std::string& url, size_t limit) {
    bool tooLarge = false;
    const int n = downloadFileURL(out, url.c_str(), [&](uint64_t received, uint64_t total) {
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
    if (text.size() > maxBytes) text.resize(Util::utf8Prefix(text, maxBytes).size());
}

float battleTime(double seconds) {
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
    return static_cast<size_t>(n) < size ? n : static_cast<int>(size ? size - 1 : 0);
}

void Thread::start(std::function<void(unsigned)> body) {
    if (thread_.joinable()) {
        running_ = false;
        wake();
        thread_.join();
    }
    const unsigned generation = generation_.fetch_add(1) + 1;
    running_ = true;
    active_.fetch_add(1);
    thread_ = std::thread([this, generation, body = std::move(body)] {
        try {
            body(generation);
        } catch (const std::exception& e) {
            logPrintf("ERROR: Poller: %s\n", e.what());
        } catch (...) {
            logPrintf("ERROR: Poller: unknown failure\n");
        }
        active_.fetch_sub(1);
    });
}

void Thread::stop() {
    running_ = false;
    connected_ = false;
    generation_.fetch_add(1);
    wake();
    if (thread_.joinable()) thread_.detach();
}

bool Thread::alive(unsigned generation) const {
    return running_.load() && generation_.load() == generation;
}

bool Thread::wait(unsigned generation, double seconds) {
    std::unique_lock lock(waitMutex_);
    waitSignal_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !alive(generation); });
    return alive(generation);
}

void Thread::wake() {
    // Taking the mutex orders the flag change before a waiter's check.
    { std::lock_guard lock(waitMutex_); }
    waitSignal_.notify_all();
}

std::string logFolder() {
    if (!isDirectory(logsDir)) createDirectory(logsDir);
    return isDirectory(logsDir) ? logsDir : baseDir;
}

bool appendLogLine(TextLog& log, const char* prefix, const char* component, std::string_view line) {
    bool newFile = false;
    if (!log.started.load()) {
        log.path = logFolder() + "/" + prefix + "-" + getLocalTimeString('_') + ".txt";
        log.pendingText.assign("\xEF\xBB\xBF");
        log.started = true;
        newFile = true;
    }
    log.pendingText.append(line);
    if (std::FILE* f = std::fopen(log.path.c_str(), "ab+")) {
        log.pendingText.erase(0, std::fwrite(log.pendingText.data(), 1, log.pendingText.size(), f));
        std::fclose(f);
    } else if (log.pendingText.size() > kMaxPendingText) {
        logPrintf("ERROR: %s: Cannot write to %s\n", component, log.path.c_str());
        log.pendingText.clear();
    }
    return newFile;
}

}  // namespace Poller
