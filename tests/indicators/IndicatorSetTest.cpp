// The main thread's set and the worker's copy: what a commit hands over, what
// the worker keeps of its own, and what the main thread reads back.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IndicatorFixture.h"
#include "indicators/IndicatorSet.h"
#include "indicators/IndicatorOptions.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/Option.h"

namespace {

class IndicatorSetTest : public IndicatorTest {
protected:
    void SetUp() override {
        IndicatorTest::SetUp();
        indicatorSet();  // the emptied set goes to the worker too
        indicatorset::commit();
    }
    void TearDown() override {
        IndicatorTest::TearDown();
        indicatorSet();
        indicatorset::commit();
        const indicatorset::Tick emptied;
    }

    // A shown record with one value under `id`, in the first group.
    static Indicator& show(uint32_t id) {
        IndicatorSet& set = indicatorSet();
        if (set.osdGroups.empty()) set.osdGroups.emplace_back();
        set.osdGroups[0].indicatorIds.push_back(static_cast<int32_t>(id));
        place(id, Indicator("speed", 0, 0, nullptr));
        rebuildIndicatorOrder();  // an edit: it commits
        // Reached again, so that what the caller writes is the next commit's.
        return indicatorSet().liveIndicators.at(id);
    }

    // What the worker would compute: a value, its text and availability.
    static void compute(uint32_t id, float value, const char* text) {
        IndicatorRuntime& ind = testrt::of(id);
        ind.values[0] = value;
        ind.available = 1;
        std::strncpy(ind.texts[0].text, text, ind.texts[0].size - 1);
    }
};

TEST_F(IndicatorSetTest, WorkerTakesDefinitionsAndKeepsWhatItComputed) {
    show(5);
    show(6);
    const uint64_t first = indicatorset::commit();
    {
        const indicatorset::Tick tick;
        ASSERT_EQ(indicatorSet().liveIndicators.count(5), 1u);
        compute(5, 42.0f, "42");
    }
    // The main set never sees the worker's values.
    EXPECT_EQ(testrt::of(5).available, 0);

    // An edit: a colour changes, 6 goes, 7 comes.
    indicatorSet().liveIndicators.at(5).value_color = 3;
    removeIndicatorFromGroup(6);
    indicatorSet().liveIndicators.erase(6);
    show(7);
    EXPECT_GT(indicatorset::commit(), first);
    {
        const indicatorset::Tick tick;
        const IndicatorSet& set = indicatorSet();
        EXPECT_EQ(set.liveIndicators.at(5).value_color, 3u);
        const IndicatorRuntime& five = testrt::of(5);
        EXPECT_EQ(five.values[0], 42.0f);
        EXPECT_EQ(five.available, 1);
        EXPECT_STREQ(five.texts[0].text, "42");
        EXPECT_EQ(set.liveIndicators.count(6), 0u);
        EXPECT_FALSE(indicatorset::live(6));
        EXPECT_EQ(testrt::of(7).available, 0);
        EXPECT_EQ(set.displayOrder, (std::vector<uint32_t>{5, 7}));
    }
}

TEST_F(IndicatorSetTest, OnlyEditsMakeANewVersion) {
    show(5);
    const uint64_t v = indicatorset::commit();
    // Reads, an edit that wrote only the definitions, and a commit with
    // nothing edited.
    (void)readIndicatorSet().liveIndicators.size();
    {
        indicatorset::Edit edit;
        edit.definitions()[5].name = "definition";
    }
    EXPECT_EQ(indicatorset::commit(), v);
    indicatorset::update(5, [](Indicator& ind) { ind.name = "changed"; });
    EXPECT_EQ(indicatorset::version(), v + 1);
    EXPECT_FALSE(indicatorset::update(99, [](Indicator& ind) { ind.name = "none"; })) << "no such record";
    EXPECT_EQ(indicatorset::version(), v + 1);
    {
        const indicatorset::Edit outer;
        {
            const indicatorset::Edit inner;
            indicatorSet().liveIndicators.at(5).in_log = 0;
        }
        EXPECT_EQ(indicatorset::version(), v + 1) << "an inner edit commits with the outer";
    }
    EXPECT_EQ(indicatorset::version(), v + 2);
}

// A commit copies only the records touched since the last one: an edit made
// through any way of reaching a record arrives, an untouched record stays the
// worker's very record.
TEST_F(IndicatorSetTest, CommitCopiesOnlyTouchedRecords) {
    show(5);
    show(6);
    indicatorset::commit();
    const Indicator* six = nullptr;
    {
        const indicatorset::Tick tick;
        six = &indicatorSet().liveIndicators.at(6);
    }
    using Touch = void (*)(IndicatorMap&, uint32_t);
    const std::pair<const char*, Touch> touches[] = {
        {"at", [](IndicatorMap& m, uint32_t c) { m.at(5).value_color = c; }},
        {"find", [](IndicatorMap& m, uint32_t c) { m.find(5)->second.value_color = c; }},
        {"[]", [](IndicatorMap& m, uint32_t c) { m[5].value_color = c; }},
        {"try_emplace", [](IndicatorMap& m, uint32_t c) { m.try_emplace(5).first->second.value_color = c; }},
        {"loop", [](IndicatorMap& m, uint32_t c) {
             for (auto& [id, ind] : m)
                 if (id == 5) ind.value_color = c;
         }},
    };
    uint32_t colour = 0;
    for (const auto& [name, touch] : touches) {
        SCOPED_TRACE(name);
        touch(indicatorSet().liveIndicators, ++colour);
        indicatorset::commit();
        const indicatorset::Tick tick;
        EXPECT_EQ(indicatorSet().liveIndicators.at(5).value_color, colour);
        if (std::string(name) != "loop") {
            EXPECT_EQ(&indicatorSet().liveIndicators.at(6), six);
        }
    }
}

// The custom definitions and the name tables stay with the main set: a commit
// hands the worker the records only, so its cost does not grow with them.
TEST_F(IndicatorSetTest, DefinitionsAndNamesStayWithTheMainSet) {
    show(5);
    IndicatorSet& set = indicatorSet();
    set.customIndicatorDefs[kFirstCustomIndicatorId] = Indicator("custom key", 0, 0, nullptr);
    place(kFirstCustomIndicatorId, Indicator("custom key", 0, 0, nullptr));
    set.indicatorHashToId["Indc-1"] = kFirstCustomIndicatorId;
    set.indicatorIdToHash[kFirstCustomIndicatorId] = "Indc-1";
    indicatorset::commit();
    {
        const indicatorset::Tick tick;
        const IndicatorSet& worker = indicatorSet();
        EXPECT_EQ(worker.liveIndicators.count(kFirstCustomIndicatorId), 1u);
        EXPECT_EQ(worker.displayOrder, (std::vector<uint32_t>{5}));
        EXPECT_TRUE(worker.customIndicatorDefs.empty());
        EXPECT_TRUE(worker.indicatorHashToId.empty());
        EXPECT_TRUE(worker.indicatorIdToHash.empty());
    }
    EXPECT_EQ(readIndicatorSet().customIndicatorDefs.size(), 1u);
    EXPECT_EQ(readIndicatorSet().indicatorIdToHash.at(kFirstCustomIndicatorId), "Indc-1");
    set.indicatorHashToId.erase("Indc-1");
    set.indicatorIdToHash.erase(kFirstCustomIndicatorId);
}

// An edit is committed when its scope ends: the worker's next cycle has it.
TEST_F(IndicatorSetTest, EditReachesTheWorkersNextCycle) {
    show(5);
    indicatorset::commit();
    { const indicatorset::Tick tick; }
    {
        indicatorset::Edit edit;
        edit.set().liveIndicators.at(5).value_color = 4;
        edit.set().osdGroups[0].name = "edited";
    }
    const indicatorset::Tick tick;
    EXPECT_EQ(indicatorSet().liveIndicators.at(5).value_color, 4u);
    EXPECT_EQ(indicatorSet().osdGroups[0].name, "edited");
}

// The named edit of one record commits at its end and copies that record
// only; an unknown id runs nothing and makes no version.
TEST_F(IndicatorSetTest, UpdateOfOneRecordCommitsAtItsEnd) {
    show(5);
    show(6);
    const uint64_t v = indicatorset::commit();
    const Indicator* six = nullptr;
    {
        const indicatorset::Tick tick;
        six = &indicatorSet().liveIndicators.at(6);
    }
    EXPECT_TRUE(indicatorset::update(5, [](Indicator& ind) { ind.value_color = 7; }));
    EXPECT_EQ(indicatorset::version(), v + 1);
    bool ran = false;
    EXPECT_FALSE(indicatorset::update(404, [&ran](Indicator&) { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(indicatorset::version(), v + 1);
    {
        const indicatorset::Edit outer;
        indicatorset::update(5, [](Indicator& ind) { ind.in_log = 0; });
        EXPECT_EQ(indicatorset::version(), v + 1) << "inside an Edit it commits with it";
    }
    EXPECT_EQ(indicatorset::version(), v + 2);
    const indicatorset::Tick tick;
    EXPECT_EQ(indicatorSet().liveIndicators.at(5).value_color, 7u);
    EXPECT_EQ(indicatorSet().liveIndicators.at(5).in_log, 0);
    EXPECT_EQ(&indicatorSet().liveIndicators.at(6), six);
}

// Over many records (several levels of the published table), with ids gone
// and others come in one commit, the worker ends with the main set's ids; an
// untouched record stays the worker's very record.
TEST_F(IndicatorSetTest, WorkerFollowsManyRecordsComingAndGoing) {
    const auto ids = [](const IndicatorSet& set) {
        std::vector<uint32_t> out;
        for (const auto& [id, ind] : set.liveIndicators) out.push_back(id);
        std::sort(out.begin(), out.end());
        return out;
    };
    for (uint32_t id = 1000; id < 2100; ++id) place(id, Indicator("speed", 0, 0, nullptr));
    indicatorset::commit();
    const Indicator* kept = nullptr;
    {
        const indicatorset::Tick tick;
        EXPECT_EQ(ids(indicatorSet()), ids(readIndicatorSet()));
        kept = &indicatorSet().liveIndicators.at(1500);
    }
    for (uint32_t id = 1000; id < 1050; ++id) indicatorSet().liveIndicators.erase(id);
    for (uint32_t id = 3000; id < 3025; ++id) place(id, Indicator("speed", 0, 0, nullptr));
    indicatorset::update(2099, [](Indicator& ind) { ind.value_color = 5; });
    const indicatorset::Tick tick;
    EXPECT_EQ(ids(indicatorSet()), ids(readIndicatorSet()));
    EXPECT_EQ(indicatorSet().liveIndicators.size(), 1075u);
    EXPECT_EQ(indicatorSet().liveIndicators.at(2099).value_color, 5u);
    EXPECT_EQ(&indicatorSet().liveIndicators.at(1500), kept);
}

// A lost script stays lost in the worker's copy while it is the same script;
// a script loaded anew starts over.
TEST_F(IndicatorSetTest, LostScriptCarriedOnlyForTheSameScript) {
    static char other;
    const std::shared_ptr<lua_script_t> anew(reinterpret_cast<lua_script_t*>(&other), [](lua_script_t*) {});
    struct Case {
        const char* name;
        bool sameScript;
        uint8_t lost;
    };
    for (const Case& c : {Case{"same script", true, 1}, Case{"new script", false, 0}}) {
        SCOPED_TRACE(c.name);
        Indicator& ind = show(9);
        ind.script = scriptHandle();
        ind.value_proc = [](ScriptHeld, float* out, float, unsigned) {
            *out = 1.0f;
            return true;
        };
        indicatorset::commit();
        {
            const indicatorset::Tick tick;
            Indicator& working = indicatorSet().liveIndicators.at(9);
            working.no_key = 1;
            working.value_proc = [](ScriptHeld, float*, float, unsigned) -> bool { throw script::error("gone"); };
            testrt::of(9).update(working, stateMap);
            ASSERT_EQ(testrt::of(9).script_lost, 1);
        }
        if (!c.sameScript) indicatorSet().liveIndicators.at(9).script = anew;
        indicatorSet().liveIndicators.at(9).precision = 2;
        indicatorset::commit();
        {
            const indicatorset::Tick tick;
            const Indicator& working = indicatorSet().liveIndicators.at(9);
            EXPECT_EQ(testrt::of(9).script_lost, c.lost);
            EXPECT_EQ(testrt::of(9).hasValueProc(working), !c.sameScript);
        }
        clearAll();
        indicatorSet();
        indicatorset::commit();
    }
}

// What the worker computed (a value, an alert with its sound's loop, a filter)
// stays through versions made by edits of other fields; the loop ends when
// the alert's range goes, at the worker's next cycle, and never with a copy.
TEST_F(IndicatorSetTest, RuntimeStaysThroughVersionsAndOwnsTheAlertLoop) {
    fakeSounds[7] = {};
    Indicator& ind = show(5);
    Indicator::Range range;
    range.op = 2;
    range.value1 = 10.0f;
    range.sound_id = 7;
    ind.alert_ranges.push_back(range);
    ind.setFiltering(true, 0.5f);
    indicatorset::commit();
    stateMap["speed"] = "40";
    {
        const indicatorset::Tick tick;
        const indicatorset::Live working = indicatorset::live(5);
        working.rt->update(*working.def, stateMap);
        working.rt->checkAlerts(*working.def, 0);
        ASSERT_EQ(working.rt->alert_range[0], 0);
    }
    for (int round = 0; round < 3; ++round) {
        indicatorSet().liveIndicators.at(5).value_color = static_cast<uint32_t>(round);
        indicatorset::commit();
        const indicatorset::Tick tick;
        const indicatorset::Live working = indicatorset::live(5);
        EXPECT_EQ(working.def->value_color, static_cast<uint32_t>(round));
        EXPECT_EQ(working.rt->values[0], 40.0f);
        EXPECT_EQ(working.rt->alert_range[0], 0);
        EXPECT_EQ(working.rt->filter[0].primed, 1);
    }
    EXPECT_FALSE(fakeSounds[7].releaseLoop) << "versions and their copies own no loop";

    indicatorSet().liveIndicators.at(5).alert_ranges.clear();
    indicatorset::commit();
    EXPECT_FALSE(fakeSounds[7].releaseLoop) << "the worker's alert is still on";
    {
        const indicatorset::Tick tick;
        EXPECT_EQ(testrt::of(5).alert_range[0], -1);
    }
    EXPECT_TRUE(fakeSounds[7].releaseLoop);
}

// Another shape of definition starts the runtime afresh; the runtime that
// goes ends its loops.
TEST_F(IndicatorSetTest, RuntimeOfAnotherShapeStartsAfresh) {
    fakeSounds[7] = {};
    Indicator& ind = show(5);
    ind.alert_ranges.emplace_back().sound_id = 7;
    ind.alert_ranges.back().op = 2;
    indicatorset::commit();
    stateMap["speed"] = "40";
    {
        const indicatorset::Tick tick;
        const indicatorset::Live working = indicatorset::live(5);
        working.rt->update(*working.def, stateMap);
        working.rt->checkAlerts(*working.def, 0);
    }
    indicatorSet().liveIndicators.at(5).setKeys("speed %d", "", "");
    indicatorset::commit();
    {
        const indicatorset::Tick tick;
        const IndicatorRuntime& working = testrt::of(5);
        EXPECT_EQ(working.values[0], 0.0f);
        EXPECT_EQ(working.alert_range[0], -1);
        EXPECT_EQ(working.filter.size(), kMaxIndicatorValues);
    }
    EXPECT_TRUE(fakeSounds[7].releaseLoop);
}

// A kept runtime starts its filter afresh when filtering is turned on or
// given another strength, and drops its value too when the keys change; the
// script's init procedure runs again only when the indicator comes into the
// display or its option values change, never at any other edit.
TEST_F(IndicatorSetTest, AnEditRestartsOnlyWhatItChanges) {
    using Edit = std::function<void(Indicator&)>;
    struct Case {
        const char* name;
        std::vector<Edit> edits;  // each committed and taken by the worker
        bool primed;
        float value;
        int inits;
    };
    const Case cases[] = {
        {"a colour", {[](Indicator& k) { k.value_color = 3; }}, true, 40.0f, 0},
        {"another strength", {[](Indicator& k) { k.setFiltering(true, 0.25f); }}, false, 40.0f, 0},
        {"filtering off, then on",
         {[](Indicator& k) { k.setFiltering(false, 0.5f); }, [](Indicator& k) { k.setFiltering(true, 0.5f); }},
         false, 40.0f, 0},
        {"other keys", {[](Indicator& k) { k.setKeys("altitude", "", ""); }}, false, 0.0f, 0},
        {"an option value",
         {[](Indicator& k) { k.options->scriptOptions[0].value = int32_t{2}; }}, true, 40.0f, 1},
        {"out of the display and back",
         {[](Indicator& k) { k.shown = 0; }, [](Indicator& k) { k.shown = 1; }}, true, 40.0f, 1},
    };
    int inits = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stateMap["speed"] = "40";
        Indicator& ind = show(5);
        ind.setFiltering(true, 0.5f);
        ind.options = std::make_shared<Indicator::Options>();
        script::Option& option = ind.options->scriptOptions.emplace_back();
        option.type = script::OptionInteger;
        option.key = "n";
        option.value = int32_t{1};
        ind.init_proc = [&inits](ScriptHeld) { ++inits; };
        indicatorset::commit();
        {
            const indicatorset::Tick tick;
            const indicatorset::Live working = indicatorset::live(5);
            working.rt->update(*working.def, stateMap);
            ASSERT_EQ(working.rt->filter[0].primed, 1);
        }
        inits = 0;
        for (const Edit& edit : c.edits) {
            edit(indicatorSet().liveIndicators.at(5));
            indicatorset::commit();
            const indicatorset::Tick tick;
        }
        {
            const indicatorset::Tick tick;
            const IndicatorRuntime& working = testrt::of(5);
            EXPECT_EQ(working.filter[0].primed != 0, c.primed);
            EXPECT_EQ(working.values[0], c.value);
            EXPECT_EQ(inits, c.inits);
        }
        clearAll();
        indicatorSet();
        indicatorset::commit();
        const indicatorset::Tick emptied;
    }
}

TEST_F(IndicatorSetTest, BoardShowsWhatTheWorkerComputedLast) {
    show(5);
    show(6);
    indicatorSet().osdGroups[0].osdX = "10";
    indicatorset::commit();
    indicatorset::Board board;
    {
        const indicatorset::Tick tick;
        compute(5, 1.0f, "1.0");
        Groups::Group& g = indicatorSet().osdGroups[0];
        g.x = 10;
        g.y = 20;
        g.w = 30.0f;
        indicatorset::publishBoard();
    }
    indicatorset::readBoard(board);
    ASSERT_EQ(board.rows.size(), 2u);
    EXPECT_EQ(board.rows[0].id, 5u);
    const indicatorset::BoardRow* five = board.find(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->available, 1);
    EXPECT_EQ(five->count, 1);
    EXPECT_STREQ(five->texts[0].data(), "1.0");
    EXPECT_EQ(board.find(6)->available, 0);
    EXPECT_EQ(board.find(8), nullptr);
    ASSERT_EQ(board.groups.size(), 1u);
    EXPECT_EQ(board.groups[0].x, 10);
    EXPECT_EQ(board.groups[0].y, 20);
    EXPECT_EQ(board.groups[0].w, 30.0f);

    // The measured size stays with the group through the next version,
    // which the worker takes once.
    indicatorSet().osdGroups[0].showName = true;
    indicatorset::commit();
    {
        const indicatorset::Tick tick;
        EXPECT_EQ(indicatorSet().osdGroups[0].w, 30.0f);
        EXPECT_TRUE(indicatorset::takeReplaced());
    }
    {
        const indicatorset::Tick tick;
        EXPECT_FALSE(indicatorset::takeReplaced()) << "an unchanged version is not taken again";
    }

    // A shorter text after a longer one shows alone, on the worker's board
    // and on the copy the main thread reads back into.
    for (const char* text : {"100", "99", "7"}) {
        SCOPED_TRACE(text);
        {
            const indicatorset::Tick tick;
            compute(5, 1.0f, text);
            indicatorset::publishBoard();
        }
        indicatorset::readBoard(board);
        ASSERT_NE(board.find(5), nullptr);
        EXPECT_STREQ(board.find(5)->texts[0].data(), text);
    }
}

using IndicatorSetDeathTest = IndicatorSetTest;

TEST_F(IndicatorSetDeathTest, MainSetReadOffItsThreadAborts) {
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "checked in the debug and sanitizer builds";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            indicatorset::claimMain();
            std::thread other([] { (void)readIndicatorSet().osdGroups.size(); });
            other.join();
        },
        "does not own it");
}

// The end-of-tick check: a write outside an edit ends the run naming the
// record; an open edit, or one committed, passes.
TEST_F(IndicatorSetDeathTest, WriteLeftUncommittedAborts) {
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "checked in the debug and sanitizer builds";
#endif
    show(5);
    show(7);
    indicatorset::commit();
    {
        indicatorset::Edit edit;
        edit.set().liveIndicators.at(7).in_log = 0;
        indicatorset::checkCommitted();
    }
    indicatorset::checkCommitted();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            indicatorSet().liveIndicators.at(7).in_log = 1;
            indicatorset::checkCommitted();
        },
        "written outside an edit \\(records: 7\\)");
}

}  // namespace
