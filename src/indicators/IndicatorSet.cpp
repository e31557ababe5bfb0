#include "indicators/IndicatorSet.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "core/Log.h"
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

struct Published {
    uint64_t version = 0;
    IndicatorSet set;
};

// Leaf lock: guards publishedSlot() alone.
std::mutex publishedLock;
std::shared_ptr<const Published>& publishedSlot() {
    static auto* slot = new std::shared_ptr<const Published>(std::make_shared<const Published>());
    return *slot;
}
std::atomic<uint64_t> publishedVersion{0};

std::shared_ptr<const Published> latest() {
    std::lock_guard<std::mutex> lock(publishedLock);
    return publishedSlot();
}

// The worker's working copy and the version it holds.
struct Working {
    uint64_t version = 0;
    IndicatorSet set;
    bool replaced = false;
};
Working& working() {
    static Working* const made = new Working{};
    return *made;
}

// Gives a script option block of its own to every record of the copy, so the
// main set's dialogs never write a block the worker reads.
void ownOptions(IndicatorSet& set) {
    for (auto& [id, ind] : set.liveIndicators)
        if (ind.options) ind.options = cloneIndicatorOptions(*ind.options);
    for (auto& [id, ind] : set.customIndicatorDefs)
        if (ind.options) ind.options = cloneIndicatorOptions(*ind.options);
}

void takeVersion(Working& w, const Published& p) {
    IndicatorSet next = p.set;
    ownOptions(next);
    for (auto& [id, ind] : next.liveIndicators) {
        auto old = w.set.liveIndicators.find(id);
        if (old != w.set.liveIndicators.end()) ind.takeRuntime(old->second);
    }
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
    w.version = p.version;
    w.replaced = true;
}

[[noreturn]] void wrongThread() {
    logPrintf("ERROR: Indicators: the main set read on a thread that does not own it\n");
    std::fprintf(stderr, "Indicators: the main set read on a thread that does not own it\n");
    std::abort();
}

// The board, guarded by its own leaf lock.
std::mutex boardLock;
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
    if (!edited) return publishedVersion.load();
    edited = false;
    const uint64_t next = publishedVersion.load() + 1;
    auto* copy = new Published{next, mainRecord()};
    ownOptions(copy->set);
    std::shared_ptr<const Published> made(copy);
    std::shared_ptr<const Published> before;
    {
        std::lock_guard<std::mutex> lock(publishedLock);
        before = std::exchange(publishedSlot(), std::move(made));
        publishedVersion.store(next);
    }
    return next;  // `before` goes with no lock held
}

uint64_t version() { return publishedVersion.load(); }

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
    if (publishedVersion.load() != w.version) {
        const std::shared_ptr<const Published> p = latest();
        if (p->version != w.version) takeVersion(w, *p);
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
    std::lock_guard<std::mutex> lock(boardLock);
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
    std::lock_guard<std::mutex> lock(boardLock);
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
