#pragma once
// The one door through which the settings record changes: a caller copies a
// section (a nested record such as `vr`, or a single option), edits the copy
// and commits it. Every change holds the door's own lock, `settingsMutex`, and
// then publishes an immutable copy of the record: a thread that may meet a
// commit of another thread reads that copy (`read`, `published`). Calls into
// the service that owns the section stay with the committing code, which
// already knows what changed.
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "settings/Settings.h"

namespace settingsdoor {

// The door's writer lock: guards the live record; every write holds it, and
// so does a reader that needs the live record whole (the configuration
// writer). Its place in the lock order is written in core/AppState.h.
extern std::recursive_mutex settingsMutex;

// Whether a commit marks the configuration changed (the mark behind the
// "save changes" question and the star after the profile name): a player's
// edit does; a service's own bookkeeping (window positions, a renderer that
// fell back, the screen size) does not.
enum class Mark { Changed, Quiet };

// The whole record, for tests that set up options (holding settingsMutex
// while other threads run). The next `published` call after it takes
// settingsMutex and publishes again. Every other change goes through commit
// or an Edit.
Settings& wholeRecord();

// The whole record for a writer of whole sections (the configuration
// reader): holds settingsMutex while it lives and publishes when it ends.
class Edit {
public:
    Edit();
    ~Edit();
    Edit(const Edit&) = delete;
    Edit& operator=(const Edit&) = delete;
    Settings& record();

private:
    std::lock_guard<std::recursive_mutex> lock_;
};

// The record an Edit writes, for code that runs inside one (the
// configuration's section tables bind to it). Caller holds settingsMutex.
Settings& editing();

// The latest published copy of the record; never null. Takes the door's leaf
// lock only for the moment it copies the pointer (nothing is taken under the
// leaf lock).
std::shared_ptr<const Settings> published();

// Publishes a copy of the live record. Caller holds settingsMutex.
void publish();

namespace detail {
// The record for the door's own writes, which publish themselves.
Settings& record();
}  // namespace detail

// A copy of one option from the published record: for a thread that may
// meet a commit of another thread.
template <class T>
T read(T Settings::*member) {
    return (*published()).*member;
}
template <class S, class T>
T read(S Settings::*section, T S::*member) {
    return (*published()).*section.*member;
}

// Stores `value` as the section `member` of the record. A value equal to the
// stored one changes nothing, so a service's steady bookkeeping allocates
// nothing.
template <class T>
void commit(T Settings::*member, std::type_identity_t<T> value, Mark mark) {
    std::lock_guard<std::recursive_mutex> lock(settingsMutex);
    Settings& record = detail::record();
    const bool markNow = mark == Mark::Changed && !record.modified;
    if (record.*member == value && !markNow) return;
    record.*member = std::move(value);
    if (markNow) record.modified = true;
    publish();
}

// Stores `value` as the option `member` of the section `section`.
template <class S, class T>
void commit(S Settings::*section, T S::*member, std::type_identity_t<T> value, Mark mark) {
    std::lock_guard<std::recursive_mutex> lock(settingsMutex);
    Settings& record = detail::record();
    const bool markNow = mark == Mark::Changed && !record.modified;
    if (record.*section.*member == value && !markNow) return;
    record.*section.*member = std::move(value);
    if (markNow) record.modified = true;
    publish();
}

// Sets or clears the changed mark alone (a change outside the record, such as
// a group's layout, or a save that put the record on disk).
void setChanged(bool changed);

}  // namespace settingsdoor
