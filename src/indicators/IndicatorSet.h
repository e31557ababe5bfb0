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
//   unchanged stays as it is; a changed one is copied and keeps the runtime
//   (IndicatorRuntime) of the record it replaces. The custom definitions and
//   the name tables stay with the main set: the worker's copy has none. It
//   fills the `Board` the main thread reads the computed values from.
//
// `indicatorSet()` is the calling thread's copy: the worker's inside a Tick,
// else the main thread's (checked in the debug and sanitizer builds once a
// thread has claimed it); on the main thread it counts as an edit, and
// `readIndicatorSet()` is for reads. No lock guards either copy.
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

// The indicator records by id. The main set's map remembers the copy of each
// record the last commit published; an access that may change a record (a
// lookup or iteration through a non-const map, an insertion) forgets that
// copy, so the next commit copies only the records touched since and shares
// the others with the version before.
class IndicatorMap {
public:
    using Map = std::unordered_map<uint32_t, Indicator>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;
    using node_type = Map::node_type;
    using Shared = std::shared_ptr<const Indicator>;

    IndicatorMap() = default;
    // A copy remembers no published copy: it was published by none.
    IndicatorMap(const IndicatorMap& o) : map_(o.map_) {}
    IndicatorMap& operator=(const IndicatorMap& o) {
        if (this != &o) {
            map_ = o.map_;
            published_.clear();
        }
        return *this;
    }
    IndicatorMap(IndicatorMap&&) noexcept = default;
    IndicatorMap& operator=(IndicatorMap&&) noexcept = default;
    void swap(IndicatorMap& o) noexcept {
        map_.swap(o.map_);
        published_.swap(o.published_);
    }

    iterator begin() {
        published_.clear();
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
        published_.clear();
        map_.clear();
    }
    node_type extract(uint32_t id) {
        forget(id);
        return map_.extract(id);
    }
    void insert(node_type&& node) { map_.insert(std::move(node)); }

    // The published copy of record `id` (`ind`), made by `copy` when the
    // record changed since it was last published.
    template <class Copy>
    const Shared& published(uint32_t id, const Indicator& ind, Copy&& copy) {
        Shared& p = published_[id];
        if (!p) p = copy(ind);
        return p;
    }

private:
    void forget(uint32_t id) {
        if (!published_.empty()) published_.erase(id);
    }
    Map map_;
    std::unordered_map<uint32_t, Shared> published_;
};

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
    // The group last chosen in the main or settings window; -1 when none. The
    // move hotkeys act on the first group when it is out of range.
    int32_t selectedGroupIndex = 0;
};

// The calling thread's set (see above). On the main thread an access counts as
// an edit that the next commit publishes; readIndicatorSet() does not.
IndicatorSet& indicatorSet();
const IndicatorSet& readIndicatorSet();

namespace indicatorset {

// The calling thread becomes the owner of the main set (the main thread, at
// start-up); releaseMain() ends it (shutdown, tests). While no thread owns
// it, any thread outside a Tick reads and edits the main set (tests).
void claimMain();
void releaseMain();

// Publishes a copy of the main set when it was edited since the last commit
// (any access through indicatorSet() on the main thread counts as an edit);
// main thread. Returns the version now published.
uint64_t commit();
// The version last published; 0 before the first commit.
uint64_t version();

// An edit on the main thread committed at the end of the outermost Edit.
class Edit {
public:
    Edit();
    ~Edit();
    Edit(const Edit&) = delete;
    Edit& operator=(const Edit&) = delete;
    IndicatorSet& set() { return indicatorSet(); }
};

// Main thread: accesses inside count as an edit only once `changed()` is
// called (a check that finds nothing to do leaves no commit behind).
class Quiet {
public:
    Quiet();
    ~Quiet();
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
    void changed() { changed_ = true; }

private:
    bool before_;
    bool changed_ = false;
};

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
