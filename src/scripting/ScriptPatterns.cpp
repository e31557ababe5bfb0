// The pattern functions of the bounded library: Lua 5.1 pattern matching
// done in steps it counts and charges, with its recursion bounded.
#include <cstdint>
#include <cstring>

#include "scripting/BoundedLibrary.h"
#include "scripting/LuaBind.h"
#include "scripting/ScriptEngine.h"

namespace boundedlib {

namespace {

// Size of the capture array in MatchState. startCapture refuses a further capture once level
// reaches this number, so an index below level is always inside the array.
constexpr int kMaxCaptures = 32;
// Bounds nested doMatch calls, and so the C stack they use. Plain characters are handled in
// doMatch's loop and cost no depth. A capture's opening, its closing and a repeat each nest one
// call, so "a*" over a long run of a's adds one level, not one per byte.
constexpr int kMaxMatchDepth = 200;
// Both markers are negative, so they can't be mistaken for the length of a closed capture, which
// is zero or more.
constexpr int kCapUnfinished = -1;
constexpr int kCapPosition = -2;
constexpr char kEscape = '%';
// The characters that make find use the matcher. ')' and ']' are not among them: find with the
// text ")" searches for it plainly, while match reads it as the end of a capture and raises an
// error.
constexpr const char* kSpecials = "^$*+?.([%-";
// Steps counted before they are charged.
constexpr long kChargeEvery = 4096;

// State of one search, shared by all the matching functions. Captures below `level` are in use,
// and their `len` is a length or one of the two markers. `depth` counts the doMatch calls under
// way, and `steps` the work not yet charged. The pointers lead into a string Lua owns, so that
// string must stay reachable while the state is used.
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

// Counts work and hands it over in batches, which keeps the charge call out of most steps. A large
// `n` may carry the count well past the threshold; the whole count is charged before it returns to
// zero.
void step(MatchState* ms, long n) {
    ms->steps += n;
    if (ms->steps >= kChargeEvery) {
        scriptChargeBudget(ms->L, static_cast<double>(ms->steps) / kStepsPerUnit);
        ms->steps = 0;
    }
}

// Charges what is left below the batch size. The callers do this before they return or call back
// into Lua, or a short search would cost nothing.
void flushSteps(MatchState* ms) {
    scriptChargeBudget(ms->L, static_cast<double>(ms->steps) / kStepsPerUnit);
    ms->steps = 0;
}

// Turns the digit of a back reference into an array index: '1' gives 0, and '0' gives -1, which is
// refused. A capture still open is refused too, as in "(a%1)", because its length isn't known yet.
int checkCapture(MatchState* ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        return luaL_error(ms->L, "invalid capture index");
    return l;
}

// The innermost open capture is the one a ')' closes, hence the search from the top down. Position
// captures carry another marker and are passed over.
int captureToClose(MatchState* ms) {
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == kCapUnfinished) return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the place just past one single-character item, where a repeat sign may stand. For a set
// this is one past its ']', so callers pass `ep - 1` as the set's end.
const char* classEnd(MatchState* ms, const char* p, const char* pEnd) {
    if (*p++ == kEscape) {
        if (p >= pEnd) luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (*(p - 1) == '[') {
        if (p < pEnd && *p == '^') p++;
        // The body runs before the first test for ']', so a ']' straight after '[' or '[^' is an
        // ordinary member: "[]a]" is a set of ']' and 'a'. Running off the end keeps the loop
        // going, so that the check at its top raises the error.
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

// `cl` is the character after a '%'. An upper-case letter gives the complement of its class, so a
// byte above 127, being in no class, matches "%W". Anything that names no class stands for itself
// and returns early, before the complement is applied: "%." matches only a dot.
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
    // A '-' makes a range only when a character follows it inside the set. In "[a-z]" it spans a
    // to z; in "[a-]" the place after it is the closing ']', so 'a' and '-' are taken one by one.
    // The bounds are compared as unsigned bytes, the form in which `c` is passed.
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

// Tests one byte against one item. The caller must have checked that there is a byte to read; '.'
// then accepts whatever it is, zero bytes and newlines included.
bool singleMatch(MatchState* ms, int c, const char* p, const char* ep) {
    switch (*p) {
    case '.': return true;
    case kEscape: return matchClass(c, static_cast<unsigned char>(*(p + 1)));
    case '[': return matchBracketClass(ms, c, p, ep - 1);
    default: return static_cast<unsigned char>(*p) == c;
    }
}

const char* doMatch(MatchState* ms, const char* s, const char* p, const char* pEnd);

// `p` points at the two delimiters after "%b". On "(a(b)c)d" with "()" the count goes 1, 2, 1, 0
// and the result points at 'd'. The closing one is compared first, so when both are the same
// character the next occurrence ends the match.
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

// `p` to `ep` is the repeated item, `ep` its repeat sign and `ep + 1` the rest of the pattern. For
// "a*ab" on "aaab" the run is 3 long; the rest fails at offset 3 and fits at offset 2, so the
// match ends at 4.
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

// The shortest run is tried first and grows by one byte each time the rest fails: "<.->" on
// "<a><b>" stops at "<a>". The steps of the loop are counted in doMatch.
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

// Records the capture and matches the rest of the pattern inside this call, so a failure can take
// it back. Together with endCapture this means a failed branch leaves the captures as it found
// them, which the repeats rely on when they try again.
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
    // Comparing a block is cheaper than matching byte by byte, so sixteen bytes count as one step.
    step(ms, static_cast<long>(len / 16));
    if (static_cast<size_t>(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0) return s + len;
    return nullptr;
}

// Lua 5.1 pattern semantics; every step is counted and the recursion is
// bounded.
const char* doMatch(MatchState* ms, const char* s, const char* p, const char* pEnd) {
    // The count goes down again only on a normal return. An error leaves it raised, and the
    // callers set it to zero before each attempt.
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
                // "%f[set]" takes no text: it fits where the byte before is outside the set and
                // the current one inside. Both ends of the text count as a zero byte, so "%f[%w]"
                // fits at the start of "hello".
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
            // Without the optional item the match goes on in this same call, at the same `s`. The
            // failed attempt above has already undone its captures.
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

// With no captures, index 0 means the whole match from `s` to `e`. That is why "%1" in a
// replacement works for a pattern without parentheses.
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
    // find passes a null `s`, so it gets only explicit captures after its two positions; match and
    // gmatch get the whole match when there are none.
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
    // The end of the text is tried as a start as well, since an empty match may fit there. Steps
    // add up over all starts, while captures and depth begin anew at each.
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

}  // namespace

int strFind(lua_State* L) { return findAux(L, true); }
int strMatch(lua_State* L) { return findAux(L, false); }

namespace {

int gmatchAux(lua_State* L) {
    size_t ls = 0, lp = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    lp = std::strlen(p);
    MatchState ms;
    initState(&ms, L, s, ls);
    // The third upvalue keeps the offset where the next search starts. With "x*" on "ab" the
    // matches are empty and it goes 0, 1, 2, 3; at 3 the loop doesn't run and the iteration ends.
    // A leading '^' is no anchor here and is matched as a character.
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

}  // namespace

int strGmatch(lua_State* L) {
    // Besides checking, this turns a number argument into a string in place, so the upvalues
    // gmatchAux reads are strings already.
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, gmatchAux, 3);
    return 1;
}

namespace {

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
        // The function may run for long, so the matching done so far is charged first.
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
    // Only a function's result or a table's value gets here. A number counts as a string and is
    // added as its text.
    if (!lua_toboolean(L, -1)) {  // nil or false: keep the original text
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

}  // namespace

int strGsub(lua_State* L) {
    size_t srcl = 0, lp = 0;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    lp = std::strlen(p);
    const int tr = lua_type(L, 3);
    // Without a limit, one more than the length is enough: an empty pattern fits before each byte
    // and once at the end.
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
        // An empty match doesn't move `src`, so one byte is copied to get ahead, as when nothing
        // matched. An empty pattern with "-" turns "ab" into "-a-b-", 3 replacements. `ms.srcInit`
        // stays at the start of the text, so position captures and "%f" still see what came
        // before.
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
    // Adds the rest of the text that the loop left alone, after the limit or an anchored attempt;
    // at the end of the text it is empty.
    luaL_addlstring(&b, src, static_cast<size_t>(ms.srcEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

}  // namespace boundedlib
