/*
 * Keeps text entries in chunks in insertion order and finds them through a separate table of hash
 * and index, so growing that table moves no entry. Keys can also be bound to numbers in a
 * KeyBindings table; a map follows a bound key to its entry, and a follow counts while its
 * generation equals the map's. Script writes use the same insertion under limits on count and
 * length. A further table records which writer owns a key, with at most one rival, until one side
 * falls quiet.
 */
#include "core/StateMap.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

// Built at the first call, so the global map below, or another static that binds a key during
// start-up, finds the table ready whatever the order of initialisation.
KeyBindings& liveKeyBindings() {
    static KeyBindings table;
    return table;
}

StateMap stateMap(liveKeyBindings());

namespace {
// The live map's owner; a default id while none.
std::atomic<std::thread::id> stateOwner{};
}  // namespace

void claimStateMap() { stateOwner.store(std::this_thread::get_id()); }

void releaseStateMap() { stateOwner.store(std::thread::id{}); }

bool stateMapHere() {
    const std::thread::id owner = stateOwner.load();
    return owner == std::thread::id{} || owner == std::this_thread::get_id();
}

namespace {

std::atomic<uint64_t> nextTableId{1};

inline uint64_t load64(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint64_t load32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t mix(uint64_t a, uint64_t b) {
    const __uint128_t r = static_cast<__uint128_t>(a ^ 0xa0761d6478bd642full) * (b ^ 0xe7037ed1a0b428dbull);
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

}  // namespace

// The length goes into the start value because short keys can share a tail: "a" and "aaa" both
// give the bytes a, a, a below. An 11-byte key mixes bytes 0 to 7 in the loop and then 3 to 10 as
// the tail; a 6-byte key packs bytes 0 to 3 and 2 to 5 into one word.
uint32_t StateMap::hashKey(std::string_view key) {
    const char* p = key.data();
    const size_t size = key.size();
    size_t n = size;
    uint64_t h = 0x9e3779b97f4a7c15ull ^ size;
    while (n > 8) {
        h = mix(h, load64(p));
        p += 8;
        n -= 8;
    }
    // The last bytes with whole loads inside the key (overlapping the part
    // already mixed when the key is long enough): a byte-wise copy into a
    // word stalls the load that follows it.
    uint64_t tail;
    if (size >= 8) {
        tail = load64(key.data() + size - 8);
    } else if (n >= 4) {
        tail = (load32(p) << 32) | load32(p + n - 4);
    } else if (n > 0) {
        const auto byte = [](char c) { return static_cast<uint64_t>(static_cast<unsigned char>(c)); };
        tail = (byte(p[0]) << 16) | (byte(p[n / 2]) << 8) | byte(p[n - 1]);
    } else {
        tail = 0;
    }
    h = mix(h, tail);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

KeyBindings::KeyBindings()
    : records_(std::make_unique<Record[]>(kCapacity)),
      slots_(std::make_unique<std::atomic<uint64_t>[]>(kSlots)),
      id_(nextTableId.fetch_add(1, std::memory_order_relaxed)) {
    for (size_t i = 0; i < kSlots; ++i) slots_[i].store(0, std::memory_order_relaxed);
}

// Takes no lock. A slot holds the hash in its upper half and the record number, counted from 1, in
// its lower, so 0 can mean free.
uint32_t KeyBindings::find(std::string_view key, uint32_t hash) const {
    const size_t mask = kSlots - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
        // Acquire: the record a slot names was written before the slot.
        const uint64_t slot = slots_[s].load(std::memory_order_acquire);
        if (slot == 0) return kNone;
        const uint32_t b = static_cast<uint32_t>(slot);
        if (static_cast<uint32_t>(slot >> 32) == hash && records_[b - 1].key == key) return b;
    }
}

// Looks without the lock first, so a key already bound costs no locking. Numbers run from 1 in
// binding order and are not taken back; a full table gives kNone for a new key.
uint32_t KeyBindings::bind(std::string_view key) {
    const uint32_t hash = StateMap::hashKey(key);
    if (const uint32_t found = find(key, hash); found != kNone) return found;
    std::lock_guard lock(bindMutex_);
    // Another binder may have added it meanwhile.
    if (const uint32_t found = find(key, hash); found != kNone) return found;
    const uint32_t n = count_.load(std::memory_order_relaxed);
    if (n >= kCapacity) return kNone;
    const uint32_t b = n + 1;
    Record& record = records_[n];
    record.key.assign(key);
    record.hash = hash;
    // At most half the slots are taken: the probe ends on a free one.
    const size_t mask = kSlots - 1;
    size_t s = hash & mask;
    while (slots_[s].load(std::memory_order_relaxed) != 0) s = (s + 1) & mask;
    // Released after the record is filled, since find follows the slot to the record without the
    // lock. The count goes up last, so a reader that acquires the new count can rely on both.
    slots_[s].store((static_cast<uint64_t>(hash) << 32) | b, std::memory_order_release);
    count_.store(b, std::memory_order_release);
    return b;
}

StateMap::StateMap(const StateMap& other) { *this = other; }

StateMap& StateMap::operator=(StateMap&& other) noexcept {
    StateMap taken(std::move(other));
    swapWith(taken);
    return *this;
}

void StateMap::swapWith(StateMap& o) noexcept {
    using std::swap;
    swap(chunks_, o.chunks_);
    swap(slots_, o.slots_);
    swap(used_, o.used_);
    swap(size_, o.size_);
    swap(scriptEntries_, o.scriptEntries_);
    swap(table_, o.table_);
    swap(ownTable_, o.ownTable_);
    swap(follow_, o.follow_);
    swap(seenBindings_, o.seenBindings_);
    swap(gen_, o.gen_);
    swap(bindingTable_, o.bindingTable_);
}

// Entries go in through emplace in the source's order, so this map's own bindings follow them; the
// source's binding table is not taken over.
StateMap& StateMap::operator=(const StateMap& other) {
    if (this == &other) return *this;
    clear();
    reserve(other.size_);
    for (const Entry& e : other) emplace(e.first, e.second);
    scriptEntries_ = other.scriptEntries_;
    return *this;
}

// Linear probing that ends at the first free slot, which exists because at most half the slots are
// taken. freeSlot is written on a miss alone, and not at all while the table has no slots.
uint32_t StateMap::findIndex(std::string_view key, uint32_t hash, size_t* freeSlot) const {
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
        const uint64_t slot = slots_[s];
        if (slot == 0) {
            if (freeSlot) *freeSlot = s;
            return kNone;
        }
        if (static_cast<uint32_t>(slot >> 32) == hash) {
            const uint32_t index = static_cast<uint32_t>(slot) - 1;
            if (entry(index).first == key) return index;
        }
    }
}

StateMap::iterator StateMap::find(std::string_view key) {
    const uint32_t i = findIndex(key, hashKey(key));
    return i == kNone ? end() : iterator(this, i);
}

StateMap::const_iterator StateMap::find(std::string_view key) const {
    const uint32_t i = findIndex(key, hashKey(key));
    return i == kNone ? end() : const_iterator(this, i);
}

std::string& StateMap::at(std::string_view key) {
    const uint32_t i = findIndex(key, hashKey(key));
    if (i == kNone) throw std::out_of_range("StateMap::at");
    return entry(i).second;
}

const std::string& StateMap::at(std::string_view key) const {
    const uint32_t i = findIndex(key, hashKey(key));
    if (i == kNone) throw std::out_of_range("StateMap::at");
    return entry(i).second;
}

std::string& StateMap::operator[](std::string_view key) { return emplace(key, {}).first->second; }

void StateMap::placeSlot(uint32_t index, uint32_t hash) {
    const size_t mask = slots_.size() - 1;
    size_t s = hash & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = slotValue(index, hash);
}

void StateMap::rehash(size_t slotCount) {
    slots_.assign(slotCount, 0);
    for (uint32_t i = 0; i < used_; ++i)
        if (live(i)) placeSlot(i, hashOf(i));
}

// Doubles from 16, so the size stays the power of two the probe masks need, with n at most half of
// it: 100 entries ask for 256 slots, as half of 128 is too few.
void StateMap::reserve(size_t n) {
    size_t want = 16;
    while (want / 2 < n) want *= 2;
    if (want > slots_.size()) rehash(want);
}

// Writes the entry but not its slot; insert does that. clear keeps the chunks, so after it the
// places and their strings are used again from index 0.
uint32_t StateMap::append(std::string_view key, std::string_view value, uint32_t hash) {
    if (used_ == chunks_.size() * kChunkSize) chunks_.push_back(std::make_unique<Chunk>());
    const uint32_t index = used_++;
    // A view into this map's own texts stays valid: chunks never move and the
    // new entry is not one of them.
    Entry& e = entry(index);
    // A steady cycle brings the same keys in the same order: the entry
    // mostly holds its key already.
    if (e.first != key) e.first.assign(key);
    e.second.assign(value);
    hashOf(index) = hash;
    setLive(index, true);
    setByScript(index, false);
    // A reused place may still hold the binding of an earlier entry, and erase would then end the
    // follow of the wrong key.
    chunks_[index >> kChunkBits]->binding[index & (kChunkSize - 1)] = kNoBinding;
    const uint32_t b = findBinding(key, hash);
    if (b != kNoBinding) follow(b, index);
    ++size_;
    return index;
}

std::pair<StateMap::iterator, bool> StateMap::emplace(std::string_view key, std::string_view value) {
    bool added = false;
    const uint32_t index = insert(key, value, added);
    return {iterator(this, index), added};
}

// A key already there keeps its value and gives added false. Otherwise the table doubles before it
// would pass half full: with 16 slots the eighth entry fits and the ninth brings 32.
uint32_t StateMap::insert(std::string_view key, std::string_view value, bool& added) {
    const uint32_t hash = hashKey(key);
    size_t freeSlot = 0;
    const uint32_t found = findIndex(key, hash, &freeSlot);
    added = found == kNone;
    if (!added) return found;
    if ((size_ + 1) * 2 > slots_.size()) {
        rehash(slots_.empty() ? 16 : slots_.size() * 2);
        // The free slot found before belongs to the old table, so the probe is run again.
        findIndex(key, hash, &freeSlot);
    }
    // The probe that missed ended on the free slot the key belongs in.
    const uint32_t index = append(key, value, hash);
    slots_[freeSlot] = slotValue(index, hash);
    return index;
}

void StateMap::removeSlot(uint32_t index, uint32_t hash) {
    const size_t mask = slots_.size() - 1;
    size_t s = hash & mask;
    while (static_cast<uint32_t>(slots_[s]) != index + 1) s = (s + 1) & mask;
    // Backward-shift deletion keeps every probe run unbroken.
    for (size_t next = (s + 1) & mask;; next = (next + 1) & mask) {
        const uint64_t slot = slots_[next];
        if (slot == 0) break;
        // With 16 slots, s = 5 and next = 7, an entry whose home is 6 stays, since its probe does
        // not cross 5, while one with home 5 moves there and leaves 7 as the new gap. The second
        // form below covers a run that wraps, such as s = 14 and next = 1.
        const size_t home = static_cast<uint32_t>(slot >> 32) & mask;
        // Move the entry back when its home does not lie in (s, next].
        const bool stays = s <= next ? (home > s && home <= next) : (home > s || home <= next);
        if (stays) continue;
        slots_[s] = slot;
        s = next;
    }
    slots_[s] = 0;
}

// Frees the slot but not the place: used_ stays, so the other entries keep their index and order,
// and the place is reused only after clear.
StateMap::iterator StateMap::erase(const_iterator it) {
    const uint32_t index = it.index();
    removeSlot(index, hashOf(index));
    setLive(index, false);
    const uint32_t b = chunks_[index >> kChunkBits]->binding[index & (kChunkSize - 1)];
    if (b != kNoBinding) follow_[b - 1].gen = 0;
    --size_;
    return iterator(this, index + 1);
}

size_t StateMap::erase(std::string_view key) {
    const uint32_t index = findIndex(key, hashKey(key));
    if (index == kNone) return 0;
    erase(const_iterator(this, index));
    return 1;
}

// Keeps chunks, texts and table memory for the next fill. Raising gen_ puts the follows out of
// date at once, without visiting them.
void StateMap::clear() {
    for (uint32_t i = 0; i < used_; ++i) setLive(i, false);
    if (!slots_.empty()) std::memset(slots_.data(), 0, slots_.size() * sizeof slots_[0]);
    used_ = 0;
    size_ = 0;
    scriptEntries_ = 0;
    if (++gen_ == 0) {
        // Wrapped: no follow may look current.
        if (follow_)
            for (size_t b = 0; b < kMaxBindings; ++b) follow_[b].gen = 0;
        gen_ = 1;
    }
}

uint64_t StateMap::newBindingTable() { return nextTableId.fetch_add(1, std::memory_order_relaxed); }

void StateMap::follow(uint32_t b, uint32_t index) const {
    // Made once, at the first binding met: a steady cycle allocates nothing.
    if (!follow_) follow_ = std::make_unique<Follow[]>(kMaxBindings);
    chunks_[index >> kChunkBits]->binding[index & (kChunkSize - 1)] = b;
    follow_[b - 1] = Follow{index, gen_};
}

uint32_t StateMap::bind(std::string_view key) {
    if (!bindings()) {
        ownTable_ = std::make_unique<KeyBindings>();
        bindingTable_ = ownTable_->id();
    }
    const uint32_t b = (table_ ? table_ : ownTable_.get())->bind(key);
    if (b != kNoBinding) findBound(b);  // an entry already there is followed from now on
    return b;
}

// Catches up with the binding table: with 3 seen and 5 bound, keys 4 and 5 are looked up by their
// stored hash and followed, or marked as having no entry. A number the table has not given out
// yields end().
StateMap::const_iterator StateMap::findNewlyBound(uint32_t b) const {
    const KeyBindings* t = bindings();
    if (b == kNoBinding || !t || b > t->size()) return end();
    // Keys bound since the last call (by any thread) whose entries were
    // inserted before: their entries are looked up once.
    const uint32_t bound = t->size();
    for (uint32_t n = seenBindings_ + 1; n <= bound; ++n) {
        const uint32_t index = findIndex(t->key(n), t->hash(n));
        if (index != kNone) {
            follow(n, index);
        } else if (follow_) {
            follow_[n - 1].gen = 0;
        }
    }
    if (!follow_) follow_ = std::make_unique<Follow[]>(kMaxBindings);
    seenBindings_ = bound;
    return findBound(b);
}

// Parses on first use and keeps the result: parsed is 0 before, 1 when strtof used the whole text
// and 2 when not. "12.5" is whole, "12abc" gives 12 with whole false, and an empty text counts as
// a whole 0.
float StateMap::numberAt(const_iterator it, bool& whole) const {
    const uint32_t i = it.index();
    Chunk& chunk = *chunks_[i >> kChunkBits];
    const uint32_t k = i & (kChunkSize - 1);
    if (chunk.parsed[k] == 0) {
        const std::string& text = chunk.entries[k].second;
        char* end = nullptr;
        chunk.number[k] = std::strtof(text.c_str(), &end);
        chunk.parsed[k] = end == text.c_str() + text.size() ? 1 : 2;
    }
    whole = chunk.parsed[k] == 1;
    return chunk.number[k];
}

// out needs room for kFixedTextMax characters and gets no ending NUL. 1.5 at precision 2 gives
// "1.50" and returns 4; a value that does not fit returns 0.
size_t writeFixed(char* out, double value, int precision) {
    if (precision < 0) precision = 0;
    if (precision > 30) precision = 30;
    const auto res = std::to_chars(out, out + kFixedTextMax, value, std::chars_format::fixed, precision);
    return res.ec == std::errc() ? static_cast<size_t>(res.ptr - out) : 0;
}

bool stateInsertIfAbsent(StateMap& map, std::string_view key, std::string_view value) {
    return map.insertIfAbsent(key, value);
}

bool stateInsertNumberIfAbsent(StateMap& map, std::string_view key, double value) {
    if (map.count(key)) return false;
    char buf[kFixedTextMax];
    const size_t n = writeFixed(buf, value, 6);
    return map.insertIfAbsent(key, std::string_view(buf, n));
}

// An entry that was already there is neither marked nor counted, so scriptEntries_ grows by what
// was really added.
bool StateMap::emplaceScript(std::string_view key, std::string_view value) {
    bool added = false;
    const uint32_t index = insert(key, value, added);
    if (!added) return false;
    setByScript(index, true);
    ++scriptEntries_;
    return true;
}

bool stateScriptWrite(StateMap& map, std::string_view key, std::string_view text) {
    if (map.scriptEntries() >= kStateMapScriptLimit) return false;
    if (key.size() > kStateScriptMaxKey || text.size() > kStateScriptMaxText) return false;
    // Never replaces an entry, the game's or an earlier script's.
    return map.emplaceScript(key, text);
}

// --- key owners ----------------------------------------------------------------

StateKeyOwners::StateKeyOwners() : slots_(kSlots), scratch_(kSlots) {}

// A freed slot keeps its key and still matches here, so claim can take it back; findLive filters
// those out. The probe counts its steps, and kSlots means not found.
size_t StateKeyOwners::find(std::string_view key, uint32_t hash) const {
    const size_t mask = kSlots - 1;
    for (size_t s = hash & mask, n = 0; n < kSlots; s = (s + 1) & mask, ++n) {
        const Slot& slot = slots_[s];
        if (!slot.used) return kSlots;
        if (slot.hash == hash && slot.len == key.size() && std::memcmp(slot.key, key.data(), key.size()) == 0)
            return s;
    }
    return kSlots;
}

size_t StateKeyOwners::findLive(std::string_view key) const {
    if (key.size() > kKeyMax) return kSlots;
    const size_t s = find(key, StateMap::hashKey(key));
    return s != kSlots && slots_[s].owner != kNoOwner ? s : kSlots;
}

uint64_t StateKeyOwners::owner(std::string_view key) const {
    const size_t s = findLive(key);
    if (s == kSlots) return kNoOwner;
    return slots_[s].rival != kNoOwner ? kContested : slots_[s].owner;
}

// Notes the rival when the key has none yet, the two ids differ and both lie above kContested. A
// third writer changes nothing but lastUse. The return value is the present owner, contested or
// not.
uint64_t StateKeyOwners::contest(std::string_view key, uint64_t rival, uint64_t now) {
    const size_t s = findLive(key);
    if (s == kSlots) return kNoOwner;
    Slot& slot = slots_[s];
    slot.lastUse = now;
    if (slot.rival == kNoOwner && slot.owner > kContested && rival > kContested && rival != slot.owner) {
        slot.rival = rival;
        slot.rivalWrote = now;
    }
    return slot.owner;
}

bool StateKeyOwners::contestants(std::string_view key, uint64_t& first, uint64_t& second) const {
    const size_t s = findLive(key);
    if (s == kSlots || slots_[s].rival == kNoOwner) return false;
    first = slots_[s].owner;
    second = slots_[s].rival;
    return true;
}

// Records a write by one of the two contestants and ends the contest when the other has been
// silent for quiet: with quiet 100 and the other's last write at 1000, a write at 1050 returns
// false and one at 1100 makes the writer sole owner. other names the opponent in both cases.
bool StateKeyOwners::contestWrite(std::string_view key, uint64_t writer, uint64_t now, uint64_t quiet,
                                  uint64_t* other) {
    *other = kNoOwner;
    const size_t s = findLive(key);
    if (s == kSlots || slots_[s].rival == kNoOwner) return false;
    Slot& slot = slots_[s];
    uint64_t otherWrote = 0;
    if (writer == slot.owner) {
        slot.ownerWrote = now;
        *other = slot.rival;
        otherWrote = slot.rivalWrote;
    } else if (writer == slot.rival) {
        slot.rivalWrote = now;
        *other = slot.owner;
        otherWrote = slot.ownerWrote;
    } else {
        return false;
    }
    slot.lastUse = now;
    if (now - otherWrote < quiet) return false;
    slot.owner = writer;
    slot.rival = kNoOwner;
    slot.ownerWrote = now;
    return true;
}

uint64_t StateKeyOwners::quietFor(std::string_view key, uint64_t now) const {
    const size_t s = findLive(key);
    if (s == kSlots || slots_[s].rival != kNoOwner) return 0;
    return now - slots_[s].ownerWrote;
}

void StateKeyOwners::giveTo(std::string_view key, uint64_t owner, uint64_t now) {
    const size_t s = findLive(key);
    if (s == kSlots || slots_[s].rival != kNoOwner) return;
    slots_[s].owner = owner;
    slots_[s].ownerWrote = now;
    slots_[s].lastUse = now;
}

// True once until the slot is freed, which clears told; a forced claim on an owned key leaves it
// set.
bool StateKeyOwners::firstContest(std::string_view key) {
    const size_t s = findLive(key);
    if (s == kSlots || slots_[s].told) return false;
    slots_[s].told = true;
    return true;
}

// used, hash and key stay, because clearing used would cut probe runs that pass this slot. The
// slot must have an owner, or live_ would be lowered twice.
void StateKeyOwners::freeSlot(Slot& slot) {
    slot.owner = kNoOwner;
    slot.rival = kNoOwner;
    slot.told = false;
    --live_;
}

bool StateKeyOwners::evictOne(uint64_t owner) {
    Slot* oldest = nullptr;
    for (Slot& slot : slots_)
        if (slot.used && slot.owner == owner && slot.rival == kNoOwner && (!oldest || slot.lastUse < oldest->lastUse))
            oldest = &slot;
    if (!oldest) return false;
    freeSlot(*oldest);
    return true;
}

// Drops the free slots' keys, so probes end early again.
void StateKeyOwners::rebuild() {
    // Swapping with scratch_ avoids an allocation. Slots move, so an index found earlier no longer
    // holds; live_ is unchanged, and used_ drops to it.
    scratch_.swap(slots_);
    for (Slot& s : slots_) s = Slot{};
    used_ = 0;
    const size_t mask = kSlots - 1;
    for (const Slot& old : scratch_) {
        if (!old.used || old.owner == kNoOwner) continue;
        size_t s = old.hash & mask;
        while (slots_[s].used) s = (s + 1) & mask;
        slots_[s] = old;
        ++used_;
    }
}

// hand_ keeps its place between calls, so repeated calls work round the whole table. A contested
// key can go too, which is why both ids are reported.
bool StateKeyOwners::evictStale(uint64_t now, uint64_t* staleOwner, uint64_t* staleRival) {
    // A bounded look, so a full table of fresh keys costs a writer little.
    for (size_t n = 0; n < 256; ++n, hand_ = (hand_ + 1) % kSlots) {
        Slot& slot = slots_[hand_];
        if (slot.used && slot.owner != kNoOwner && slot.lastUse + kStaleAfter < now) {
            if (staleOwner) *staleOwner = slot.owner;
            if (staleRival) *staleRival = slot.rival;
            freeSlot(slot);
            return true;
        }
    }
    return false;
}

// An owned key is renewed by its owner, or taken over with force, which also ends a contest;
// without force a contested key is refused even to its owner. A new key needs room under
// kCapacity, if need be by evicting a stale one, whose ids come back in the last two arguments.
bool StateKeyOwners::claim(std::string_view key, uint64_t owner, uint64_t now, bool force, uint64_t* staleOwner,
                           uint64_t* staleRival) {
    if (staleOwner) *staleOwner = kNoOwner;
    if (staleRival) *staleRival = kNoOwner;
    if (key.size() > kKeyMax || owner == kNoOwner) return false;
    const uint32_t hash = StateMap::hashKey(key);
    size_t s = find(key, hash);
    if (s != kSlots && slots_[s].owner != kNoOwner) {
        Slot& slot = slots_[s];
        if ((slot.owner != owner || slot.rival != kNoOwner) && !force) return false;
        slot.owner = owner;
        slot.rival = kNoOwner;
        slot.lastUse = now;
        slot.ownerWrote = now;
        return true;
    }
    if (live_ >= kCapacity && !evictStale(now, staleOwner, staleRival)) return false;
    if (s != kSlots) {
        // Its old slot, freed earlier.
        slots_[s].owner = owner;
        slots_[s].rival = kNoOwner;
        slots_[s].lastUse = now;
        slots_[s].ownerWrote = now;
        slots_[s].told = false;
        ++live_;
        return true;
    }
    // used_ counts freed slots too, so they can fill the table while live_ is low; rebuilding at
    // three quarters leaves free slots to end the probes.
    if (used_ + 1 > kSlots * 3 / 4) rebuild();
    const size_t mask = kSlots - 1;
    s = hash & mask;
    // A freed slot on the way is reused; the key is not further on (find).
    while (slots_[s].used && slots_[s].owner != kNoOwner) s = (s + 1) & mask;
    Slot& slot = slots_[s];
    if (!slot.used) ++used_;
    slot.used = true;
    slot.owner = owner;
    slot.rival = kNoOwner;
    slot.lastUse = now;
    slot.ownerWrote = now;
    slot.told = false;
    slot.hash = hash;
    slot.len = static_cast<uint8_t>(key.size());
    std::memcpy(slot.key, key.data(), key.size());
    ++live_;
    return true;
}

// A contested key passes to the other contestant: with owner 7 and rival 9, releasing 7 leaves 9
// as sole owner with its own last write time. Uncontested keys are freed, and both kinds are in
// the returned count.
size_t StateKeyOwners::release(uint64_t owner) {
    size_t held = 0;
    for (Slot& slot : slots_) {
        if (!slot.used || slot.owner == kNoOwner) continue;
        if (slot.rival == owner) {
            slot.rival = kNoOwner;
            ++held;
        } else if (slot.owner == owner && slot.rival != kNoOwner) {
            slot.owner = slot.rival;
            slot.ownerWrote = slot.rivalWrote;
            slot.rival = kNoOwner;
            ++held;
        } else if (slot.owner == owner) {
            freeSlot(slot);
            ++held;
        }
    }
    return held;
}

void StateKeyOwners::clear() {
    for (Slot& s : slots_) s = Slot{};
    live_ = 0;
    used_ = 0;
    hand_ = 0;
}

// Points into the live map; chunks do not move, so the pointer outlives later insertions, but not
// an erase of the key or a clear.
const StateMap::value_type* findStateValue(std::string_view key) {
    auto it = stateMap.find(key);
    return it == stateMap.end() ? nullptr : &*it;
}
