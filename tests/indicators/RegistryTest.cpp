/*
 * Checks the indicator catalogue through its shared state: live records, custom definitions,
 * on-screen groups, hash maps and the two derived order lists. The fixture resets the catalogue
 * before a test and removes its custom id afterwards, since that state is global and would leak
 * into later tests. Group edits made directly by a test do not reach the order lists until
 * rebuildIndicatorOrder() runs, so tests call it before reading those lists or leave it out to
 * show that they are stale. Removal from a group and the two resets then put records back to their
 * definitions.
 */
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

#include "IndicatorFixture.h"
#include "indicators/Catalogue.h"
#include "indicators/IndicatorSetOwner.h"
#include "locale/Locale.h"
#include "indicators/IndicatorSet.h"

namespace {

class Registry : public IndicatorTest {
protected:
    // The base fixture goes first and the reset second, so a test starts from the built-in records
    // and not from what an earlier one changed.
    void SetUp() override {
        IndicatorTest::SetUp();
        resetIndicatorsAtStartup();
    }
    void TearDown() override {
        // Erasing a key that is absent does nothing, so this also serves tests that did not call
        // addCustom().
        indicatorCategoryMask.erase(200);
        indicatorSet().indicatorHashToId.erase("Indc-TEST");
        indicatorSet().indicatorIdToHash.erase(200);
        IndicatorTest::TearDown();
    }
    // A custom definition under id 200 with hash "Indc-TEST".
    void addCustom() {
        Indicator def("custom_key", 0, 1, nullptr);
        def.custom = 1;
        def.hash = "Indc-TEST";
        // The definition and the live record are separate copies of def. Tests edit the live one,
        // and restoring works because the definition stays as it was.
        indicatorSet().customIndicatorDefs[200] = def;
        indicatorSet().liveIndicators[200] = def;
        indicatorCategoryMask[200] = kCategoryUser;
        indicatorSet().indicatorHashToId["Indc-TEST"] = 200;
        indicatorSet().indicatorIdToHash[200] = "Indc-TEST";
    }
    // Puts an indicator into a group as a plain append, creating the groups up to that index
    // first. The order lists are left alone, so a test that reads them must call
    // rebuildIndicatorOrder() itself.
    void show(uint32_t group, uint32_t id) {
        while (indicatorSet().osdGroups.size() <= group) indicatorSet().osdGroups.emplace_back();
        indicatorSet().osdGroups[group].indicatorIds.push_back(static_cast<int32_t>(id));
        Indicator& ind = indicatorAt(id);
        ind.shown = 1;
        ind.group_id = group;
        testrt::restart(id);
    }
};

TEST_F(Registry, HashesOfBuiltinsAfterStartup) {
    EXPECT_EQ(findIndicatorIdByHash(Locale::indicatorHashNames.at(1)), 1u);
    EXPECT_EQ(findIndicatorIdByHash("Altitude, m"), 1u);
    EXPECT_EQ(findIndicatorIdByHash("WEP remain, m:s"), 94u);
    // The lookup is case-sensitive, and 0 is the answer for an unknown hash, so 0 cannot serve as
    // an indicator id.
    EXPECT_EQ(findIndicatorIdByHash("altitude, m"), 0u);
    EXPECT_EQ(findIndicatorIdByHash("no such indicator"), 0u);
    EXPECT_EQ(indicatorHashById(2), "Altitude, ft");
    // Id 95 is one past the 94 built-in records. The hash query answers with an empty string,
    // while indicatorAt() throws.
    EXPECT_EQ(indicatorHashById(95), "");
    EXPECT_EQ(indicatorSet().liveIndicators.size(), 94u);
    EXPECT_THROW(indicatorAt(95), std::out_of_range);
}

TEST_F(Registry, DisplayOrderFollowsGroupsAndInStateListFollowsIt) {
    show(0, 5);
    show(0, 3);
    show(1, 7);
    indicatorAt(3).setStateName("pub");
    rebuildIndicatorOrder();
    // Group 0 comes first in insertion order (5, then 3, not sorted), followed by group 1. Only 3
    // has a state name, so it alone enters the second list.
    EXPECT_EQ(indicatorSet().displayOrder, (std::vector<uint32_t>{5, 3, 7}));
    EXPECT_EQ(indicatorSet().inStateIndicators, (std::vector<uint32_t>{3}));
}

TEST_F(Registry, SelectableListFiltersByUnitsCategoryAndShown) {
    // Unit bits without a category bit select nothing.
    EXPECT_TRUE(selectableIndicators(kUnitsBoth | kUnitsSI).empty());

    // Id 1 is put on display first and is therefore missing from the expected flight list, while
    // the custom id 200 is still offered although it is displayed too.
    show(0, 1);
    addCustom();
    show(0, 200);
    const std::vector<uint32_t> flightSI = {3,  5,  6,  9,  12, 15, 17, 18, 19, 20, 21, 22, 24, 26,
                                            27, 28, 29, 30, 31, 33, 34, 35, 45, 49};
    EXPECT_EQ(selectableIndicators(kUnitsBoth | kUnitsSI | kCategoryFlight), flightSI);
    EXPECT_EQ(selectableIndicators(kUnitsBoth | kUnitsSI | kUnitsUS | kCategoryUser),
              (std::vector<uint32_t>{200}));  // shown, yet offered

    // Id 5 is in the flight list above, so the filter reaches it and has to look up its bad unit.
    indicatorAt(5).units = 40;  // outside the units table
    EXPECT_THROW(selectableIndicators(7 | kCategoryFlight), std::out_of_range);
}

TEST_F(Registry, RemovingFromGroupRestoresTheDefinition) {
    // Id 200 does not exist yet and id 4 exists but is in no group; both are refused without an
    // exception.
    EXPECT_FALSE(removeIndicatorFromGroup(200));
    EXPECT_FALSE(removeIndicatorFromGroup(4));

    addCustom();
    show(0, 9);
    show(0, 200);
    Indicator& live = indicatorAt(200);
    live.osd_name = "Mine";
    live.has_osd_name = 1;
    live.setStateName("custom_pub");
    live.alert_ranges.emplace_back();
    rebuildIndicatorOrder();
    ASSERT_EQ(indicatorSet().inStateIndicators, (std::vector<uint32_t>{200}));

    EXPECT_TRUE(removeIndicatorFromGroup(200));
    // Looked up afresh, so the checks see the record as it is after the removal.
    const Indicator& restored = indicatorAt(200);
    EXPECT_EQ(restored.osd_name, "");
    EXPECT_EQ(restored.state_name, "");
    EXPECT_TRUE(restored.alert_ranges.empty());
    EXPECT_FALSE(restored.shown);
    // No rebuild was called after the removal: it updates both order lists itself.
    EXPECT_EQ(indicatorSet().displayOrder, (std::vector<uint32_t>{9}));
    EXPECT_TRUE(indicatorSet().inStateIndicators.empty());
    EXPECT_EQ(indicatorSet().osdGroups[0].indicatorIds, (std::vector<int32_t>{9}));
}

TEST_F(Registry, RemovingFromGroupFindsTheGroupThatHoldsIt) {
    // The group index the record carries can be stale (a group deleted or
    // restored since); the id leaves the group that actually holds it.
    addCustom();
    show(0, 9);
    show(1, 200);
    show(2, 7);
    // Groups 0 and 2 exist but hold other ids, and 5 lies past the last group. Trusting the index
    // would miss the id or read out of range.
    for (uint32_t staleGroup : {0u, 2u, 5u}) {
        SCOPED_TRACE(staleGroup);
        indicatorAt(200).group_id = staleGroup;
        rebuildIndicatorOrder();
        EXPECT_TRUE(removeIndicatorFromGroup(200));
        EXPECT_EQ(indicatorSet().osdGroups[0].indicatorIds, (std::vector<int32_t>{9}));
        EXPECT_TRUE(indicatorSet().osdGroups[1].indicatorIds.empty());
        EXPECT_EQ(indicatorSet().osdGroups[2].indicatorIds, (std::vector<int32_t>{7}));
        // The custom indicator can then go without leaving its id behind.
        rebuildIndicatorOrder();
        EXPECT_EQ(indicatorSet().displayOrder, (std::vector<uint32_t>{9, 7}));
        // Puts 200 back for the next round. After the last round it also leaves 200 in group 1 but
        // absent from displayOrder, which the removal below depends on.
        show(1, 200);
    }
    // In a group, though the display order was not rebuilt since.
    EXPECT_TRUE(removeIndicatorFromGroup(200));
    EXPECT_TRUE(indicatorSet().osdGroups[1].indicatorIds.empty());
    EXPECT_FALSE(indicatorAt(200).shown);
    EXPECT_FALSE(removeIndicatorFromGroup(200));
}

TEST_F(Registry, ResetToDefaultDropsAlertSoundsAndKeepsOrderUntilRebuilt) {
    fakeSounds[11] = FakeSound{};
    show(0, 9);
    rebuildIndicatorOrder();
    Indicator::Range r;
    r.sound_id = 11;
    indicatorAt(9).alert_ranges.push_back(r);
    indicatorAt(9).precision = 4;
    // The reset takes the record off display and frees its sound, but 9 stays in displayOrder; a
    // caller has to rebuild the order afterwards.
    resetIndicatorToDefault(9);
    EXPECT_FALSE(fakeSounds.count(11));
    EXPECT_EQ(indicatorAt(9).precision, 0);
    EXPECT_FALSE(indicatorAt(9).shown);
    EXPECT_EQ(indicatorSet().displayOrder, (std::vector<uint32_t>{9}));
}

TEST_F(Registry, ResetToDefaultsReseedsFromDefinitions) {
    addCustom();
    indicatorAt(1).precision = 3;
    indicatorAt(200).osd_name = "x";
    resetIndicatorsToDefaults();
    EXPECT_EQ(indicatorAt(1).precision, 0);
    EXPECT_EQ(indicatorAt(200).osd_name, "");
    // 94 built-in records plus the custom one.
    EXPECT_EQ(indicatorSet().liveIndicators.size(), 95u);

    // With its definition gone, the reset has nothing to seed 200 from, so the live record
    // disappears as well.
    indicatorSet().customIndicatorDefs.erase(200);
    resetIndicatorsToDefaults();
    EXPECT_FALSE(indicatorSet().liveIndicators.count(200));

    clearIndicators();
    EXPECT_TRUE(indicatorSet().liveIndicators.empty());
    EXPECT_TRUE(indicatorSet().displayOrder.empty());
}

}  // namespace
