#pragma once
// The one door through which the settings record changes: a caller copies a
// section (a nested record such as `vr`, or a single option), edits the copy
// and commits it. The door takes globalMutex, the lock the record's readers on
// other threads hold, so a commit never lands in the middle of their read.
// Calls into the service that owns the section stay with the committing code,
// which already knows what changed.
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
// whole sections, and for tests that set up options. Every other change
// goes through commit.
Settings& wholeRecord();

// The chart window's section, which that window edits in place on its render
// thread: its widgets hold pointers into the working layout from frame to
// frame. Guarded by the chart's own lock (plotMutex), which the configuration
// reader and writer take for it.
Settings::PlotWindow& chartSection();

// A copy of one option, taken under the door's lock: for a thread that may
// meet a commit of another thread.
template <class T>
T read(T Settings::*member) {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    return wholeRecord().*member;
}
template <class S, class T>
T read(S Settings::*section, T S::*member) {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    return wholeRecord().*section.*member;
}

// Stores `value` as the section `member` of the record.
template <class T>
void commit(T Settings::*member, std::type_identity_t<T> value, Mark mark) {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    Settings& record = wholeRecord();
    record.*member = std::move(value);
    if (mark == Mark::Changed) record.modified = true;
}

// Stores `value` as the option `member` of the section `section`.
template <class S, class T>
void commit(S Settings::*section, T S::*member, std::type_identity_t<T> value, Mark mark) {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    Settings& record = wholeRecord();
    record.*section.*member = std::move(value);
    if (mark == Mark::Changed) record.modified = true;
}

// Sets or clears the changed mark alone (a change outside the record, such as
// a group's layout, or a save that put the record on disk).
void setChanged(bool changed);

}  // namespace settingsdoor
