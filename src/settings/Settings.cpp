#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "settings/ChangedMark.h"

#include <atomic>
#include <mutex>


namespace {

Settings record{};

// Leaf lock: guards publishedSlot() alone; nothing else is taken under it.
std::mutex publishedLock;

std::shared_ptr<const Settings>& publishedSlot() {
    static std::shared_ptr<const Settings> copy = std::make_shared<const Settings>();
    return copy;
}

// Counts the times wholeRecord() handed the record out for a write the door
// does not see, and how many of them the published copy includes: while they
// differ, a reader publishes again, or waits for the reader that does.
std::atomic<uint64_t> wholeRecordOut{0};
std::atomic<uint64_t> wholeRecordPublished{0};

std::atomic<bool> changedMirror{false};

}  // namespace

const Settings& settings = record;

namespace settingsdoor {

std::recursive_mutex settingsMutex;

Edit::Edit() : lock_(settingsMutex) {}
Edit::~Edit() { publish(); }
Settings& Edit::record() { return ::record; }
Settings& editing() { return ::record; }

Settings& wholeRecord() {
    wholeRecordOut.fetch_add(1);
    return record;
}

Settings& detail::record() { return ::record; }

std::shared_ptr<const Settings> published() {
    // A test's write through wholeRecord() is published by the next reader
    // (never with the leaf lock held).
    if (wholeRecordPublished.load() != wholeRecordOut.load()) {
        std::lock_guard<std::recursive_mutex> lock(settingsMutex);
        if (wholeRecordPublished.load() != wholeRecordOut.load()) publish();
    }
    std::lock_guard<std::mutex> lock(publishedLock);
    return publishedSlot();
}

void publish() {
    const uint64_t upTo = wholeRecordOut.load();
    auto copy = std::make_shared<const Settings>(record);
    std::shared_ptr<const Settings> old;
    {
        std::lock_guard<std::mutex> lock(publishedLock);
        old = std::exchange(publishedSlot(), std::move(copy));
    }
    wholeRecordPublished.store(upTo);
    changedMirror.store(record.modified);
}

const std::atomic<bool>& changedMark() { return changedMirror; }

void setChanged(bool changed) {
    std::lock_guard<std::recursive_mutex> lock(settingsMutex);
    if (record.modified == changed) return;
    record.modified = changed;
    publish();
}

}  // namespace settingsdoor

namespace {

bool plainFontName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    return true;
}

}  // namespace

bool fontChoiceNameAllowed(std::string_view name) {
    constexpr std::string_view kFolder = "Fonts/";
    if (name.substr(0, kFolder.size()) == kFolder) name.remove_prefix(kFolder.size());
    return plainFontName(name);
}
