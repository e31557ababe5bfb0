#include "scripting/ScriptOptions.h"

#include <cctype>
#include <cstdarg>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Log.h"
#include "core/Util.h"
#include "input/Hotkeys.h"
#include "scripting/LuaBind.h"

namespace {

constexpr int kMaxGroupDepth = 2;
// Choices of one option looked at, each cut to kOptionTextMax: what a
// script declares is copied out of its state, where no account sees it.
constexpr size_t kMaxOptionChoices = 256;
// Options and groups of one declaration together, and the entries of its
// tables the reader looks at, of any kind: past either the rest is left out.
constexpr uint32_t kMaxOptionItems = 2 * kMaxScriptOptions;
constexpr size_t kMaxOptionEntries = (kMaxScriptOptions + 1) * kMaxOptionChoices;
// Type names are short words: a longer one names no type.
constexpr size_t kTypeNameMax = 16;

struct OptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Parser {
    lua_State* L;
    Indicator::Options& out;
    const std::string& script;
    uint32_t counter = 0;
    uint32_t items = 0;     // options and groups taken
    size_t entries = 0;     // table entries looked at
    size_t badEntries = 0;  // entries and choices refused
    bool entryLogged = false;
    bool choiceLogged = false;
    bool done = false;      // a count was reached: nothing more is read

    // Counts a refused entry (an option or a choice of one); only the first
    // of each is logged, the count in finish().
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    void refuse(bool& logged, const char* fmt, ...) {
        ++badEntries;
        if (logged) return;
        logged = true;
        va_list ap;
        va_start(ap, fmt);
        logVPrintf(fmt, ap);
        va_end(ap);
    }

    // One more entry looked at; false (logged once) past kMaxOptionEntries.
    bool visit() {
        if (done) return false;
        if (++entries <= kMaxOptionEntries) return true;
        logPrintf("ERROR: LUA: %s: __OPTIONS: more than %zu entries, the rest are left out\n", script.c_str(),
                  kMaxOptionEntries);
        done = true;
        return false;
    }

    // Names the script and counts what it got refused.
    void finish() {
        if (badEntries > 0)
            logPrintf("ERROR: LUA: %s: __OPTIONS: bad entries left out: %zu (the first of each kind is logged above)\n",
                      script.c_str(), badEntries);
    }

    // Refuses the choices past kMaxOptionChoices.
    void tooManyChoices() {
        refuse(choiceLogged, "ERROR: LUA: Option[%u]: more than %zu choices, the rest are left out\n", counter,
               kMaxOptionChoices);
    }

    // A text the script declares, cut where it crosses.
    std::string text(int idx, size_t max = script::kOptionTextMax) { return std::string(lua::crossing(L, idx, max)); }

    // The list of strings at idx (1 upwards, to the first nil).
    std::vector<std::string> stringList(int idx, const char* what) {
        std::vector<std::string> list;
        for (int i = 1;; ++i) {
            if (list.size() == kMaxOptionChoices) {
                lua_rawgeti(L, idx, i);
                const bool more = !lua_isnil(L, -1);
                lua_pop(L, 1);
                if (more) tooManyChoices();
                break;
            }
            lua_rawgeti(L, idx, i);
            const int t = lua_type(L, -1);
            if (t == LUA_TNIL || !visit()) {
                lua_pop(L, 1);
                break;
            }
            if (t != LUA_TSTRING) {
                lua_pop(L, 1);
                throw OptionError(std::string(what) + "[" + std::to_string(i) + "]: string expected, got " +
                                  lua_typename(L, t));
            }
            list.push_back(text(-1));
            lua_pop(L, 1);
        }
        return list;
    }

    // Selected index of a radio or combo option from "value" (at top).
    int32_t choiceIndex(size_t choices) {
        int32_t index = 0;
        if (lua_type(L, -1) == LUA_TNUMBER && lua::isWholeNumber(lua_tonumber(L, -1)))
            index = static_cast<int32_t>(lua_tonumber(L, -1));
        if (index < 0 || static_cast<size_t>(index) >= choices) throw OptionError("Invalid Value");
        return index;
    }

    // Reads the option table at idx; throws OptionError for a rejected one.
    script::Option readOption(int idx, std::string key) {
        script::Option o;
        o.key = std::move(key);

        lua::rawField(L, idx, "name");
        std::vector<std::string> nameList;
        bool nameIsList = false;
        if (lua_type(L, -1) == LUA_TTABLE) {
            nameList = stringList(lua_gettop(L), "name");
            nameIsList = true;
            if (nameList.empty()) throw OptionError("no name");
        } else if (lua_type(L, -1) == LUA_TSTRING) {
            o.name = text(-1);
        } else {
            throw OptionError("no name");
        }
        lua_pop(L, 1);

        lua::rawField(L, idx, "type");
        std::string typeName = text(-1, kTypeNameMax + 1);
        lua_pop(L, 1);
        lua::rawField(L, idx, "value");
        const int valueType = lua_type(L, -1);
        const lua_Number number = valueType == LUA_TNUMBER ? lua_tonumber(L, -1) : 0.0;
        if (typeName.size() > kTypeNameMax) {
            o.type = script::OptionNone;
        } else if (!typeName.empty()) {
            for (char& c : typeName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            o.type = script::optionTypeFromName(typeName);
        } else if (valueType == LUA_TBOOLEAN) {
            o.type = script::OptionBoolean;
        } else if (valueType == LUA_TNUMBER) {
            o.type = lua::isWholeNumber(number) ? script::OptionInteger : script::OptionFloat;
        } else if (valueType == LUA_TSTRING) {
            o.type = script::OptionString;
        }
        if (o.type == script::OptionNone) throw OptionError("Invalid Value Type");

        switch (o.type) {
        case script::OptionBoolean: o.value = valueType == LUA_TBOOLEAN && lua_toboolean(L, -1); break;
        case script::OptionInteger:
            o.value = static_cast<int32_t>(valueType == LUA_TNUMBER && lua::isWholeNumber(number) ? number : 0);
            break;
        case script::OptionFloat: o.value = static_cast<float>(number); break;
        case script::OptionString:
            o.value = text(-1);
            break;
        case script::OptionRadio: {
            auto extra = std::make_shared<script::Option::ExtraCombo>();
            if (nameIsList) {
                extra->choices = std::move(nameList);
                nameIsList = false;
                o.name = std::string();
            } else {
                lua::rawField(L, idx, "options");
                if (lua_type(L, -1) == LUA_TTABLE) extra->choices = stringList(lua_gettop(L), "options");
                lua_pop(L, 1);
            }
            if (extra->choices.empty()) throw OptionError("No options");
            o.value = choiceIndex(extra->choices.size());
            o.extra = std::move(extra);
            break;
        }
        case script::OptionHotkey: o.value = std::make_shared<HotKey>(); break;
        case script::OptionCombo: {
            auto extra = std::make_shared<script::Option::ExtraCombo>();
            lua::rawField(L, idx, "options");
            if (lua_type(L, -1) == LUA_TTABLE) {
                const int list = lua_gettop(L);
                for (int i = 1;; ++i) {
                    lua_rawgeti(L, list, i);
                    if (lua_isnil(L, -1) || !visit()) {
                        lua_pop(L, 1);
                        break;
                    }
                    if (static_cast<size_t>(i) > kMaxOptionChoices) {
                        lua_pop(L, 1);
                        tooManyChoices();
                        break;
                    }
                    if (lua::isString(L, -1))
                        extra->choices.push_back(text(-1));
                    else
                        refuse(choiceLogged, "ERROR: Option[%u]: Invalid Combo Option Type: Should be a String!\n",
                               counter);
                    lua_pop(L, 1);
                }
            }
            lua_pop(L, 1);
            if (extra->choices.empty()) throw OptionError("No valid options");
            o.value = choiceIndex(extra->choices.size());
            o.extra = std::move(extra);
            break;
        }
        default: break;
        }
        lua_pop(L, 1);  // value
        // Rows of other types show a text name: a list gives its first entry.
        if (nameIsList) o.name = nameList.front();
        return o;
    }

    // The key of the entry table at idx, one byte past the longest allowed
    // at most, so a longer one is known.
    std::string entryKey(int idx) {
        lua::rawField(L, idx, "key");
        std::string key = text(-1, script::kOptionTextMax + 1);
        lua_pop(L, 1);
        return key;
    }

    bool isGroup(int idx, const std::string& key) {
        if (!key.empty()) return false;
        lua::rawField(L, idx, "value");
        const bool noValue = lua_isnil(L, -1);
        lua_pop(L, 1);
        return noValue;
    }

    void option(int idx) {
        std::string key = entryKey(idx);
        if (key.empty()) {
            refuse(entryLogged, "ERROR: LUA: Option[%u]: key: <empty>\n", counter);
            return;
        }
        if (key.size() > script::kOptionTextMax) {
            key = std::string(Util::utf8Prefix(key, script::kOptionTextMax));
            refuse(entryLogged, "ERROR: LUA: Option[%u]: key is too long: %s\n", counter, key.c_str());
        }
        if (out.keyIndex.count(key)) {
            refuse(entryLogged, "ERROR: LUA: Option[%u]: key: %s already exists!\n", counter, key.c_str());
            return;
        }
        script::Option o;
        const int top = lua_gettop(L);
        try {
            o = readOption(idx, key);
        } catch (const OptionError& e) {
            lua_settop(L, top);
            refuse(entryLogged, "ERROR: LUA: Option[%u]: %s\n", counter, e.what());
            return;
        }
        ++items;
        out.keyIndex.emplace(o.key, counter);
        out.scriptOptions.push_back(std::move(o));
        currentItems->emplace_back(counter);
        ++counter;
    }

    using Items = std::vector<std::variant<uint32_t, Indicator::OptionGroup>>;
    Items* currentItems = nullptr;

    // Entries in their declared order: the list part by index, then the named
    // keys. A table's own order is not the declaration's (a table loaded
    // from bytecode keeps no empty list part, so its items may lie among
    // the named keys in any order).
    void group(int idx, Indicator::OptionGroup& g, int depth) {
        auto* outer = currentItems;
        currentItems = &g.items;
        const size_t listed = lua_objlen(L, idx);
        bool going = true;
        for (size_t i = 1; going && i <= listed; ++i) {
            lua_pushinteger(L, static_cast<lua_Integer>(i));
            lua_rawgeti(L, idx, static_cast<int>(i));
            going = entry(g, depth, outer);
            if (going) lua_pop(L, 1);
        }
        if (going) {
            lua_pushnil(L);
            while (lua_next(L, idx) != 0) {
                if (lua_type(L, -2) == LUA_TNUMBER) {
                    const lua_Number n = lua_tonumber(L, -2);
                    const bool inList = n >= 1 && n <= static_cast<lua_Number>(listed) &&
                                        n == static_cast<lua_Number>(static_cast<size_t>(n));
                    if (inList) {
                        lua_pop(L, 1);
                        continue;
                    }
                }
                if (!entry(g, depth, outer)) break;
            }
        }
        currentItems = outer;
    }

    // One entry, its key and value on top: pops the value and returns true to
    // go on, or pops both and returns false to stop.
    bool entry(Indicator::OptionGroup& g, int depth, Items* outer) {
        if (!visit()) {
            lua_pop(L, 2);
            return false;
        }
        const int value = lua_gettop(L);
        const int key = value - 1;
        const int keyType = lua_type(L, key);
        const bool titleKey = keyType == LUA_TSTRING && lua::view(L, key) == "name";
        if (titleKey && lua::isString(L, value)) {
            g.name = text(value);
            lua_pop(L, 1);
            return true;
        }
        if (counter >= kMaxScriptOptions || items >= kMaxOptionItems) {
            if (counter >= kMaxScriptOptions)
                logPrintf("ERROR: LUA: Option: Too many options %d >= %d\n", static_cast<int>(counter),
                          static_cast<int>(kMaxScriptOptions));
            else
                logPrintf("ERROR: LUA: %s: __OPTIONS: more than %u options and groups, the rest are left out\n",
                          script.c_str(), kMaxOptionItems);
            done = true;
            lua_pop(L, 2);
            return false;
        }
        if (lua_type(L, value) != LUA_TTABLE) {
            if (keyType != LUA_TSTRING) {
                currentItems = outer;
                throw std::runtime_error(std::string("option entry: table expected, got ") +
                                         lua_typename(L, lua_type(L, value)));
            }
            if (!titleKey) refuse(entryLogged, "ERROR: LUA: Option[%u]: %s: Not a table\n", counter, text(key).c_str());
            lua_pop(L, 1);
            return true;
        }
        const std::string k = entryKey(value);
        if (isGroup(value, k)) {
            if (depth < kMaxGroupDepth) {
                ++items;
                g.items.emplace_back(Indicator::OptionGroup{});
                auto& child = std::get<Indicator::OptionGroup>(g.items.back());
                lua::rawField(L, value, "name");
                child.name = text(-1);
                lua_pop(L, 1);
                group(value, child, depth + 1);
                currentItems = &g.items;
            }
        } else {
            option(value);
        }
        lua_pop(L, 1);
        return true;
    }
};

}  // namespace

void parseScriptOptions(lua_State* L, int index, Indicator::Options& out, const std::string& script) {
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
    Parser p{L, out, script};
    p.group(index, out.layout, 0);
    p.finish();
}
