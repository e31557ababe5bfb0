#include <cctype>
#include <filesystem>
#include <variant>
#include "ConfigFixture.h"
#include "IndicatorRuntimes.h"
#include "profiles/ConfigSections.h"
#include "indicators/CustomIndicators.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/IndicatorDetail.h"
#include "indicators/IndicatorOptions.h"
#include "indicators/Group.h"
#include "indicators/IndicatorPorts.h"
#include "indicators/Option.h"
#include "scripting/CustomUpdate.h"
#include "scripting/ScriptEngine.h"
#include "sound/Sound.h"
#include "indicators/IndicatorSet.h"

namespace {

std::string hashOf(uint32_t id) { return indicatorHashById(id); }

// First built-in indicator with the wanted rounding / multi-value flags.
uint32_t builtinWith(bool rounding, bool multi) {
    for (uint32_t id = 1; id <= kLastBuiltinIndicatorId; ++id) {
        auto it = indicatorSet().liveIndicators.find(id);
        if (it == indicatorSet().liveIndicators.end() || hashOf(id).empty()) continue;
        if ((it->second.rounding != 0) == rounding && (it->second.multi_value != 0) == multi) return id;
    }
    return 0;
}

struct IndicatorKeyCase {
    const char* key;
    const char* in;
    const char* written;  // "<absent>" when the writer leaves the key out
};

const IndicatorKeyCase kIndicatorKeys[] = {
    {"osd_name", "1234567890123456789012345678901234567890", "12345678901234567890123456789012"},
    // A two-byte character across the limit is left out whole.
    {"osd_name", "1234567890123456789012345678901\xC3\xA9x", "1234567890123456789012345678901"},
    {"state_name", "123456789012345678901234567890123456789012345678901234567890123\xD0\x96",
     "123456789012345678901234567890123456789012345678901234567890123"},
    {"osd_units", "abcdef", "<absent>"},
    {"osd_units", "kmh", "kmh"},
    {"osd_units", "", ""},
    {"state_name", "Speed %d %s", "Speed %d %%"},
    {"show_values_in_list", "0", "0"},
    {"show_values_in_list", "1", "<absent>"},
    {"abs_value", "1", "1"},
    {"abs_value", "0", "<absent>"},
    {"value_mul", "0.1", "0.1"},
    {"value_mul", "1234567", "1.23457e+06"},
    {"value_filtering", "1", "<absent>"},
    {"name_color", "99", "7"},
    {"value_color", "-2", "0"},
    {"in_osd", "0", "0"},
    {"in_log", "3", "1"},
    {"group_id", "5", "0"},
    {"group_id", "-1", "0"},
};

}  // namespace

class IndicatorKeys : public ConfigFixture, public ::testing::WithParamInterface<IndicatorKeyCase> {};

TEST_P(IndicatorKeys, ReadAndWrittenBack) {
    const IndicatorKeyCase& c = GetParam();
    const uint32_t id = builtinWith(false, false);
    ASSERT_NE(id, 0u);
    const std::string h = hashOf(id);
    const CfgSections out = roundTrip("[Settings]\nindicators=" + h + "\n[" + h + "]\n" + c.key + "=" + c.in + "\n");
    EXPECT_EQ(value(out, h, c.key), c.written);
}

INSTANTIATE_TEST_SUITE_P(Table, IndicatorKeys, ::testing::ValuesIn(kIndicatorKeys), [](const auto& info) {
    std::string name = info.param.key;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name + "_" + std::to_string(info.index);
});

TEST_F(ConfigFixture, DisplayOrderFollowsGroups) {
    const std::string a = hashOf(1), b = hashOf(2), c = hashOf(3);
    const CfgSections out = roundTrip("[Settings]\nindicators=" + a + "|" + b + "|" + a + "|nonsense|" + c +
                                      "\n[Group0]\nname=One\n[Group1]\nname=Two\n[" + a + "]\ngroup_id=1\n[" + c +
                                      "]\ngroup_id=1\n[" + b + "]\ngroup_id=0\n[" + hashOf(4) + "]\nin_osd=0\n");
    ASSERT_EQ(indicatorSet().displayOrder, (std::vector<uint32_t>{2, 1, 3}));
    EXPECT_EQ(indicatorSet().osdGroups[0].indicatorIds, (std::vector<int32_t>{2}));
    EXPECT_EQ(indicatorSet().osdGroups[1].indicatorIds, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(value(out, "Settings", "indicators"), b + "|" + a + "|" + c);
    // Not displayed: applied, but not written.
    EXPECT_EQ(indicatorSet().liveIndicators.at(4).in_osd, 0);
    EXPECT_EQ(out.count(hashOf(4)), 0u);
}

// A loaded indicator holds the handle of each of its keys before any cycle.
TEST_F(ConfigFixture, LoadedIndicatorsHoldTheHandlesOfTheirKeys) {
    const uint32_t id = builtinWith(false, true);
    ASSERT_NE(id, 0u);
    roundTrip("[Settings]\nindicators=" + hashOf(id) + "\n");
    const Indicator& ind = indicatorAt(id);
    ASSERT_TRUE(ind.shown);
    const int style = keyIndexStyleOf(ind.key);
    for (unsigned c = 0; c < Indicator::kKeyCounters; ++c) {
        char name[kKeyTextSize];
        const std::string_view key(name, buildIndexedKey(name, ind.key, style, c));
        EXPECT_NE(ind.sources.binding[0][c], StateMap::kNoBinding) << key;
        EXPECT_EQ(ind.sources.binding[0][c], liveKeyBindings().find(key, StateMap::hashKey(key))) << key;
    }
}

TEST_F(ConfigFixture, PrecisionFilterAndMultiValueRules) {
    const uint32_t rounded = builtinWith(true, false);
    const uint32_t plain = builtinWith(false, false);
    const uint32_t multi = builtinWith(false, true) ? builtinWith(false, true) : builtinWith(true, true);
    ASSERT_NE(rounded, 0u);
    ASSERT_NE(multi, 0u);
    const std::string r = hashOf(rounded), p = hashOf(plain), m = hashOf(multi);
    const CfgSections out = roundTrip("[Settings]\nindicators=" + r + "|" + p + "|" + m + "\n[" + r +
                                      "]\nprecision=9\nvalue_filtering=1\nvalue_filter_alpha=5\n[" + p +
                                      "]\nprecision=3\nvalue_filtering=1\nvalue_filter_alpha=0\n[" + m +
                                      "]\nmultiple_value_type=5\nvalue_perc_cond=150\n");
    EXPECT_EQ(value(out, r, "precision"), "5");
    EXPECT_EQ(value(out, r, "value_filter_alpha"), "1");
    EXPECT_EQ(value(out, p, "precision"), "<absent>");
    EXPECT_EQ(value(out, p, "value_filter_alpha"), "0.001");
    EXPECT_EQ(value(out, m, "multiple_value_type"), "5");
    EXPECT_EQ(value(out, m, "value_perc_cond"), "99");

    const CfgSections other = roundTrip("[Settings]\nindicators=" + m + "\n[" + m +
                                        "]\nmultiple_value_type=2\nvalue_perc_cond=50\n");
    EXPECT_EQ(indicatorSet().liveIndicators.at(multi).value_perc_cond, 7u);
    EXPECT_EQ(value(other, m, "value_perc_cond"), "<absent>");
}

TEST_F(ConfigFixture, HideIfConditions) {
    const std::string a = hashOf(1), b = hashOf(2), hidden = hashOf(5);
    const CfgSections out = roundTrip("[Settings]\nindicators=" + a + "|" + b + "\n[" + a +
                                      "]\nhide_if=0|7|1\nhide_if_value=1|2|3\nhide_if_dep_indc=" + a + "|" + b +
                                      "\nhide_if_multi_cond_operator=4\nhide_if_inverse=1\n[" + b +
                                      "]\nhide_if_value=5\nhide_if_range=1\nhide_if_unavailable=1\n");
    const Indicator& ia = indicatorSet().liveIndicators.at(1);
    ASSERT_EQ(ia.hide_if.size(), 2u);
    EXPECT_EQ(ia.hide_if[0].op, 0);
    EXPECT_EQ(ia.hide_if[1].op, 1);
    EXPECT_EQ(ia.hide_if[0].dep_id, 0u);  // own hash: own value
    EXPECT_EQ(ia.hide_if[1].dep_id, 2u);
    EXPECT_EQ(ia.hide_if[0].range, 1);
    EXPECT_EQ(ia.hide_if[0].value2, -1.0f);
    EXPECT_EQ(ia.hide_if_multi_cond_operator, 1);
    EXPECT_EQ(value(out, a, "hide_if"), "0|1");
    EXPECT_EQ(value(out, a, "hide_if_dep_indc"), "0|" + b);
    EXPECT_EQ(value(out, a, "hide_if_value"), "1|2");
    EXPECT_EQ(value(out, a, "hide_if_value_2"), "-1|0");
    EXPECT_EQ(value(out, a, "hide_if_range"), "1|0");
    EXPECT_EQ(value(out, a, "hide_if_inverse"), "<absent>");
    // Without "hide_if" the other hide-if keys are ignored.
    EXPECT_TRUE(indicatorSet().liveIndicators.at(2).hide_if.empty());
    EXPECT_EQ(value(out, b, "hide_if_unavailable"), "1");
    EXPECT_EQ(value(out, a, "hide_if_unavailable"), "0");

    // A dependency on an indicator that is not displayed is written as "0".
    const CfgSections again = roundTrip("[Settings]\nindicators=" + a + "\n[" + a + "]\nhide_if=1\nhide_if_dep_indc=" +
                                        hidden + "\n");
    EXPECT_EQ(value(again, a, "hide_if_dep_indc"), "0");
}

TEST_F(ConfigFixture, CurrentAlertRanges) {
    const std::string a = hashOf(1), b = hashOf(2), off = hashOf(6);
    std::string exprs;
    for (int i = 0; i < 17; ++i) exprs += (i ? "|" : "") + std::string(i == 2 ? "9" : "1");
    const CfgSections out = roundTrip(
        "[Settings]\nindicators=" + a + "|" + b + "\n[" + a + "]\nalert_delay=200\nalert_exprs=" + exprs +
        "\nalert_values=1,2,3|4\nalert_condition_for=9|-5\nalert_multi_dep_operator=3\nalert_blinks=40\n"
        "alert_blinks_parts=-1\nalert_name_colors=99\nalert_play_sound=1|0\nalert_repeat_sound=0\n"
        "alert_repeat_sound_interval=300|7\nalert_play_sound_in_queue=2|3\n"
        "alert_dep_indcs=" + off + ";" + b + "|" + b + ";" + off + "\nalert_dep_exprs=0;2|0;1\n"
        "alert_dep_values=5;6,7|8\n");
    const Indicator& ia = indicatorSet().liveIndicators.at(1);
    ASSERT_EQ(ia.alert_ranges.size(), 16u);
    EXPECT_EQ(ia.alert_delay, 100u);
    const Indicator::Range& r0 = ia.alert_ranges[0];
    EXPECT_EQ(r0.value1, 1.0f);
    EXPECT_EQ(r0.value2, 2.0f);
    EXPECT_EQ(r0.between, 1);
    EXPECT_EQ(r0.value_index, 7);
    EXPECT_EQ(ia.alert_ranges[1].value_index, -1);
    EXPECT_EQ(ia.alert_ranges[1].between, 0);
    EXPECT_EQ(ia.alert_ranges[2].op, 9);
    EXPECT_EQ(r0.dep_operator, 1);
    EXPECT_EQ(r0.blink, 32);
    EXPECT_EQ(r0.blink_parts, 255);
    EXPECT_EQ(r0.name_color, 7);
    ASSERT_NE(r0.sound_id, Sound::kNoSound);
    EXPECT_EQ(Sound::getSoundName(r0.sound_id), "*soft tone");
    EXPECT_EQ(Sound::getEntry(r0.sound_id).repeatInterval, 44);
    EXPECT_EQ(r0.queue_mode, 2);
    EXPECT_EQ(ia.alert_ranges[1].sound_id, Sound::kNoSound);
    EXPECT_EQ(ia.alert_ranges[1].queue_mode, 0);  // no sound: ignored
    // The dropped dependency does not shift the operators and values.
    ASSERT_EQ(r0.deps.size(), 1u);
    EXPECT_EQ(r0.deps[0].dep_id, 2u);
    EXPECT_EQ(r0.deps[0].op, 2);
    EXPECT_EQ(r0.deps[0].value1, 6.0f);
    EXPECT_EQ(r0.deps[0].value2, 7.0f);
    ASSERT_EQ(ia.alert_ranges[1].deps.size(), 1u);
    EXPECT_EQ(ia.alert_ranges[1].deps[0].op, 0);
    EXPECT_EQ(ia.alert_ranges[1].deps[0].value1, 8.0f);

    const std::string rest = "|0|0|0|0|0|0|0|0|0|0|0|0|0|0";
    EXPECT_EQ(value(out, a, "alert_delay"), "100");
    EXPECT_EQ(value(out, a, "alert_values"), "1,2|4" + rest);
    EXPECT_EQ(value(out, a, "alert_play_sound"), "*soft tone|0" + rest);
    EXPECT_EQ(value(out, a, "alert_repeat_sound_interval"), "44|0" + rest);
    EXPECT_EQ(value(out, a, "alert_dep_indcs"), b + "|" + b + rest);
    EXPECT_EQ(value(out, a, "alert_dep_exprs"), "2|0" + rest);
    EXPECT_EQ(value(out, a, "alert_dep_values"), "6,7|8" + rest);

    // What was written reads back to the same file.
    const std::string first = testsupport::readText(path("out.cfg"));
    readCfg(path("out.cfg").c_str(), false);
    written();
    EXPECT_EQ(testsupport::readText(path("out.cfg")), first);
}

TEST_F(ConfigFixture, OlderSingleRangeAlerts) {
    const std::string a = hashOf(1);
    roundTrip("[Settings]\nindicators=" + a + "\n[" + a +
              "]\nalert_enabled=3\nalert_value_min=10\nalert_value_max=90\nalert_exprs=1|1|1\n");
    const Indicator& ia = indicatorSet().liveIndicators.at(1);
    ASSERT_EQ(ia.alert_ranges.size(), 2u);
    EXPECT_EQ(ia.alert_ranges[0].op, 1);
    EXPECT_EQ(ia.alert_ranges[0].value1, 10.0f);
    EXPECT_EQ(ia.alert_ranges[1].op, 2);
    EXPECT_EQ(ia.alert_ranges[1].value1, 90.0f);
    EXPECT_EQ(ia.alert_ranges[1].value_index, -1);
    EXPECT_EQ(ia.alert_ranges[1].sound_id, Sound::kNoSound);

    roundTrip("[Settings]\nindicators=" + a + "\n[" + a + "]\nalert_enabled=0\nalert_exprs=0\n");
    EXPECT_EQ(indicatorSet().liveIndicators.at(1).alert_ranges.size(), 1u);
}

TEST_F(ConfigFixture, SoundKeptWhenPlayingIsSwitchedOff) {
    const std::string a = hashOf(1);
    roundTrip("[Settings]\nindicators=" + a + "\n[" + a + "]\nalert_exprs=1|1\nalert_play_sound=1|1\n");
    indicatorSet().liveIndicators.at(1).alert_ranges[0].play_sound = 0;
    const CfgSections out = written();
    EXPECT_EQ(value(out, a, "alert_play_sound"), "0|*soft tone");
    EXPECT_EQ(value(out, a, "alert_sounds"), "*soft tone|0");
    readCfg(path("out.cfg").c_str(), false);
    const Indicator::Range& r = indicatorSet().liveIndicators.at(1).alert_ranges[0];
    EXPECT_EQ(r.play_sound, 0);
    EXPECT_EQ(Sound::getSoundName(r.sound_id), "*soft tone");
}

TEST_F(ConfigFixture, ScriptOptions) {
    const std::string hash = "Indc-5C41A7";
    uint32_t id = findIndicatorIdByHash(hash);
    if (id == 0) {
        Indicator def;
        def.custom = 1;
        def.hash = hash;
        def.options = std::make_shared<Indicator::Options>();
        auto add = [&](script::OptionType type, const char* key, script::Option::Value v, size_t choices = 0) {
            script::Option o;
            o.type = type;
            o.key = key;
            o.value = std::move(v);
            if (choices) o.extra = std::make_shared<script::Option::ExtraCombo>(
                             script::Option::ExtraCombo{std::vector<std::string>(choices, "c")});
            def.options->keyIndex[key] = static_cast<uint32_t>(def.options->scriptOptions.size());
            def.options->scriptOptions.push_back(std::move(o));
        };
        add(script::OptionFloat, "gain", 1.5f);
        add(script::OptionCombo, "mode", int32_t{0}, 3);
        add(script::OptionString, "label", std::string("x"));
        add(script::OptionHotkey, "key", std::make_shared<HotKey>());
        id = addCustomIndicator(def);
    }
    ASSERT_NE(id, 0u);
    const std::string longText(300, 'a');
    const CfgSections out = roundTrip(
        "[Settings]\nindicators=" + hash + "\n[" + hash +
        "]\nscript_option1_key=gain\nscript_option1_type=integer\nscript_option1_value=7\n"
        "script_option2_key=mode\nscript_option2_type=combo\nscript_option2_value=3\n"
        "script_option3_key=label\nscript_option3_type=string\nscript_option3_value=" + longText +
        "\nscript_option4_key=key\nscript_option4_type=hotkey\nscript_option4_value=0x41,0x42,0x43,0x44\n");
    EXPECT_EQ(value(out, hash, "script_option1_key"), "gain");
    EXPECT_EQ(value(out, hash, "script_option1_value"), "1.5");  // wrong type: default kept
    EXPECT_EQ(value(out, hash, "script_option2_value"), "0");    // index out of range
    EXPECT_EQ(value(out, hash, "script_option3_value"), std::string(256, 'a'));
    EXPECT_EQ(value(out, hash, "script_option4_type"), "hotkey");
    EXPECT_EQ(value(out, hash, "script_option4_value"), "0x41,0x42,0x43");

    const CfgSections again = roundTrip("[Settings]\nindicators=" + hash + "\n[" + hash +
                                        "]\nscript_option1_key=mode\nscript_option1_type=combo\n"
                                        "script_option1_value=2\nscript_option2_key=key\nscript_option2_type=hotkey\n"
                                        "script_option2_value=0\n");
    EXPECT_EQ(value(again, hash, "script_option2_value"), "2");
    EXPECT_EQ(value(again, hash, "script_option4_value"), "0x0");
}

TEST_F(ConfigFixture, HashesThatWouldBreakTheFileAreNotWritten) {
    for (uint32_t builtin = 1; builtin <= kLastBuiltinIndicatorId; ++builtin)
        if (!hashOf(builtin).empty()) {
            EXPECT_TRUE(cfgsec::writableHash(hashOf(builtin))) << hashOf(builtin);
        }
    const std::string bad = "Indc-1|2]";
    uint32_t id = findIndicatorIdByHash(bad);
    if (id == 0) {
        Indicator def;
        def.custom = 1;
        def.hash = bad;
        id = addCustomIndicator(def);
    }
    ASSERT_NE(id, 0u);
    const std::string a = hashOf(1);
    {
        roundTrip("[Settings]\nindicators=" + a + "\n[" + a + "]\nhide_if=1\n");
        Indicator& ind = indicatorSet().liveIndicators.at(id);
        ind.shown = 1;
        indicatorSet().displayOrder.push_back(id);
        indicatorSet().osdGroups[0].indicatorIds.push_back(static_cast<int32_t>(id));
        indicatorSet().liveIndicators.at(1).hide_if[0].dep_id = id;
    }
    const CfgSections out = written();
    EXPECT_EQ(value(out, "Settings", "indicators"), a);
    EXPECT_EQ(value(out, a, "hide_if_dep_indc"), "0");
    EXPECT_EQ(out.count("Indc-1|2"), 0u);
    EXPECT_EQ(out.count("Indc-1"), 0u);
}

TEST_F(ConfigFixture, DependencyOfAHiddenIndicatorLeavesATrailingSeparator) {
    const std::string a = hashOf(1), b = hashOf(2), c = hashOf(3);
    roundTrip("[Settings]\nindicators=" + a + "|" + b + "|" + c + "\n[" + a + "]\nalert_exprs=1\nalert_dep_indcs=" + b +
              ";" + c + "\nalert_dep_exprs=0;2\n");
    indicatorSet().liveIndicators.at(3).shown = 0;  // taken off the overlay since
    const CfgSections out = written();
    EXPECT_EQ(value(out, a, "alert_dep_indcs"), b + ";");
    EXPECT_EQ(value(out, a, "alert_dep_exprs"), "0;");
    readCfg(path("out.cfg").c_str(), false);
    ASSERT_EQ(indicatorSet().liveIndicators.at(1).alert_ranges[0].deps.size(), 1u);
    EXPECT_EQ(indicatorSet().liveIndicators.at(1).alert_ranges[0].deps[0].op, 0);
}

// Start-up reads the custom indicators without running their scripts (they
// load in the passes after it): the profile's values of a script's options
// are kept as read, written back unchanged by a save before the script has
// loaded, and given to its options once it has.
TEST_F(ConfigFixture, ScriptOptionsWaitForTheirScript) {
    const std::string folder = baseDir + "/Indicators/Late";
    std::filesystem::create_directories(folder);
    testsupport::writeText(folder + "/Description",
                           "[Info]\nname=Late\nhash=Indc-Late\nwt_name=H, m\ncustom_update_proc=1\n");
    testsupport::writeText(folder + "/update.lua",
                           "__OPTIONS = {{key='gain', name='Gain', value=1}, {key='mode', name='Mode', value=false}}\n"
                           "function value_proc(v) return v end\n");
    const std::string saved = "script_option1_key=gain\nscript_option1_type=integer\nscript_option1_value=7\n"
                              "script_option2_key=mode\nscript_option2_type=boolean\nscript_option2_value=1\n"
                              "script_option3_key=gone\nscript_option3_type=float\nscript_option3_value=2.5\n";
    auto* const port = indicatorPorts.registerCustomUpdate;
    indicatorPorts.registerCustomUpdate = &registerCustomUpdate;
    initScriptEngine();
    loadCustomIndicators();
    const uint32_t id = findIndicatorIdByHash("Indc-Late");
    ASSERT_NE(id, 0u);
    EXPECT_FALSE(indicatorSet().liveIndicators.at(id).script);
    EXPECT_TRUE(indicatorSet().liveIndicators.at(id).script_lost);
    EXPECT_TRUE(customScriptsWaiting());

    const CfgSections before = roundTrip("[Settings]\nindicators=Indc-Late\n[Indc-Late]\n" + saved);
    for (const char* key : {"script_option1_value", "script_option2_value", "script_option3_key"})
        EXPECT_NE(value(before, "Indc-Late", key), "<absent>") << key;
    EXPECT_EQ(value(before, "Indc-Late", "script_option1_value"), "7");
    EXPECT_EQ(value(before, "Indc-Late", "script_option3_value"), "2.5");

    for (int pass = 0; customScriptsWaiting() && pass < 10; ++pass) reloadCustomScripts(false);
    EXPECT_FALSE(customScriptsWaiting());
    const Indicator& live = indicatorSet().liveIndicators.at(id);
    EXPECT_TRUE(live.value_proc);
    ASSERT_TRUE(live.options);
    ASSERT_EQ(live.options->scriptOptions.size(), 2u);
    EXPECT_EQ(std::get<int32_t>(live.options->scriptOptions[0].value), 7);
    EXPECT_TRUE(std::get<bool>(live.options->scriptOptions[1].value));
    const CfgSections after = written();
    EXPECT_EQ(value(after, "Indc-Late", "script_option1_value"), "7");
    EXPECT_EQ(value(after, "Indc-Late", "script_option2_value"), "1");
    EXPECT_EQ(value(after, "Indc-Late", "script_option3_key"), "<absent>");  // the script has no such option

    EXPECT_TRUE(removeCustomIndicator(id));
    shutdownScriptEngine();
    indicatorPorts.registerCustomUpdate = port;
}
