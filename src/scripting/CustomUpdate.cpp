#include "scripting/CustomUpdate.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <variant>

#include "core/Log.h"
#include "core/Util.h"
#include "indicators/Indicator.h"
#include "indicators/IndicatorOptions.h"
#include "indicators/IndicatorRegistry.h"
#include "scripting/LuaBind.h"
#include "indicators/Option.h"
#include "scripting/ScriptDoor.h"
#include "scripting/ScriptEngine.h"
#include "scripting/ScriptOptions.h"

static_assert(kNoScriptRef == LUA_NOREF);

namespace {

// Base functions a script may use; the loaders, environment access,
// collector control and coroutines stay out.
const char* const kBaseNames[] = {"assert", "error", "ipairs", "next", "pairs", "pcall",
                                  "select", "tonumber", "tostring", "type", "unpack", "xpcall"};
// Libraries each script gets its own copy of.
const char* const kLibraryNames[] = {"math", "string", "table"};

// What the runtime shows of a text chunk's name whole, and when it cuts.
constexpr size_t kChunkNameWhole = LUA_IDSIZE - 12;
constexpr size_t kChunkNameShown = LUA_IDSIZE - 15;

int64_t threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool fileTime(const std::string& path, int64_t& out) {
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(path, ec);
    if (ec) return false;
    out = static_cast<int64_t>(t.time_since_epoch().count());
    return true;
}

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

void clearProcedures(Indicator& target) {
    target.init_proc = nullptr;
    target.second_proc = nullptr;
    target.value_proc = nullptr;
    target.format_proc = nullptr;
}

// The target's rows show no value until a script loads.
bool failRegistration(Indicator& target, std::string* error) {
    clearProcedures(target);
    target.script_lost = 1;
    if (error) *error = scriptErrorText;
    return false;
}

void releaseScript(ScriptHeld held, lua_script_t& s, const char* note);

// A script whose registration failed can never run: its state goes.
bool failLoaded(ScriptHeld held, Indicator& target, lua_script_t& s, std::string* error) {
    releaseScript(held, s, nullptr);
    return failRegistration(target, error);
}

// --- protected steps of a registration ----------------------------------------

struct Step {
    lua_script_t* script;
    Indicator::Options* options = nullptr;
    const char* failedName = nullptr;
    std::string error;
};

int buildEnvironment(lua_State* L) {
    auto* step = static_cast<Step*>(lua_touserdata(L, 1));
    lua_newtable(L);
    const int env = lua_gettop(L);
    lua_pushvalue(L, env);
    lua_setfield(L, env, "_G");
    addScriptApi(L, env, step->script);

    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const int globals = lua_gettop(L);
    for (const char* name : kBaseNames) {
        lua_getfield(L, globals, name);
        lua_setfield(L, env, name);
    }
    for (const char* name : kLibraryNames) {
        lua_newtable(L);
        lua_getfield(L, globals, name);
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -5);
        }
        lua_pop(L, 1);
        lua_setfield(L, env, name);
    }
    lua_pop(L, 1);
    step->script->env = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

// Bytes the host keeps for declared options: the definition's record and
// the live indicator's copy.
size_t optionBytes(const Indicator::OptionGroup& g) {
    size_t n = sizeof g + g.name.capacity() + g.items.capacity() * sizeof g.items[0];
    for (const auto& item : g.items)
        if (const auto* child = std::get_if<Indicator::OptionGroup>(&item)) n += optionBytes(*child);
    return n;
}

size_t optionBytes(const Indicator::Options& o) {
    size_t n = sizeof o + optionBytes(o.layout) + o.scriptOptions.capacity() * sizeof(script::Option);
    for (const script::Option& opt : o.scriptOptions) {
        n += 2 * (opt.key.size() + sizeof(void*) * 4);  // the key and its index entry
        if (const auto* name = std::get_if<std::string>(&opt.name)) n += name->capacity();
        if (const auto* value = std::get_if<std::string>(&opt.value)) n += value->capacity();
        if (opt.extra)
            for (const std::string& choice : opt.extra->choices) n += sizeof choice + choice.capacity();
    }
    return 2 * n;
}

// Holds the charge for a script's options while its state lives.
struct OptionCharge {
    size_t bytes = 0;
};

int releaseOptionCharge(lua_State* L) {
    auto* charge = static_cast<OptionCharge*>(lua_touserdata(L, 1));
    if (charge->bytes) scriptReleaseObject(L, charge->bytes);
    charge->bytes = 0;
    return 0;
}

int readOptions(lua_State* L) {
    auto* step = static_cast<Step*>(lua_touserdata(L, 1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, step->script->env);
    lua::rawField(L, -1, "__OPTIONS");
    if (lua_isnil(L, -1)) return 0;
    try {
        if (lua_type(L, -1) != LUA_TTABLE)
            throw std::runtime_error(std::string("__OPTIONS: table expected, got ") + lua_typename(L, lua_type(L, -1)));
        parseScriptOptions(L, lua_gettop(L), *step->options, step->script->path);
    } catch (const std::exception& e) {
        step->error = e.what();
        return 0;
    }
    if (step->options->scriptOptions.empty()) return 0;
    // What the host keeps for the script is charged to its account.
    auto* charge = static_cast<OptionCharge*>(lua_newuserdata(L, sizeof(OptionCharge)));
    new (charge) OptionCharge{};
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, releaseOptionCharge);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    const size_t bytes = optionBytes(*step->options);
    if (!scriptChargeObject(L, bytes)) {
        *step->options = Indicator::Options{};
        step->error = "not enough memory for its options";
        return 0;
    }
    charge->bytes = bytes;
    luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

int bindProcedures(lua_State* L) {
    auto* step = static_cast<Step*>(lua_touserdata(L, 1));
    lua_script_t& s = *step->script;
    lua_rawgeti(L, LUA_REGISTRYINDEX, s.env);
    const int env = lua_gettop(L);
    struct Slot {
        const char* name;
        int* ref;
    };
    for (const Slot& slot : {Slot{"init_proc", &s.init_proc}, Slot{"value_proc", &s.value_proc},
                             Slot{"value_str_proc", &s.value_str_proc}}) {
        lua::rawField(L, env, slot.name);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        if (!lua_isfunction(L, -1)) {
            step->failedName = slot.name;
            step->error = std::string(slot.name) + ": function expected, got " + lua_typename(L, lua_type(L, -1));
            return 0;
        }
        *slot.ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    return 0;
}

// Runs one step; false with the error text when Lua failed (memory).
bool runStep(lua_State* L, lua_CFunction fn, Step& step) {
    if (lua_cpcall(L, fn, &step) == 0) return true;
    step.error = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "not enough memory";
    lua_pop(L, 1);
    return false;
}

// --- bound procedures ------------------------------------------------------------

enum Proc { ProcInit, ProcValue, ProcFormat };
const char* const kProcNames[] = {"init_proc", "value_proc", "value_str_proc"};

// Closes the state of a script that can no longer run, so all it held is
// given back at once; its procedures fail quietly from then on. `note`
// says why in the indicator list (null: nothing to say).
void releaseScript(ScriptHeld held, lua_script_t& s, const char* note = nullptr) {
    for (int* ref : {&s.env, &s.init_proc, &s.value_proc, &s.value_str_proc}) *ref = LUA_NOREF;
    s.dropped = true;
    scriptDropState(held, s.account);
    if (note && s.stopNote.empty()) s.stopNote = note;
}

// Drops a script for its memory, naming it and why.
void dropForMemory(ScriptHeld held, lua_script_t& s, const char* reason) {
    if (s.dropped) return;
    setScriptErrorText(held, "ERROR: LUA: %s: %s\n", s.path.c_str(), reason);
    logPrintf("%s", scriptErrorText);
    noteFirstScriptError(held);
    const bool total = std::strncmp(reason, kScriptOverShareText, std::strlen(kScriptOverShareText)) == 0;
    releaseScript(held, s, total ? kScriptOverShareText : "not enough memory");
}

// The engine closed the script's state at the memory total.
void droppedByEngine(ScriptHeld held, void* owner, const char* reason) {
    dropForMemory(held, *static_cast<lua_script_t*>(owner), reason);
}

void procedureFailedLogged(ScriptHeld held, lua_script_t& s, Proc proc, const std::string& error) {
    setScriptErrorText(held, "ERROR: LUA: %s: %s\n", s.path.c_str(), error.c_str());
    s.log.print(s.errorReason[proc], "%s", scriptErrorText);
    noteFirstScriptError(held);
}

// Logs a failed procedure and turns it into the indicator's exception.
// Once the script can no longer draw (its value and text procedures failed
// for good, whatever init_proc does; with neither, every procedure it
// registered) its state is closed.
[[noreturn]] void procedureFailed(ScriptHeld held, lua_script_t& s, Proc proc, const std::string& error) {
    procedureFailedLogged(held, s, proc, error);
    s.failed |= static_cast<uint8_t>(1u << proc);
    const uint8_t drawing = s.registered & static_cast<uint8_t>((1u << ProcValue) | (1u << ProcFormat));
    const uint8_t needed = drawing ? drawing : s.registered;
    if (!s.dropped && (s.failed & needed) == needed) {
        const size_t end = error.find('\n');
        releaseScript(held, s, std::string(Util::utf8Prefix(std::string_view(error).substr(0, end), 120)).c_str());
    }
    throw script::error("lua: bad function");
}

// The script's state while its references are valid in it. The
// procedures of a dropped script fail quietly: the drop was logged.
lua_State* stateFor(ScriptHeld held, lua_script_t& s, Proc proc) {
    if (s.dropped) throw script::error("lua: bad function");
    lua_State* L = scriptAccountState(s.account);
    if (!L || s.generation != scriptStateGeneration())
        procedureFailed(held, s, proc, "the script engine was restarted");
    return L;
}

// Runs the procedure below its arguments. True with its results on the
// stack; false when it was stopped, or not run because the cycle's budget
// was spent. Only counted work is a verdict on the script: each cycle
// counts once, as stopped when any of its runs was stopped for its
// instructions, and a procedure stopped so in kScriptStopsBeforeDrop of the
// last kScriptStopWindow cycles it ran in, or failing any other way, fails
// for good. A stop at a CPU time is logged, its time billed to the script,
// and never counted. A script out of memory, or holding the most when all
// scripts' memory is full, is dropped whole.
bool runProcedure(ScriptHeld held, lua_script_t& s, lua_State* L, Proc proc, int nargs, int nresults) {
    std::string error;
    const uint64_t cycle = scriptCycleNumber();
    // Each init_proc (at a load, a vehicle change) has its own limit: one
    // that runs into it never spends what the next script's needs.
    const int status = scriptProtectedCall(held, L, nargs, nresults, &error,
                                           proc == ProcInit ? ScriptRun::Init : ScriptRun::Procedure, s.account);
    if (scriptTakeStateRefusal(s.account))
        logPrintf("WARNING: LUA: %s: %s: state entries past the script's share are refused\n", s.path.c_str(),
                  kProcNames[proc]);
    if (std::string refusal; scriptTakeKeyRefusal(s.account, refusal))
        logPrintf("WARNING: LUA: %s: %s: state key %s: its writes are refused\n", s.path.c_str(), kProcNames[proc],
                  refusal.c_str());
    if (std::string note; scriptTakeContestNote(s.account, note)) s.contestNote = std::move(note);
    if (status == kScriptSkipped) return false;
    const ScriptStop why = scriptLastStop();
    const bool stopped = status == kScriptStopped || status == kScriptHeldBack;
    if (stopped && why != ScriptStop::Work) {
        const char* reason = why == ScriptStop::HeldBack    ? "the cycle's time was held for other scripts"
                              : why == ScriptStop::Probation ? "its probation's time, which it pays for"
                                                             : "its CPU time, which it pays for";
        s.log.print(s.stopReason[proc], "WARNING: LUA: %s: %s stopped (not counted: %s): %s\n", s.path.c_str(),
                    kProcNames[proc], reason, error.c_str());
        return false;
    }
    if (status == 0 || stopped) {
        uint32_t& history = s.stopHistory[proc];
        if (s.lastCycle[proc] != cycle) {
            s.lastCycle[proc] = cycle;
            history = (history << 1) & ((1u << kScriptStopWindow) - 1);
        } else if (stopped && (history & 1u)) {
            return false;  // this cycle is counted already
        }
        if (!stopped) return true;
        history |= 1u;
        const auto stops = static_cast<unsigned>(__builtin_popcount(history));
        if (stops < kScriptStopsBeforeDrop) {
            s.log.print(s.stopReason[proc], "WARNING: LUA: %s: %s stopped (%u of %u in %u cycles): %s\n",
                        s.path.c_str(), kProcNames[proc], stops, kScriptStopsBeforeDrop, kScriptStopWindow,
                        error.c_str());
            return false;
        }
    }
    if (status == LUA_ERRMEM || status == kScriptOverShare) {
        const std::string& chosen = scriptDropReason(s.account);
        dropForMemory(held, s, chosen.empty() ? error.c_str() : chosen.c_str());
        throw script::error("lua: bad function");
    }
    procedureFailed(held, s, proc, error);
}

void callInit(ScriptHeld held, lua_script_t& s) {
    lua_State* L = stateFor(held, s, ProcInit);
    lua_rawgeti(L, LUA_REGISTRYINDEX, s.init_proc);
    runProcedure(held, s, L, ProcInit, 0, 0);
}

// Copies a returned text into the indicator's slot for `index`.
void storeText(const lua_script_t& s, unsigned index, const char* text, size_t len) {
    const indicatorset::Live rec = indicatorset::live(s.indicator_id);
    if (!rec) return;
    IndicatorRuntime::TextSlots& slots = rec.rt->texts;
    if (index >= slots.count() || slots[index].size == 0) return;
    copyOverlayText(slots[index].text, slots[index].size, text, len);
}

bool callValue(ScriptHeld held, lua_script_t& s, float* out, float in, unsigned index) {
    lua_State* L = stateFor(held, s, ProcValue);
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, s.value_proc);
    lua_pushnumber(L, in);
    lua_pushnumber(L, index);
    if (!runProcedure(held, s, L, ProcValue, 2, 2)) {
        *out = 0.0f;
        return false;
    }
    const bool valid = lua_type(L, -1) == LUA_TBOOLEAN ? lua_toboolean(L, -1) != 0 : true;
    bool result = valid;
    switch (lua_type(L, -2)) {
    case LUA_TNUMBER: *out = static_cast<float>(lua_tonumber(L, -2)); break;
    case LUA_TSTRING: {
        size_t len = 0;
        const char* text = lua_tolstring(L, -2, &len);
        storeText(s, index, text, len);
        break;
    }
    default:
        *out = 0.0f;
        result = false;
        break;
    }
    lua_settop(L, top);
    return result;
}

void callFormat(ScriptHeld held, lua_script_t& s, char* dst, unsigned size, float value, int precision) {
    lua_State* L = stateFor(held, s, ProcFormat);
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, s.value_str_proc);
    lua_pushnumber(L, value);
    lua_pushnumber(L, precision);
    if (!runProcedure(held, s, L, ProcFormat, 2, 1)) {
        formatFixed(dst, size, value, precision);
        return;
    }
    if (lua_type(L, -1) != LUA_TSTRING) {
        const char* type = lua_typename(L, lua_type(L, -1));
        lua_settop(L, top);
        procedureFailed(held, s, ProcFormat, std::string("value_str_proc must return a string, got ") + type);
    }
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    copyOverlayText(dst, size, text, len);
    lua_settop(L, top);
}

void bindSlots(Indicator& target, const std::shared_ptr<lua_script_t>& script) {
    target.script_lost = 0;
    if (script->init_proc != LUA_NOREF)
        target.init_proc = [s = script](ScriptHeld held) { callInit(held, *s); };
    else
        target.init_proc = nullptr;
    if (script->value_proc != LUA_NOREF)
        target.value_proc = [s = script](ScriptHeld held, float* out, float in, unsigned index) {
            return callValue(held, *s, out, in, index);
        };
    else
        target.value_proc = nullptr;
    if (script->value_str_proc != LUA_NOREF)
        target.format_proc = [s = script](ScriptHeld held, char* dst, unsigned size, float value, int precision) {
            callFormat(held, *s, dst, size, value, precision);
        };
    else
        target.format_proc = nullptr;
}

// The chunk name of a text chunk: its start, as the runtime shows it in
// error texts ([string "..."]: up to the first control character, at most
// kChunkNameShown bytes when it has to cut), but cut here on a whole
// character, with the line break that makes the runtime add its "...".
std::string chunkName(const std::string& text) {
    size_t len = 0;
    while (len < text.size() && len < kChunkNameWhole && static_cast<unsigned char>(text[len]) >= ' ') ++len;
    if (len == text.size()) return text;
    return std::string(Util::utf8Prefix(std::string_view(text).substr(0, len), kChunkNameShown)) + "\n";
}

}  // namespace

lua_script_t::~lua_script_t() { scriptCloseAccount(account); }

bool registerCustomUpdate(Indicator& target, const std::string& path, std::string* error, ScriptLoadTime* time) {
    int64_t mtime = 0;
    {
        const scriptdoor::Hold held;
        if (!scriptEngineRunning()) {
            logPrintf("ERROR: LUA: Not initialized\n");
            return false;
        }
        scriptErrorText[0] = '\0';
        if (path.size() <= 3 || !isRegularFile(path) || !fileTime(path, mtime)) {
            setScriptErrorText(held, "LUA: %s: Script file not exist\n", path.c_str());
            return failRegistration(target, error);
        }
        if (target.script && target.script->path == path && target.script->mtime == mtime) return false;
    }

    // A try has one CPU time for the compile and the top level together.
    const bool tried = time && time->tryNs > 0;
    const int64_t tryNs = tried ? time->tryNs * scriptTimeLimitFactor() : 0;
    const int64_t tryStart = threadCpuNs();
    // Read and compiled without the lock: the worker and the overlay never
    // wait for a compile.
    std::string text;
    const bool read = Util::readFile(text, path, kMaxScriptBytes);
    // Scripts are shared between players: text chunks only.
    const bool precompiled = read && !text.empty() && text[0] == LUA_SIGNATURE[0];
    std::string bytecode;
    std::string compileError;
    int compiled = -1;
    if (read && !precompiled)
        compiled = scriptCompile(text, chunkName(text), std::chrono::nanoseconds(tryNs), bytecode, compileError);
    text = std::string();
    // The script this one replaces, and this one when it gives way, go once
    // the lock is let go: closing a script's account takes it.
    std::shared_ptr<lua_script_t> previous;
    auto script = std::make_shared<lua_script_t>();
    const scriptdoor::Hold held;
    if (!scriptEngineRunning()) {
        logPrintf("ERROR: LUA: Not initialized\n");
        return false;
    }
    scriptErrorText[0] = '\0';
    if (!read) {
        setScriptErrorText(held, "LUA: %s: Can't read the file\n", path.c_str());
        return failRegistration(target, error);
    }
    if (tried && compiled == kScriptCompileSpent) {
        time->spent = true;
        return false;
    }

    script->generation = scriptStateGeneration();
    script->account = scriptOpenAccount(held);
    lua_State* L = scriptAccountState(script->account);
    if (!L) {
        setScriptErrorText(held, "LUA: %s: Cannot create the script state\n", path.c_str());
        return failRegistration(target, error);
    }
    scriptNameAccount(held, script->account, path, droppedByEngine, script.get());
    for (int p = ProcInit; p <= ProcFormat; ++p) {
        script->stopReason[p] = "WARNING: LUA: " + path + ": " + kProcNames[p] + " stopped";
        script->errorReason[p] = "ERROR: LUA: " + path + ": " + kProcNames[p];
    }
    Step step{script.get(), nullptr, nullptr, {}};
    if (!runStep(L, buildEnvironment, step)) {
        setScriptErrorText(held, "LUA: %s: %s\n", path.c_str(), step.error.c_str());
        return failRegistration(target, error);
    }
    script->path = path;
    fileTime(path, mtime);
    script->mtime = mtime;
    previous = target.script;
    target.script = script;

    if (precompiled) {
        setScriptErrorText(held, "LUA: %s: precompiled chunks are not accepted\n", path.c_str());
        return failLoaded(held, target, *script, error);
    }
    if (compiled != 0) {
        setScriptErrorText(held, "LUA: %s: %s\n", path.c_str(), compileError.c_str());
        return failLoaded(held, target, *script, error);
    }
    // The bytecode this program made of the text a moment ago.
    if (luaL_loadbufferx(L, bytecode.data(), bytecode.size(), "=?", "b") != 0) {
        setScriptErrorText(held, "LUA: %s: %s\n", path.c_str(),
                           lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "cannot load");
        lua_pop(L, 1);
        return failLoaded(held, target, *script, error);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, script->env);
    lua_setfenv(L, -2);
    std::string runError;
    const int64_t left = tryNs - (threadCpuNs() - tryStart);
    if (tried && left <= 0) {
        time->spent = true;
        releaseScript(held, *script, nullptr);
        target.script = previous;
        return false;
    }
    if (const int status = scriptProtectedCall(held, L, 0, 0, &runError, tried ? ScriptRun::LoadSlice : ScriptRun::Load,
                                               script->account, std::chrono::nanoseconds(tried ? left : 0));
        status != 0) {
        if (status == kScriptSliceSpent) {
            time->spent = true;
            releaseScript(held, *script, nullptr);
            target.script = previous;
            return false;
        }
        const std::string& chosen = scriptDropReason(script->account);
        setScriptErrorText(held, "LUA: %s: %s\n", path.c_str(),
                           status == kScriptOverShare && !chosen.empty() ? chosen.c_str() : runError.c_str());
        return failLoaded(held, target, *script, error);
    }

    auto options = std::make_shared<Indicator::Options>();
    step.options = options.get();
    if (!runStep(L, readOptions, step) || !step.error.empty()) {
        setScriptErrorText(held, "LUA: %s: %s\n", path.c_str(), step.error.c_str());
        logPrintf("%s", scriptErrorText);
        noteFirstScriptError(held);
    } else if (!options->scriptOptions.empty()) {
        target.options = std::move(options);
    }

    step.error.clear();
    if (!runStep(L, bindProcedures, step) || step.failedName) {
        setScriptErrorText(held, "LUA: %s: %s\n", path.c_str(), step.error.c_str());
        return failLoaded(held, target, *script, error);
    }
    const int refs[] = {script->init_proc, script->value_proc, script->value_str_proc};
    for (int p = ProcInit; p <= ProcFormat; ++p)
        if (refs[p] != LUA_NOREF) script->registered |= static_cast<uint8_t>(1u << p);
    // Nothing of it can run again: what its top level left goes now.
    if (script->registered == 0) releaseScript(held, *script, nullptr);
    bindSlots(target, script);
    logPrintf("INFO: LUA: Script Registered %s\n", path.c_str());
    return true;
}

void setScriptIndicatorId(lua_script_t* script, uint32_t id) {
    const scriptdoor::Hold held;
    if (script) script->indicator_id = id;
}

void scriptNotes(const lua_script_t* script, std::string& stopped, std::string& contested) {
    const scriptdoor::Hold held;
    stopped = script ? script->stopNote : std::string();
    contested = script ? script->contestNote : std::string();
}
