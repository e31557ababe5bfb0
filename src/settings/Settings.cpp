#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "settings/ChangedMark.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "core/Log.h"
#include "core/Published.h"


namespace {

// Never destroyed: a thread still running when the process exits (an X
// server gone ends the run from its error handler) may read it. Made on
// first use, so readers in other files' static initialisers find it.
Settings& liveRecord() {
    static Settings* const made = new Settings{};
    return *made;
}

// Counts the times wholeRecord() handed the record out for a write the door
// does not see, and how many of them the published copy includes: while they
// differ, a reader publishes again, or waits for the reader that does.
std::atomic<uint64_t> wholeRecordOut{0};
std::atomic<uint64_t> wholeRecordPublished{0};

std::atomic<bool> changedMirror{false};
std::atomic<bool> unsavedSinceWrite{false};

// The live record's owner; a default id while none.
std::atomic<std::thread::id> liveOwner{};

// Whether the calling thread holds settingsMutex.
thread_local bool doorHeld = false;

// Every build checks the reading thread; the debug and sanitizer builds stop
// at a wrong one, the Release build logs it once and goes on.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
constexpr bool kStopAtWrongThread = true;
#else
constexpr bool kStopAtWrongThread = false;
#endif

void wrongThread(const char* what) {
    static std::atomic<bool> logged{false};
    if (!kStopAtWrongThread && logged.exchange(true)) return;
    logPrintf("ERROR: Settings: %s on a thread that does not own it\n", what);
    std::fprintf(stderr, "Settings: %s on a thread that does not own it\n", what);
    if (kStopAtWrongThread) std::abort();
}

}  // namespace

namespace {
// The draft of the calling thread's open Edit, and the copy of its View.
thread_local Settings* openDraft = nullptr;
thread_local const Settings* openView = nullptr;
}  // namespace

const Settings& settings() {
    if (openDraft) return *openDraft;
    if (openView) return *openView;
    if (settingsdoor::liveHere()) return liveRecord();
    if (const Settings* held = settingsdoor::tickRecord()) return *held;
    wrongThread("the live record read");
    // Not the live record, which its owner writes meanwhile: the latest
    // published copy, kept until this thread's next such read.
    thread_local std::shared_ptr<const Settings> copy;
    copy = settingsdoor::published();
    return *copy;
}

namespace settingsdoor {

DoorMutex settingsMutex;

void DoorMutex::lock() {
    mutex_.lock();
    doorHeld = true;
}

void DoorMutex::unlock() {
    doorHeld = false;
    mutex_.unlock();
}

bool DoorMutex::heldHere() const { return doorHeld; }

Hold::Hold() { settingsMutex.lock(); }
Hold::~Hold() { settingsMutex.unlock(); }

void claimLive() { liveOwner.store(std::this_thread::get_id()); }

void releaseLive() { liveOwner.store(std::thread::id{}); }

bool liveHere() {
    const std::thread::id owner = liveOwner.load();
    return owner == std::thread::id{} || owner == std::this_thread::get_id() || settingsMutex.heldHere();
}

Edit::Edit() : outer_(openDraft) {
    if (outer_) {
        draft_ = *outer_;
    } else {
        const Hold door;
        draft_ = liveRecord();
    }
    openDraft = &draft_;
}

Edit::~Edit() {
    openDraft = outer_;
    if (outer_) {
        *outer_ = std::move(draft_);
        return;
    }
    const Hold door;
    liveRecord() = std::move(draft_);
    publish(door);
}

Settings& editing() { return openDraft ? *openDraft : liveRecord(); }

View::View() : outer_(openView) {
    if (openDraft) {
        copy_ = *openDraft;
    } else {
        const Hold door;
        copy_ = liveRecord();
    }
    openView = &copy_;
}

View::~View() { openView = outer_; }

Settings& wholeRecord() {
    wholeRecordOut.fetch_add(1);
    return liveRecord();
}

Settings& detail::record() { return openDraft ? *openDraft : liveRecord(); }

Published<Settings>& detail::copies() {
    // Never destroyed, like the live record.
    static Published<Settings>* const made = [] {
        auto* p = new Published<Settings>;
        p->publish(std::make_shared<const Settings>());
        return p;
    }();
    return *made;
}

namespace {
// Publishes a copy of the live record; the door's lock held.
void publishLive();

// A test's write through wholeRecord() is published by the next reader
// (never under the leaf lock).
void publishWholeRecordWrites() {
    if (wholeRecordPublished.load() == wholeRecordOut.load()) return;
    // A reader that holds the door already publishes under its own hold.
    std::optional<Hold> door;
    if (!settingsMutex.heldHere()) door.emplace();
    if (wholeRecordPublished.load() != wholeRecordOut.load()) publishLive();
}

// The calling thread's copy, taken at its step start.
Published<Settings>::Held& threadHeld() {
    thread_local Published<Settings>::Held held(detail::copies());
    return held;
}
}  // namespace

std::shared_ptr<const Settings> published() {
    publishWholeRecordWrites();
    return detail::copies().get();
}

std::shared_ptr<const Settings> snapshot() { return published(); }

void publish(Held) { publishLive(); }

namespace {
void publishLive() {
    if (openDraft) return;  // the Edit publishes its draft at its end
    const uint64_t upTo = wholeRecordOut.load();
    detail::copies().publish(std::make_shared<const Settings>(liveRecord()));
    wholeRecordPublished.store(upTo);
    changedMirror.store(liveRecord().modified);
}
}  // namespace

const std::atomic<bool>& changedMark() { return changedMirror; }
const std::atomic<bool>& unsavedMark() { return unsavedSinceWrite; }
void noteUnsaved() { unsavedSinceWrite.store(true); }
bool takeUnsaved() { return unsavedSinceWrite.exchange(false); }

void Watch::listen(Differs section, Listener listener) {
    std::lock_guard lock(entriesMutex_);
    entries_.push_back({section, std::move(listener)});
}

std::shared_ptr<const Settings> Watch::take() {
    const std::thread::id here = std::this_thread::get_id();
    if (owner_ == std::thread::id{}) owner_ = here;
    else if (owner_ != here) wrongThread("a watch taken");
    publishWholeRecordWrites();
    const std::shared_ptr<const Settings> before = seen_.shared();
    if (!seen_.take() || !before) return seen_.shared();
    {
        std::lock_guard lock(entriesMutex_);
        running_ = entries_;
    }
    for (const Entry& e : running_)
        if (e.section(*before, *seen_)) e.listener(*before, *seen_);
    running_.clear();
    return seen_.shared();
}

void Watch::clear() {
    std::lock_guard lock(entriesMutex_);
    entries_.clear();
    seen_.drop();
    owner_ = std::thread::id{};
}

namespace {
thread_local const Settings* tickHeld = nullptr;
}  // namespace

Tick::Tick() : copy_(takeHeld()), outer_(std::exchange(tickHeld, copy_.get())) {}

std::shared_ptr<const Settings> Tick::takeHeld() {
    publishWholeRecordWrites();
    Published<Settings>::Held& held = threadHeld();
    held.take();
    return held.shared();
}

Tick::Tick(Watch& watch) : copy_(watch.take()), outer_(std::exchange(tickHeld, copy_.get())) {}

Tick::~Tick() { tickHeld = outer_; }

const Settings* tickRecord() { return tickHeld; }

Watch& mainWatch() {
    static Watch watch;
    return watch;
}

void setChanged(bool changed) {
    if (changed) noteUnsaved();
    const Hold door;
    Settings& record = detail::record();
    if (record.modified == changed) return;
    record.modified = changed;
    publish(door);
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
