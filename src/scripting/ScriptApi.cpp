// The functions every script environment holds. They run inside a script
// run: the script lock held, and the indicator set by the run's caller (or
// during start-up).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "core/AppState.h"
#include "core/DerivedValues.h"
#include "core/StateMap.h"
#include "indicators/IndicatorOptions.h"
#include "indicators/IndicatorRegistry.h"
#include "input/Hotkeys.h"
#include "input/Input.h"
#include "input/KeyNames.h"
#include "scripting/CustomUpdate.h"
#include "scripting/LuaBind.h"
#include "indicators/Option.h"
#include "scripting/ScriptEngine.h"
#include "vehicle/Vehicle.h"

namespace {

using lua::ArgError;

// --- hotkey objects -----------------------------------------------------------

// Registry key of the hotkey metatable in each state.
const char hotkeyMetaKey = 0;
using HotkeyHandle = std::shared_ptr<HotKey>;

// A hotkey object: the record, and the bytes charged for it to the
// script's account when the script made it (an option's record is not the
// script's).
struct ScriptHotkey {
    // Still empty when the charge in pushHotkey was refused; hotkeyGc copes with that, as
    // destroying an empty handle does nothing.
    HotkeyHandle handle;
    size_t charged = 0;
};

// Lua frees only the raw block, so the C++ destructor has to be run by hand here or the record's
// reference would leak. A zero `charged` (an option's record, or a refused charge) gives nothing
// back, so the account gets back no more than it was charged.
int hotkeyGc(lua_State* L) {
    auto* hotkey = static_cast<ScriptHotkey*>(lua_touserdata(L, 1));
    if (hotkey->charged) scriptReleaseObject(L, hotkey->charged);
    hotkey->~ScriptHotkey();
    return 0;
}

// The address of hotkeyMetaKey is the key, not its value, so it cannot clash with string keys in
// the registry.
void pushHotkeyMeta(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&hotkeyMetaKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// Heap a hotkey record takes: its shared block, its list of key groups
// and each group, with the allocator's overhead on each.
size_t hotkeyBytes(const HotKey& hotkey) {
    constexpr size_t kBlockOverhead = 16;
    // The two extra pointers stand for the bookkeeping that make_shared puts beside the record.
    size_t bytes = sizeof(HotKey) + 2 * sizeof(void*) + kBlockOverhead;
    // Capacity counts here rather than size, since that is what was allocated. A group with room
    // for 3 codes adds 3 * 4 + 16 = 28 bytes.
    if (hotkey.keyGroups.capacity() > 0) bytes += hotkey.keyGroups.capacity() * sizeof(KeyGroup) + kBlockOverhead;
    for (const KeyGroup& group : hotkey.keyGroups)
        if (group.capacity() > 0) bytes += group.capacity() * sizeof(uint32_t) + kBlockOverhead;
    return bytes;
}

// Pushes a hotkey object; `made` charges the record to the script's
// account first (an error when it does not fit).
void pushHotkey(lua_State* L, HotkeyHandle hotkey, bool made) {
    auto* block = static_cast<ScriptHotkey*>(lua_newuserdata(L, sizeof(ScriptHotkey)));
    // The block is constructed and given its metatable before the charge is tried. If the charge
    // then throws, the collector finds a valid object with `charged` at 0; an earlier throw would
    // leave a block without a finalizer, a later setup one whose memory was charged but not
    // recorded.
    new (block) ScriptHotkey{};
    pushHotkeyMeta(L);
    lua_setmetatable(L, -2);
    if (made) {
        const size_t bytes = hotkeyBytes(*hotkey);
        if (!scriptChargeObject(L, bytes)) throw ArgError("createHotkey", "not enough memory");
        block->charged = bytes;
    }
    block->handle = std::move(hotkey);
}

// The hotkey object at idx, null for nil; anything else is an error.
const HotKey* hotkeyArg(lua_State* L, int idx, const char* fn) {
    if (lua_isnoneornil(L, idx)) return nullptr;
    // lua_getmetatable pushes nothing when there is no metatable, so the two pops belong inside
    // this branch. Comparing the metatable's identity keeps another library's userdata from being
    // cast to ScriptHotkey.
    if (lua_type(L, idx) == LUA_TUSERDATA && lua_getmetatable(L, idx)) {
        pushHotkeyMeta(L);
        const bool ours = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
        // A borrowed pointer: it holds only while the userdata stays on the Lua stack, that is,
        // for the current call.
        if (ours) return static_cast<ScriptHotkey*>(lua_touserdata(L, idx))->handle.get();
    }
    throw ArgError(fn, "hotkey expected");
}

std::string_view stringArg(lua_State* L, int idx, const char* fn) {
    // Numbers are refused too, as lua::view does not convert them. The view returned points into
    // Lua's own string and must not outlive the argument.
    if (!lua::isString(L, idx)) throw ArgError(fn, "string expected");
    return lua::view(L, idx);
}

// A joystick, button or axis number; -1 for one that cannot name any.
long indexArg(lua_State* L, int idx, const char* fn) {
    if (lua_type(L, idx) != LUA_TNUMBER) throw ArgError(fn, "number expected");
    const lua_Number x = lua_tonumber(L, idx);
    // The range is tested before the cast, which would be undefined for huge values. NaN fails
    // both comparisons and gives -1, as does -0.5; 2.9 is cut to 2.
    return (x >= 0.0 && x < 65536.0) ? static_cast<long>(x) : -1;
}

uint32_t keyCode(std::string_view name) { return keyNameToVk(name.size(), name.data()); }

// --- clock, vehicle, state ---------------------------------------------------

int getTime(lua_State* L) {
    lua_pushnumber(L, appState.runTime.load(std::memory_order_relaxed));
    return 1;
}

int getUpdateTime(lua_State* L) {
    lua_pushnumber(L, appState.updateTime.load(std::memory_order_relaxed));
    return 1;
}

void pushList(lua_State* L, const std::vector<float>& list) {
    // Sized in advance, so filling it does not make the table grow step by step. Lua lists start
    // at 1, hence i + 1 below.
    lua_createtable(L, static_cast<int>(list.size()), 0);
    for (size_t i = 0; i < list.size(); ++i) {
        lua_pushnumber(L, list[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

int getVehicleData(lua_State* L) {
    const std::string_view name = lua::view(L, 1);
    // A missing or non-string argument gives an empty name, which is answered with nil rather than
    // an error.
    const std::shared_ptr<const VehicleView> vehicle = Vehicle::view();
    // `vehicle` holds the snapshot for the whole call; the references here and the list pointers
    // below point into it and depend on that.
    const FM::VehicleData& d = vehicle->fmData;
    const FM::VehicleInfo& info = vehicle->fmInfo;
    struct Number {
        const char* name;
        float value;
    };
    // The table is rebuilt on each call from the current snapshot. Flap positions are handed over
    // as fractions: a stored 20 becomes 0.2.
    const Number numbers[] = {
        {"empty_mass", d.emptyMass},
        {"max_fuel_mass", d.maxFuelMass},
        {"crit_spd", d.critSpeed},
        {"crit_max_spd", d.critSpeedSwept},
        {"crit_mach_spd", d.critMach},
        {"crit_max_mach_spd", d.critMachSwept},
        {"crit_gear_spd", d.critGearSpeed},
        {"crit_combat_flaps_spd", info.critCombatFlapsSpeed},
        {"crit_takeoff_flaps_spd", info.critTakeoffFlapsSpeed},
        {"crit_landing_flaps_spd", info.critLandingFlapsSpeed},
        {"combat_flaps_pos", static_cast<float>(d.combatFlaps) / 100.0f},
        {"takeoff_flaps_pos", static_cast<float>(d.takeoffFlaps) / 100.0f},
        {"num_engines", static_cast<float>(d.numEngines)},
        {"max_nitro", d.maxNitro},
        {"nitro_consume", d.nitroConsumption},
    };
    struct List {
        const char* name;
        const std::vector<float>* list;
    };
    const List lists[] = {
        {"crit_flaps_spd", &d.critFlapsSpeed}, {"vne", &d.critSpeedCurve},
        {"vne_mach", &d.critMachCurve},        {"crit_aoa", &d.critAoa},
        {"crit_wing_overload", &d.critWingOverload}, {"rpm_range", &d.rpm},
    };
    if (name.empty()) {
        lua_pushnil(L);
    } else if (name == "type") {
        lua_pushstring(L, Vehicle::getTypeName(vehicle->vehicleClass));
    } else if (name == "name") {
        lua_pushlstring(L, vehicle->typeName.data(), vehicle->typeName.size());
    } else {
        // Names are compared by content, numbers first, then lists; one found in neither table
        // falls through to nil.
        for (const Number& n : numbers)
            if (name == n.name) {
                lua_pushnumber(L, n.value);
                return 1;
            }
        for (const List& l : lists)
            if (name == l.name) {
                pushList(L, *l.list);
                return 1;
            }
        lua_pushnil(L);
    }
    return 1;
}

// Pushes a state text (terminated) as a number when it is all number, else
// as text.
void pushStateValue(lua_State* L, std::string_view text) {
    // Handled apart because strtof would consume nothing, end at the start and so pass the test
    // below without having read a number.
    if (text.empty()) {
        lua_pushnumber(L, 0.0);
        return;
    }
    char* end = nullptr;
    // strtof reads up to the terminator, which is why the text must have one. "12.5" is consumed
    // whole and becomes a number; "12 km" stops after the 2 and stays text, as does text with a
    // zero byte inside.
    const float x = std::strtof(text.data(), &end);
    if (end == text.data() + text.size())
        lua_pushnumber(L, x);
    else
        lua_pushlstring(L, text.data(), text.size());
}

int getStateValue(lua_State* L) {
    // The argument count picks the form of the result: with one, the value or nil; with two, the
    // value or the given default, followed by a boolean telling whether the name was found.
    const int n = lua_gettop(L);
    if (n != 1 && n != 2) throw ArgError("getStateValue", "1 or 2 arguments expected");
    // Off the live map's owner thread (a script loaded or initialised on the
    // GUI thread while the worker runs) no state is seen.
    const LiveValue value = lua::isString(L, 1) && stateMapHere() ? findLiveValue(lua::view(L, 1)) : LiveValue{};
    // Scratch space for liveValueText. It must last until pushStateValue has run, which copies
    // what it needs into Lua.
    char text[kDerivedTextMax];
    if (n == 1) {
        if (!value)
            lua_pushnil(L);
        else
            pushStateValue(L, liveValueText(value, text));
        return 1;
    }
    if (!value) {
        lua_pushvalue(L, 2);
        lua_pushboolean(L, 0);
    } else {
        pushStateValue(L, liveValueText(value, text));
        lua_pushboolean(L, 1);
    }
    return 2;
}

int setStateValue(lua_State* L) {
    if (lua_gettop(L) != 2 || !lua::isString(L, 1))
        throw ArgError("setStateValue", "a name and a number or text expected");
    const std::string_view name = lua::view(L, 1);
    // Off the live map's owner thread nothing is written: the worker's next
    // refill would drop it anyway.
    if (!stateMapHere()) {
        // The value's type is checked here as well, so a wrong call raises the same error on
        // either thread instead of quietly returning false.
        if (lua_type(L, 2) != LUA_TNUMBER && !lua::isString(L, 2))
            throw ArgError("setStateValue", "a name and a number or text expected");
        lua_pushboolean(L, 0);
        return 1;
    }
    StateMap& map = getStateValues();
    // Each script has its share of the entries scripts may add, and its
    // own keys.
    bool allowed = scriptStateEntryAllowed(kStateMapScriptLimit, map.scriptEntries());
    if (allowed) {
        // Reached only when the script's share has room, so a write refused for its share does not
        // enter the key check. A contested key is refused to this script too, since only Allowed
        // passes.
        const StateKeyWrite verdict = scriptStateKeyCheck(name);
        allowed = verdict == StateKeyWrite::Allowed;
        // What the first writer wrote this cycle goes too.
        if (verdict == StateKeyWrite::Contested) {
            // Only an entry a script added is erased; one under the same name from another source
            // stays.
            auto it = map.find(name);
            if (it != map.end() && map.isScriptEntry(it)) map.erase(it);
        }
    }
    // A derived value's name is taken as a game key is.
    if (derivedValues.known(static_cast<size_t>(derivedKeyOf(name)))) allowed = false;
    // Stays false for a refused write, yet the branches below still run, so an argument of the
    // wrong type raises an error even when the write would have been refused.
    bool added = false;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        char text[32];
        // The number is narrowed to float and kept as text with six significant digits: 1234567 is
        // stored as "1.23457e+06" and read back by getStateValue as 1234570. The longest such text
        // fits well within 32 bytes.
        const int len = std::snprintf(text, sizeof text, "%g", static_cast<double>(static_cast<float>(lua_tonumber(L, 2))));
        added = allowed && stateScriptWrite(map, name, std::string_view(text, static_cast<size_t>(len)));
    } else if (lua::isString(L, 2)) {
        added = allowed && stateScriptWrite(map, name, lua::view(L, 2));
    } else {
        throw ArgError("setStateValue", "a name and a number or text expected");
    }
    // Counted only after a successful write, so refused ones do not use up the script's share.
    if (added) scriptStateEntryAdded();
    lua_pushboolean(L, added);
    return 1;
}

// --- input -------------------------------------------------------------------

int scriptKeyIsDown(lua_State* L) {
    const std::string_view name = stringArg(L, 1, "keyIsDown");
    lua_pushboolean(L, keyIsDown(name.data(), name.size()));
    return 1;
}

int scriptHotkeyIsDown(lua_State* L) {
    lua_pushboolean(L, hotkeyIsDown(hotkeyArg(L, 1, "hotkeyIsDown")));
    return 1;
}

int scriptGetJoystickButton(lua_State* L) {
    const long j = indexArg(L, 1, "getJoystickButton");
    const long b = indexArg(L, 2, "getJoystickButton");
    // The sign tests come first: a -1 from indexArg answers false and is not turned into a huge
    // unsigned index. The axis function below answers 0 in the same way.
    lua_pushboolean(L, j >= 0 && b >= 0 && getJoystickButton(static_cast<uint32_t>(j), static_cast<uint32_t>(b)));
    return 1;
}

int scriptGetJoystickAxis(lua_State* L) {
    const long j = indexArg(L, 1, "getJoystickAxis");
    const long a = indexArg(L, 2, "getJoystickAxis");
    lua_pushnumber(L, j >= 0 && a >= 0 ? getJoystickAxis(static_cast<uint32_t>(j), static_cast<uint32_t>(a)) : 0.0f);
    return 1;
}

int scriptGetJoysticksNum(lua_State* L) {
    lua_pushnumber(L, getJoysticksNum());
    return 1;
}

int createHotkey(lua_State* L) {
    // The first name must be a string, but one that gives code 0 is no error: the script gets a
    // hotkey without key groups.
    const uint32_t first = keyCode(stringArg(L, 1, "createHotkey"));
    auto hotkey = std::make_shared<HotKey>();
    if (first != 0) {
        KeyGroup keys{first};
        for (int i = 2; i <= 3; ++i) {
            // Gaps and names without a code are skipped, so ("A", nil, "B") makes one group of two
            // keys, provided both names have codes.
            if (!lua::isString(L, i)) continue;
            if (const uint32_t code = keyCode(lua::view(L, i))) keys.push_back(code);
        }
        hotkey->keyGroups.push_back(std::move(keys));
    }
    // Pushed only once its groups are filled in, because the charge is worked out from their
    // capacity at that moment.
    pushHotkey(L, std::move(hotkey), true);
    return 1;
}

// --- options -----------------------------------------------------------------

// The option of `key` in the calling script's own indicator, or null.
script::Option* findOption(lua_State* L, std::string_view key, const char* fn) {
    // The script comes from the closure's upvalue set in addScriptApi, not from an argument, so a
    // script reaches only the options of its own indicator.
    auto* script = static_cast<lua_script_t*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!script || script->indicator_id == 0) throw ArgError(fn, "the script is not attached to its indicator yet");
    IndicatorSet& set = indicatorset::workingSet();
    auto it = set.liveIndicators.find(script->indicator_id);
    // Null covers an indicator that is not in the live set, one without options and, further down,
    // an unknown key; callers cannot tell these apart. A pointer returned leads into the live
    // option list, so use it within the call and do not keep it.
    if (it == set.liveIndicators.end() || !it->second.options) return nullptr;
    // At most 16 options: a scan needs no key string.
    for (script::Option& o : it->second.options->scriptOptions)
        if (o.key == key) return &o;
    return nullptr;
}

int getOptionValue(lua_State* L) {
    const int n = lua_gettop(L);
    if (n != 1 && n != 2) throw ArgError("getOptionValue", "1 or 2 arguments expected");
    const std::string_view key = stringArg(L, 1, "getOptionValue");
    // With nil ruled out as a default, a two-argument call does not return nil for a missing
    // option.
    if (n == 2 && lua_isnil(L, 2)) throw ArgError("getOptionValue", "the default must not be nil");
    const script::Option* o = findOption(L, key, "getOptionValue");
    if (!o) {
        if (n == 2)
            lua_pushvalue(L, 2);
        else
            lua_pushnil(L);
        return 1;
    }
    // Each std::get relies on the value holding the kind that `type` names. A mismatch throws,
    // which hostFunction turns into a Lua error. Radio and combo options give the index of the
    // choice, not its text.
    switch (o->type) {
    case script::OptionBoolean: lua_pushboolean(L, std::get<bool>(o->value)); break;
    case script::OptionInteger:
    case script::OptionRadio:
    case script::OptionCombo: lua_pushnumber(L, std::get<int32_t>(o->value)); break;
    case script::OptionFloat: lua_pushnumber(L, std::get<float>(o->value)); break;
    case script::OptionString: {
        const std::string& s = std::get<std::string>(o->value);
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    // Shares the option's record and charges nothing for it; the script's handle keeps that record
    // alive even if the option later gets another.
    case script::OptionHotkey: pushHotkey(L, std::get<HotkeyHandle>(o->value), false); break;
    default: lua_pushnil(L); break;
    }
    return 1;
}

int setOptionValue(lua_State* L) {
    const std::string_view key = stringArg(L, 1, "setOptionValue");
    script::Option* o = findOption(L, key, "setOptionValue");
    bool stored = false;
    const int t = lua_type(L, 2);
    // The 0.0 for other types is only a filler: each numeric case tests `t` again before it
    // stores.
    const lua_Number x = t == LUA_TNUMBER ? lua_tonumber(L, 2) : 0.0;
    if (o) {
        switch (o->type) {
        case script::OptionBoolean:
            if ((stored = t == LUA_TBOOLEAN)) o->value = lua_toboolean(L, 2) != 0;
            break;
        case script::OptionInteger:
            // The check also bounds the value to 32 bits, which the cast needs. 3.5 is refused
            // rather than rounded.
            if ((stored = t == LUA_TNUMBER && lua::isWholeNumber(x))) o->value = static_cast<int32_t>(x);
            break;
        case script::OptionFloat:
            if ((stored = t == LUA_TNUMBER)) o->value = static_cast<float>(x);
            break;
        case script::OptionString:
            if ((stored = t == LUA_TSTRING)) o->value = std::string(lua::view(L, 2).substr(0, script::kOptionTextMax));
            break;
        case script::OptionRadio:
        case script::OptionCombo:
            // The order matters: x must be known to be whole and not negative before it is cast to
            // size_t. With 3 choices, 0 to 2 are stored, while 3 and -1 are refused.
            stored = t == LUA_TNUMBER && lua::isWholeNumber(x) && x >= 0 && static_cast<size_t>(x) < o->choiceCount();
            if (stored) o->value = static_cast<int32_t>(x);
            break;
        // Hotkey options end up here: a script can read them but not replace them.
        default: break;
        }
    }
    // A missing option or a value that does not suit it is reported as false, not raised as an
    // error.
    lua_pushboolean(L, stored);
    return 1;
}

struct ApiFunction {
    const char* name;
    lua_CFunction fn;
};

// These need no upvalue, as they take nothing from a particular lua_script_t. New entries need the
// hostFunction wrapper, or an exception such as ArgError would cross Lua frames.
const ApiFunction kApi[] = {
    {"getTime", lua::hostFunction<getTime>},
    {"getUpdateTime", lua::hostFunction<getUpdateTime>},
    {"getVehicleData", lua::hostFunction<getVehicleData>},
    {"getStateValue", lua::hostFunction<getStateValue>},
    {"setStateValue", lua::hostFunction<setStateValue>},
    {"keyIsDown", lua::hostFunction<scriptKeyIsDown>},
    {"hotkeyIsDown", lua::hostFunction<scriptHotkeyIsDown>},
    {"getJoystickButton", lua::hostFunction<scriptGetJoystickButton>},
    {"getJoystickAxis", lua::hostFunction<scriptGetJoystickAxis>},
    {"getJoysticksNum", lua::hostFunction<scriptGetJoysticksNum>},
    {"createHotkey", lua::hostFunction<createHotkey>},
};

// Kept apart because findOption reads the script from upvalue 1; listed in kApi they would find
// none and throw.
const ApiFunction kOptionApi[] = {
    {"getOptionValue", lua::hostFunction<getOptionValue>},
    {"setOptionValue", lua::hostFunction<setOptionValue>},
};

}  // namespace

// Has to run in a state before a hotkey is pushed there, since pushHotkeyMeta would otherwise find
// nil and the objects would have no finalizer.
void registerScriptBindings(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&hotkeyMetaKey));
    lua_newtable(L);
    lua_pushcfunction(L, hotkeyGc);
    lua_setfield(L, -2, "__gc");
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// `env` must be an absolute index: each function is pushed before it is stored, so -1 would by
// then mean the function itself. The closures keep `script` as a bare pointer, so it has to
// outlive every call made through them.
void addScriptApi(lua_State* L, int env, lua_script_t* script) {
    for (const ApiFunction& f : kApi) {
        lua_pushcfunction(L, f.fn);
        lua_setfield(L, env, f.name);
    }
    for (const ApiFunction& f : kOptionApi) {
        lua_pushlightuserdata(L, script);
        lua_pushcclosure(L, f.fn, 1);
        lua_setfield(L, env, f.name);
    }
}
