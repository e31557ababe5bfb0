#pragma once
// The one door through which the settings record changes: a caller copies a
// section (a nested record such as `vr`, or a single option), edits the copy
// and commits it. Every change holds globalMutex, under which the telemetry
// cycle still reads the live record, and then publishes an immutable copy of
// the record: a thread that needs only options reads that copy through
// `read` and never takes globalMutex. Calls into the service that owns the
// section stay with the committing code, which already knows what changed.
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "core/AppState.h"
#include "settings/Settings.h"

namespace settingsdoor {

// Whether a commit marks the configuration changed (the mark behind the
// "save changes" question and the star after the profile name): a player's
// edit does; a service's own bookkeeping (window positions, a renderer that
// fell back, the screen size) does not.
enum class Mark { Changed, Quiet };

// The whole record, for the configuration reader, which reads and writes
// whole sections with globalMutex held, and for tests that set up options.
// The next `published` call after it waits for globalMutex and publishes
// again. Every other change goes through commit.
Settings& wholeRecord();

// The chart window's section, which that window edits in place on its render
// thread: its widgets hold pointers into the working layout from frame to
// frame. Guarded by the chart's own lock (plotMutex), which the configuration
// reader and writer take for it.
Settings::PlotWindow& chartSection();

// The latest published copy of the record; never null. Takes the door's leaf
// lock only for the moment it copies the pointer (lock order: globalMutex,
// then the leaf lock; nothing is taken under the leaf lock).
std::shared_ptr<const Settings> published();

// Publishes a copy of the live record. Caller holds globalMutex (commit does).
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
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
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
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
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
