#pragma once
// The one door through which the settings record changes: a caller copies a
// section (a nested record such as `vr`, or a single option), edits the copy
// and commits it. Every change holds the door's own lock, `settingsMutex`, and
// then publishes an immutable copy of the record: a thread other than the
// main one reads it through settings(), from the copy its `Tick` took once a
// tick or cycle. A service that owns a section hears of its changes through a
// `Watch` on its own thread; the committing code only commits. The live
// record itself is private to settings/: read it through settings(), change
// it through commit or an Edit.
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Lock.h"
#include "core/Published.h"
#include "settings/Settings.h"

namespace settingsdoor {

class Watch;

class Hold;

// The door's lock, which knows whether the calling thread holds it. Only a
// Hold takes it.
class DoorMutex {
public:
    bool heldHere() const;

private:
    friend class Hold;
    void lock();
    void unlock();
    Mutex<LockRank::Settings> mutex_;
};

// The door's writer lock: guards the live record; every write holds it, and
// so does a thread other than the owner that reads the live record (to copy
// and commit a section as one, or to write the configuration whole). Its
// rank is LockRank::Settings.
extern DoorMutex settingsMutex;

// Holds settingsMutex while it lives. The lock is not re-entrant: what runs
// under it takes the hold as its proof (a Held) and commits through it.
class Hold {
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};
using Held = const Hold&;

// The calling thread becomes the live record's owner (the main thread, at
// start-up); from then on settings() is read there or under settingsMutex.
// releaseLive() ends it (shutdown, tests).
void claimLive();
void releaseLive();
// Whether the calling thread may read the live record now.
bool liveHere();

// Whether a commit marks the configuration changed (the mark behind the
// "save changes" question and the star after the profile name): a player's
// edit does; a service's own bookkeeping (window positions, a renderer that
// fell back, the screen size) does not.
enum class Mark { Changed, Quiet };

// A transaction over the whole record, for a writer of whole sections (the
// configuration reader): a draft of the record, which the calling thread's
// settings() and commits see while the Edit lives; its end stores the draft
// and publishes it (an inner Edit stores into the outer one's draft). The
// door's lock is held only to copy the record and to store the draft, so what
// runs meanwhile may call anything; a commit of another thread meanwhile is
// replaced by the draft.
class Edit {
public:
    Edit();
    ~Edit();
    Edit(const Edit&) = delete;
    Edit& operator=(const Edit&) = delete;
    Settings& record() { return draft_; }

private:
    Settings draft_;
    Settings* outer_;
};

// The draft of the calling thread's innermost Edit, for code that runs inside
// one (the configuration's section tables bind to it). Aborts outside one.
Settings& editing();

// One copy of the record, taken under the door's lock, that the calling
// thread reads through settings() while the View lives: a writer of the
// whole record (the configuration writer) reads it without holding the lock.
class View {
public:
    View();
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

private:
    Settings copy_;
    const Settings* outer_;
};

// The latest published copy of the record; never null. Takes the door's leaf
// lock only for the moment it copies the pointer (nothing is taken under the
// leaf lock). The door's own: other folders read through settings(), or keep
// a snapshot().
std::shared_ptr<const Settings> published();

// The latest committed record as a copy the caller keeps, which no commit
// changes: for what outlives the step (a page that points into its texts) or
// reads a section that another thread commits meanwhile. Any thread.
std::shared_ptr<const Settings> snapshot();

namespace detail {
// The copies the door publishes; never empty.
Published<Settings>& copies();
}  // namespace detail

template <class T>
void commit(Held door, T Settings::*member, std::type_identity_t<T> value, Mark mark);
template <class S, class T>
void commit(Held door, S Settings::*section, T S::*member, std::type_identity_t<T> value, Mark mark);

// The one write path to the record, open only to the door's named edits.
class Writes {
    template <class T>
    friend void commit(Held door, T Settings::*member, std::type_identity_t<T> value, Mark mark);
    template <class S, class T>
    friend void commit(Held door, S Settings::*section, T S::*member, std::type_identity_t<T> value, Mark mark);

    // Under settingsMutex: `apply` stores its value into the calling thread's
    // Edit draft or the live record and says whether that changed it; a
    // change or a new changed mark is published (at the Edit's end inside one).
    using Apply = bool (*)(Settings& record, void* value);
    static void change(Held door, Mark mark, Apply apply, void* value);
};

// A player's change since the main configuration was last written (what a
// crash would lose), apart from the changed mark, which a profile's save
// clears. Every marked commit and setChanged(true) sets it; the writer of
// the main configuration takes it before it writes and gives it back when
// the write failed.
void noteUnsaved();
bool takeUnsaved();

// The copy a thread other than the main one reads for one tick or cycle: made
// at the start of the step (from a Watch when the thread owns sections, which
// runs their listeners first) and held until it ends, so every read of the
// step sees one record and takes no lock. The thread's Held copy is taken
// again only when the version moved. Nests; allocates nothing.
class Tick {
public:
    Tick();
    explicit Tick(Watch& watch);
    ~Tick();
    Tick(const Tick&) = delete;
    Tick& operator=(const Tick&) = delete;
    const Settings& record() const { return *copy_; }

private:
    static std::shared_ptr<const Settings> takeHeld();
    std::shared_ptr<const Settings> copy_;
    const Settings* outer_;
};

// The record the calling thread's Tick holds; null outside one.
const Settings* tickRecord();

// One option: from the calling thread's Tick, else from the published copy.
template <class T>
T read(T Settings::*member) {
    if (const Settings* held = tickRecord()) return held->*member;
    return (*published()).*member;
}
template <class S, class T>
T read(S Settings::*section, T S::*member) {
    if (const Settings* held = tickRecord()) return held->*section.*member;
    return (*published()).*section.*member;
}

// Stores `value` as the section `member` of the record. A value equal to the
// stored one changes nothing, so a service's steady bookkeeping allocates
// nothing. The Held form is for a caller that holds the door's lock to read
// and commit as one.
template <class T>
void commit(Held door, T Settings::*member, std::type_identity_t<T> value, Mark mark) {
    struct Change {
        T Settings::*member;
        T& value;
    } change{member, value};
    Writes::change(door, mark, [](Settings& record, void* p) {
        Change& c = *static_cast<Change*>(p);
        if (record.*c.member == c.value) return false;
        record.*c.member = std::move(c.value);
        return true;
    }, &change);
}
template <class T>
void commit(T Settings::*member, std::type_identity_t<T> value, Mark mark) {
    const Hold door;
    commit(door, member, std::move(value), mark);
}

// Stores `value` as the option `member` of the section `section`.
template <class S, class T>
void commit(Held door, S Settings::*section, T S::*member, std::type_identity_t<T> value, Mark mark) {
    struct Change {
        S Settings::*section;
        T S::*member;
        T& value;
    } change{section, member, value};
    Writes::change(door, mark, [](Settings& record, void* p) {
        Change& c = *static_cast<Change*>(p);
        if (record.*c.section.*c.member == c.value) return false;
        record.*c.section.*c.member = std::move(c.value);
        return true;
    }, &change);
}
template <class S, class T>
void commit(S Settings::*section, T S::*member, std::type_identity_t<T> value, Mark mark) {
    const Hold door;
    commit(door, section, member, std::move(value), mark);
}

// Sets or clears the changed mark alone (a change outside the record, such as
// a group's layout, or a save that put the record on disk).
void setChanged(bool changed);

// Whether any of the given members differ between two records.
template <auto... Members>
bool differs(const Settings& a, const Settings& b) {
    return ((a.*Members != b.*Members) || ...);
}

// The listeners of one thread: each names the section it owns (the members a
// `differs` compares) and runs, on that thread, when a commit changed the
// section. `take` is called at the start of the thread's tick or cycle: it
// takes the published copy, runs the listener of every section that differs
// from the copy taken before, in the order they were added, and returns the
// copy for the tick. The first `take` only records the copy. Listeners run
// without the door's lock and may commit; a section they change is heard at
// the next take.
class Watch {
public:
    using Differs = bool (*)(const Settings& before, const Settings& now);
    using Listener = std::function<void(const Settings& before, const Settings& now)>;

    // The section's owner: any thread's registration, before or between takes
    // (the owner's thread, or start-up before the owner runs).
    void listen(Differs section, Listener listener);
    template <auto... Members>
    void listen(Listener listener) {
        listen(&differs<Members...>, std::move(listener));
    }

    // The owner's thread: the first take names it, and a take from another
    // thread is logged and aborts in the debug and sanitizer builds.
    std::shared_ptr<const Settings> take();

    // Forgets the listeners, the copy and the owner (shutdown, tests).
    void clear();

private:
    struct Entry {
        Differs section;
        Listener listener;
    };
    Mutex<LockRank::WatchEntries> entriesMutex_;  // leaf: guards entries_ while listen and take meet
    std::vector<Entry> entries_;
    std::vector<Entry> running_;
    Published<Settings>::Held seen_{detail::copies()};
    std::thread::id owner_{};
};

// The main thread's listeners: taken from the main tick after the commits of
// a step (and by a window's Apply, after it committed).
Watch& mainWatch();

}  // namespace settingsdoor
