#include "indicators/IndicatorSet.h"
#include "core/Lock.h"
#include "indicators/IndicatorSetOwner.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "core/Log.h"
#include "core/Published.h"
#include "indicators/IndicatorOptions.h"

void IndicatorMap::touch(uint32_t id) {
    const uint32_t slot = slotOf(id);
    if (marked_[slot]) return;
    marked_[slot] = 1;
    touched_.push_back(id);
}

uint32_t IndicatorMap::slotOf(uint32_t id) {
    auto it = slots_.find(id);
    if (it != slots_.end()) return it->second;
    uint32_t slot = slotCount_;
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        ++slotCount_;
        marked_.push_back(0);
    }
    slots_.emplace(id, slot);
    return slot;
}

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
    static IndicatorSet* const made = [] {
        auto* set = new IndicatorSet{};
        set->liveIndicators.track();
        return set;
    }();
    return *made;
}

std::atomic<std::thread::id> mainOwner{};
bool edited = false;  // the main set since the last commit
int editDepth = 0;

// A version of the set as the worker takes it: the record table, each
// record shared with the versions before it while the main thread does not
// touch it, and the groups and order as small values. The custom definitions
// and the name tables stay with the main set.
struct Version {
    indicatorset::RecordTable records;
    std::vector<uint32_t> displayOrder;
    std::vector<uint32_t> inStateIndicators;
    std::vector<Groups::Group> osdGroups;
};

::Published<Version>& published() {
    static auto* made = new ::Published<Version>();
    return *made;
}

// A runtime beside the address of its definition in the working copy.
struct RuntimeEntry {
    const Indicator* def = nullptr;
    IndicatorRuntime rt;
};

// The worker's working copy and the version it holds.
struct Working {
    uint64_t version = 0;
    IndicatorSet set;
    std::unordered_map<uint32_t, RuntimeEntry> runtimes;
    // Scratch of a take: the ids whose runtime starts (fresh) or starts again
    // (with whether its script's init procedure runs) once the Tick made the
    // copy the thread's set (their scripts read it).
    std::vector<uint32_t> fresh;
    std::vector<std::pair<uint32_t, bool>> restarted;
    // The table the working records were copied from.
    RecordTable table;
    // Scratch of a take: the ids whose record came or went.
    std::vector<std::pair<uint32_t, const Indicator*>> came;
    std::vector<uint32_t> gone;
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

// The worker's records of the new version: only the slots whose record
// changed are visited; a changed record is copied and its runtime kept when
// the shape allows (else started afresh); the records of ids gone end, with
// their runtimes.
void takeRecords(Working& w, const RecordTable& table) {
    w.came.clear();
    w.gone.clear();
    w.fresh.clear();
    w.restarted.clear();
    RecordTable::diff(w.table, table,
                      [&w](uint32_t, uint32_t oldId, const RecordTable::Shared& oldRecord, uint32_t newId,
                           const RecordTable::Shared& newRecord) {
                          if (oldRecord) w.gone.push_back(oldId);
                          if (newRecord) w.came.emplace_back(newId, newRecord.get());
                      });
    const auto byId = [](const std::pair<uint32_t, const Indicator*>& e, uint32_t id) { return e.first < id; };
    std::sort(w.came.begin(), w.came.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    IndicatorMap& records = w.set.liveIndicators;
    for (const auto& [id, source] : w.came) {
        IndicatorMap::node_type old = records.extract(id);
        Indicator& ind = records.emplace(id, *source).first->second;
        ownOptions(ind);
        RuntimeEntry& entry = w.runtimes[id];
        IndicatorRuntime kept = std::move(entry.rt);
        entry.rt = IndicatorRuntime{};
        entry.def = &ind;
        if (old && entry.rt.take(std::move(kept), old.mapped(), ind))
            w.restarted.emplace_back(id, IndicatorRuntime::initsAgain(old.mapped(), ind));
        else
            w.fresh.push_back(id);
    }
    for (uint32_t id : w.gone) {
        const auto at = std::lower_bound(w.came.begin(), w.came.end(), id, byId);
        if (at == w.came.end() || at->first != id) {
            records.erase(id);
            w.runtimes.erase(id);
        }
    }
    w.table = table;
}

void takeVersion(Working& w, const Version& p, uint64_t version) {
    takeRecords(w, p.records);
    IndicatorSet& set = w.set;
    set.displayOrder = p.displayOrder;
    set.inStateIndicators = p.inStateIndicators;
    // Measured sizes stay with the group of the same place and name.
    const size_t kept = std::min(p.osdGroups.size(), set.osdGroups.size());
    std::array<BoardGroup, Groups::kMaxGroups> sizes{};
    std::array<bool, Groups::kMaxGroups> same{};
    for (size_t i = 0; i < kept && i < Groups::kMaxGroups; ++i) {
        const Groups::Group& old = set.osdGroups[i];
        same[i] = old.name == p.osdGroups[i].name;
        sizes[i] = {old.x, old.y, old.w, old.h};
    }
    set.osdGroups = p.osdGroups;
    for (size_t i = 0; i < kept && i < Groups::kMaxGroups; ++i) {
        if (!same[i]) continue;
        Groups::Group& g = set.osdGroups[i];
        g.x = sizes[i].x;
        g.y = sizes[i].y;
        g.w = sizes[i].w;
        g.h = sizes[i].h;
    }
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
    next->displayOrder = main.displayOrder;
    next->inStateIndicators = main.inStateIndicators;
    next->osdGroups = main.osdGroups;
    next->records = main.liveIndicators.publish([](const Indicator& ind) {
        auto made = std::make_shared<Indicator>(ind);
        ownOptions(*made);
        return IndicatorMap::Shared(std::move(made));
    });
    return published().publish(std::move(next));
}

uint64_t version() { return published().version(); }

Edit::Edit() { ++editDepth; }
IndicatorSet& Edit::set() { return indicatorSet(); }
IndicatorSet& workingSet() { return indicatorSet(); }
Edit::~Edit() {
    if (--editDepth == 0) commit();
}

std::map<uint32_t, Indicator>& Edit::definitions() { return mainSet(false).customIndicatorDefs; }

void checkCommitted() {
    if (!kCheckThreads || !edited || editDepth > 0) return;
    bool all = false;
    const std::vector<uint32_t> ids = mainRecord().liveIndicators.pending(all);
    std::string names = all ? std::string("all records") : std::string();
    for (uint32_t id : ids) names += (names.empty() ? "" : " ") + std::to_string(id);
    if (names.empty()) names = "groups or order only";
    logPrintf("ERROR: Indicators: the main set was written outside an edit (records: %s)\n", names.c_str());
    std::fprintf(stderr, "Indicators: the main set was written outside an edit (records: %s)\n", names.c_str());
    std::abort();
}

Tick::Tick() : outer_(tickSet) {
    Working& w = working();
    tickSet = &w.set;
    if (published().version() == w.version) return;
    const auto [p, version] = published().getVersioned();
    if (!p || version == w.version) return;
    takeVersion(w, *p, version);
    for (uint32_t id : w.fresh) {
        RuntimeEntry& e = w.runtimes.at(id);
        e.rt.start(*e.def);
    }
    for (const auto& [id, initProc] : w.restarted) {
        RuntimeEntry& e = w.runtimes.at(id);
        e.rt.init(*e.def, true, initProc);
    }
}

Tick::~Tick() { tickSet = outer_; }

namespace {
// Beside the main set outside a Tick; see live().
std::unordered_map<uint32_t, IndicatorRuntime>& standInRuntimes() {
    static auto* made = new std::unordered_map<uint32_t, IndicatorRuntime>();
    return *made;
}
}  // namespace

Live live(uint32_t id) {
    if (tickSet) {
        Working& w = working();
        auto it = w.runtimes.find(id);
        if (it == w.runtimes.end()) return {};
        return {it->second.def, &it->second.rt};
    }
    const IndicatorSet& set = mainSet(false);
    auto it = set.liveIndicators.find(id);
    if (it == set.liveIndicators.end()) return {};
    auto [rt, made] = standInRuntimes().try_emplace(id);
    if (made) rt->second.start(it->second);
    return {&it->second, &rt->second};
}

IndicatorRuntime* restartRuntime(uint32_t id) {
    standInRuntimes().erase(id);
    return live(id).rt;
}

void dropRuntimes() { standInRuntimes().clear(); }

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
        const Live rec = live(id);
        if (!rec) continue;
        const IndicatorRuntime& ind = *rec.rt;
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

Indicator& indicatorAt(uint32_t id) { return indicatorSet().liveIndicators.at(id); }

const IndicatorSet& readIndicatorSet() {
    if (IndicatorSet* s = indicatorset::tickSet) return *s;
    return indicatorset::mainSet(false);
}
