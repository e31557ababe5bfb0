/*
 * Gives each thread the settings record it may read, and turns writes into published copies. Reads
 * go through settings(), which tries the thread's draft, its View copy, the live record, then its
 * Tick copy. Writes land in an open Edit's draft or in the live record, and live::publish hands
 * out a fresh constant copy under settingsMutex. Other threads pick that copy up at their next
 * Tick, and a Watch also tells its listeners what differs.
 */
#include "settings/SettingsDoor.h"
#include "settings/ChangedMark.h"
#include "settings/LiveRecord.h"
#include "settings/Settings.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/Log.h"
#include "core/Published.h"

namespace {

using settingsdoor::live::record;

std::atomic<bool> changedMirror{false};
std::atomic<bool> unsavedSinceWrite{false};

// The live record's owner; a default id while none.
std::atomic<std::thread::id> liveOwner{};

// Whether the calling thread holds settingsMutex.
thread_local bool doorHeld = false;

// The calling thread's innermost Edit draft and View copy.
thread_local Settings* openDraft = nullptr;
thread_local const Settings* openView = nullptr;

// A fault of the program, never of its input: logged, and the run ends.
[[noreturn]] void misuse(const char* what) {
    logPrintf("ERROR: Settings: %s\n", what);
    std::fprintf(stderr, "Settings: %s\n", what);
    std::abort();
}

}  // namespace

// Checked in every build: a few loads and compares.
const Settings& settings() {
    // The draft comes first, so a thread reads its own uncommitted edits even with a View open.
    if (openDraft) return *openDraft;
    if (openView) return *openView;
    if (settingsdoor::liveHere()) return record();
    if (const Settings* held = settingsdoor::tickRecord()) return *held;
    misuse("the live record read on a thread that does not own it");
}

namespace settingsdoor {

DoorMutex settingsMutex;

void DoorMutex::lock() {
    mutex_.lock();
    // Set once the mutex is held and cleared before its release, so liveHere() does not count a
    // lock the thread lacks.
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

Settings& live::target() { return openDraft ? *openDraft : record(); }

namespace {
Settings copyTarget() {
    if (openDraft) return *openDraft;  // the thread's own draft: no lock
    const Hold door;
    return record();
}
}  // namespace

// The copy is taken before openDraft moves, so a nested Edit starts from the outer draft.
Edit::Edit() : draft_(copyTarget()), outer_(std::exchange(openDraft, &draft_)) {}

Edit::~Edit() {
    openDraft = outer_;
    // A nested Edit hands its draft to the outer one; the outermost alone takes the lock and
    // publishes.
    if (openDraft) {
        *openDraft = std::move(draft_);
        return;
    }
    const Hold door;
    live::record() = std::move(draft_);
    live::publish();
}

View::View() : copy_(copyTarget()), outer_(std::exchange(openView, &copy_)) {}

View::~View() { openView = outer_; }

Settings& editing() {
    if (!openDraft) misuse("an edit's record named outside an Edit");
    return *openDraft;
}

void Writes::change(Held, Mark mark, Apply apply, void* value) {
    Settings& r = live::target();
    // While modified is false, a Changed write still sets the mark and publishes even if apply
    // returns false; once it is true, the same write returns early.
    const bool markNow = mark == Mark::Changed && !r.modified;
    if (!apply(r, value) && !markNow) return;
    if (mark == Mark::Changed) noteUnsaved();
    if (markNow) r.modified = true;
    if (!openDraft) live::publish();
}

Published<Settings>& detail::copies() {
    // Never destroyed, like the live record.
    static Published<Settings>* const made = [] {
        auto* p = new Published<Settings>;
        // Defaults go out first, so a reader ahead of the first live::publish still gets a record.
        p->publish(std::make_shared<const Settings>());
        return p;
    }();
    return *made;
}

namespace {
// The calling thread's copy, taken at its step start.
Published<Settings>::Held& threadHeld() {
    thread_local Published<Settings>::Held held(detail::copies());
    return held;
}
}  // namespace

std::shared_ptr<const Settings> published() { return detail::copies().get(); }

std::shared_ptr<const Settings> snapshot() { return published(); }

void live::publish() {
    detail::copies().publish(std::make_shared<const Settings>(record()));
    changedMirror.store(record().modified);
}

const std::atomic<bool>& changedMark() { return changedMirror; }
const std::atomic<bool>& unsavedMark() { return unsavedSinceWrite; }
void noteUnsaved() { unsavedSinceWrite.store(true); }
// Reads and clears in one step, so a mark set by another thread meanwhile is not lost.
bool takeUnsaved() { return unsavedSinceWrite.exchange(false); }

void Watch::listen(Differs section, Listener listener) {
    std::lock_guard lock(entriesMutex_);
    entries_.push_back({section, std::move(listener)});
}

std::shared_ptr<const Settings> Watch::take() {
    const std::thread::id here = std::this_thread::get_id();
    if (owner_ == std::thread::id{}) owner_ = here;
    else if (owner_ != here) misuse("a watch taken on a thread that does not own it");
    // Keeps the previous copy alive for the comparison; with none, no listener runs.
    const std::shared_ptr<const Settings> before = seen_.shared();
    if (!seen_.take() || !before) return seen_.shared();
    {
        std::lock_guard lock(entriesMutex_);
        // Listeners run from a copy with the mutex free, so one may call listen(); its new entry
        // waits for a later take.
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
    // Lets a different thread make the next take, which would otherwise end in misuse().
    owner_ = std::thread::id{};
}

namespace {
thread_local const Settings* tickHeld = nullptr;
}  // namespace

// tickHeld is a bare pointer: copy_ keeps its record alive until the destructor puts the outer
// Tick's back.
Tick::Tick() : copy_(takeHeld()), outer_(std::exchange(tickHeld, copy_.get())) {}

std::shared_ptr<const Settings> Tick::takeHeld() {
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
    // Noted before the early return, so a further change to an already modified record still
    // counts as unsaved.
    if (changed) noteUnsaved();
    const Hold door;
    Settings& r = live::target();
    if (r.modified == changed) return;
    r.modified = changed;
    if (!openDraft) live::publish();
}

}  // namespace settingsdoor
