// The string, table and base functions of the script state that do work in
// C, where the instruction hook never runs. Each one charges the running
// budget with what it is about to do, from its real inputs, or does the
// work itself in steps it counts; functions that call back into Lua check
// how much C stack the run has used first. tostring and format show no
// heap address. The pattern functions are in ScriptPatterns.cpp.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "scripting/BoundedLibrary.h"
#include "scripting/LuaBind.h"
#include "scripting/ScriptEngine.h"

namespace {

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

}  // namespace

namespace boundedlib {

void chargeBytes(lua_State* L, double bytes) { scriptChargeBudget(L, bytes / kBytesPerUnit); }

int callOriginal(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    if (lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0) != 0) raiseAtCaller(L);
    scriptCheckTime(L);
    return lua_gettop(L);
}

int32_t toInt32(lua_Number n) {
    if (!(n >= -2147483648.0 && n < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(n);
}

int32_t toInt32Wrapped(lua_Number n) {
    int64_t wide = INT64_MIN;
    if (n >= -9223372036854775808.0 && n < 9223372036854775808.0) wide = static_cast<int64_t>(n);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
}

bool fitsInt32(lua_Number n) { return n >= -2147483648.0 && n < 2147483648.0; }

bool optInt32(lua_State* L, int idx, int32_t fallback, int32_t& out) {
    if (lua_isnoneornil(L, idx)) {
        out = fallback;
        return true;
    }
    if (!lua_isnumber(L, idx)) return false;
    out = toInt32(lua_tonumber(L, idx));
    return true;
}

}  // namespace boundedlib

using namespace boundedlib;

namespace {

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