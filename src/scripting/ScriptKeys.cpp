// State entries and state keys of scripts: each script that writes state
// keeps its share of the entries a cycle may add, and owns the keys it
// writes first; a key two scripts write is contested, and neither is shown.
#include <algorithm>
#include <initializer_list>
#include <string>

#include "core/Log.h"
#include "core/StateMap.h"
#include "scripting/ScriptEngineCore.h"


bool ScriptEngine::writesState(const ScriptAccount* a) const {
    return a->L && !a->host && (cyclesStarted - a->opened < kStateWriterCycles || a->stateTry + kStateWriterCycles >= cyclesStarted);
}

size_t ScriptEngine::evenEntryShare(size_t writers) {
    return std::min(kScriptStateEntries, kStateMapScriptLimit / std::max<size_t>(1, writers));
}

// The account of the running script, its count of state entries started
// again for each cycle (each run outside a cycle).
ScriptAccount* ScriptEngine::stateWriter() {
    ScriptAccount* a = run.active ? run.account : &hostAccount;
    if (a->stateEpoch != run.epoch) {
        a->stateEpoch = run.epoch;
        a->stateEntries = 0;
    }
    return a;
}

bool ScriptEngine::stateEntryAllowed(size_t limit, size_t added) {
    ScriptAccount* a = stateWriter();
    if (a->host) return true;
    a->stateTry = cyclesStarted;
    if (added >= limit) return false;
    // A cycle keeps the shares it started with; a run outside one counts
    // the writers as they are.
    const bool inCycle = run.procedure && onCycleThread() && run.epoch == cycle.number;
    size_t share = cycle.entryShare;
    if (!inCycle) {
        size_t writers = 0;
        for (const ScriptAccount* o = openAccounts; o; o = o->next) writers += writesState(o) ? 1 : 0;
        share = evenEntryShare(writers);
    }
    auto keeps = [&](const ScriptAccount* o) {
        return o->L && o->ranEpoch != run.epoch && (inCycle ? o->sharedCycle == cyclesStarted : writesState(o));
    };
    if (keeps(a) && a->stateEntries < share) return true;
    // Past its own: only while the others' kept entries stay free.
    size_t kept = 0;
    for (const ScriptAccount* o = openAccounts; o; o = o->next) {
        if (o == a || !keeps(o)) continue;
        const size_t taken = o->stateEpoch == run.epoch ? o->stateEntries : 0;
        if (taken < share) kept += share - taken;
    }
    if (added + 1 + kept <= limit) return true;
    a->stateRefused = true;
    return false;
}

const char* ScriptEngine::ownerName(uint64_t id) const {
    if (id == StateKeyOwners::kGameOwner) return "the game";
    for (const ScriptAccount* o = openAccounts; o; o = o->next)
        if (ownerId(o) == id) return o->name.empty() ? "another script" : o->name.c_str();
    return "another script";
}

namespace {

// Notes the account's first refused key: the key, shown safely, and why.
// Later refusals cost nothing.
void noteKeyRefusal(ScriptAccount* a, std::string_view key, std::initializer_list<const char*> why) {
    if (!a->keyRefusal.empty()) return;
    std::string& text = a->keyRefusal;
    text = '\'';
    for (char c : key.substr(0, kStateScriptMaxKey))
        text += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    text += "'";
    for (const char* part : why) text += part;
}
}  // namespace

static_assert(kScriptOwnedKeys == kStateMapScriptLimit);

ScriptAccount* ScriptEngine::accountOf(uint64_t id) {
    for (ScriptAccount* o = openAccounts; o; o = o->next)
        if (ownerId(o) == id) return o;
    return nullptr;
}

void ScriptEngine::loseKey(uint64_t id) {
    if (ScriptAccount* o = accountOf(id); o && o->ownedKeys > 0) --o->ownedKeys;
}

// Notes that `a`'s writes of `key` are refused while `other` writes it too,
// for the indicator list; nothing when it is noted already.
void ScriptEngine::noteContest(ScriptAccount* a, std::string_view key, uint64_t other) {
    const char* name = ownerName(other);
    if (a->contestKey == key && a->contestWith == name) return;
    a->contestKey = key;
    a->contestWith = name;
    a->contestChanged = true;
}

namespace {

// A key of the writer's own once more: its contest note goes.
void clearContest(ScriptAccount* a, std::string_view key) {
    if (a->contestKey.empty() || a->contestKey != key) return;
    a->contestKey.clear();
    a->contestWith.clear();
    a->contestChanged = true;
}

}  // namespace

// Room for a key `a` does not own yet: below its cap, and in the owner
// table (a full table gives up a key of the script that owns the most, when
// `a` owns less than an even share of it).
bool ScriptEngine::roomForKey(ScriptAccount* a, std::string_view key, bool* claimed) {
    *claimed = false;
    if (a->ownedKeys >= kScriptOwnedKeys) {
        noteKeyRefusal(a, key, {": the script owns all the keys it may"});
        return false;
    }
    if (keyOwners.size() < StateKeyOwners::kCapacity) return true;
    uint64_t staleOwner = 0, staleRival = 0;
    if (keyOwners.owner(key) == StateKeyOwners::kNoOwner &&
        keyOwners.claim(key, ownerId(a), cyclesStarted, false, &staleOwner, &staleRival)) {
        loseKey(staleOwner);
        loseKey(staleRival);
        *claimed = true;
        return true;
    }
    size_t owners = a->ownedKeys == 0 ? 1 : 0;
    ScriptAccount* most = nullptr;
    for (ScriptAccount* o = openAccounts; o; o = o->next) {
        if (o->ownedKeys == 0) continue;
        ++owners;
        if (!most || o->ownedKeys > most->ownedKeys) most = o;
    }
    const size_t share = StateKeyOwners::kCapacity / std::max<size_t>(1, owners);
    if (most && most != a && a->ownedKeys + 1 < share && most->ownedKeys > share && keyOwners.evictOne(ownerId(most))) {
        --most->ownedKeys;
        return true;
    }
    noteKeyRefusal(a, key, {": no room for more keys of scripts"});
    return false;
}

StateKeyWrite ScriptEngine::stateKeyCheck(std::string_view key) {
    ScriptAccount* a = run.active ? run.account : &hostAccount;
    if (a->host) return StateKeyWrite::Allowed;
    // Too long to be written at all.
    if (key.size() > kStateScriptMaxKey) return StateKeyWrite::Refused;
    const uint64_t me = ownerId(a);
    const uint64_t owner = keyOwners.owner(key);
    if (owner == me) {
        keyOwners.claim(key, me, cyclesStarted);
        clearContest(a, key);
        return StateKeyWrite::Allowed;
    }
    if (owner == StateKeyOwners::kGameOwner) {
        noteKeyRefusal(a, key, {" belongs to the game"});
        return StateKeyWrite::Refused;
    }
    if (owner == StateKeyOwners::kNoOwner) {
        // A key nobody owns is the writer's, or nobody may write it.
        bool claimed = false;
        if (!roomForKey(a, key, &claimed)) return StateKeyWrite::Refused;
        if (!claimed && !keyOwners.claim(key, me, cyclesStarted)) {
            noteKeyRefusal(a, key, {": no room for more keys of scripts"});
            return StateKeyWrite::Refused;
        }
        ++a->ownedKeys;
        clearContest(a, key);
        return StateKeyWrite::Allowed;
    }
    if (owner == StateKeyOwners::kContested) {
        // Contested while both sides write it: once one has not for a few
        // seconds, the other owns it again.
        uint64_t other = 0;
        if (keyOwners.contestWrite(key, me, cyclesStarted, kScriptKeyQuietCycles, &other)) {
            loseKey(other);
            clearContest(a, key);
            return StateKeyWrite::Allowed;
        }
        if (other == StateKeyOwners::kNoOwner) {
            uint64_t first = 0, second = 0;
            keyOwners.contestants(key, first, second);
            noteKeyRefusal(a, key, {" is written by ", ownerName(first), " and ", ownerName(second)});
            return StateKeyWrite::Refused;
        }
        noteContest(a, key, other);
        return StateKeyWrite::Refused;
    }
    // Another script's. One that has not written it for a few seconds
    // gives it up; else neither may write it while both do.
    if (keyOwners.quietFor(key, cyclesStarted) >= kScriptKeyQuietCycles) {
        if (a->ownedKeys >= kScriptOwnedKeys) {
            noteKeyRefusal(a, key, {": the script owns all the keys it may"});
            return StateKeyWrite::Refused;
        }
        keyOwners.giveTo(key, me, cyclesStarted);
        loseKey(owner);
        ++a->ownedKeys;
        clearContest(a, key);
        return StateKeyWrite::Allowed;
    }
    if (a->ownedKeys >= kScriptOwnedKeys) {
        noteKeyRefusal(a, key, {": the script owns all the keys it may"});
        return StateKeyWrite::Refused;
    }
    keyOwners.contest(key, me, cyclesStarted);
    ++a->ownedKeys;
    noteContest(a, key, owner);
    if (ScriptAccount* o = accountOf(owner)) noteContest(o, key, me);
    if (keyOwners.firstContest(key)) {
        std::string shown;
        for (char c : key.substr(0, kStateScriptMaxKey))
            shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
        logPrintf("WARNING: LUA: state key '%s' is written by both %s and %s: neither is shown while both write it\n",
                  shown.c_str(), ownerName(owner), ownerName(me));
    }
    return StateKeyWrite::Contested;
}

void ScriptEngine::stateEntryAdded() { ++stateWriter()->stateEntries; }

bool scriptTakeStateRefusal(ScriptAccount* a) {
    if (!a || !a->stateRefused || a->stateRefusalTold) return false;
    a->stateRefusalTold = true;
    return true;
}

bool scriptTakeContestNote(ScriptAccount* a, std::string& note) {
    if (!a || !a->contestChanged) return false;
    a->contestChanged = false;
    note.clear();
    if (!a->contestWith.empty()) note = "contested with " + a->contestWith;
    return true;
}

bool scriptTakeKeyRefusal(ScriptAccount* a, std::string& text) {
    if (!a || a->keyRefusal.empty() || a->keyRefusalTold) return false;
    a->keyRefusalTold = true;
    text = a->keyRefusal;
    return true;
}
