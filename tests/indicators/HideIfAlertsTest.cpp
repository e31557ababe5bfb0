/*
 * Checks how a placed indicator decides whether hide-if conditions hide its values, and how an
 * alert check then picks the range, blink phase and sound. Values go from the shared state map
 * through update() into the runtime, which sets the hidden flags; checkAlerts() reads those
 * results together with the tick it is given. Order matters: a dependency is updated before the
 * indicator that reads it, and a changed hide-if condition shows after the next update.
 */
#include "IndicatorFixture.h"
#include "indicators/Catalogue.h"
#include "indicators/IndicatorSetOwner.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "indicators/IndicatorSet.h"

namespace {

// The play-when-hidden setting is outside what the base fixture clears, so it is saved first and
// put back even when an assertion ends the test early.
class Alerts : public IndicatorTest {
protected:
    void SetUp() override {
        IndicatorTest::SetUp();
        savedPlayWhenHidden = settings().play_sounds_when_hidden;
    }
    void TearDown() override {
        testsettings::write()->play_sounds_when_hidden = savedPlayWhenHidden;
        IndicatorTest::TearDown();
    }
    // Shown indicator `id` reading key "v<id>" with the given precision.
    Placed make(uint32_t id, int precision) {
        // The key follows from the id, which lets set() find the state entry and the runtime from
        // the id alone. Placing an id again overwrites its record and restarts its runtime.
        return place(id, Indicator("v" + std::to_string(id), 0, precision, nullptr));
    }
    // Updates just the runtime of `id`: an indicator depending on it keeps its old hidden flag
    // until updated itself. The id must be placed first, as at() throws otherwise.
    void set(uint32_t id, const char* value) {
        stateMap["v" + std::to_string(id)] = value;
        testrt::of(id).update(indicatorSet().liveIndicators.at(id), stateMap);
    }
    // Operators as the cases use them: 0 equal, 1 less, 2 greater, 3 unavailable. With `range`
    // set, 0 means equal to either bound, 1 strictly between, 2 outside. A `dep` of 0 tests the
    // indicator's own value.
    static Indicator::HideIf cond(uint8_t op, float v1, float v2 = 0, bool range = false, uint32_t dep = 0) {
        Indicator::HideIf c;
        c.op = op;
        c.value1 = v1;
        c.value2 = v2;
        c.range = range;
        c.dep_id = dep;
        return c;
    }
    // Operators 0 to 2 mean the same as in cond(), with `between` playing the part of `range`.
    static Indicator::Range range(uint8_t op, float v1, float v2 = 0, bool between = false) {
        Indicator::Range r;
        r.op = op;
        r.value1 = v1;
        r.value2 = v2;
        r.between = between;
        return r;
    }
    bool savedPlayWhenHidden = true;
};

TEST_F(Alerts, HideIfOperatorsAtTheirEdges) {
    struct Case {
        int precision;
        Indicator::HideIf c;
        const char* value;
        bool hidden;
    } cases[] = {
        {2, cond(0, 5), "5.004", true},    // |diff| below the 0.01 step (value rounds to 5.00)
        {2, cond(0, 5), "5.02", false},
        {-1, cond(0, 5), "5.9", true},     // unrounded: tolerance 1.0
        {-1, cond(0, 5), "6.0", false},
        {1, cond(1, 10), "10.0", false},   // less is strict
        {1, cond(1, 10), "9.9", true},
        {1, cond(2, 10), "10.0", false},
        {1, cond(2, 10), "10.1", true},
        {1, cond(1, 10, 20, true), "10.0", false},  // strictly between
        {1, cond(1, 10, 20, true), "10.1", true},
        {1, cond(1, 10, 20, true), "20.0", false},
        {1, cond(2, 10, 20, true), "9.9", true},    // outside
        {1, cond(2, 10, 20, true), "20.0", false},
        {1, cond(2, 10, 20, true), "20.1", true},
        {1, cond(0, 10, 20, true), "20.0", true},   // equal to either
        {1, cond(7, 10), "10.0", false},            // unknown operator
    };
    for (const Case& c : cases) {
        Placed ind = make(1, c.precision);
        // The condition must be in place before set(), because the update computes the hidden
        // flag; setting it afterwards would test the previous state.
        ind.def.hide_if = {c.c};
        set(1, c.value);
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ind.rt.hidden[0], c.hidden) << int(c.c.op);
    }
}

TEST_F(Alerts, HideIfUnavailableAndCombinations) {
    Placed ind = make(1, 0);
    ind.def.hide_if = {cond(3, 0)};
    ind.update(stateMap);  // key absent
    EXPECT_TRUE(ind.rt.hidden[0]);
    set(1, "1");
    EXPECT_FALSE(ind.rt.hidden[0]);

    // all: one false condition shows the value; any: one true hides it.
    ind.def.hide_if = {cond(2, 0), cond(1, 0)};
    // The value 1 is greater than 0 but not less than 0, so the combining operator alone decides:
    // 0 needs both conditions, 1 needs one.
    ind.def.hide_if_multi_cond_operator = 0;
    set(1, "1");
    EXPECT_FALSE(ind.rt.hidden[0]);
    ind.def.hide_if_multi_cond_operator = 1;
    set(1, "1");
    EXPECT_TRUE(ind.rt.hidden[0]);
}

// A value the game stopped sending keeps its last number, which must not
// meet a comparison: the row stays unless a condition asks for "unavailable".
TEST_F(Alerts, MissingValueMeetsNoHideIfComparison) {
    Placed other = make(2, 0);
    Placed ind = make(1, 0);
    const struct {
        const char* what;
        std::vector<Indicator::HideIf> conditions;
        uint8_t anyOf;
        bool hidden;
    } cases[] = {
        {"own value less than", {cond(1, 10)}, 0, false},
        {"own value equal", {cond(0, 5)}, 0, false},
        {"other value less than", {cond(1, 10, 0, false, 2)}, 0, false},
        {"any: less than or unavailable", {cond(1, 10), cond(3, 0)}, 1, true},
        {"all: less than and unavailable", {cond(1, 10), cond(3, 0)}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ind.def.hide_if = c.conditions;
        ind.def.hide_if_multi_cond_operator = c.anyOf;
        set(2, "5");
        set(1, "5");
        // Proves that 5 meets the comparison while it is sent, so a later false comes from the
        // missing value. Cases ending in operator 3 are let through, because their "all" form is
        // not yet hidden here.
        ASSERT_TRUE(ind.rt.hidden[0] || c.conditions.back().op == 3) << "met while the values are sent";
        stateMap.erase("v1");
        stateMap.erase("v2");
        // The dependency goes first, so it is already unavailable when `ind` evaluates its
        // conditions.
        other.update(stateMap);
        ind.update(stateMap);
        EXPECT_EQ(ind.rt.hidden[0] != 0, c.hidden);
    }
}

TEST_F(Alerts, HideIfDependencySkippedWhileOtherIsNotShown) {
    Placed other = make(2, 0);
    set(2, "50");
    Placed ind = make(1, 0);
    ind.def.hide_if = {cond(2, 10, 0, false, 2), cond(1, 100)};  // other > 10, own < 100
    set(1, "500");
    EXPECT_FALSE(ind.rt.hidden[0]);  // own condition false
    set(1, "5");
    EXPECT_TRUE(ind.rt.hidden[0]);

    set(2, "1");  // dependency now false
    set(1, "5");
    EXPECT_FALSE(ind.rt.hidden[0]);

    other.def.shown = 0;  // skipped: only the own condition decides
    set(1, "5");
    EXPECT_TRUE(ind.rt.hidden[0]);

    // Id 2 is not shown and id 99 was never placed, so no condition remains. That must leave the
    // value visible, although "all of nothing" is logically true.
    ind.def.hide_if = {cond(2, 10, 0, false, 2), cond(2, 10, 0, false, 99)};  // all skipped
    set(1, "5");
    EXPECT_FALSE(ind.rt.hidden[0]);
}

TEST_F(Alerts, LastMatchingRangeWinsAndValueIndexSelects) {
    Placed ind = place(1, Indicator("e %d", 0, 0, nullptr));
    setState({{"e 1", "50"}, {"e 2", "50"}, {"e 3", "50"}});
    ind.update(stateMap);
    ind.def.alert_ranges.push_back(range(2, 10));
    ind.def.alert_ranges.push_back(range(2, 40));
    Indicator::Range third = range(0, 50);
    // Limits this range to the third value. All three values are 50, so values 0 and 1 take the
    // later of the first two ranges, while value 2 also meets this one and gets index 2.
    third.value_index = 2;
    ind.def.alert_ranges.push_back(third);
    ind.rt.checkAlerts(ind.def, 0);
    EXPECT_EQ(ind.rt.alert_range[0], 1);
    EXPECT_EQ(ind.rt.alert_range[1], 1);
    EXPECT_EQ(ind.rt.alert_range[2], 2);
    EXPECT_EQ(ind.rt.alert_range[3], -1);  // beyond value_count: untouched
}

TEST_F(Alerts, RangeEdges) {
    struct Case {
        Indicator::Range r;
        const char* value;
        bool active;
    } cases[] = {
        {range(1, 10), "10", false}, {range(1, 10), "9", true},
        {range(2, 10), "10", false}, {range(2, 10), "11", true},
        {range(0, 10), "10", true},  {range(0, 10), "11", false},
        {range(1, 10, 20, true), "10", false}, {range(1, 10, 20, true), "11", true},
        {range(2, 10, 20, true), "20", false}, {range(2, 10, 20, true), "21", true},
        {range(3, 10), "10", false},
    };
    for (const Case& c : cases) {
        Placed ind = make(1, 0);
        // At precision 0 the equality step is 1 and a difference of exactly 1 is already too much,
        // so 11 does not equal 10.
        ind.def.alert_ranges = {c.r};
        set(1, c.value);
        ind.rt.checkAlerts(ind.def, 0);
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ind.rt.alert_range[0], c.active ? 0 : -1) << int(c.r.op);
    }
}

TEST_F(Alerts, DependenciesAllOrAny) {
    Placed a = make(2, 0);
    Placed b = make(3, 1);
    Placed ind = make(1, 0);
    Indicator::Range r = range(2, 0);
    Indicator::RangeDep da;
    da.op = 2;
    da.value1 = 100;
    da.dep_id = 2;  // a > 100
    Indicator::RangeDep db;
    db.op = 0;
    db.value1 = 5.0f;
    db.dep_id = 3;  // b == 5 within b's step 0.1
    r.deps = {da, db};
    ind.def.alert_ranges = {r};
    set(1, "1");

    struct Case {
        uint8_t depOp;
        const char* a;
        const char* b;
        bool active;
    } cases[] = {
        {0, "101", "5.04", true}, {0, "100", "5.0", false}, {0, "101", "5.2", false},
        {1, "100", "5.0", true},  {1, "100", "5.2", false}, {1, "101", "9", true},
    };
    for (const Case& c : cases) {
        // `ind` needs no new update: its own value stays 1, which is above 0, and checkAlerts()
        // looks up the dependencies' current results.
        ind.def.alert_ranges[0].dep_operator = c.depOp;
        set(2, c.a);
        set(3, c.b);
        ind.rt.checkAlerts(ind.def, 0);
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ(ind.rt.alert_range[0], c.active ? 0 : -1) << int(c.depOp);
    }

    // Unknown dependencies are skipped, also when not shown (unlike hide-if).
    a.def.shown = 0;
    b.def.shown = 0;
    ind.def.alert_ranges[0].dep_operator = 0;
    // Neither 0 nor 77 names a placed record. With both skipped, the range goes by its own test
    // under either operator, whereas hide-if without remaining conditions counts as not met.
    ind.def.alert_ranges[0].deps[0].dep_id = 0;
    ind.def.alert_ranges[0].deps[1].dep_id = 77;
    ind.rt.checkAlerts(ind.def, 0);
    EXPECT_EQ(ind.rt.alert_range[0], 0);
    ind.def.alert_ranges[0].dep_operator = 1;
    ind.rt.checkAlerts(ind.def, 0);
    EXPECT_EQ(ind.rt.alert_range[0], 0);
}

TEST_F(Alerts, DelayNeedsConsecutiveMatchingTicks) {
    Placed ind = make(1, 0);
    ind.def.alert_ranges = {range(2, 10)};
    ind.def.setAlertDelay(2);
    // Needed although make() already started the runtime, because the delay was not yet set then.
    ind.rt.start(ind.def);  // the delay counts from the start
    set(1, "20");
    ind.rt.checkAlerts(ind.def, 0);
    ind.rt.checkAlerts(ind.def, 1);
    EXPECT_EQ(ind.rt.alert_range[0], -1);
    set(1, "0");  // a miss restarts the count
    ind.rt.checkAlerts(ind.def, 2);
    set(1, "20");
    ind.rt.checkAlerts(ind.def, 3);
    ind.rt.checkAlerts(ind.def, 4);
    EXPECT_EQ(ind.rt.alert_range[0], -1);
    // A delay of 2 means the third matching check in a row enters the range: ticks 3 and 4 use up
    // the count, which the miss at tick 2 had restored.
    ind.rt.checkAlerts(ind.def, 5);
    EXPECT_EQ(ind.rt.alert_range[0], 0);
}

TEST_F(Alerts, BlinkPhaseFollowsTickQuotient) {
    Placed ind = make(1, 0);
    Indicator::Range r = range(2, 0);
    r.blink = 5;
    ind.def.alert_ranges = {r};
    set(1, "1");
    const float expected[] = {1, 1, 1, 1, 1, -1, -1, -1, -1, -1, 1, 1};
    for (uint32_t tick = 0; tick < 12; ++tick) {
        ind.rt.checkAlerts(ind.def, tick);
        EXPECT_EQ(ind.rt.blink_phase[0], expected[tick]) << tick;
    }
    // 4000000005 / 5 is 800000001, which is odd. The tick exceeds the signed 32-bit maximum, so
    // the division has to stay unsigned.
    ind.rt.checkAlerts(ind.def, 4000000005u);  // odd quotient of a large tick
    EXPECT_EQ(ind.rt.blink_phase[0], -1.0f);
}

TEST_F(Alerts, LeavingARangeEndsItsSoundOnce) {
    fakeSounds[4] = FakeSound{};
    Placed ind = make(1, 0);
    Indicator::Range loud = range(2, 10);
    loud.sound_id = 4;
    // The silent range stands second, so at 200, where both match, it wins over the loud one.
    ind.def.alert_ranges = {loud, range(2, 100)};
    fakeSounds[4].releaseLoop = false;  // the list's temporary copies are gone
    set(1, "20");
    ind.rt.checkAlerts(ind.def, 0);
    EXPECT_EQ(ind.rt.alert_range[0], 0);
    EXPECT_FALSE(fakeSounds[4].releaseLoop);
    ind.rt.checkAlerts(ind.def, 1);
    EXPECT_FALSE(fakeSounds[4].releaseLoop);
    set(1, "200");  // moves to the silent range at once
    ind.rt.checkAlerts(ind.def, 2);
    EXPECT_EQ(ind.rt.alert_range[0], 1);
    EXPECT_TRUE(fakeSounds[4].releaseLoop);
    fakeSounds[4].releaseLoop = false;
    set(1, "0");  // leaving a silent range tells nothing
    ind.rt.checkAlerts(ind.def, 3);
    EXPECT_EQ(ind.rt.alert_range[0], -1);
    EXPECT_FALSE(fakeSounds[4].releaseLoop);
}

TEST_F(Alerts, HiddenValueGetsNoRangeUnlessSoundsPlayWhenHidden) {
    Placed ind = make(1, 0);
    ind.def.alert_ranges = {range(2, 10)};
    // The same 20 hides the value and meets the range, so the setting alone decides. It is read at
    // each check: tick 1 drops the range without a new update.
    ind.def.hide_if = {cond(2, 10)};
    set(1, "20");
    ASSERT_TRUE(ind.rt.hidden[0]);
    testsettings::write()->play_sounds_when_hidden = true;
    ind.rt.checkAlerts(ind.def, 0);
    EXPECT_EQ(ind.rt.alert_range[0], 0);
    testsettings::write()->play_sounds_when_hidden = false;
    ind.rt.checkAlerts(ind.def, 1);
    EXPECT_EQ(ind.rt.alert_range[0], -1);
}

// A value the game did not send (no key, or a converter that finds nothing)
// meets no range, own or as a dependency, so it takes no alert colour or sound.
TEST_F(Alerts, UnsentValueMeetsNoRange) {
    fakeSounds[4] = FakeSound{};
    // The bound is so high that 0 or a leftover number would match, so only availability can keep
    // the range off.
    Indicator::Range below = range(1, 99999);
    below.sound_id = 4;
    Placed rpm = place(77, builtinIndicators.at(77));
    Placed mixture = place(56, builtinIndicators.at(56));
    Placed critical = place(78, builtinIndicators.at(78));  // converter: unavailable on 0
    rpm.def.alert_ranges = {below};
    mixture.def.alert_ranges = {below};
    critical.def.alert_ranges = {below};
    setState({{"RPM 1", "2400"}});
    for (Placed* p : {&rpm, &mixture, &critical}) p->update(stateMap);
    ASSERT_TRUE(rpm.rt.available);
    ASSERT_FALSE(mixture.rt.available);
    ASSERT_FALSE(critical.rt.available);
    for (Placed* p : {&rpm, &mixture, &critical}) p->rt.checkAlerts(p->def, 0);
    EXPECT_EQ(rpm.rt.alert_range[0], 0);
    EXPECT_EQ(mixture.rt.alert_range[0], -1);
    EXPECT_EQ(critical.rt.alert_range[0], -1);

    // Sent, then gone: the range is left and its sound loop ended.
    fakeSounds[4].releaseLoop = false;
    stateMap.clear();
    rpm.update(stateMap);
    rpm.rt.checkAlerts(rpm.def, 1);
    EXPECT_EQ(rpm.rt.alert_range[0], -1);
    EXPECT_TRUE(fakeSounds[4].releaseLoop);

    // An unsent dependency is false, "= 0" included.
    Placed ind = make(1, 0);
    Indicator::Range r = range(2, 0);
    Indicator::RangeDep d;
    d.op = 0;
    d.value1 = 0;
    // Id 56 is placed but unsent, unlike an unknown id: its condition counts as false instead of
    // being skipped, so the range stays off even though 5 > 0 holds.
    d.dep_id = 56;
    r.deps = {d};
    ind.def.alert_ranges = {r};
    set(1, "5");
    for (uint8_t depOp : {0, 1}) {
        ind.def.alert_ranges[0].dep_operator = depOp;
        ind.rt.checkAlerts(ind.def, 2);
        EXPECT_EQ(ind.rt.alert_range[0], -1) << int(depOp);
    }
}

}  // namespace
