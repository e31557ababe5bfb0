#include "indicators/IndicatorSet.h"
#include "core/Lock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "core/Log.h"
#include "core/Published.h"
#include "indicators/IndicatorOptions.h"

namespace indicatorset {

namespace {

// The worker's copy while the calling thread is inside a Tick.
thread_local IndicatorSet* tickSet = nullptr;

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
constexpr bool kCheckThreads = true;
#else
constexpr bool kCheckThreads = false;
#endif

// Never destroyed, like the settings record: a thread still running at exit
// may read them. Their alert ranges are released by the registry at exit.
IndicatorSet& mainRecord() {
    static IndicatorSet* const made = new IndicatorSet{};
    return *made;
}

std::atomic<std::thread::id> mainOwner{};
bool edited = false;  // the main set since the last commit
int editDepth = 0;

// A version of the set as the worker takes it: each record shared with the
// versions before it while the main thread does not touch it, the rest of the
// set (groups and order) copied whole; the custom definitions and the name
// tables stay with the main set.
struct Version {
    IndicatorSet rest;  // with no records
    std::vector<std::pair<uint32_t, IndicatorMap::Shared>> records;
};

::Published<Version>& published() {
    static auto* made = new ::Published<Version>();
    return *made;
}

// The worker's working copy and the version it holds.
struct Working {
    uint64_t version = 0;
    IndicatorSet set;
    // The published record each working record was copied from.
    std::unordered_map<uint32_t, IndicatorMap::Shared> sources;
    bool replaced = false;
};
Working& working() {
    static Working* const made = new Working{};
    return *made;
}

// A script option block of its own for a copy, so the main set's dialogs never
// write a block the worker reads.
void ownOptions(Indicator& ind) {
    if (ind.options) ind.options = cloneIndicatorOptions(*ind.options);
}

// The worker's records of the new version: a record whose published copy did
// not change stays as it is; a changed one is copied and takes the runtime of
// the record it replaces. Records of ids gone end with the old set.
void takeVersion(Working& w, const Version& p, uint64_t version) {
    IndicatorSet next = p.rest;
    for (const auto& [id, source] : p.records) {
        IndicatorMap::node_type old = w.set.liveIndicators.extract(id);
        IndicatorMap::Shared& from = w.sources[id];
        if (old && from == source) {
            next.liveIndicators.insert(std::move(old));
            continue;
        }
        Indicator& ind = next.liveIndicators.emplace(id, *source).first->second;
        ownOptions(ind);
        if (old) ind.takeRuntime(old.mapped());
        from = source;
    }
    for (auto it = w.sources.begin(); it != w.sources.end();)
        it = next.liveIndicators.count(it->first) ? std::next(it) : w.sources.erase(it);
    // Measured sizes stay with the group of the same place and name.
    const size_t groups = std::min(next.osdGroups.size(), w.set.osdGroups.size());
    for (size_t i = 0; i < groups; ++i) {
        Groups::Group& g = next.osdGroups[i];
        const Groups::Group& old = w.set.osdGroups[i];
        if (g.name != old.name) continue;
        g.x = old.x;
        g.y = old.y;
        g.w = old.w;
        g.h = old.h;
    }
    w.set = std::move(next);
    w.version = version;
    w.replaced = true;
}

[[noreturn]] void wrongThread() {
    logPrintf("ERROR: Indicators: the main set read on a thread that does not own it\n");
    std::fprintf(stderr, "Indicators: the main set read on a thread that does not own it\n");
    std::abort();
}

// The board, guarded by its own leaf lock.
Mutex<LockRank::IndicatorBoard> boardLock;
Board& board() {
    static Board* const made = new Board{};
    return *made;
}

template <class T>
void copyInto(std::vector<T>& to, const std::vector<T>& from) {
    to.resize(from.size());
    std::copy(from.begin(), from.end(), to.begin());
}

}  // namespace

namespace {

IndicatorSet& mainSet(bool edit) {
    if (kCheckThreads) {
        const std::thread::id owner = mainOwner.load(std::memory_order_relaxed);
        if (owner != std::thread::id{} && owner != std::this_thread::get_id()) wrongThread();
    }
    if (edit) edited = true;
    return mainRecord();
}

}  // namespace

void claimMain() { mainOwner.store(std::this_thread::get_id()); }
void releaseMain() { mainOwner.store(std::thread::id{}); }

uint64_t commit() {
    if (!edited) return published().version();
    edited = false;
    IndicatorSet& main = mainRecord();
    auto next = std::make_shared<Version>();
    {
        // The rest of the set is copied with the records, the custom
        // definitions and the name tables held aside: the worker reads
        // neither definitions nor names.
        IndicatorMap records;
        IndicatorSet aside;
        records.swap(main.liveIndicators);
        aside.customIndicatorDefs.swap(main.customIndicatorDefs);
        aside.indicatorHashToId.swap(main.indicatorHashToId);
        aside.indicatorIdToHash.swap(main.indicatorIdToHash);
        next->rest = main;
        records.swap(main.liveIndicators);
        aside.customIndicatorDefs.swap(main.customIndicatorDefs);
        aside.indicatorHashToId.swap(main.indicatorHashToId);
        aside.indicatorIdToHash.swap(main.indicatorIdToHash);
    }
    next->records.reserve(main.liveIndicators.size());
    const auto copy = [](const Indicator& ind) {
        auto made = std::make_shared<Indicator>(ind);
        ownOptions(*made);
        return IndicatorMap::Shared(std::move(made));
    };
    const IndicatorMap& records = main.liveIndicators;
    for (const auto& [id, ind] : records)
        next->records.emplace_back(id, main.liveIndicators.published(id, ind, copy));
    return published().publish(std::move(next));
}

uint64_t version() { return published().version(); }

Edit::Edit() { ++editDepth; }
Edit::~Edit() {
    if (--editDepth == 0) commit();
}

Quiet::Quiet() : before_(edited) {}
Quiet::~Quiet() {
    if (!changed_) edited = before_;
}

Tick::Tick() : outer_(tickSet) {
    Working& w = working();
    if (published().version() != w.version) {
        const auto [p, version] = published().getVersioned();
        if (p && version != w.version) takeVersion(w, *p, version);
    }
    tickSet = &w.set;
}

Tick::~Tick() { tickSet = outer_; }

bool takeReplaced() { return std::exchange(working().replaced, false); }

const BoardRow* Board::find(uint32_t id) const {
    for (const BoardRow& r : rows)
        if (r.id == id) return &r;
    return nullptr;
}

void publishBoard() {
    const IndicatorSet& set = readIndicatorSet();
    std::lock_guard lock(boardLock);
    Board& b = board();
    b.version = working().version;
    b.rows.resize(set.displayOrder.size());
    size_t n = 0;
    for (uint32_t id : set.displayOrder) {
        auto it = set.liveIndicators.find(id);
        if (it == set.liveIndicators.end()) continue;
        const Indicator& ind = it->second;
        BoardRow& row = b.rows[n++];
        row.id = id;
        row.available = ind.available;
        row.count = static_cast<uint8_t>(std::min<unsigned>(ind.value_count, ind.texts.count()));
        for (unsigned i = 0; i < row.count; ++i) {
            const Indicator::TextSlot& slot = ind.texts[i];
            std::array<char, 24>& text = row.texts[i];
            if (!slot.text || slot.size == 0) {
                text[0] = 0;
                continue;
            }
            const size_t len = strnlen(slot.text, std::min<size_t>(slot.size, text.size() - 1));
            std::memcpy(text.data(), slot.text, len);
            text[len] = 0;
        }
    }
    b.rows.resize(n);
    b.groups.resize(set.osdGroups.size());
    for (size_t i = 0; i < set.osdGroups.size(); ++i) {
        const Groups::Group& g = set.osdGroups[i];
        b.groups[i] = {g.x, g.y, g.w, g.h};
    }
}

void readBoard(Board& out) {
    std::lock_guard lock(boardLock);
    const Board& b = board();
    out.version = b.version;
    copyInto(out.rows, b.rows);
    copyInto(out.groups, b.groups);
}

}  // namespace indicatorset

IndicatorSet& indicatorSet() {
    if (IndicatorSet* s = indicatorset::tickSet) return *s;
    return indicatorset::mainSet(true);
}

const IndicatorSet& readIndicatorSet() {
    if (IndicatorSet* s = indicatorset::tickSet) return *s;
    return indicatorset::mainSet(false);
}
