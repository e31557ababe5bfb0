/*
 * Checks the indicator record with its setters and formatters, and the runtime that is started
 * from it. Setters turn a key, precision, filter or delay into derived fields; start() or init()
 * then prepares the runtime from them, and update() and checkAlerts() work on the pair. Ownership
 * is the other theme: copies share scripts and options but own their texts, and an alert's sound
 * loop stays with one runtime.
 */
#include <cstring>
#include <cmath>
#include <limits>

#include "IndicatorFixture.h"
#include "indicators/IndicatorOptions.h"

namespace {

using Record = IndicatorTest;

// `style` is 1 when a separator on either side sets the index off, -1 when none does, and 0
// without %d. `filters` is the expected filter size: eight for an indexed key, one otherwise.
struct KeyCase {
    const char* key;
    uint8_t multi;
    int style;
    uint32_t type;
    size_t filters;
};

TEST_F(Record, SetKeysDerivesIndexStyleAndValueCount) {
    const KeyCase cases[] = {
        {"throttle %d, %%", 1, 1, 0, 8},         // blank before
        {"oil_radiator_lever%d_1", 1, 1, 0, 8},  // '_' after
        {"RPM%d, x", 1, 1, 0, 8},                // ',' after
        {"%dfoo", 1, -1, 0, 8},                  // nothing before
        {"head_temperature%d", 1, -1, 0, 8},
        {"altitude, m", 0, 0, 2, 1},
        {"", 0, 0, 2, 1},
    };
    for (const KeyCase& c : cases) {
        Indicator ind(c.key, 0, 0, nullptr);
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ind.multi_value, c.multi);
        EXPECT_EQ(ind.key_index_style, c.style);
        EXPECT_EQ(ind.multiple_value_type, c.type);
        EXPECT_EQ(ind.no_key, c.key[0] == '\0');
        IndicatorRuntime rt;
        rt.start(ind);
        EXPECT_EQ(rt.filter.size(), c.filters);
        // Without a key there is nothing to wait for, so such a runtime is available from the
        // start; the keyed ones are not until an update finds a value.
        EXPECT_EQ(rt.available, c.key[0] == '\0');
    }
}

TEST_F(Record, StoredKeyIsSanitisedAndFilterGrowsKeepingFirstEntry) {
    Indicator ind("speed", 0, 0, nullptr);
    IndicatorRuntime rt;
    rt.start(ind);
    rt.filter[0] = {42.0f, 1};
    ind.setKeys("engine %d %s %n", "fallback %s", "");
    EXPECT_EQ(ind.key, "engine %d %% %%");
    EXPECT_EQ(ind.key2, "fallback %s");
    // The indexed key makes init() grow the filter from one entry to eight. Entry 0 carries on
    // from 42, while the new entries start unprimed.
    rt.init(ind);
    ASSERT_EQ(rt.filter.size(), 8u);
    EXPECT_EQ(rt.filter[0].last, 42.0f);
    EXPECT_EQ(rt.filter[0].primed, 1);
    EXPECT_EQ(rt.filter[7].primed, 0);
}

TEST_F(Record, DefaultRecordIsKeylessAvailableAndPrintsIntegers) {
    Indicator ind;
    EXPECT_TRUE(ind.no_key);
    IndicatorRuntime rt;
    rt.start(ind);
    EXPECT_TRUE(rt.available);
    EXPECT_FALSE(ind.rounding);
    EXPECT_EQ(rt.alert_range[7], -1);
    char buf[16];
    // The Hold temporary lives until the end of the full expression, so it covers the whole call.
    // The default formatter cuts 99.9 to 99 although precision 3 is passed.
    ind.format_proc(Hold<LockRank::Script>(indicatorPorts.scriptLock()), buf, sizeof buf, 99.9f, 3);
    EXPECT_STREQ(buf, "99");
}

TEST_F(Record, PrecisionSetsRoundingAndOnlyThenCanChange) {
    // Precision -1 turns rounding off, and setPrecision() then changes nothing: precision stays 0
    // and the step 1. With rounding on, the step is 10 to the minus precision, so 3 gives scale
    // 1000 and step 0.001.
    Indicator unrounded("x", 0, -1, nullptr);
    unrounded.setPrecision(3);
    EXPECT_FALSE(unrounded.rounding);
    EXPECT_EQ(unrounded.precision, 0);
    EXPECT_EQ(unrounded.round_step, 1.0f);

    Indicator rounded("x", 0, 1, nullptr);
    EXPECT_TRUE(rounded.rounding);
    EXPECT_FLOAT_EQ(rounded.round_step, 0.1f);
    rounded.setPrecision(3);
    EXPECT_EQ(rounded.precision, 3);
    EXPECT_FLOAT_EQ(rounded.round_scale, 1000.0f);
    EXPECT_FLOAT_EQ(rounded.round_step, 0.001f);
    rounded.setPrecision(0);
    EXPECT_EQ(rounded.round_step, 1.0f);
}

TEST_F(Record, FilteringAndMultiplierSetters) {
    Indicator ind("x", 0, 0, nullptr);
    ind.setFiltering(true, 5.0f);
    EXPECT_EQ(ind.value_filter_alpha, 1.0f);
    ind.setFiltering(true, 0.0f);
    EXPECT_EQ(ind.value_filter_alpha, 0.001f);
    // NaN fails every ordered comparison, so the clamp to 0.001..1 has to be written such that NaN
    // lands on the lower bound.
    ind.setFiltering(true, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(ind.value_filter_alpha, 0.001f);

    ind.setMultiplier(2.5f, false);
    EXPECT_EQ(ind.value_mul, 1.0f);
    EXPECT_FALSE(ind.value_mul_enabled);
    ind.setMultiplier(2.5f, true);
    EXPECT_EQ(ind.value_mul, 2.5f);

    // A runtime counts the delay from its start.
    ind.setAlertDelay(4);
    EXPECT_EQ(ind.alert_delay, 4u);
    IndicatorRuntime rt;
    rt.start(ind);
    EXPECT_EQ(rt.alert_countdown[5], 4);
    EXPECT_EQ(rt.blink_phase[2], 0.0f);
}

TEST_F(Record, StateNameIsMadeFormatSafe) {
    Indicator ind;
    // The %d is kept as the place of the index and %x becomes a literal percent. The indexed flag
    // is worked out anew on each call.
    ind.setStateName("my %d val %x");
    EXPECT_EQ(ind.state_name, "my %d val %%");
    EXPECT_TRUE(ind.state_name_indexed);
    ind.setStateName("plain");
    EXPECT_EQ(ind.state_name, "plain");
    EXPECT_FALSE(ind.state_name_indexed);
}

TEST_F(Record, StandardFormatters) {
    struct Case {
        float value;
        int precision;
        bool integer;
        const char* text;
    } cases[] = {
        {99.9f, 0, true, "99"},
        {-0.5f, 0, true, "0"},
        {-99.9f, 0, true, "-99"},
        {std::numeric_limits<float>::quiet_NaN(), 0, true, "-2147483648"},
        {3.0e9f, 0, true, "-2147483648"},
        {-3.0e9f, 0, true, "-2147483648"},
        {1.005f, 2, false, "1.00"},
        {3.75f, 2, false, "3.75"},
        {12345.678f, 1, false, "12345.7"},
    };
    // Integers are cut towards zero, so -0.5 prints without a sign. NaN and values outside int,
    // such as 3.0e9, need a fixed result, since casting them is undefined in C++. 1.005f lies just
    // below 1.005 and rounds to 1.00.
    for (const Case& c : cases) {
        char buf[16];
        if (c.integer)
            formatInteger(buf, sizeof buf, c.value, c.precision);
        else
            formatFixed(buf, sizeof buf, c.value, c.precision);
        EXPECT_STREQ(buf, c.text) << c.value;
    }
    char small[4];
    formatFixed(small, sizeof small, 123456.0f, 0);
    EXPECT_STREQ(small, "123");
}

TEST_F(Record, CopiesOwnTheirTextsAndShareScriptAndOptions) {
    Indicator a("k", 0, 1, nullptr);
    a.shown = 1;
    a.script = scriptHandle();
    a.options = std::make_shared<Indicator::Options>();
    IndicatorRuntime ra;
    ra.start(a);
    ASSERT_EQ(ra.texts[0].size, 24u);
    std::strcpy(ra.texts[0].text, "abc");

    IndicatorRuntime rb = ra;
    // With a shared buffer, writing one runtime's text would change the other's, hence the check
    // for different pointers.
    ASSERT_NE(rb.texts[0].text, ra.texts[0].text);
    EXPECT_STREQ(rb.texts[0].text, "abc");
    std::strcpy(rb.texts[0].text, "xyz");
    EXPECT_STREQ(ra.texts[0].text, "abc");
    const Indicator b = a;
    EXPECT_EQ(b.script, a.script);
    EXPECT_EQ(b.options, a.options);

    IndicatorRuntime c;
    c = ra;
    EXPECT_STREQ(c.texts[0].text, "abc");
    IndicatorRuntime d = std::move(c);
    EXPECT_STREQ(d.texts[0].text, "abc");
}

// The loop of an alert's sound belongs to the record whose alert started it:
// leaving the range or ending that record ends it, a copy of it never does.
TEST_F(Record, AlertLoopEndsWithItsAlertNotWithACopy) {
    fakeSounds[7] = FakeSound{};
    fakeSounds[8] = FakeSound{};
    stateMap["k"] = "40";
    Indicator def("k", 0, 0, nullptr);
    Indicator::Range withSound;
    withSound.op = 2;
    withSound.value1 = 10.0f;
    withSound.sound_id = 7;
    def.alert_ranges.push_back(withSound);
    def.alert_ranges.emplace_back().sound_id = 8;  // never entered
    // Returning the runtime by value must hand the running loop to the caller; the end of the
    // local must not end the sound.
    auto alerting = [&def] {
        IndicatorRuntime rt;
        rt.update(def, stateMap);
        rt.checkAlerts(def, 0);
        return rt;
    };
    {
        IndicatorRuntime rt = alerting();
        { const IndicatorRuntime copy = rt; }
        IndicatorRuntime assigned;
        assigned = rt;
        assigned = IndicatorRuntime();
        EXPECT_FALSE(fakeSounds[7].releaseLoop) << "copies own no loop";
        stateMap["k"] = "5";
        rt.update(def, stateMap);
        rt.checkAlerts(def, 1);
        EXPECT_TRUE(fakeSounds[7].releaseLoop) << "the range was left";
    }
    fakeSounds[7].releaseLoop = false;
    stateMap["k"] = "40";
    {
        const IndicatorRuntime rt = alerting();
        EXPECT_FALSE(fakeSounds[7].releaseLoop);
    }
    EXPECT_TRUE(fakeSounds[7].releaseLoop) << "the alerting record ended";
    EXPECT_FALSE(fakeSounds[8].releaseLoop);
}

TEST_F(Record, ClonedOptionsAreIndependent) {
    Indicator::Options src;
    script::Option opt;
    opt.type = script::OptionFloat;
    opt.key = "gain";
    opt.value = 1.5f;
    // `extra` is a shared pointer, so a member-wise copy would share the choices. The clone needs
    // its own object, or adding "c" would alter the source.
    opt.extra = std::make_shared<script::Option::ExtraCombo>();
    opt.extra->choices = {"a", "b"};
    src.scriptOptions.push_back(opt);
    src.keyIndex["gain"] = 0;
    Indicator::OptionGroup inner;
    inner.name = "inner";
    // A layout item holds either a number or a nested group; the explicit uint32_t selects the
    // number.
    inner.items.push_back(uint32_t{0});
    src.layout.items.push_back(inner);

    auto copy = cloneIndicatorOptions(src);
    copy->scriptOptions[0].value = 9.0f;
    copy->scriptOptions[0].extra->choices.push_back("c");
    EXPECT_EQ(std::get<float>(src.scriptOptions[0].value), 1.5f);
    EXPECT_EQ(src.scriptOptions[0].extra->choices.size(), 2u);
    EXPECT_EQ(copy->keyIndex.at("gain"), 0u);
    ASSERT_EQ(copy->layout.items.size(), 1u);
    EXPECT_EQ(std::get<Indicator::OptionGroup>(copy->layout.items[0]).name, "inner");
}

}  // namespace
