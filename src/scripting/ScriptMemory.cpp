// Memory accounts: each state's blocks are charged to its own account,
// against its cap and the total all states may hold; past the total the
// script furthest above its share is chosen to be closed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scripting/LuaBind.h"
#include "scripting/ScriptEngineCore.h"

using namespace scriptclock;

namespace {

// Past the total, an allocation of a script that does not hold the most
// still gets room up to this, while the one that does is dropped.
constexpr size_t kMemoryCeiling = kScriptMemoryTotal + kScriptMemoryLimit;
// What a script's state may reach with its garbage. Past its limit after a
// run, it is collected; what it still holds then is what counts.
constexpr size_t kGarbageCeiling = kScriptMemoryLimit * 2;
// Once a run is stopped, allocations this large fail, so a script that
// catches its errors cannot keep copying big strings between hook ticks.
constexpr size_t kRefusedAfterStop = 4096;
// New memory costs its page faults, which a busy machine makes many times
// dearer than any price measured at start: a block a run asks for from this
// size is made page by page, the run's time read after each step, and
// refused once the time is up, so one call cannot run far past it.
constexpr size_t kMadeInSteps = size_t(64) << 10;
constexpr size_t kMakeStep = size_t(64) << 10;
constexpr size_t kPageBytes = 4096;

size_t growth(const ScriptAccount* a) {
    const size_t before = a->marks[kScriptGrowthMarks - 1];
    return a->bytes > before ? a->bytes - before : 0;
}

double mib(size_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

}  // namespace

// Stops the run of `a`, if one is under way, at its next instruction.
void ScriptEngine::refuseMemory(ScriptAccount* a) {
    if (!run.active || run.account != a) return;
    run.memoryRefused = true;
    run.spent = true;
    lua_sethook(run.L, scriptTimeoutHook, LUA_MASKCOUNT, 1);
}

// A script's share of the total: the total divided among the scripts that
// hold memory (those chosen already left out), at most one script's cap.
size_t ScriptEngine::memoryShare() {
    size_t holders = 0;
    for (const ScriptAccount* o = openAccounts; o; o = o->next)
        if (o->L && !o->evicted) ++holders;
    return std::min(kScriptMemoryLimit, kScriptMemoryTotal / std::max<size_t>(1, holders));
}

// Marks `v` to be closed, with the reason naming what all scripts hold,
// the share, and the largest holders besides it. Rare: it may allocate.
void ScriptEngine::evict(ScriptAccount* v, size_t share) {
    v->evicted = true;
    pendingEvictions = true;
    const ScriptAccount* largest[3] = {};
    size_t open = 0;
    for (const ScriptAccount* o = openAccounts; o; o = o->next) {
        if (!o->L) continue;
        ++open;
        if (o == v) continue;
        const ScriptAccount* c = o;
        for (auto& slot : largest)
            if (!slot || c->bytes > slot->bytes) std::swap(slot, c);
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  " - all %zu scripts hold %.1f MiB, a share is %.1f MiB; it holds %.1f MiB and grew %.1f MiB lately",
                  open, mib(memoryUsed), mib(share), mib(v->bytes), mib(growth(v)));
    v->dropReason = kScriptOverShareText;
    v->dropReason += text;
    const char* sep = "; the most besides: ";
    for (const ScriptAccount* o : largest) {
        if (!o) break;
        std::snprintf(text, sizeof text, "%s%s %.1f MiB", sep, o->name.empty() ? "(unnamed)" : o->name.c_str(),
                      mib(o->bytes));
        v->dropReason += text;
        sep = ", ";
    }
}

// Whether `a` may grow by `grow` bytes. A script past its own cap is
// refused. Past the total, the script furthest above its share is chosen
// (of those that hold alike, the one that grew the most lately), to be
// closed once it is not running; when that is `a` it is refused, the
// others go on up to the ceiling. So a script at or under its share is
// never chosen while another holds more than its own. What chosen scripts
// still hold is as good as given back.
bool ScriptEngine::admit(ScriptAccount* a, size_t grow) {
    if (!a->host && a->bytes + grow > kGarbageCeiling) return false;
    if (memoryUsed + grow <= kScriptMemoryTotal) return true;
    if (a->evicted) return false;
    size_t leaving = 0;
    for (const ScriptAccount* o = openAccounts; o; o = o->next)
        if (o->L && o->evicted) leaving += o->bytes;
    if (memoryUsed - leaving + grow > kScriptMemoryTotal) {
        const size_t share = memoryShare();
        // The shares are even, so the one furthest above its share holds
        // the most.
        ScriptAccount* pick = nullptr;
        for (ScriptAccount* o = openAccounts; o; o = o->next) {
            if (!o->L || o->evicted) continue;
            if (!pick || o->bytes > pick->bytes || (o->bytes == pick->bytes && growth(o) > growth(pick))) pick = o;
        }
        if (pick) evict(pick, share);
        if (pick == a) return false;
    }
    return memoryUsed + grow <= kMemoryCeiling;
}

// Each state's blocks are charged to its own account (the allocator's
// user data), so one script's use never makes another one fail.
void* ScriptEngine::capAllocator(void* ud, void* ptr, size_t oldSize, size_t newSize) {
    auto* a = static_cast<ScriptAccount*>(ud);
    return a->engine->allocate(a, ptr, oldSize, newSize);
}

void* ScriptEngine::allocate(ScriptAccount* a, void* ptr, size_t oldSize, size_t newSize) {
    const size_t held = ptr ? oldSize : 0;
    if (newSize == 0) {
        if (ptr) {
            memoryUsed -= held;
            a->bytes -= held;
            std::free(ptr);
        }
        return nullptr;
    }
    const bool running = run.active && run.account == a;
    if (newSize > held) {
        const size_t grow = newSize - held;
        if (!admit(a, grow)) {
            refuseMemory(a);
            return nullptr;
        }
        // The time is the timer's and the hook's to enforce: an error on its
        // way out may still allocate its message.
        if (running) {
            run.work += static_cast<double>(grow) / kBytesPerUnit;
            if (run.work >= kScriptInstructionLimit || !fitsTimeLeft(static_cast<double>(grow) / kBytesPerUnit))
                run.spent = true;
            if (run.spent && grow >= kRefusedAfterStop) {
                lua_sethook(run.L, scriptTimeoutHook, LUA_MASKCOUNT, 1);
                return nullptr;
            }
        }
    }
    const bool inSteps = running && newSize > held && newSize - held >= kMadeInSteps;
    void* p = inSteps ? makeInTime(ptr, held, newSize) : std::realloc(ptr, newSize);
    if (!p) return nullptr;
    a->bytes = a->bytes - held + newSize;
    memoryUsed = memoryUsed - held + newSize;
    return p;
}

// A block of `newSize` bytes holding the `held` bytes of `ptr`, each of its
// pages touched before the run's time is up; null, with `ptr` as it was and
// the run stopped, when the time runs out first.
void* ScriptEngine::makeInTime(void* ptr, size_t held, size_t newSize) {
    auto* block = static_cast<unsigned char*>(std::malloc(newSize));
    if (!block) return nullptr;
    volatile unsigned char* const bytes = block;
    for (size_t at = 0; at < newSize; at += kMakeStep) {
        const size_t end = std::min(newSize, at + kMakeStep);
        for (size_t i = at; i < end; i += kPageBytes) bytes[i] = 0;
        bytes[end - 1] = 0;
        if (run.spent || run.timeUp || outOfTime(threadCpuNow())) {
            std::free(block);
            run.spent = true;
            lua_sethook(run.L, scriptTimeoutHook, LUA_MASKCOUNT, 1);
            return nullptr;
        }
    }
    if (ptr) {
        std::memcpy(block, ptr, held);
        std::free(ptr);
    }
    return block;
}

// A full collection for an account that nears its cap and grew since its
// last one, so garbage is not taken for hoarding (this Lua has no emergency
// collection). Returns the CPU time it took, which is the script's.
Nanos ScriptEngine::collectFor(ScriptAccount* a) {
    if (a->bytes <= kScriptMemoryLimit / 2 || a->bytes <= a->bytesAtCollect + kScriptMemoryLimit / 4) return 0;
    const Nanos start = threadCpuNow();
    lua_gc(a->L, LUA_GCCOLLECT, 0);
    a->bytesAtCollect = a->bytes;
    return threadCpuNow() - start;
}


bool ScriptEngine::chargeObject(ScriptAccount* a, size_t bytes) {
    if (!admit(a, bytes)) {
        refuseMemory(a);
        return false;
    }
    a->bytes += bytes;
    memoryUsed += bytes;
    if (run.active && run.account == a) run.work += static_cast<double>(bytes) / kBytesPerUnit;
    return true;
}

void ScriptEngine::releaseObject(ScriptAccount* a, size_t bytes) {
    a->bytes -= std::min(bytes, a->bytes);
    memoryUsed -= std::min(bytes, memoryUsed);
}

size_t ScriptEngine::memoryHeld() {
    const scriptdoor::Hold held;
    return memoryUsed;
}
