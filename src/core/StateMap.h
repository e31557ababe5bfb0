#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "core/Lock.h"

// Key names bound to handles, for any number of maps. Append-only: a handle
// names its key for the table's life. Any thread may bind (under the
// table's own lock); finding a key takes no lock and allocates nothing.
class KeyBindings {
public:
    static constexpr uint32_t kNone = 0;
    static constexpr size_t kCapacity = 4096;

    KeyBindings();
    KeyBindings(const KeyBindings&) = delete;
    KeyBindings& operator=(const KeyBindings&) = delete;

    // The key's handle, bound now when new; kNone when the table is full.
    uint32_t bind(std::string_view key);
    // The key's handle, kNone when it is not bound. Lock-free.
    uint32_t find(std::string_view key, uint32_t hash) const;
    // Handles 1..size() are bound.
    uint32_t size() const { return count_.load(std::memory_order_acquire); }
    std::string_view key(uint32_t handle) const { return records_[handle - 1].key; }
    uint32_t hash(uint32_t handle) const { return records_[handle - 1].hash; }
    // Names the table; no two tables of a run share a name.
    uint64_t id() const { return id_; }

private:
    static constexpr size_t kSlots = kCapacity * 2;
    struct Record {
        std::string key;
        uint32_t hash = 0;
    };
    // A record is written before its slot and the count publish it, and
    // never again; the slots never move.
    std::unique_ptr<Record[]> records_;
    std::unique_ptr<std::atomic<uint64_t>[]> slots_;  // handle in the low half, hash in the high; 0 empty
    std::atomic<uint32_t> count_{0};
    const uint64_t id_;
    Mutex<LockRank::KeyBinding> bindMutex_;  // leaf: one binder at a time appends records and slots
};

// The table the live map and the indicators bind into.
KeyBindings& liveKeyBindings();

// The current game state: key text -> value text, unique keys, no order.
// Values are kept as text; readers convert them.
//
// Open addressing over entries the map owns. Entries live in fixed chunks, so
// a pointer to one stays valid until that entry is erased or the map is
// cleared. clear() keeps every chunk and every text's capacity, so a cycle
// that refills the map with keys and values of the sizes it had before
// allocates nothing.
// A key can be bound: from then on the entry under it is known as it is
// inserted, so a reader of a bound key does no lookup; the number of an
// entry's text is read once until the text is written again. Bindings come
// from the map's table: a table given at construction, else its own,
// made by the first bind().
// No lock of its own: the live map has one owner thread (stateMapHere).
// Const readers fill caches (numbers, new bindings): one reader at a time.
class StateMap {
public:
    struct Entry {
        std::string first;
        std::string second;
    };
    using value_type = Entry;

    template <bool Const>
    class Iter {
    public:
        using MapPtr = std::conditional_t<Const, const StateMap*, StateMap*>;
        using Ref = std::conditional_t<Const, const Entry&, Entry&>;
        using Ptr = std::conditional_t<Const, const Entry*, Entry*>;
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = Entry;
        using pointer = Ptr;
        using reference = Ref;
        Iter() = default;
        Iter(MapPtr map, uint32_t index) : map_(map), index_(index) { skipDead(); }
        operator Iter<true>() const
            requires(!Const)
        {
            return Iter<true>(map_, index_);
        }
        Ref operator*() const { return map_->entry(index_); }
        Ptr operator->() const { return &map_->entry(index_); }
        Iter& operator++() {
            ++index_;
            skipDead();
            return *this;
        }
        Iter operator++(int) {
            Iter old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iter& o) const { return index_ == o.index_; }
        uint32_t index() const { return index_; }

    private:
        void skipDead() {
            while (index_ < map_->used_ && !map_->live(index_)) ++index_;
        }
        MapPtr map_ = nullptr;
        uint32_t index_ = 0;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    StateMap() = default;
    // Bindings from `table`, which outlives the map.
    explicit StateMap(KeyBindings& table) : table_(&table), bindingTable_(table.id()) {}
    // A copy has the entries and no bindings.
    StateMap(const StateMap& other);
    StateMap& operator=(const StateMap& other);
    // The contents, table and name move; the source is left empty.
    StateMap(StateMap&& other) noexcept { swapWith(other); }
    StateMap& operator=(StateMap&& other) noexcept;

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, used_); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, used_); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Entries scripts added since the last clear.
    size_t scriptEntries() const { return scriptEntries_; }
    // Adds key/value only when the key is absent, as a script's entry; true
    // when added.
    bool emplaceScript(std::string_view key, std::string_view value);
    // True when the entry was added by emplaceScript.
    bool isScriptEntry(const_iterator it) const { return it != end() && byScript(it.index()); }

    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    size_t count(std::string_view key) const { return findIndex(key, hashKey(key)) == kNone ? 0 : 1; }
    // Throws std::out_of_range for a missing key.
    std::string& at(std::string_view key);
    const std::string& at(std::string_view key) const;
    // Adds an empty value when the key is absent.
    std::string& operator[](std::string_view key);

    // Adds key/value only when the key is absent; an existing entry keeps its
    // value. The iterator names the entry with that key.
    std::pair<iterator, bool> emplace(std::string_view key, std::string_view value);
    bool insertIfAbsent(std::string_view key, std::string_view value) {
        bool added = false;
        insert(key, value, added);
        return added;
    }

    // Removes the entry; returns the next one.
    iterator erase(const_iterator it);
    size_t erase(std::string_view key);

    // Empties the map, keeping chunks, texts and the slot table.
    void clear();
    // Makes room for n entries without growing the slot table later.
    void reserve(size_t n);
    // Entries the slot table holds before it must grow.
    size_t capacity() const { return slots_.size() / 2; }

    static uint32_t hashKey(std::string_view key);

    // Binds key in the map's table (once; later calls give the same
    // handle). kNoBinding when kMaxBindings keys are bound already.
    static constexpr uint32_t kNoBinding = KeyBindings::kNone;
    static constexpr size_t kMaxBindings = KeyBindings::kCapacity;
    uint32_t bind(std::string_view key);
    // The entry under a bound key, or end(). Takes no lock and, but for a
    // key bound since the last call, does no lookup.
    const_iterator findBound(uint32_t binding) const {
        if (binding == kNoBinding || binding > seenBindings_) return findNewlyBound(binding);
        const Follow& f = follow_[binding - 1];
        return f.gen == gen_ ? const_iterator(this, f.index) : end();
    }
    // Names the binding table handles belong to; a map that takes another's
    // contents by move takes its table and its name.
    uint64_t bindingTable() const { return bindingTable_; }
    // The number strtof reads from the entry's text; whole when it reads all
    // of it.
    float numberAt(const_iterator it, bool& whole) const;

private:
    static constexpr uint32_t kChunkBits = 6;
    static constexpr uint32_t kChunkSize = 1u << kChunkBits;
    static constexpr uint32_t kNone = UINT32_MAX;

    struct Chunk {
        Entry entries[kChunkSize];
        uint32_t hashes[kChunkSize];
        uint32_t binding[kChunkSize];  // the entry's key binding, kNoBinding when none
        float number[kChunkSize];
        uint8_t parsed[kChunkSize];  // number: 0 not read yet, 1 whole text, 2 part
        bool alive[kChunkSize];
        bool script[kChunkSize];
    };
    // Where a binding's entry is in this map.
    struct Follow {
        uint32_t index = 0;  // the entry, while gen is the map's
        uint32_t gen = 0;
    };

    // Mutable access may write the text: its number is read again.
    Entry& entry(uint32_t i) {
        chunks_[i >> kChunkBits]->parsed[i & (kChunkSize - 1)] = 0;
        return chunks_[i >> kChunkBits]->entries[i & (kChunkSize - 1)];
    }
    const Entry& entry(uint32_t i) const { return chunks_[i >> kChunkBits]->entries[i & (kChunkSize - 1)]; }
    uint32_t& hashOf(uint32_t i) { return chunks_[i >> kChunkBits]->hashes[i & (kChunkSize - 1)]; }
    bool live(uint32_t i) const { return chunks_[i >> kChunkBits]->alive[i & (kChunkSize - 1)]; }
    void setLive(uint32_t i, bool v) { chunks_[i >> kChunkBits]->alive[i & (kChunkSize - 1)] = v; }
    bool byScript(uint32_t i) const { return chunks_[i >> kChunkBits]->script[i & (kChunkSize - 1)]; }
    void setByScript(uint32_t i, bool v) { chunks_[i >> kChunkBits]->script[i & (kChunkSize - 1)] = v; }

    // kNone when absent; freeSlot then gets the empty slot the probe ended on.
    uint32_t findIndex(std::string_view key, uint32_t hash, size_t* freeSlot = nullptr) const;
    static uint64_t slotValue(uint32_t index, uint32_t hash) { return (static_cast<uint64_t>(hash) << 32) | (index + 1); }
    // Index of the entry with key, added with value when absent.
    uint32_t insert(std::string_view key, std::string_view value, bool& added);
    uint32_t append(std::string_view key, std::string_view value, uint32_t hash);
    void placeSlot(uint32_t index, uint32_t hash);
    void removeSlot(uint32_t index, uint32_t hash);
    void rehash(size_t slotCount);
    const KeyBindings* bindings() const { return table_ ? table_ : ownTable_.get(); }
    uint32_t findBinding(std::string_view key, uint32_t hash) const {
        const KeyBindings* t = bindings();
        return t && t->size() != 0 ? t->find(key, hash) : kNoBinding;
    }
    void swapWith(StateMap& other) noexcept;
    void follow(uint32_t binding, uint32_t index) const;
    // Follows the entries of keys bound since the last call; then as
    // findBound.
    const_iterator findNewlyBound(uint32_t binding) const;
    static uint64_t newBindingTable();

    std::vector<std::unique_ptr<Chunk>> chunks_;
    // Each slot: entry index + 1 (0 = empty) in the low half, hash in the high.
    std::vector<uint64_t> slots_;
    uint32_t used_ = 0;  // entry positions handed out since the last clear
    uint32_t size_ = 0;  // live entries
    uint32_t scriptEntries_ = 0;
    KeyBindings* table_ = nullptr;           // the table given at construction
    std::unique_ptr<KeyBindings> ownTable_;  // else the map's own, made by bind()
    // handle - 1; kMaxBindings of them, made when the first binding is met.
    mutable std::unique_ptr<Follow[]> follow_;
    mutable uint32_t seenBindings_ = 0;  // bindings 1..seenBindings_ are followed
    uint32_t gen_ = 1;                   // follows of another gen name no entry
    uint64_t bindingTable_ = newBindingTable();
};

// The process-wide live map, refilled by the telemetry worker every cycle;
// it binds into liveKeyBindings().
// While the worker runs, it and the derived values beside it
// (core/DerivedValues.h) are that thread's own: it reads and writes them
// without a lock, and other threads touch neither (they read the State
// window's copy, core/StateSnapshot.h). While no worker runs, the thread
// holding globalMutex may use them (start-up, tests).
extern StateMap stateMap;

// The worker takes the live map at its start and gives it back at its end,
// each with globalMutex held: a thread that checks stateMapHere under
// globalMutex never overlaps a step of the worker.
void claimStateMap();
void releaseStateMap();
// True on the thread that owns the live map, or on any thread while none
// does.
bool stateMapHere();

// Room the worker reserves before it parses the state documents.
inline constexpr size_t kStateMapReserve = 256;

// Makes room for kStateMapReserve entries. Never shrinks.
inline void stateReserve(StateMap& map) { map.reserve(kStateMapReserve); }

// Script writes are refused once scripts have added this many entries; the
// game's entries do not count.
inline constexpr size_t kStateMapScriptLimit = 128;
inline constexpr size_t kStateScriptMaxKey = 32;
inline constexpr size_t kStateScriptMaxText = 24;

// Adds key/value only when the key is absent; an existing entry keeps its
// value. True when the entry was added.
bool stateInsertIfAbsent(StateMap& map, std::string_view key, std::string_view value);

// The number as printf "%f" writes it, inserted only when the key is absent.
bool stateInsertNumberIfAbsent(StateMap& map, std::string_view key, double value);

// Script writes: adds the entry only when the key is absent, so a script
// never replaces a game value or an earlier entry. Refused (false) when
// scripts already added kStateMapScriptLimit entries, when the key is
// longer than kStateScriptMaxKey or the text longer than kStateScriptMaxText
// bytes.
bool stateScriptWrite(StateMap& map, std::string_view key, std::string_view text);

// Who wrote each state key first in the run: a script (any id above
// kContested) or the game (kGameOwner); or the two scripts a key is
// contested between, each with the cycle it last wrote the key in.
// Outlives the cycles' clears. A fixed table: past kCapacity keys, a new
// key takes the place of one nobody wrote for kStaleAfter cycles, or one
// the caller gives up (evictOne), else it gets no owner (the caller refuses
// it). No allocation after construction.
class StateKeyOwners {
public:
    static constexpr uint64_t kNoOwner = 0;
    static constexpr uint64_t kGameOwner = 1;
    static constexpr uint64_t kContested = 2;
    static constexpr size_t kCapacity = 2048;
    static constexpr uint64_t kStaleAfter = 1200;

    StateKeyOwners();
    // The key's owner, kContested when two scripts write it, kNoOwner when
    // none.
    uint64_t owner(std::string_view key) const;
    // Makes `owner` the key's owner when it has none (always for `force`)
    // and notes the key as written in cycle `now`. True when the key is
    // (now) the owner's; false when another owns it, it is contested, or
    // there is no room. A key taken from one nobody wrote for kStaleAfter
    // cycles names its owner and rival in *staleOwner and *staleRival.
    bool claim(std::string_view key, uint64_t owner, uint64_t now, bool force = false,
               uint64_t* staleOwner = nullptr, uint64_t* staleRival = nullptr);
    // Makes a key another script owns contested between that owner and
    // `rival`. Returns the owner it had (kNoOwner when none: nothing
    // changes).
    uint64_t contest(std::string_view key, uint64_t rival, uint64_t now);
    // The two scripts a contested key is between; false when it is not
    // contested.
    bool contestants(std::string_view key, uint64_t& first, uint64_t& second) const;
    // A write of a contested key by `writer`, in cycle `now`. When the
    // other side has not written it for `quiet` cycles the contest ends and
    // the key is the writer's alone (true, the other side in *other); else
    // false, the other side in *other (kNoOwner when the writer is neither).
    bool contestWrite(std::string_view key, uint64_t writer, uint64_t now, uint64_t quiet, uint64_t* other);
    // Cycles since the owner of an uncontested key last wrote it; 0 when
    // it has no owner or is contested.
    uint64_t quietFor(std::string_view key, uint64_t now) const;
    // Gives an owned, uncontested key to `owner`, noted as written in `now`.
    void giveTo(std::string_view key, uint64_t owner, uint64_t now);
    // True once per key from its first contest on, until it is freed.
    bool firstContest(std::string_view key);
    // Frees the uncontested key of `owner` written least lately; false when
    // it owns none.
    bool evictOne(uint64_t owner);
    // Frees every key `owner` holds alone; a key contested with it goes to
    // the other side. Returns how many keys it held.
    size_t release(uint64_t owner);
    void clear();
    size_t size() const { return live_; }

private:
    static constexpr size_t kSlots = kCapacity * 2;
    static constexpr size_t kKeyMax = 32;
    struct Slot {
        uint64_t owner = kNoOwner;  // kNoOwner: free (a key there is a tombstone)
        uint64_t rival = kNoOwner;  // set: the key is contested between owner and rival
        uint64_t lastUse = 0;       // last write by either
        uint64_t ownerWrote = 0;    // last write by the owner, by the rival
        uint64_t rivalWrote = 0;
        uint32_t hash = 0;
        uint8_t len = 0;
        bool used = false;  // ever taken since the last rebuild: probes go on past it
        bool told = false;  // its first contest was reported
        char key[kKeyMax];
    };
    size_t find(std::string_view key, uint32_t hash) const;  // kSlots when absent
    size_t findLive(std::string_view key) const;             // kSlots when absent or free
    void rebuild();
    bool evictStale(uint64_t now, uint64_t* staleOwner, uint64_t* staleRival);
    void freeSlot(Slot& slot);
    std::vector<Slot> slots_;
    std::vector<Slot> scratch_;
    size_t live_ = 0;
    size_t used_ = 0;
    size_t hand_ = 0;  // where the search for a stale key goes on
};

// Removes key when present, without building a key string; true when it was there.
inline bool stateErase(StateMap& map, std::string_view key) { return map.erase(key) != 0; }

// Entry of the live stateMap under key, or null. The map's owner thread.
const StateMap::value_type* findStateValue(std::string_view key);

// Writes value with `precision` decimals as printf "%.*f" does; returns the
// length. `out` must hold kFixedTextMax bytes.
inline constexpr size_t kFixedTextMax = 352;
size_t writeFixed(char* out, double value, int precision);
