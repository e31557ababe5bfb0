// Script option rows: one row per option of each type, laid out by the
// script's groups, and the write-back of changed rows.
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Scroll.H>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "GuiHarness.h"
#include "indicators/IndicatorSet.h"
#include "indicators/IndicatorSetOwner.h"
#include "input/HotkeyInput.h"
#include "input/Hotkeys.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "ui/dialogs/ScriptOptionRows.h"

namespace {

script::Option option(script::OptionType type, const char* name, script::Option::Value value,
                      std::vector<std::string> choices = {}) {
    script::Option o;
    o.type = type;
    o.key = name;
    o.name = std::string(name);
    o.value = std::move(value);
    if (!choices.empty()) o.extra = std::make_shared<script::Option::ExtraCombo>(script::Option::ExtraCombo{choices});
    return o;
}

class ScriptOptionRows : public guitest::InProcessDisplay {
protected:
    void SetUp() override {
        InProcessDisplay::SetUp();
        hotkey = std::make_shared<HotKey>();
        auto block = std::make_shared<Indicator::Options>();
        block->scriptOptions = {
            option(script::OptionBoolean, "On", true),
            option(script::OptionInteger, "Count", int32_t{3}),
            option(script::OptionFloat, "Gain", 1.5f),
            option(script::OptionString, "Label", std::string("abc")),
            option(script::OptionRadio, "Mode", int32_t{0}, {"a", "b", "c"}),
            option(script::OptionHotkey, "Key", hotkey),
            option(script::OptionCombo, "Pick", int32_t{1}, {"x", "y"}),
        };
        // Four options in the root, three in the group "More".
        for (uint32_t i = 0; i < 4; ++i) block->layout.items.emplace_back(i);
        Indicator::OptionGroup more;
        more.name = "More";
        for (uint32_t i = 4; i < 7; ++i) more.items.emplace_back(i);
        block->layout.items.emplace_back(std::move(more));
        indicator.options = block;
        indicator.init_proc = [this](ScriptHeld) { ++inits; };

        window = std::make_unique<Fl_Double_Window>(390, 460);
        area = new Fl_Scroll(5, 25, 380, 395);
        int x = 5, y = 25;
        buildScriptOptionRows(area, *block, block->layout, x, y, widgets);
        area->end();
        window->end();
    }

    std::shared_ptr<HotKey> hotkey;
    Indicator indicator;
    int inits = 0;
    std::unique_ptr<Fl_Double_Window> window;
    Fl_Scroll* area = nullptr;
    std::vector<Fl_Widget*> widgets;
};

}  // namespace

TEST_F(ScriptOptionRows, RowsFollowTheGroupsAndShowTheValues) {
    ASSERT_EQ(widgets.size(), 7u);
    // Root rows every 30 pixels from 25; the named group adds 15 for its
    // label and indents by 5 (its fields stand at half of its own width);
    // the named radio option takes its own label room, three 25-pixel rows
    // and its frame.
    const int ys[] = {25, 55, 85, 115, 180, 300, 330};
    const int xs[] = {5, 195, 195, 195, 10, 195, 195};
    for (size_t i = 0; i < widgets.size(); ++i) {
        EXPECT_EQ(widgets[i]->y(), ys[i]) << i;
        EXPECT_EQ(widgets[i]->x(), xs[i]) << i;
    }
    EXPECT_EQ(static_cast<Fl_Check_Button*>(widgets[0])->value(), 1);
    EXPECT_STREQ(static_cast<Fl_Input*>(widgets[1])->value(), "3");
    EXPECT_STREQ(static_cast<Fl_Input*>(widgets[2])->value(), "1.5");
    EXPECT_STREQ(static_cast<Fl_Input*>(widgets[3])->value(), "abc");
    auto* radio = static_cast<Fl_Group*>(widgets[4]);
    ASSERT_EQ(radio->children(), 3);
    EXPECT_EQ(static_cast<Fl_Round_Button*>(radio->child(0))->value(), 1);
    EXPECT_EQ(static_cast<Fl_Choice*>(widgets[6])->value(), 1);
}

// The rows write the options only; the script starts again on the worker
// (see the test below), never here.
TEST_F(ScriptOptionRows, ChangedRowsAreWrittenBackIntoTheSameRecords) {
    // Nothing marked: nothing written.
    testsettings::write()->modified = false;
    writeScriptOptions(indicator, widgets);
    EXPECT_FALSE(settings().modified);

    static_cast<Fl_Input*>(widgets[1])->value("42");
    static_cast<Fl_Input*>(widgets[2])->value("oops");
    auto* radio = static_cast<Fl_Group*>(widgets[4]);
    auto* third = static_cast<Fl_Round_Button*>(radio->child(2));
    third->setonly();
    third->do_callback();  // marks the radio group
    EXPECT_EQ(radio->argument(), 1);
    static_cast<HotkeyInput*>(widgets[5])->setKeys({{0x11, 0x41}});
    testsettings::write()->modified = false;
    writeScriptOptions(indicator, widgets);

    const auto& o = indicator.options->scriptOptions;
    EXPECT_EQ(std::get<int32_t>(o[1].value), 42);
    EXPECT_EQ(std::get<float>(o[2].value), 0.0f);
    EXPECT_EQ(std::get<int32_t>(o[4].value), 2);
    EXPECT_EQ(std::get<int32_t>(o[6].value), 1);
    EXPECT_EQ(std::get<std::shared_ptr<HotKey>>(o[5].value), hotkey);
    ASSERT_EQ(hotkey->keyGroups.size(), 1u);
    EXPECT_EQ(hotkey->keyGroups, static_cast<HotkeyInput*>(widgets[5])->keyGroups());
    EXPECT_EQ(hotkey->keyGroups[0].size(), 2u);
    EXPECT_TRUE(settings().modified);
    EXPECT_EQ(radio->argument(), 0);

    // A widget list that does not match the options writes nothing.
    widgets.pop_back();
    static_cast<Fl_Input*>(widgets[1])->value("7");
    widgets[1]->argument(1);
    testing::internal::CaptureStderr();
    writeScriptOptions(indicator, widgets);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("ERROR: Indicator: Script: Invalid number of GUI options: 6 != 7"), std::string::npos) << log;
    EXPECT_EQ(std::get<int32_t>(o[1].value), 42);
    EXPECT_EQ(inits, 0);
}

// Written back in an edit of the set's record, as the indicator window's
// Apply does: the worker's next cycle starts the script again, and its init
// procedure reads the new value from the worker's copy.
TEST_F(ScriptOptionRows, ACommittedChangeReachesTheScriptOnTheWorker) {
    constexpr uint32_t kId = 9;
    std::atomic<int> workerInits{0};
    std::atomic<int32_t> seen{-1};
    indicator.init_proc = [&](ScriptHeld) {
        ++workerInits;
        const auto& live = readIndicatorSet().liveIndicators;
        const auto it = live.find(kId);
        seen = it == live.end() ? -2 : std::get<int32_t>(it->second.options->scriptOptions[1].value);
    };
    indicatorSet().liveIndicators[kId] = indicator;
    indicatorset::commit();
    const auto workerCycle = [] { std::thread([] { const indicatorset::Tick tick; }).join(); };
    workerCycle();
    EXPECT_EQ(workerInits, 1);
    EXPECT_EQ(seen, 3);

    static_cast<Fl_Input*>(widgets[1])->value("42");
    widgets[1]->argument(1);
    EXPECT_TRUE(indicatorset::update(kId, [&](Indicator& k) { writeScriptOptions(k, widgets); }));
    EXPECT_EQ(workerInits, 1);
    workerCycle();
    EXPECT_EQ(workerInits, 2);
    EXPECT_EQ(seen, 42);
    // A cycle with nothing new starts nothing.
    workerCycle();
    EXPECT_EQ(workerInits, 2);

    indicatorSet().liveIndicators.erase(kId);
    indicatorset::commit();
    workerCycle();
}
