// The string, table and base functions of the script state that do work in
// C, where the instruction hook never runs. Each one charges the running
// budget with what it is about to do, from its real inputs, or does the
// work itself in steps it counts; functions that call back into Lua check
// how much C stack the run has used first. tostring and format show no
// heap address.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "scripting/LuaBind.h"
#include "scripting/ScriptEngine.h"

namespace {

// Budget units: one per instruction. Pattern steps are cheaper than an
// instruction, bytes much cheaper; the CPU clock checks catch what these
// underrate.
constexpr double kStepsPerUnit = 8.0;
constexpr double kBytesPerUnit = 1024.0;
constexpr double kMovesPerUnit = 1.0;

void chargeBytes(lua_State* L, double bytes) { scriptChargeBudget(L, bytes / kBytesPerUnit); }

// Raises the error on the stack again as the script's call of the wrapper:
// an error the original raised itself names neither the script's position
// (its caller is C) nor the function, which are added; one that already
// carries a position of the script's chunk keeps it.
[[noreturn]] void raiseAtCaller(lua_State* L) {
    lua_Debug ar;
    if (lua_type(L, -1) == LUA_TSTRING && lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar) &&
        ar.currentline > 0) {
        size_t n = 0;
        const char* text = lua_tolstring(L, -1, &n);
        const size_t src = std::strlen(ar.short_src);
        if (!(n > src && std::memcmp(text, ar.short_src, src) == 0 && text[src] == ':')) {
            if (lua_type(L, lua_upvalueindex(2)) == LUA_TSTRING) {
                lua_pushfstring(L, " to '%s' (", lua_tostring(L, lua_upvalueindex(2)));
                luaL_gsub(L, text, " to '?' (", lua_tostring(L, -1));
                lua_remove(L, -2);
                lua_remove(L, -2);
            }
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
    }
    lua_error(L);
    std::abort();  // lua_error does not return
}

// Calls the original library function (upvalue 1; its name is upvalue 2)
// with the arguments as they are and returns all its results; the run's
// time is checked again once it returns.
int callOriginal(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    if (lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0) != 0) raiseAtCaller(L);
    scriptCheckTime(L);
    return lua_gettop(L);
}

// --- pattern matching ------------------------------------------------------------

constexpr int kMaxCaptures = 32;
constexpr int kMaxMatchDepth = 200;
constexpr int kCapUnfinished = -1;
constexpr int kCapPosition = -2;
constexpr char kEscape = '%';
constexpr const char* kSpecials = "^$*+?.([%-";
// Steps counted before they are charged.
constexpr long kChargeEvery = 4096;

struct MatchState {
    const char* srcInit;
    const char* srcEnd;
    lua_State* L;
    int level;
    int depth;
    long steps;
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[kMaxCaptures];
};

void step(MatchState* ms, long n) {
    ms->steps += n;
    if (ms->steps >= kChargeEvery) {
        scriptChargeBudget(ms->L, static_cast<double>(ms->steps) / kStepsPerUnit);
        ms->steps = 0;
    }
}

void flushSteps(MatchState* ms) {
    scriptChargeBudget(ms->L, static_cast<double>(ms->steps) / kStepsPerUnit);
    ms->steps = 0;
}

int checkCapture(MatchState* ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        return luaL_error(ms->L, "invalid capture index");
    return l;
}

int captureToClose(MatchState* ms) {
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == kCapUnfinished) return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

const char* classEnd(MatchState* ms, const char* p, const char* pEnd) {
    if (*p++ == kEscape) {
        if (p >= pEnd) luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (*(p - 1) == '[') {
        if (p < pEnd && *p == '^') p++;
        do {  // look for a ']'
            if (p >= pEnd) luaL_error(ms->L, "malformed pattern (missing ']')");
            if (*(p++) == kEscape && p < pEnd) p++;  // skip escapes (e.g. '%]')
        } while (p >= pEnd || *p != ']');
        return p + 1;
    }
    return p;
}

// Character classes of the ASCII range only, whatever the C locale: bytes
// above 127 are in no class, as in the library's own matcher.
bool asciiUpper(int c) { return c >= 'A' && c <= 'Z'; }
bool asciiLower(int c) { return c >= 'a' && c <= 'z'; }
bool asciiDigit(int c) { return c >= '0' && c <= '9'; }
bool asciiAlpha(int c) { return asciiUpper(c) || asciiLower(c); }
bool asciiGraph(int c) { return c > ' ' && c < 127; }

bool matchClass(int c, int cl) {
    bool res;
    switch (asciiUpper(cl) ? cl - 'A' + 'a' : cl) {
    case 'a': res = asciiAlpha(c); break;
    case 'c': res = c < ' ' || c == 127; break;
    case 'd': res = asciiDigit(c); break;
    case 'g': res = asciiGraph(c); break;
    case 'l': res = asciiLower(c); break;
    case 'p': res = asciiGraph(c) && !asciiAlpha(c) && !asciiDigit(c); break;
    case 's': res = c == ' ' || (c >= '\t' && c <= '\r'); break;
    case 'u': res = asciiUpper(c); break;
    case 'w': res = asciiAlpha(c) || asciiDigit(c); break;
    case 'x': res = asciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); break;
    case 'z': res = (c == 0); break;
    default: return cl == c;
    }
    return asciiUpper(cl) ? !res : res;
}

// `p` is the '[' of a set, `ec` its ']'. Costs one step per byte of the set.
bool matchBracketClass(MatchState* ms, int c, const char* p, const char* ec) {
    step(ms, ec - p);
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;
    }
    while (++p < ec) {
        if (*p == kEscape) {
            p++;
            if (matchClass(c, static_cast<unsigned char>(*p))) return sig;
        } else if (*(p + 1) == '-' && (p + 2 < ec)) {
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p)) return sig;
        } else if (static_cast<unsigned char>(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

bool singleMatch(MatchState* ms, int c, const char* p, const char* ep) {
    switch (*p) {
    case '.': return true;
    case kEscape: return matchClass(c, static_cast<unsigned char>(*(p + 1)));
    case '[': return matchBracketClass(ms, c, p, ep - 1);
    default: return static_cast<unsigned char>(*p) == c;
    }
}

const char* doMatch(MatchState* ms, const char* s, const char* p, const char* pEnd);

const char* matchBalance(MatchState* ms, const char* s, const char* p, const char* pEnd) {
    if (p + 1 >= pEnd) luaL_error(ms->L, "unbalanced pattern");
    if (s >= ms->srcEnd || *s != *p) return nullptr;
    const int b = *p;
    const int e = *(p + 1);
    int cont = 1;
    while (++s < ms->srcEnd) {
        step(ms, 1);
        if (*s == e) {
            if (--cont == 0) return s + 1;
        } else if (*s == b) {
            cont++;
        }
    }
    return nullptr;
}

const char* maxExpand(MatchState* ms, const char* s, const char* p, const char* ep, const char* pEnd) {
    ptrdiff_t i = 0;
    while (s + i < ms->srcEnd && singleMatch(ms, static_cast<unsigned char>(*(s + i)), p, ep)) {
        step(ms, 1);
        i++;
    }
    // Tries the longest run first, one shorter each time.
    while (i >= 0) {
        const char* res = doMatch(ms, s + i, ep + 1, pEnd);
        if (res) return res;
        i--;
    }
    return nullptr;
}

const char* minExpand(MatchState* ms, const char* s, const char* p, const char* ep, const char* pEnd) {
    for (;;) {
        const char* res = doMatch(ms, s, ep + 1, pEnd);
        if (res) return res;
        if (s < ms->srcEnd && singleMatch(ms, static_cast<unsigned char>(*s), p, ep))
            s++;
        else
            return nullptr;
    }
}

const char* startCapture(MatchState* ms, const char* s, const char* p, const char* pEnd, int what) {
    if (ms->level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
    ms->capture[ms->level].init = s;
    ms->capture[ms->level].len = what;
    ms->level++;
    const char* res = doMatch(ms, s, p, pEnd);
    if (!res) ms->level--;
    return res;
}

const char* endCapture(MatchState* ms, const char* s, const char* p, const char* pEnd) {
    const int l = captureToClose(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = doMatch(ms, s, p, pEnd);
    if (!res) ms->capture[l].len = kCapUnfinished;
    return res;
}

const char* matchCapture(MatchState* ms, const char* s, int l) {
    l = checkCapture(ms, l);
    step(ms, 1);
    // A position capture has no text: nothing follows it.
    if (ms->capture[l].len == kCapPosition) return nullptr;
    const size_t len = static_cast<size_t>(ms->capture[l].len);
    step(ms, static_cast<long>(len / 16));
    if (static_cast<size_t>(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0) return s + len;
    return nullptr;
}

// Lua 5.1 pattern semantics; every step is counted and the recursion is
// bounded.
const char* doMatch(MatchState* ms, const char* s, const char* p, const char* pEnd) {
    if (++ms->depth > kMaxMatchDepth) luaL_error(ms->L, "pattern too complex");
    const char* result = nullptr;
    for (;;) {
        step(ms, 1);
        if (p == pEnd) {
            result = s;
            break;
        }
        if (*p == '(') {
            result = (p + 1 < pEnd && *(p + 1) == ')') ? startCapture(ms, s, p + 2, pEnd, kCapPosition)
                                                       : startCapture(ms, s, p + 1, pEnd, kCapUnfinished);
            break;
        }
        if (*p == ')') {
            result = endCapture(ms, s, p + 1, pEnd);
            break;
        }
        if (*p == kEscape && p + 1 < pEnd) {
            const char next = *(p + 1);
            if (next == 'b') {
                s = matchBalance(ms, s, p + 2, pEnd);
                if (s) {
                    p += 4;
                    continue;
                }
                break;
            }
            if (next == 'f') {
                p += 2;
                if (p >= pEnd || *p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                const char* ep = classEnd(ms, p, pEnd);
                const int previous = (s == ms->srcInit) ? '\0' : static_cast<unsigned char>(*(s - 1));
                const int current = (s < ms->srcEnd) ? static_cast<unsigned char>(*s) : '\0';
                if (matchBracketClass(ms, previous, p, ep - 1) || !matchBracketClass(ms, current, p, ep - 1)) break;
                p = ep;
                continue;
            }
            if (asciiDigit(static_cast<unsigned char>(next))) {
                s = matchCapture(ms, s, static_cast<unsigned char>(next));
                if (s) {
                    p += 2;
                    continue;
                }
                break;
            }
        }
        if (*p == '$' && p + 1 == pEnd) {
            result = (s == ms->srcEnd) ? s : nullptr;
            break;
        }
        // A single character class, maybe with a repeat.
        const char* ep = classEnd(ms, p, pEnd);
        const bool m = s < ms->srcEnd && singleMatch(ms, static_cast<unsigned char>(*s), p, ep);
        const char rep = ep < pEnd ? *ep : '\0';
        if (rep == '?') {
            if (m) {
                const char* res = doMatch(ms, s + 1, ep + 1, pEnd);
                if (res) {
                    result = res;
                    break;
                }
            }
            p = ep + 1;
            continue;
        }
        if (rep == '*') {
            result = maxExpand(ms, s, p, ep, pEnd);
            break;
        }
        if (rep == '+') {
            result = m ? maxExpand(ms, s + 1, p, ep, pEnd) : nullptr;
            break;
        }
        if (rep == '-') {
            result = minExpand(ms, s, p, ep, pEnd);
            break;
        }
        if (!m) break;
        s++;
        p = ep;
    }
    ms->depth--;
    return result;
}

void pushOneCapture(MatchState* ms, int i, const char* s, const char* e) {
    if (i >= ms->level) {
        if (i == 0)
            lua_pushlstring(ms->L, s, static_cast<size_t>(e - s));
        else
            luaL_error(ms->L, "invalid capture index");
        return;
    }
    const ptrdiff_t l = ms->capture[i].len;
    if (l == kCapUnfinished) luaL_error(ms->L, "unfinished capture");
    if (l == kCapPosition)
        lua_pushinteger(ms->L, ms->capture[i].init - ms->srcInit + 1);
    else
        lua_pushlstring(ms->L, ms->capture[i].init, static_cast<size_t>(l));
}

int pushCaptures(MatchState* ms, const char* s, const char* e) {
    const int n = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, n, "too many captures");
    for (int i = 0; i < n; i++) pushOneCapture(ms, i, s, e);
    return n;
}

void initState(MatchState* ms, lua_State* L, const char* s, size_t ls) {
    ms->L = L;
    ms->srcInit = s;
    ms->srcEnd = s + ls;
    ms->level = 0;
    ms->depth = 0;
    ms->steps = 0;
}

// A number argument as the library reads its 32-bit ones: truncated toward
// zero, anything outside the int32 range (NaN too) as INT32_MIN.
int32_t toInt32(lua_Number n) {
    if (!(n >= -2147483648.0 && n < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(n);
}

// The same through a 64-bit integer cut to its low 32 bits, as the count
// of gsub is read.
int32_t toInt32Wrapped(lua_Number n) {
    int64_t wide = INT64_MIN;
    if (n >= -9223372036854775808.0 && n < 9223372036854775808.0) wide = static_cast<int64_t>(n);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
}

// Whether the library reads `n` as the 32-bit number it is (truncated):
// false beyond the int32 range and for NaN, which it reads as INT32_MIN.
bool fitsInt32(lua_Number n) { return n >= -2147483648.0 && n < 2147483648.0; }

// An optional 32-bit argument as the library reads it: nil or none gives
// `fallback`. False when it is no number, which the library refuses at
// once.
bool optInt32(lua_State* L, int idx, int32_t fallback, int32_t& out) {
    if (lua_isnoneornil(L, idx)) {
        out = fallback;
        return true;
    }
    if (!lua_isnumber(L, idx)) return false;
    out = toInt32(lua_tonumber(L, idx));
    return true;
}

// Results one library call may push: a longer range is refused by the
// library before any work.
constexpr int64_t kResultsMost = 8000;

// Any pattern character anywhere in the text, embedded zeros included.
bool hasSpecials(const char* p, size_t lp) {
    for (size_t i = 0; i < lp; ++i)
        if (p[i] != '\0' && std::strchr(kSpecials, p[i])) return true;
    return false;
}

int findAux(lua_State* L, bool find) {
    size_t ls = 0, lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    // A negative start counts from the end; past the end is the end.
    int64_t init = toInt32(luaL_optnumber(L, 3, 1));
    init = init < 0 ? init + static_cast<int64_t>(ls) : init - 1;
    if (init < 0) init = 0;
    if (static_cast<uint64_t>(init) > ls) init = static_cast<int64_t>(ls);
    if (find && (lua_toboolean(L, 4) || !hasSpecials(p, lp))) {
        // Plain search: linear in both lengths, dearer per byte than a copy.
        chargeBytes(L, (static_cast<double>(ls - static_cast<size_t>(init)) + static_cast<double>(lp)) * 16.0);
        const void* at = lp == 0 ? s + init : memmem(s + init, ls - static_cast<size_t>(init), p, lp);
        if (at) {
            const ptrdiff_t start = static_cast<const char*>(at) - s;
            lua_pushinteger(L, start + 1);
            lua_pushinteger(L, start + static_cast<ptrdiff_t>(lp));
            return 2;
        }
        lua_pushnil(L);
        return 1;
    }
    // A pattern ends at its first zero byte.
    lp = std::strlen(p);
    MatchState ms;
    const bool anchor = lp > 0 && *p == '^';
    const char* pStart = anchor ? p + 1 : p;
    const char* pEnd = p + lp;
    const char* s1 = s + init;
    initState(&ms, L, s, ls);
    do {
        ms.level = 0;
        ms.depth = 0;
        const char* e = doMatch(&ms, s1, pStart, pEnd);
        if (e) {
            flushSteps(&ms);
            if (find) {
                lua_pushinteger(L, s1 - s + 1);
                lua_pushinteger(L, e - s);
                return pushCaptures(&ms, nullptr, nullptr) + 2;
            }
            return pushCaptures(&ms, s1, e);
        }
    } while (s1++ < ms.srcEnd && !anchor);
    flushSteps(&ms);
    lua_pushnil(L);
    return 1;
}

int strFind(lua_State* L) { return findAux(L, true); }
int strMatch(lua_State* L) { return findAux(L, false); }

int gmatchAux(lua_State* L) {
    size_t ls = 0, lp = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    lp = std::strlen(p);
    MatchState ms;
    initState(&ms, L, s, ls);
    for (const char* src = s + static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3))); src <= ms.srcEnd; src++) {
        ms.level = 0;
        ms.depth = 0;
        const char* e = doMatch(&ms, src, p, p + lp);
        if (e) {
            flushSteps(&ms);
            lua_Integer next = e - s;
            if (e == src) next++;  // empty match: go at least one position
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            return pushCaptures(&ms, src, e);
        }
    }
    flushSteps(&ms);
    return 0;
}

int strGmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, gmatchAux, 3);
    return 1;
}

void addReplacementString(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    size_t l = 0;
    const char* news = lua_tolstring(ms->L, 3, &l);
    step(ms, static_cast<long>(l / 16) + 1);
    for (size_t i = 0; i < l; i++) {
        if (news[i] != kEscape) {
            luaL_addchar(b, news[i]);
            continue;
        }
        i++;  // skip the escape
        if (i >= l) {
            luaL_addchar(b, '\0');  // a closing '%' stands for the string's terminator
        } else if (!asciiDigit(static_cast<unsigned char>(news[i]))) {
            luaL_addchar(b, news[i]);
        } else if (news[i] == '0') {
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else {
            pushOneCapture(ms, news[i] - '1', s, e);
            luaL_addvalue(b);
        }
    }
}

void addValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms->L;
    switch (lua_type(L, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING: addReplacementString(ms, b, s, e); return;
    case LUA_TFUNCTION: {
        flushSteps(ms);
        scriptCheckStack(L);
        lua_pushvalue(L, 3);
        const int n = pushCaptures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        pushOneCapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default: break;
    }
    if (!lua_toboolean(L, -1)) {  // nil or false: keep the original text
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

int strGsub(lua_State* L) {
    size_t srcl = 0, lp = 0;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    lp = std::strlen(p);
    const int tr = lua_type(L, 3);
    const int32_t maxS = lua_isnoneornil(L, 4) ? toInt32Wrapped(static_cast<lua_Number>(srcl) + 1)
                                                : toInt32Wrapped(luaL_checknumber(L, 4));
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    const bool anchor = lp > 0 && *p == '^';
    const char* pStart = anchor ? p + 1 : p;
    const char* pEnd = p + lp;
    // The buffer lives on the C stack: count it against the run's stack.
    scriptCheckStack(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    MatchState ms;
    initState(&ms, L, src, srcl);
    int32_t n = 0;
    while (n < maxS) {
        ms.level = 0;
        ms.depth = 0;
        const char* e = doMatch(&ms, src, pStart, pEnd);
        if (e) {
            n++;
            addValue(&ms, &b, src, e);
        }
        if (e && e > src) {
            src = e;
        } else if (src < ms.srcEnd) {
            step(&ms, 1);
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor) break;
    }
    flushSteps(&ms);
    chargeBytes(L, static_cast<double>(ms.srcEnd - src));
    luaL_addlstring(&b, src, static_cast<size_t>(ms.srcEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

// --- other string functions -------------------------------------------------------

// Longest string the runtime makes: a longer result it refuses at once
// with its own memory error.
constexpr double kRuntimeStringMost = 2147483392.0;

int strRep(lua_State* L) {
    size_t l = 0, lsep = 0;
    luaL_checklstring(L, 1, &l);
    // The count as the runtime reads it: beyond the int32 range (NaN too)
    // it is negative, and the result empty.
    const int32_t count = toInt32(luaL_checknumber(L, 2));
    const bool sep = !lua_isnoneornil(L, 3);
    if (sep && !lua_isstring(L, 3)) return callOriginal(L);  // refused at once
    if (sep) lua_tolstring(L, 3, &lsep);
    // With a separator the runtime repeats separator and text count - 1
    // times after the first text; nothing to repeat is no work.
    const bool joined = sep && count > 1;
    const double piece = static_cast<double>(l) + (joined ? static_cast<double>(lsep) : 0.0);
    const double repeats = joined ? count - 1.0 : static_cast<double>(count);
    if (count > 0 && piece > 0 && piece * repeats <= kRuntimeStringMost) {
        // The result's allocation is charged as it is made; the count of
        // repeats is the work of the copy loop beyond it.
        const double bytes = piece * repeats + (joined ? static_cast<double>(l) : 0.0);
        if (bytes > static_cast<double>(kScriptMemoryTotal)) luaL_error(L, "resulting string too large");
        chargeBytes(L, static_cast<double>(count) / 16.0);
    }
    return callOriginal(L);
}

// Functions whose work follows the length of their first argument.
int chargeFirstLength(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) chargeBytes(L, static_cast<double>(lua_objlen(L, 1)));
    return callOriginal(L);
}

// byte(s, i, j) pushes one result per byte of the range, which the
// runtime reads as int32 and refuses past kResultsMost.
int strByte(lua_State* L) {
    int32_t start = 1, stop = 0;
    if (lua_type(L, 1) == LUA_TSTRING && optInt32(L, 2, 1, start) && optInt32(L, 3, start, stop)) {
        const auto len = static_cast<int64_t>(lua_objlen(L, 1));
        int64_t first = start, last = stop;
        if (last < 0) last += len + 1;
        if (first < 0) first += len + 1;
        first = std::max<int64_t>(first, 1);
        last = std::min(last, len);
        if (last >= first && last - first < kResultsMost)
            scriptChargeBudget(L, static_cast<double>(last - first + 1) / kMovesPerUnit);
    }
    return callOriginal(L);
}

// Tables, functions and the like as their type name: no address.
void hideAddresses(lua_State* L, int from) {
    for (int i = from, top = lua_gettop(L); i <= top; ++i) {
        const int t = lua_type(L, i);
        if (t == LUA_TTABLE || t == LUA_TFUNCTION || t == LUA_TUSERDATA || t == LUA_TLIGHTUSERDATA || t == LUA_TTHREAD) {
            lua_pushstring(L, lua_typename(L, t));
            lua_replace(L, i);
        }
    }
}

int strFormat(lua_State* L) {
    size_t lf = 0;
    const char* fmt = luaL_checklstring(L, 1, &lf);
    for (size_t i = 0; i + 1 < lf; ++i) {
        if (fmt[i] != '%') continue;
        size_t j = i + 1;
        while (j < lf && std::strchr("-+ #0123456789.", fmt[j])) ++j;
        if (j < lf && fmt[j] == 'p') luaL_error(L, "invalid option '%%p' to 'format'");
        i = j;
    }
    double bytes = static_cast<double>(lf);
    for (int i = 2, top = lua_gettop(L); i <= top; ++i)
        if (lua_type(L, i) == LUA_TSTRING) bytes += static_cast<double>(lua_objlen(L, i)) * 2.0;
    chargeBytes(L, bytes);
    hideAddresses(L, 2);
    return callOriginal(L);
}

int baseTostring(lua_State* L) {
    luaL_checkany(L, 1);
    lua_settop(L, 1);
    hideAddresses(L, 1);
    return callOriginal(L);
}

int baseTonumber(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) chargeBytes(L, static_cast<double>(lua_objlen(L, 1)));
    return callOriginal(L);
}

// --- table functions ----------------------------------------------------------------

double tableLength(lua_State* L, int idx) {
    return lua_type(L, idx) == LUA_TTABLE ? static_cast<double>(lua_objlen(L, idx)) : 0.0;
}

// insert(t, pos, v) moves every element from pos up, one at a time in one
// C loop: a position the runtime cannot read as an int32 (INT32_MIN to
// it: 2^31 moves) is refused before any work, the others are priced.
int tabInsert(lua_State* L) {
    if (lua_gettop(L) == 3 && lua_type(L, 1) == LUA_TTABLE && lua_isnumber(L, 2)) {
        const lua_Number pos = lua_tonumber(L, 2);
        if (!fitsInt32(pos)) luaL_error(L, "bad argument #2 to 'insert' (position out of bounds)");
        const double moves = tableLength(L, 1) + 1.0 - static_cast<double>(toInt32(pos));
        if (moves > 0) scriptChargeBudget(L, moves / kMovesPerUnit);
    }
    return callOriginal(L);
}

// remove(t, pos) moves every element after pos; a position outside 1..n
// (as an int32) removes nothing.
int tabRemove(lua_State* L) {
    const double n = tableLength(L, 1);
    if (lua_gettop(L) >= 2 && lua_isnumber(L, 2)) {
        const double pos = toInt32(lua_tonumber(L, 2));
        if (pos >= 1 && n > pos) scriptChargeBudget(L, (n - pos) / kMovesPerUnit);
    }
    return callOriginal(L);
}

// Entries concat(t, sep, first, last) may visit: it stops at the first
// one missing. Within 1..border they are priced whole; elsewhere (below 1
// too) they are counted one by one and charged as they are, so a huge
// range costs only what the table holds. Returns those not charged yet.
double concatEntries(lua_State* L, int32_t first, int32_t last) {
    const auto border = static_cast<int64_t>(tableLength(L, 1));
    constexpr double kStep = 1024.0;
    double entries = 0.0;
    double counted = 0.0;
    for (int64_t next = first; next <= last;) {
        if (next >= 1 && next <= border) {
            const int64_t end = std::min<int64_t>(last, border);
            entries += static_cast<double>(end - next + 1);
            next = end + 1;
            continue;
        }
        lua_rawgeti(L, 1, static_cast<int>(next));
        const bool present = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!present) break;
        if (++counted == kStep) {
            scriptChargeBudget(L, kStep / kMovesPerUnit);
            counted = 0.0;
        }
        ++next;
    }
    return entries + counted;
}

// The range as the runtime reads it (int32), checked before any price.
int tabConcat(lua_State* L) {
    int32_t first = 1, last = 0;
    if (lua_type(L, 1) == LUA_TTABLE && optInt32(L, 3, 1, first) &&
        optInt32(L, 4, static_cast<int32_t>(lua_objlen(L, 1)), last) && first <= last)
        scriptChargeBudget(L, concatEntries(L, first, last) / kMovesPerUnit);
    return callOriginal(L);
}

// The runtime's sort (quicksort, median of three pivot, the smaller part
// first), step for step, so its results and errors are the same; each
// comparison is counted as it is made, with the bytes a comparison of two
// strings may touch, so an input built to make it quadratic costs what it
// does. A comparator runs as Lua under the hook.
class Sorter {
public:
    Sorter(lua_State* L, bool comparator) : L_(L), comparator_(comparator) {}

    void sort(int l, int u) {
        while (l < u) {
            // Sorts a[l], a[(l+u)/2] and a[u].
            lua_rawgeti(L_, 1, l);
            lua_rawgeti(L_, 1, u);
            if (less(-1, -2))  // a[u] < a[l]?
                set2(l, u);
            else
                lua_pop(L_, 2);
            if (u - l == 1) break;
            int i = l + (u - l) / 2;
            lua_rawgeti(L_, 1, i);
            lua_rawgeti(L_, 1, l);
            if (less(-2, -1)) {  // a[i] < a[l]?
                set2(i, l);
            } else {
                lua_pop(L_, 1);
                lua_rawgeti(L_, 1, u);
                if (less(-1, -2))  // a[u] < a[i]?
                    set2(i, u);
                else
                    lua_pop(L_, 2);
            }
            if (u - l == 2) break;
            lua_rawgeti(L_, 1, i);  // the pivot
            lua_pushvalue(L_, -1);
            lua_rawgeti(L_, 1, u - 1);
            set2(i, u - 1);
            // a[l] <= P == a[u-1] <= a[u]: a[l+1..u-2] is left.
            i = l;
            int j = u - 1;
            for (;;) {
                while (lua_rawgeti(L_, 1, ++i), less(-1, -2)) {
                    if (i >= u) luaL_error(L_, "invalid order function for sorting");
                    lua_pop(L_, 1);
                }
                while (lua_rawgeti(L_, 1, --j), less(-3, -1)) {
                    if (j <= l) luaL_error(L_, "invalid order function for sorting");
                    lua_pop(L_, 1);
                }
                if (j < i) {
                    lua_pop(L_, 3);
                    break;
                }
                set2(i, j);
            }
            lua_rawgeti(L_, 1, u - 1);
            lua_rawgeti(L_, 1, i);
            set2(u - 1, i);
            // The smaller part by recursion, the larger one by the loop.
            if (i - l < u - i) {
                j = l;
                i = i - 1;
                l = i + 2;
            } else {
                j = i + 1;
                i = u;
                u = j - 2;
            }
            sort(j, i);
        }
    }

    void flush() {
        scriptChargeBudget(L_, pending_);
        pending_ = 0.0;
    }

private:
    static constexpr double kChargeEvery = 256.0;

    // Whether the value at `a` goes before the one at `b` (negative indices).
    bool less(int a, int b) {
        double units = 1.0;
        if (!comparator_ && lua_type(L_, a) == LUA_TSTRING && lua_type(L_, b) == LUA_TSTRING)
            units += static_cast<double>(std::min(lua_objlen(L_, a), lua_objlen(L_, b))) / kBytesPerUnit;
        pending_ += units;
        if (pending_ >= kChargeEvery) flush();
        if (!comparator_) return lua_lessthan(L_, a, b) != 0;
        lua_pushvalue(L_, 2);
        lua_pushvalue(L_, a - 1);
        lua_pushvalue(L_, b - 2);
        lua_call(L_, 2, 1);
        const bool result = lua_toboolean(L_, -1) != 0;
        lua_pop(L_, 1);
        return result;
    }

    void set2(int i, int j) {
        lua_rawseti(L_, 1, i);
        lua_rawseti(L_, 1, j);
    }

    lua_State* L_;
    bool comparator_;
    double pending_ = 0.0;
};

int tabSort(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const auto n = static_cast<int32_t>(lua_objlen(L, 1));
    lua_settop(L, 2);
    const bool comparator = !lua_isnil(L, 2);
    if (comparator) {
        luaL_checktype(L, 2, LUA_TFUNCTION);
        scriptCheckStack(L);
    }
    Sorter sorter(L, comparator);
    sorter.sort(1, n);
    sorter.flush();
    return 0;
}

// Walks the whole table: one step per entry, counted as it goes.
int tabMaxn(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Number max = 0;
    long steps = 0;
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) > max) max = lua_tonumber(L, -1);
        if (++steps == 256) {
            scriptChargeBudget(L, static_cast<double>(steps) / kMovesPerUnit);
            steps = 0;
        }
    }
    lua_pushnumber(L, max);
    return 1;
}

// unpack(t, i, j) pushes one result per index of the range, read as
// int32; a range of kResultsMost or more is refused by the runtime at once.
int baseUnpack(lua_State* L) {
    int32_t first = 1, last = 0;
    if (lua_type(L, 1) == LUA_TTABLE && optInt32(L, 2, 1, first) &&
        optInt32(L, 3, static_cast<int32_t>(lua_objlen(L, 1)), last) && first <= last) {
        const int64_t span = static_cast<int64_t>(last) - first;
        if (span < kResultsMost) scriptChargeBudget(L, static_cast<double>(span + 1) / kMovesPerUnit);
    }
    return callOriginal(L);
}

struct Replacement {
    const char* lib;  // null: the base functions
    const char* name;
    lua_CFunction fn;
    bool wrapsOriginal;
};

const Replacement kReplacements[] = {
    {LUA_STRLIBNAME, "find", strFind, false},
    {LUA_STRLIBNAME, "match", strMatch, false},
    {LUA_STRLIBNAME, "gmatch", strGmatch, false},
    {LUA_STRLIBNAME, "gsub", strGsub, false},
    {LUA_STRLIBNAME, "rep", strRep, true},
    {LUA_STRLIBNAME, "upper", chargeFirstLength, true},
    {LUA_STRLIBNAME, "lower", chargeFirstLength, true},
    {LUA_STRLIBNAME, "reverse", chargeFirstLength, true},
    {LUA_STRLIBNAME, "sub", chargeFirstLength, true},
    {LUA_STRLIBNAME, "byte", strByte, true},
    {LUA_STRLIBNAME, "format", strFormat, true},
    {LUA_TABLIBNAME, "insert", tabInsert, true},
    {LUA_TABLIBNAME, "remove", tabRemove, true},
    {LUA_TABLIBNAME, "concat", tabConcat, true},
    {LUA_TABLIBNAME, "sort", tabSort, false},
    {LUA_TABLIBNAME, "maxn", tabMaxn, false},
    {nullptr, "tostring", baseTostring, true},
    {nullptr, "tonumber", baseTonumber, true},
    {nullptr, "unpack", baseUnpack, true},
};

}  // namespace

void installBoundedLibrary(lua_State* L) {
    for (const Replacement& r : kReplacements) {
        if (r.lib)
            lua_getglobal(L, r.lib);
        else
            lua_pushvalue(L, LUA_GLOBALSINDEX);
        if (r.wrapsOriginal) {
            lua_getfield(L, -1, r.name);
            lua_pushstring(L, r.name);
            lua_pushcclosure(L, r.fn, 2);
        } else {
            lua_pushcfunction(L, r.fn);
        }
        lua_setfield(L, -2, r.name);
        lua_pop(L, 1);
    }
}
