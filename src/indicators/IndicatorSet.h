#pragma once
// The indicator set: the overlay groups, the indicator records with their
// display order and name tables, the custom definitions and the script
// options. Two threads keep a copy each and neither writes the other's:
//
// - the main thread owns the player's set and is the only one that edits it
//   (the indicator tree, the dialogs, hotkeys, profile loads). `commit` (or
//   the end of an `Edit`) publishes a version: a copy of each record touched
//   since the last commit, the others shared with the version before.
// - the telemetry worker takes the latest version at its cycle start
//   (`Tick`) into a working set of its own: a record whose published copy is
//   unchanged stays as it is; a changed one is copied. Beside its copy the
//   worker keeps the computed state of each record by id (IndicatorRuntime,
//   reached through `live`): kept across versions, started afresh when a
//   definition of another shape comes, started again (init) whenever the
//   definition changed; its script's init procedure then runs only when the
//   indicator came into the display or its option values changed
//   (IndicatorRuntime::initsAgain). The custom definitions and the name tables stay with
//   the main set: the worker's copy has none. It fills the `Board` the main
//   thread reads the computed values from; the main thread never touches a
//   runtime.
//
// `readIndicatorSet()` is the calling thread's copy for reading: the worker's
// inside a Tick, else the main thread's (checked in the debug and sanitizer
// builds once a thread has claimed it). The main set changes only through a
// named edit (`indicatorset::update`, or an `Edit` for several records),
// committed at its end; the worker's computation writes its own copy through
// `indicatorset::workingSet()`. No lock guards either copy.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Parser.h"
#include "indicators/Group.h"
#include "indicators/Indicator.h"
#include "indicators/RecordTable.h"

// The indicator records by id. The main set's map tracks the ids reached
// through a non-const access (a lookup or iteration through a non-const map,
// an insertion, an erasure) since its last publish(): only those records are
// copied into the table it publishes, the others stay shared with the version
// before. Other maps (the worker's, copies) track nothing.
class IndicatorMap {
public:
    using Map = std::unordered_map<uint32_t, Indicator>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;
    using node_type = Map::node_type;
    using Shared = indicatorset::RecordTable::Shared;

    IndicatorMap() = default;
    // A copy tracks nothing: it was published by none.
    IndicatorMap(const IndicatorMap& o) : map_(o.map_) {}
    IndicatorMap& operator=(const IndicatorMap& o) {
        if (this != &o) {
            map_ = o.map_;
            forgetAll();
        }
        return *this;
    }
    IndicatorMap(IndicatorMap&& o) noexcept : map_(std::move(o.map_)) { o.forgetAll(); }
    IndicatorMap& operator=(IndicatorMap&& o) noexcept {
        if (this != &o) {
            map_ = std::move(o.map_);
            forgetAll();
            o.forgetAll();
        }
        return *this;
    }

    iterator begin() {
        forgetAll();
        return map_.begin();
    }
    iterator end() { return map_.end(); }
    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    size_t count(uint32_t id) const { return map_.count(id); }

    iterator find(uint32_t id) {
        forget(id);
        return map_.find(id);
    }
    const_iterator find(uint32_t id) const { return map_.find(id); }
    Indicator& at(uint32_t id) {
        forget(id);
        return map_.at(id);
    }
    const Indicator& at(uint32_t id) const { return map_.at(id); }
    Indicator& operator[](uint32_t id) {
        forget(id);
        return map_[id];
    }
    template <class... Args>
    std::pair<iterator, bool> emplace(uint32_t id, Args&&... args) {
        forget(id);
        return map_.emplace(id, std::forward<Args>(args)...);
    }
    template <class... Args>
    std::pair<iterator, bool> try_emplace(uint32_t id, Args&&... args) {
        forget(id);
        return map_.try_emplace(id, std::forward<Args>(args)...);
    }
    size_t erase(uint32_t id) {
        forget(id);
        return map_.erase(id);
    }
    iterator erase(iterator it) {
        forget(it->first);
        return map_.erase(it);
    }
    void clear() {
        forgetAll();
        map_.clear();
    }
    node_type extract(uint32_t id) {
        forget(id);
        return map_.extract(id);
    }
    void insert(node_type&& node) {
        if (node) forget(node.key());
        map_.insert(std::move(node));
    }

    // The ids touched since the last publish; `all` when every record is.
    std::vector<uint32_t> pending(bool& all) const {
        all = allTouched_;
        return touched_;
    }
    // The map starts tracking (the main set).
    void track() {
        tracking_ = true;
        allTouched_ = true;
    }
    // The table of the records as they are now: each record touched since
    // the last publish copied by `copy` (a Shared from an Indicator), the
    // rest as published before. Tracking maps only.
    template <class Copy>
    const indicatorset::RecordTable& publish(Copy&& copy);

private:
    void forget(uint32_t id) {
        if (tracking_) touch(id);
    }
    void forgetAll() {
        if (tracking_) allTouched_ = true;
    }
    void touch(uint32_t id);
    uint32_t slotOf(uint32_t id);
    // Publishes the record of `id` as it is now into its slot.
    template <class Copy>
    void publishOne(uint32_t id, Copy& copy);

    Map map_;
    bool tracking_ = false;
    bool allTouched_ = false;
    std::unordered_map<uint32_t, uint32_t> slots_;  // id -> slot of the table
    std::vector<uint32_t> freeSlots_;
    uint32_t slotCount_ = 0;
    std::vector<uint32_t> touched_;  // ids, each once (marked_ by slot)
    std::vector<uint8_t> marked_;
    indicatorset::RecordTable table_;
};

template <class Copy>
void IndicatorMap::publishOne(uint32_t id, Copy& copy) {
    const uint32_t slot = slotOf(id);
    auto it = map_.find(id);
    if (it != map_.end()) {
        table_.set(slot, id, copy(it->second));
        return;
    }
    table_.set(slot, id, nullptr);
    slots_.erase(id);
    freeSlots_.push_back(slot);
}

template <class Copy>
const indicatorset::RecordTable& IndicatorMap::publish(Copy&& copy) {
    if (allTouched_) {
        allTouched_ = false;
        touched_.clear();
        std::fill(marked_.begin(), marked_.end(), uint8_t{0});
        for (const auto& [id, ind] : map_) touched_.push_back(id);
        for (const auto& [id, slot] : slots_)
            if (!map_.count(id)) touched_.push_back(id);
    }
    for (uint32_t id : touched_) {
        if (slots_.count(id)) marked_[slots_.at(id)] = 0;
        publishOne(id, copy);
    }
    touched_.clear();
    table_.seal();
    return table_;
}

struct IndicatorSet {
    IndicatorMap liveIndicators;
    std::map<uint32_t, Indicator> customIndicatorDefs;
    std::unordered_map<std::string, uint32_t, KeyTextHash, std::equal_to<>> indicatorHashToId;
    std::unordered_map<uint32_t, std::string> indicatorIdToHash;
    // Ids of the shown indicators, group by group.
    std::vector<uint32_t> displayOrder;
    // The ids of displayOrder that publish into the StateMap, in display order.
    std::vector<uint32_t> inStateIndicators;
    // The overlay groups in display order, at most Groups::kMaxGroups; a
    // group's number is its index.
    std::vector<Groups::Group> osdGroups;
};

// The calling thread's set, for reading (see above).
const IndicatorSet& readIndicatorSet();

namespace indicatorset {

// The calling thread becomes the owner of the main set (the main thread, at
// start-up); releaseMain() ends it (shutdown, tests). While no thread owns
// it, any thread outside a Tick reads and edits the main set (tests).
void claimMain();
void releaseMain();

// Publishes a copy of the main set when it was edited since the last commit
// (an Edit that reached the set; tests: any write access); main thread.
// Returns the version now published.
uint64_t commit();
// Debug and sanitizer builds: ends the run, naming the records, when the main
// set was written outside an Edit and not committed; main thread, outside any
// Edit. Release builds do nothing.
void checkCommitted();
// The version last published; 0 before the first commit.
uint64_t version();

// An edit of the main set, on the main thread, committed at the end of the
// outermost Edit; several records and the groups change together.
class Edit {
public:
    Edit();
    ~Edit();
    Edit(const Edit&) = delete;
    Edit& operator=(const Edit&) = delete;
    IndicatorSet& set();
    // The custom definitions for writing: they stay with the main set and
    // reach no version, so writing them alone publishes nothing.
    std::map<uint32_t, Indicator>& definitions();
};

// The edit of record `id`: `change(Indicator&)` runs on it inside an Edit.
// False, with nothing run or committed, when there is no such record.
template <class Change>
bool update(uint32_t id, Change&& change) {
    if (!readIndicatorSet().liveIndicators.count(id)) return false;
    Edit edit;
    change(edit.set().liveIndicators.at(id));
    return true;
}

// The set the calling thread computes in: the worker's copy inside a Tick
// (measured group sizes); elsewhere the main set, for a script started on the
// main thread and for tests.
IndicatorSet& workingSet();

// One record of the calling thread's working set: its definition and the
// runtime beside it.
struct Live {
    const Indicator* def = nullptr;
    IndicatorRuntime* rt = nullptr;
    explicit operator bool() const { return def != nullptr; }
};
// The record of `id`: the worker's inside a Tick (one lookup, the runtime
// stored with its definition's address); elsewhere the main set's
// definition with a runtime of a stand-in table started on first use (tests
// only: the program computes on the worker). Empty when there is no record.
Live live(uint32_t id);

// The worker's cycle: takes the latest version into the working copy when it
// changed (allocating only then) and makes it the thread's set until the end
// of the scope. Nests.
class Tick {
public:
    Tick();
    ~Tick();
    Tick(const Tick&) = delete;
    Tick& operator=(const Tick&) = delete;

private:
    IndicatorSet* outer_;
};

// True once after the worker's copy was replaced by a newer version (the
// group positions are evaluated again); worker.
bool takeReplaced();

// What the main thread shows of the worker's results: each shown indicator's
// availability and value texts, and each group's place and measured size.
struct BoardRow {
    uint32_t id = 0;
    uint8_t available = 0;
    uint8_t count = 0;  // value texts kept
    std::array<std::array<char, 24>, kMaxIndicatorValues> texts{};
};
struct BoardGroup {
    int32_t x = 0;
    int32_t y = 0;
    float w = 0.0f;
    float h = 0.0f;
};
struct Board {
    uint64_t version = 0;  // of the set the rows were computed from
    std::vector<BoardRow> rows;  // in display order
    std::vector<BoardGroup> groups;
    // The row of a shown indicator; null when it has none.
    const BoardRow* find(uint32_t id) const;
};

// Worker, after compose: copies the results of its set into the board. Its
// buffers are reused, so a steady cycle allocates nothing.
void publishBoard();
// Main thread: copies the board into `out` (its buffers reused).
void readBoard(Board& out);

}  // namespace indicatorset
