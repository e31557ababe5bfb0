// The CPU budget of a telemetry cycle: what each script keeps of it (its
// reserve, after what it used lately), what a run may take, what runs took
// past their limits (debts, and the overruns forgiven), and the marks of
// memory growth and the key owners refreshed at each cycle start.
#include <algorithm>

#include "core/StateMap.h"
#include "scripting/ScriptEngineCore.h"

using namespace scriptclock;

namespace {

// Growth is measured against what each state held kScriptGrowthMarks marks
// ago, one taken every kMarkCycles cycles (about four seconds at 20 cycles
// a second).
constexpr uint64_t kMarkCycles = 20;

// Pages of closed states this large go back to the system (once for all
// closed by the next cycle start): their blocks are small, and the
// allocator keeps freed small blocks.
constexpr size_t kTrimAfterClosing = size_t(1) << 20;

}  // namespace

// CPU time a procedure run of `a` may take of the cycle: what is left
// besides the reserves of the scripts that have not run yet (their recent
// use), or its own reserve if that is more. A script in debt runs when it
// has paid. One on probation gets at most twice what it used lately (at
// least the floor); *probation tells that this cut it.
Nanos ScriptEngine::cycleAllowance(ScriptAccount* a, bool* probation) {
    *probation = false;
    if (a->cycle != cycle.number) {
        a->cycle = cycle.number;
        a->cycleUsed = 0;
        cycle.reserved -= a->reserve;
    }
    if (a->debt > 0) return 0;
    const Nanos own = a->reserve - a->cycleUsed;
    Nanos allowed = std::max(own, limits.cycleBudget - cycle.used - cycle.repaid - cycle.reserved);
    if (a->probationLeft > 0) {
        const Nanos cap = std::max(cycle.floor, 2 * a->recent) - a->cycleUsed;
        if (cap < allowed) {
            allowed = cap;
            *probation = true;
        }
    }
    return allowed;
}

// Bills CPU time to the cycle and to `a`; what went past `limit` is its
// debt. A run that returned by itself past its limit was slowed by the host
// (page faults, the allocator): its overrun is forgiven, once in
// kForgiveCycles, unless a run of the script was stopped at its time since.
void ScriptEngine::bill(ScriptAccount* a, Nanos used, Nanos limit, bool returned) {
    cycle.used += used;
    a->cycleUsed += used;
    if (used <= limit) return;
    if (returned && cyclesStarted >= a->forgiveFrom)
        forgivenNs += used - limit;
    else
        a->debt += used - limit;
    a->forgiveFrom = cyclesStarted + kForgiveCycles;
}


// The level no reserve goes past so that all fit the budget: the wants
// under it are met whole, those over it get the level.
Nanos ScriptEngine::reserveLevel() {
    size_t count = 0;
    for (const ScriptAccount* a = openAccounts; a; a = a->next)
        if (a->want > 0) ++count;
    if (count == 0) return limits.cycleBudget;
    Nanos level = limits.cycleBudget / static_cast<Nanos>(count);
    for (int round = 0; round < 16; ++round) {
        Nanos under = 0;
        Nanos over = 0;
        for (const ScriptAccount* a = openAccounts; a; a = a->next) {
            if (a->want <= 0) continue;
            if (a->want <= level)
                under += a->want;
            else
                ++over;
        }
        if (over == 0) return limits.cycleBudget;
        const Nanos next = (limits.cycleBudget - under) / over;
        if (next <= level) break;
        level = next;
    }
    return level;
}


void ScriptEngine::cycleStart() {
    const Held held(lock_);
    if (!isCycleThread()) {
        cycle = CycleBudget{};
        cycle.set = true;
        cycle.thread = pthread_self();
    }
    settleEvictions(nullptr);
    if (closedSinceTrim >= kTrimAfterClosing) {
        closedSinceTrim = 0;
        trimmer.request();
    }
    ++cyclesStarted;
    // Each script that tried to run last cycle (those left out too) keeps
    // what it used lately (a cycle in which a run of it was stopped at its
    // time does not add to that, unless its counted work explained the
    // stop: a reserve cannot help a run that met its whole limit, and one
    // held back for the others must not earn one from it), and at least a
    // floor; the floors together take at most half the
    // budget. One in debt pays out of it first, and runs again once it has
    // paid: a debt (a run stopped at its time overruns it by up to a tick
    // of the CPU timer) never makes its reserve larger.
    size_t ran = 0;
    for (ScriptAccount* a = openAccounts; a; a = a->next)
        if (a->L && cycle.number != 0 && a->cycle == cycle.number) ++ran;
    const Nanos floor = std::min(limits.leastReserve, limits.cycleBudget / static_cast<Nanos>(2 * std::max<size_t>(1, ran)));
    size_t writers = 0;
    for (ScriptAccount* a = openAccounts; a; a = a->next) {
        a->reserve = 0;
        a->want = 0;
        if (cyclesStarted % kMarkCycles == 0) {
            for (int m = kScriptGrowthMarks - 1; m > 0; --m) a->marks[m] = a->marks[m - 1];
            a->marks[0] = a->bytes;
        }
        if (a->L && a->opened < cyclesStarted && writesState(a)) {
            a->sharedCycle = cyclesStarted;
            ++writers;
        }
        if (!a->L || cycle.number == 0 || a->cycle != cycle.number) continue;
        a->lastCycleUsed = a->cycleUsed;
        // Probation ends after cycles it ran in: one spent paying a debt,
        // in which it had no time, leaves it as it was.
        if (a->probationLeft > 0 && a->cycleUsed > 0) --a->probationLeft;
        const Nanos counted = a->stoppedForTime ? std::min(a->cycleUsed, a->recent) : a->cycleUsed;
        a->recent += (counted - a->recent) / 4;
        a->stoppedForTime = false;
        a->want = std::min(limits.cycleBudget, std::max(floor, a->recent));
    }
    cycle.entryShare = evenEntryShare(writers);
    cycle.floor = floor;
    const Nanos level = reserveLevel();
    cycle.reserved = 0;
    // What a script pays back is time of this cycle nobody runs in.
    cycle.repaid = 0;
    for (ScriptAccount* a = openAccounts; a; a = a->next) {
        if (a->want <= 0) continue;
        const Nanos want = std::min(a->want, level);
        const Nanos pay = std::min(a->debt, want);
        a->debt -= pay;
        a->reserve = want - pay;
        cycle.reserved += a->reserve;
        cycle.repaid += pay;
    }
    // Keys the game sends are the game's.
    if (openAccounts) {
        for (auto it = stateMap.begin(); it != stateMap.end(); ++it)
            if (!stateMap.isScriptEntry(it)) keyOwners.claim(it->first, StateKeyOwners::kGameOwner, cyclesStarted, true);
    }
    cycle.number = ++cycleNumbers;
    cycle.used = 0;
    cycle.open = true;
}

void ScriptEngine::cycleEnd() {
    const Held held(lock_);
    if (!onCycleThread()) return;
    disarmRunTimer(threadTimer());
    cycle.open = false;
}

Nanos ScriptEngine::cycleUsed() {
    const Held held(lock_);
    return isCycleThread() ? cycle.used : 0;
}

Nanos ScriptEngine::cycleDebt() {
    const Held held(lock_);
    Nanos owed = 0;
    for (const ScriptAccount* a = openAccounts; a; a = a->next) owed += a->debt;
    return owed;
}

