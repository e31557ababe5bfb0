// Option declarations in __OPTIONS and their stored text form.
#include <string>
#include <vector>

#include "ScriptFixture.h"
#include "input/Hotkeys.h"
#include "indicators/Option.h"

namespace {

// Joins the keys in stored order, so one string comparison checks which options were accepted and
// in what order. Options declared inside groups are in the same flat list and show up here too.
std::string keysOf(const Indicator::Options& o) {
    std::string out;
    for (const script::Option& opt : o.scriptOptions) out += (out.empty() ? "" : ",") + opt.key;
    return out;
}

}  // namespace

// Runs each row's table body as a fresh __OPTIONS declaration, then compares the accepted keys and
// looks for the expected log line. The number in Option[n] counts from zero, so the duplicate in
// the second entry is reported as Option[1].
TEST_F(ScriptTest, DeclarationRules) {
    struct Case {
        const char* name;
        std::string options;  // the __OPTIONS table body
        const char* keys;     // accepted keys, in order
        const char* logged;   // a line the declaration logs, or ""
    };
    // Longer than the 256 bytes kept of a key, so the accepted option must carry a cut key.
    const std::string key300(300, 'k');
    std::string seventeen;
    for (int i = 1; i <= 17; ++i) seventeen += "{key='o" + std::to_string(i) + "', name='n', value=1},";
    // Refused options count toward no option bound, so only the bound on
    // entries looked at stops them: each looks at 257 choices.
    std::string refusedFlood = "{key='first', name='F', value=1},";
    // 16 refused options look at 16 * 257 = 4112 choices, and the 17th takes the total past 4352.
    // Twenty therefore cross the bound before the last entry is reached.
    for (int i = 1; i <= 20; ++i)
        refusedFlood += "{key='r" + std::to_string(i) +
                        "', name='R', type='combo', value=999, options=(function() local t = {} "
                        "for i = 1, 300 do t[i] = 'x' end return t end)()},";
    // Valid in itself, so it would appear among the keys if the flood did not use up the entries
    // first. The row expects only "first".
    refusedFlood += "{key='late', name='L', value=1}";
    // An empty keys column means that no options object may result, except for the long key row,
    // which has its own check. An empty logged column matches any log, because finding an empty
    // string always succeeds. In the group row "mid" sits two groups deep and is kept, while
    // "deep" sits three deep and is dropped.
    const Case cases[] = {
        {"seventeen options", seventeen, "o1,o2,o3,o4,o5,o6,o7,o8,o9,o10,o11,o12,o13,o14,o15,o16",
         "ERROR: LUA: Option: Too many options 16 >= 16\n"},
        {"duplicate key", "{key='a', name='A', value=1}, {key='a', name='B', value=2}", "a",
         "ERROR: LUA: Option[1]: key: a already exists!\n"},
        {"long key", "{key='" + key300 + "', name='K', value=1}", "",  // checked below
         "ERROR: LUA: Option[0]: key is too long: "},
        {"no name", "{key='a', value=1}, {key='b', name={}, value=1}", "", "ERROR: LUA: Option[0]: no name\n"},
        {"name list with a number", "{key='a', name={'x', 5}, type='radio'}", "",
         "ERROR: LUA: Option[0]: name[2]: string expected, got number\n"},
        {"no type, no value", "{key='a', name='A'}", "", "ERROR: LUA: Option[0]: Invalid Value Type\n"},
        {"unknown type", "{key='a', name='A', type='colour', value=1}", "", "ERROR: LUA: Option[0]: Invalid Value Type\n"},
        {"empty key with a value", "{key='', name='A', value=1}", "", "ERROR: LUA: Option[0]: key: <empty>\n"},
        {"named non-table", "stray = 5, {key='a', name='A', value=1}", "a", "ERROR: LUA: Option[1]: stray: Not a table\n"},
        {"radio default out of range", "{key='r', name={'a','b','c'}, type='radio', value=3}", "",
         "ERROR: LUA: Option[0]: Invalid Value\n"},
        {"radio without choices", "{key='r', name='R', type='radio'}", "", "ERROR: LUA: Option[0]: No options\n"},
        {"combo with a number", "{key='c', name='C', type='combo', options={'x', 2, 'y'}, value=1}", "c",
         "ERROR: Option[0]: Invalid Combo Option Type: Should be a String!\n"},
        {"combo without strings", "{key='c', name='C', type='combo', options={1}}", "",
         "ERROR: LUA: Option[0]: No valid options\n"},
        {"more choices than are kept", "{key='c', name='C', type='combo', options=(function() local t = {} "
         "for i = 1, 10000 do t[i] = ('x'):rep(1000) end return t end)()}", "c",
         "ERROR: LUA: Option[0]: more than 256 choices, the rest are left out\n"},
        {"refused options past the entries looked at", refusedFlood, "first",
         "__OPTIONS: more than 4352 entries, the rest are left out\n"},
        {"groups three deep", "{name='g1', {name='g2', {name='g3', {key='deep', name='D', value=1}}, {key='mid', name='M', value=1}}}",
         "mid", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A declaration without a valid entry leaves the previous options in place, so without
        // this reset the row before would show through and the check for no options would fail.
        live().options.reset();
        // Refused options are only logged: the script itself still loads without an error.
        ASSERT_EQ(load("__OPTIONS = {" + c.options + "}"), "");
        // This has to come before the test of the keys column, which is empty for this row and
        // would otherwise demand that no options exist.
        if (std::string(c.name) == "long key") {
            ASSERT_TRUE(live().options);
            EXPECT_EQ(live().options->scriptOptions[0].key, key300.substr(0, 256));
        } else if (*c.keys) {
            ASSERT_TRUE(live().options);
            EXPECT_EQ(keysOf(*live().options), c.keys);
        } else {
            EXPECT_FALSE(live().options);
        }
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        if (std::string(c.name) == "seventeen options") {
            // First and last occurrence coincide, so the bound is reported once. The check above
            // has already ruled out that both are missing.
            EXPECT_EQ(log.find("Too many"), log.rfind("Too many"));
        }
        if (std::string(c.name) == "more choices than are kept") {
            const std::vector<std::string>& choices = live().options->scriptOptions[0].extra->choices;
            EXPECT_EQ(choices.size(), 256u);
            // Both limits apply together: of 10000 choices 256 are kept, and each text of 1000
            // characters is cut to 256.
            EXPECT_EQ(choices.back(), std::string(256, 'x'));
        }
    }
}

TEST_F(ScriptTest, DeclaredTypesAndDefaults) {
    // Covers types given by name, where upper case is accepted, and types derived from the value:
    // 3 gives an integer, 3.5 a float, true a boolean.
    ASSERT_EQ(load("__OPTIONS = { name = 'Root',\n"
                   "  {key='b', name='B', type='BOOLEAN', value=true},\n"
                   "  {key='i', name='I', value=3},\n"
                   "  {key='f', name='F', value=3.5},\n"
                   "  {key='s', name='S', value='" + std::string(300, 's') + "'},\n"
                   "  {key='t', name='T', value=true},\n"
                   "  {key='r', name={'x','y','z'}, type='radio', value=2},\n"
                   "  {key='h', name='H', type='hotkey', value=5},\n"
                   "  {name='Group', {key='c', name='C', type='combo', options={'p','q'}, value=1}},\n"
                   "  {key='l', name={'first', 'second'}, value=1},\n"
                   "}"),
              "");
    ASSERT_TRUE(live().options);
    const Indicator::Options& o = *live().options;
    // Stops the test on a mismatch, because the fixed indices below rely on all nine options being
    // present in this order.
    ASSERT_EQ(keysOf(o), "b,i,f,s,t,r,h,c,l");
    const auto& v = o.scriptOptions;
    EXPECT_EQ(v[0].type, script::OptionBoolean);
    EXPECT_EQ(std::get<bool>(v[0].value), true);
    EXPECT_EQ(v[1].type, script::OptionInteger);
    EXPECT_EQ(std::get<int32_t>(v[1].value), 3);
    EXPECT_EQ(v[2].type, script::OptionFloat);
    EXPECT_EQ(std::get<float>(v[2].value), 3.5f);
    EXPECT_EQ(std::get<std::string>(v[3].value).size(), 256u);
    EXPECT_EQ(v[4].type, script::OptionBoolean);
    EXPECT_EQ(v[5].type, script::OptionRadio);
    // For a radio the name list supplies the choices, so no name remains. The option "l" below is
    // no radio, and there the first string of the list becomes the name.
    EXPECT_EQ(std::get<std::string>(v[5].name), "");
    EXPECT_EQ(v[5].extra->choices, (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(std::get<int32_t>(v[5].value), 2);
    EXPECT_EQ(v[6].type, script::OptionHotkey);
    // The declared value=5 is not taken as a key: a hotkey starts without any key groups.
    EXPECT_TRUE(std::get<std::shared_ptr<HotKey>>(v[6].value)->keyGroups.empty());
    EXPECT_EQ(v[7].extra->choices, (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(std::get<std::string>(v[8].name), "first");
    // keyIndex gives the position in the flat scriptOptions list, where "c" is eighth although it
    // was declared inside a group.
    EXPECT_EQ(o.keyIndex.at("c"), 7u);
    // The layout: root title, the options, then the group with its option.
    EXPECT_EQ(o.layout.name, "Root");
    // Seven options, the group and then "l" make nine items, so the group keeps its declared place
    // at index 7.
    ASSERT_EQ(o.layout.items.size(), 9u);
    const auto& group = std::get<Indicator::OptionGroup>(o.layout.items[7]);
    EXPECT_EQ(group.name, "Group");
    ASSERT_EQ(group.items.size(), 1u);
    // A layout item refers to its option by index into scriptOptions, so the two must stay in
    // step.
    EXPECT_EQ(std::get<uint32_t>(group.items[0]), 7u);
}

TEST_F(ScriptTest, UnreadableOptionsKeepThePreviousOnesAndAreReported) {
    ASSERT_EQ(load("__OPTIONS = {{key='k', name='K', value=3}}"), "");
    const auto before = live().options;
    ASSERT_TRUE(before);
    for (const char* bad : {"__OPTIONS = {5}", "__OPTIONS = 'text'", "__OPTIONS = {{key=1, value=2}}"}) {
        SCOPED_TRACE(bad);
        // Cleared on each pass so that an error from the previous declaration cannot satisfy the
        // check below.
        firstScriptError.clear();
        ASSERT_EQ(load(std::string(bad) + "\nfunction value_proc(v) return v end"), "");
        EXPECT_EQ(live().options, before);
        // Bad options do not stop the rest of the script: its value_proc is still registered.
        EXPECT_TRUE(live().value_proc);
        if (std::string(bad) != "__OPTIONS = {{key=1, value=2}}") {  // that one only has no valid entry
            EXPECT_NE(log.find("LUA: " + root + "/update.lua: "), std::string::npos) << log;
            EXPECT_FALSE(firstScriptError.empty());
        }
    }
}

TEST(ScriptOptionText, StoredValuesAreReadBack) {
    script::Option combo;
    combo.type = script::OptionCombo;
    combo.value = int32_t(1);
    combo.extra = std::make_shared<script::Option::ExtraCombo>();
    combo.extra->choices = {"a", "b", "c"};
    // Three choices allow the indices 0 to 2, so "3" is the first value past the end.
    combo.setValueFromStr(script::OptionCombo, "3");
    EXPECT_EQ(std::get<int32_t>(combo.value), 1);  // out of range: unchanged
    combo.setValueFromStr(script::OptionCombo, "2");
    EXPECT_EQ(std::get<int32_t>(combo.value), 2);

    script::Option hk;
    hk.type = script::OptionHotkey;
    hk.setValueFromStr(script::OptionHotkey, "0x41, 0x42");
    EXPECT_EQ(std::get<std::shared_ptr<HotKey>>(hk.value)->keyGroups.size(), 2u);
    // At most three key groups are kept, so the fourth is dropped and the first three still
    // replace the earlier two.
    hk.setValueFromStr(script::OptionHotkey, "0x41,0x42,0x43,0x44");
    EXPECT_EQ(std::get<std::shared_ptr<HotKey>>(hk.value)->keyGroups.size(), 3u);
}

// A reload keeps what the user set where key and type did not change.
TEST_F(ScriptTest, ReloadedDeclarationsKeepTheUsersValues) {
    ASSERT_EQ(load("__OPTIONS = {{key='k', name='K', value=3}, {key='t', name='T', value=1},\n"
                   "  {key='c', name='C', type='combo', options={'a','b','c'}}, {key='h', name='H', type='hotkey'}}"),
              "");
    // The user's edits go to a clone because the hotkey is held by shared_ptr: a plain copy of the
    // options would share its HotKey with the live ones.
    Indicator::Options user = *cloneIndicatorOptions(*live().options);
    user.scriptOptions[0].value = int32_t(5);
    user.scriptOptions[1].value = int32_t(7);
    user.scriptOptions[2].value = int32_t(2);
    std::get<std::shared_ptr<HotKey>>(user.scriptOptions[3].value)->keyGroups = {{0x41}};

    // "t" became a float, "c" lost a choice, a new "n" came in.
    ASSERT_EQ(load("__OPTIONS = {{key='n', name='N', value=9}, {key='k', name='K', value=3}, {key='t', name='T', value=1.5},\n"
                   "  {key='c', name='C', type='combo', options={'a','b'}}, {key='h', name='H', type='hotkey'}}"),
              "");
    Indicator::Options fresh = *cloneIndicatorOptions(*live().options);
    // Values are matched by key, not by position: "k" moves from index 0 to 1 here and still
    // receives the user's 5.
    keepOptionValues(fresh, user);
    const auto& o = fresh.scriptOptions;
    EXPECT_EQ(std::get<int32_t>(o[0].value), 9);
    EXPECT_EQ(std::get<int32_t>(o[1].value), 5);
    // The user's 7 belonged to an integer option, so the float keeps its newly declared default.
    EXPECT_EQ(std::get<float>(o[2].value), 1.5f);
    // The user had chosen index 2, but two choices allow only 0 and 1, so the declared default
    // stays even though key and type are unchanged.
    EXPECT_EQ(std::get<int32_t>(o[3].value), 0);
    EXPECT_EQ(std::get<std::shared_ptr<HotKey>>(o[4].value)->keyGroups, (std::vector<KeyGroup>{{0x41}}));
}
