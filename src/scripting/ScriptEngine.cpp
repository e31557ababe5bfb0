// The engine object, opening and closing it, and the functions of
// ScriptEngine.h, which act on the engine made last that still lives.
#include "scripting/ScriptEngine.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/Util.h"
#include "scripting/ScriptDoor.h"
#include "scripting/ScriptEngineCore.h"
#include "scripting/ScriptErrors.h"

char scriptErrorText[kScriptErrorTextSize];
// Guarded by pendingScriptErrorLock, unlike scriptErrorText, whose writer asks for the script
// lock's token.
std::string& firstScriptError = pendingScriptError;

ScriptEngine* ScriptEngine::current_ = nullptr;

// Becomes the current engine at once but opens no state; until open() succeeds, only the host
// account is prepared.
ScriptEngine::ScriptEngine() : previous_(current_) {
    hostAccount.engine = this;
    hostAccount.host = true;
    run.account = &hostAccount;
    current_ = this;
}

// The states are closed while their accounts are still linked, then each account is cut loose. The
// inner block ends the hold before current_ goes back to the previous engine.
ScriptEngine::~ScriptEngine() {
    trimmer.stop();
    {
        const scriptdoor::Hold held;
        closeAllStates();
        engineOpen = false;
        ++generation;
        // Their records close them later, with no engine.
        for (ScriptAccount* a = openAccounts; a;) {
            // Read before the links are cleared, or the walk would end at the first account.
            ScriptAccount* next = a->next;
            // A null engine tells scriptCloseAccount to delete the account itself.
            a->engine = nullptr;
            a->prev = a->next = nullptr;
            a = next;
        }
        openAccounts = nullptr;
    }
    if (current_ == this) current_ = previous_;
}

// The result does not tell whether a state was made: when openStateFor fails, engineOpen stays
// false and the answer is still true.
bool ScriptEngine::open() {
    const scriptdoor::Hold held;
    if (engineOpen) {
        trimmer.stop();
        close(held);
    }
    cycle = CycleBudget{};
    hostAccount.host = true;
    if (!openStateFor(&hostAccount)) return true;
    calibratePrice(held);
    engineOpen = true;
    // A reopening moves the number twice: from 4, close makes it 5 and this makes it 6, so
    // references made under 4 no longer match.
    ++generation;
    return true;
}

bool ScriptEngine::close() {
    trimmer.stop();
    const scriptdoor::Hold held;
    return close(held);
}

// The caller holds the lock. Closing twice changes nothing, not even the generation; otherwise the
// engine is already marked closed when closeAllStates runs.
bool ScriptEngine::close(Held) {
    if (!engineOpen) return true;
    engineOpen = false;
    ++generation;
    closeAllStates();
    return true;
}

// --- the functions of ScriptEngine.h ------------------------------------------------

namespace {
// Null when no engine lives, so each wrapper below brings its own answer for that case.
ScriptEngine* engine() { return ScriptEngine::current(); }
}  // namespace

bool initScriptEngine() { return engine() ? engine()->open() : true; }
bool shutdownScriptEngine() { return engine() ? engine()->close() : true; }
bool scriptEngineRunning() { return engine() && engine()->running(); }
lua_State* scriptLuaState() { return engine() ? engine()->hostState() : nullptr; }
uint64_t scriptStateGeneration() { return engine() ? engine()->stateGeneration() : 0; }

void setScriptErrorText(ScriptHeld, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(scriptErrorText, sizeof scriptErrorText, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text needs, so 1023 still fits in 1024 bytes and 1024
    // does not. A negative result, a formatting failure, leaves here too.
    if (n < static_cast<int>(sizeof scriptErrorText)) return;
    // Cut on a whole character, keeping the line's end.
    const size_t fmtLen = std::strlen(fmt);
    const bool line = fmtLen > 0 && fmt[fmtLen - 1] == '\n';
    // Leaves 1022 bytes of text when a newline must follow and 1023 when not, so the newline lands
    // at index 1022 at most and the terminator at 1023.
    const size_t room = sizeof scriptErrorText - 1 - (line ? 1 : 0);
    size_t keep = Util::utf8Prefix(std::string_view(scriptErrorText, room), room).size();
    if (line) scriptErrorText[keep++] = '\n';
    scriptErrorText[keep] = '\0';
}

// Copies scriptErrorText, so the text must be set first, within the same hold. Later failures are
// dropped until takeFirstScriptError empties the slot.
void noteFirstScriptError(ScriptHeld) {
    std::lock_guard lock(pendingScriptErrorLock);
    if (firstScriptError.empty()) firstScriptError = scriptErrorText;
}

bool takeFirstScriptError(std::string& out) {
    std::lock_guard lock(pendingScriptErrorLock);
    if (firstScriptError.empty()) return false;
    out.swap(firstScriptError);
    // The swap put the caller's old text here; left in place, it would pass for a waiting error.
    firstScriptError.clear();
    return true;
}

ScriptAccount* scriptOpenAccount(ScriptHeld held) { return engine() ? engine()->openAccount(held) : nullptr; }

ScriptAccount* scriptOpenAccount() {
    const scriptdoor::Hold held;
    return scriptOpenAccount(held);
}

// The engine pointer is read under the hold because the engine's destructor clears it under one.
// An account that outlived its engine is deleted directly, as no engine is left to unlink it.
void scriptCloseAccount(ScriptAccount* a) {
    if (!a) return;
    const scriptdoor::Hold held;
    if (a->engine)
        a->engine->closeAccount(held, a);
    else
        delete a;
}

lua_State* scriptAccountState(const ScriptAccount* a) { return a ? a->L : nullptr; }

void scriptDropState(ScriptHeld held, ScriptAccount* a) {
    // The account itself stays valid for its owner, who must still close it; once the engine is
    // gone there is no state left to drop.
    if (a && a->engine) a->engine->dropState(held, a);
}

void scriptDropState(ScriptAccount* a) {
    const scriptdoor::Hold held;
    scriptDropState(held, a);
}

void scriptNameAccount(ScriptHeld held, ScriptAccount* a, const std::string& name, ScriptDropped dropped,
                       void* owner) {
    if (a && a->engine) a->engine->nameAccount(held, a, name, dropped, owner);
}

// Returns a reference into the account, good only while the account lives; the static empty string
// gives a null account something to refer to.
const std::string& scriptDropReason(const ScriptAccount* a) {
    static const std::string none;
    return a ? a->dropReason : none;
}

ScriptStop scriptLastStop() {
    ScriptEngine* e = engine();
    return e ? e->lastStop() : ScriptStop::Running;
}

int scriptProtectedCall(ScriptHeld held, lua_State* L, int nargs, int nresults, std::string* error,
                        ScriptRun kind, ScriptAccount* account, std::chrono::nanoseconds sliceLimit) {
    if (ScriptEngine* e = engine())
        return e->protectedCall(held, L, nargs, nresults, error, kind, account, sliceLimit.count());
    // Pops the function and its arguments, as a failed call must: with 5 values on the stack and 2
    // arguments, 5 - 2 - 1 leaves 2.
    lua_settop(L, lua_gettop(L) - nargs - 1);
    if (error) *error = "the script engine is closed";
    return LUA_ERRRUN;
}

int scriptProtectedCall(lua_State* L, int nargs, int nresults, std::string* error, ScriptRun kind,
                        ScriptAccount* account, std::chrono::nanoseconds sliceLimit) {
    // The hold also serves as the token for the overload above, and lasts until the results are on
    // the stack and the error text is copied.
    const scriptdoor::Hold held;
    return scriptProtectedCall(held, L, nargs, nresults, error, kind, account, sliceLimit);
}

void scriptCycleStart() {
    if (ScriptEngine* e = engine()) e->cycleStart();
}
void scriptCycleEnd() {
    if (ScriptEngine* e = engine()) e->cycleEnd();
}
uint64_t scriptCycleNumber() { return engine() ? engine()->cycleNumber() : 0; }
std::chrono::nanoseconds scriptCycleUsed() {
    return std::chrono::nanoseconds(engine() ? engine()->cycleUsed() : 0);
}
std::chrono::nanoseconds scriptCycleDebt() {
    return std::chrono::nanoseconds(engine() ? engine()->cycleDebt() : 0);
}
std::chrono::nanoseconds scriptCycleForgiven() {
    return std::chrono::nanoseconds(engine() ? engine()->cycleForgiven() : 0);
}

bool scriptStateEntryAllowed(size_t limit, size_t added) {
    return engine() ? engine()->stateEntryAllowed(limit, added) : true;
}
StateKeyWrite scriptStateKeyCheck(std::string_view key) {
    return engine() ? engine()->stateKeyCheck(key) : StateKeyWrite::Allowed;
}
void scriptStateEntryAdded() {
    if (ScriptEngine* e = engine()) e->stateEntryAdded();
}

void scriptChargeBudget(lua_State* L, double instructions) {
    if (ScriptEngine* e = engine()) e->chargeBudget(L, instructions);
}
double scriptRunWork() { return engine() ? engine()->runWork() : 0.0; }
double scriptPriceWorkForTests(double nsPerUnit) { return engine() ? engine()->priceWorkForTests(nsPerUnit) : 0.0; }
void scriptCheckTime(lua_State* L) {
    if (ScriptEngine* e = engine()) e->checkTime(L);
}
void scriptCheckStack(lua_State* L) {
    if (ScriptEngine* e = engine()) e->checkStack(L);
}

namespace {
// The account whose state `L` is: the allocator's user data.
ScriptAccount* accountOf(lua_State* L) {
    void* ud = nullptr;
    // Only the user data is wanted, not the allocator returned. A state made by scriptCompile
    // carries a CappedHeap there instead of an account, so it must not come this way.
    lua_getallocf(L, &ud);
    return static_cast<ScriptAccount*>(ud);
}
}  // namespace

// Charges the engine that owns the account, not the current one. After false nothing was charged,
// so the caller must not release those bytes later.
bool scriptChargeObject(lua_State* L, size_t bytes) {
    ScriptAccount* a = accountOf(L);
    return a && a->engine && a->engine->chargeObject(a, bytes);
}

void scriptReleaseObject(lua_State* L, size_t bytes) {
    ScriptAccount* a = accountOf(L);
    // Objects may go after their engine did; there is then no total left to give the bytes back
    // to.
    if (a && a->engine) a->engine->releaseObject(a, bytes);
}

size_t scriptMemoryUsed() { return engine() ? engine()->memoryHeld() : 0; }

size_t scriptAccountMemory(const ScriptAccount* a) {
    // Taken even for this one read, since a run on another thread changes the count as it
    // allocates.
    const scriptdoor::Hold held;
    return a ? a->bytes : 0;
}
