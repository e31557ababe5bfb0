/*
 * Calls the value converters, time formatters and the integer parser directly and compares their
 * results at thresholds, with missing keys and with zero divisors. A converter takes the raw value
 * and an index, writes its result through a pointer and returns whether a value is available;
 * further inputs come from stateMap, currentVehicle, appState.updateTime and the vehicle tables,
 * which the tests set beforehand. Rate and time converters also keep state between calls, so for
 * them the number of calls, the cycle time and the index matter as much as the input.
 */
#include <cmath>
#include <cstring>

#include "IndicatorFixture.h"
#include "indicators/Converters.h"
#include "vehicle/FMDatabase.h"

namespace {

using Converters = IndicatorTest;

struct Result {
    bool ok;
    float out;
};
// out starts as -777, so a test that expects 0 after a refusal also proves that the converter
// wrote the 0 and did not leave the old value standing.
Result run(ValueConverter conv, float in, unsigned index = 0, float previous = -777.0f) {
    float out = previous;
    const bool ok = conv(&out, in, index);
    return {ok, out};
}

// Heading keeps the sign of its input: 370 becomes 10 and -370 becomes -10. The rounded Fahrenheit
// variant turns 20.3 into 68.54 and then 69.
TEST_F(Converters, PlainUnitConversions) {
    struct Case {
        ValueConverter conv;
        float in;
        float out;
    } cases[] = {
        {convIdentity, 3.5f, 3.5f},      {convNegate, 3.5f, -3.5f},
        {convFeet, 100.0f, 328.08399f},  {convMph, 10.0f, 22.3693596f},
        {convKnots, 10.0f, 19.4384448f}, {convKmh, 10.0f, 36.0f},
        {convFeetPerMin, 1.0f, 196.8503937f}, {convPounds, 10.0f, 22.0462262f},
        {convPercent, 0.5f, 50.0f},      {convDegPerSec, 1.0f, 57.2958f},
        {convFahrenheit, 100.0f, 212.0f}, {convFahrenheitRounded, 20.3f, 69.0f},
        {convHeading, 370.0f, 10.0f},    {convHeading, -370.0f, -10.0f},
    };
    for (const Case& c : cases) {
        const Result r = run(c.conv, c.in);
        EXPECT_TRUE(r.ok);
        EXPECT_FLOAT_EQ(r.out, c.out) << c.in;
    }
}

TEST_F(Converters, RollAndTurnTimesAtTheirThresholds) {
    // The comparison is exact, so the expected value repeats the constants and float casts step by
    // step: 10 deg/s are 0.1745 rad/s, about 36 s for a full roll.
    EXPECT_EQ(run(convRollTime, 10.0f).out, static_cast<float>(6.28318f / static_cast<float>(10.0f * 0.01745f)));
    // 6 deg/s is itself still below the start of the range; only a faster roll gives a time.
    EXPECT_EQ(run(convRollTime, 6.0f).out, 0.0f);
    EXPECT_EQ(run(convRollTime, -10.0f).out, run(convRollTime, 10.0f).out);
    // 0.10471976 rad/s is 6 deg/s, the same limit as for the roll. The sign of the rate is
    // dropped, so -0.2 gives about 31.4 s.
    EXPECT_EQ(run(convTurnTime, 0.10471976f).out, 0.0f);
    EXPECT_FLOAT_EQ(run(convTurnTime, -0.2f).out, 6.2831855f / 0.2f);

    // Turn radius: strictly above 6 deg/s, 0 and available without any rate.
    Result none = run(convTurnRadius, 100.0f);
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.out, 0.0f);
    stateMap["turn"] = "0.10471976";
    EXPECT_EQ(run(convTurnRadius, 100.0f).out, 0.0f);
    // "turn" is still set to the limit, so a radius of 100 / 0.5 = 200 shows that "turn_rate,
    // rad/s" goes before it.
    stateMap["turn_rate, rad/s"] = "-0.5";
    EXPECT_FLOAT_EQ(run(convTurnRadius, 100.0f).out, 200.0f);
    EXPECT_FLOAT_EQ(run(convTurnRadiusFeet, 100.0f).out, 200.0f * 3.2808399f);
}

// A zero divisor gives a missing value, never an infinite one.
TEST_F(Converters, DivisionGuardsGiveMissingValues) {
    stateMap["thrust_total, kgf"] = "5000";
    stateMap["Ny"] = "4";
    struct Case {
        ValueConverter conv;
        float in;
    } zeroCases[] = {{convThrustToWeight, 0.0f}, {convCriticalG, 0.0f}, {convCriticalG, -0.0f}};
    // -0.0 equals 0.0 in a comparison but would give an infinity of the other sign in a division,
    // so it has a case of its own.
    for (const Case& c : zeroCases) {
        const Result r = run(c.conv, c.in);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.out, 0.0f);
    }
    // The input is the divisor in both: 5000 / 2500 is 2, and 4 / -8 is -50 %.
    EXPECT_FLOAT_EQ(run(convThrustToWeight, 2500.0f).out, 2.0f);
    EXPECT_FLOAT_EQ(run(convCriticalG, -8.0f).out, -50.0f);

    // The critical RPM needs a third speed that is not zero; a zero there and a list of only two
    // are both refused. With 3000 in that place, 1500 gives 50 %.
    currentVehicle.fmData.rpm = {1000.0f, 2000.0f, 0.0f};
    EXPECT_FALSE(run(convCriticalRpm, 1500.0f).ok);
    currentVehicle.fmData.rpm = {1000.0f, 2000.0f};
    EXPECT_FALSE(run(convCriticalRpm, 1500.0f).ok);
    currentVehicle.fmData.rpm = {1000.0f, 2000.0f, 3000.0f};
    EXPECT_FLOAT_EQ(run(convCriticalRpm, 1500.0f).out, 50.0f);

    // Missing further keys.
    stateMap.clear();
    // With the state empty the input 10 is valid in itself, so each refusal comes from the second
    // key that the converter needs.
    for (ValueConverter conv : {convThrustToWeight, convCriticalG, convFuelPercent, convBoosterPercent,
                                convPitchFromClimb, convWaterTempRate, convFuelTime}) {
        const Result r = run(conv, 10.0f);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.out, 0.0f);
    }
    // Fuel percentages of an empty tank definition stay finite.
    stateMap["Mfuel0, kg"] = "0";
    // Zero fuel in a tank of zero would be 0 / 0, which is NaN without a guard; only finiteness is
    // required here, not a certain value.
    EXPECT_TRUE(std::isfinite(run(convFuelPercent, 0.0f).out));
}

// The key "water temp 1, C" decides which side answers: without it the three fallbacks give a
// value and the plain rate does not, with it the reverse. So two indicators for the same
// temperature are not available together.
TEST_F(Converters, WaterTemperatureFallbacksExcludeEachOther) {
    EXPECT_TRUE(run(convWaterTempFallback, 80.0f).ok);
    EXPECT_FLOAT_EQ(run(convWaterTempFallbackF, 100.0f).out, 212.0f);
    EXPECT_TRUE(run(convWaterTempFallbackRate, 80.0f).ok);
    EXPECT_FALSE(run(convWaterTempRate, 80.0f).ok);
    stateMap["water temp 1, C"] = "80";
    EXPECT_FALSE(run(convWaterTempFallback, 80.0f).ok);
    EXPECT_FALSE(run(convWaterTempFallbackF, 80.0f).ok);
    EXPECT_FALSE(run(convWaterTempFallbackRate, 80.0f).ok);
    EXPECT_TRUE(run(convWaterTempRate, 80.0f).ok);
}

// A temperature rising 0.5 per 50 ms cycle reads 10 per second once a full
// window has passed; in between the last rate stays.
TEST_F(Converters, RateOverOneSecondWindows) {
    appState.updateTime = 0.05f;
    float out = 0.0f;
    float temp = 100.0f;
    int windows = 0;
    float last = out;
    for (int i = 0; i < 80; ++i) {
        convOilTempRate(&out, temp, 3);
        // This counts changes of the output, and a window that ends with the same rate goes
        // uncounted, hence only a lower bound below.
        if (out != last) {
            ++windows;
            last = out;
        }
        temp += 0.5f;
    }
    EXPECT_GE(windows, 2);
    // 0.5 per 0.05 s is 10 per second; the 80 calls cover 4 s.
    EXPECT_NEAR(out, 10.0f, 0.01f);
    // Slot 3 is separate from slot 4.
    float other = -1.0f;
    // The first call for an index has nothing to compare with and leaves the output alone, so -1
    // remains although slot 3 already has a rate.
    convOilTempRate(&other, 5.0f, 4);
    EXPECT_EQ(other, -1.0f);
}

TEST_F(Converters, FuelTimeIsCappedAndRefreshedAboutOncePerSecond) {
    appState.updateTime = 0.05f;
    // So little use for a million kilograms would last far beyond the cap of 999 minutes, which is
    // 999 * 60 = 59940 s.
    stateMap["fuel_consume, kg/min"] = "0.0001";
    float out = -1.0f;
    int refreshes = 0;
    // 45 calls of 0.05 s cover 2.25 s, so an output that changed with each call would break the
    // upper bound of 3.
    for (int i = 0; i < 45; ++i) {
        const float before = out;
        convFuelTime(&out, 1.0e6f, 0);
        if (out != before) ++refreshes;
    }
    EXPECT_EQ(out, 59940.0f);
    EXPECT_GE(refreshes, 1);
    EXPECT_LE(refreshes, 3);
    char text[16];
    formatMinSec(text, sizeof text, out, 0);
    EXPECT_STREQ(text, "999:00");
}

// formatMinSec cuts the fraction, so 59.9 stays 00:59, while the Ceil variant takes 59.2 up to a
// full minute. NaN prints as zero time, and the precision of 3 passed here adds no decimals.
TEST_F(Converters, MinSecFormatters) {
    struct Case {
        ValueFormatter f;
        float value;
        const char* text;
    } cases[] = {
        {formatMinSec, 59.9f, "00:59"},    {formatMinSecCeil, 59.2f, "01:00"},
        {formatMinSec, 61.0f, "01:01"},    {formatMinSec, 0.0f, "00:00"},
        {formatMinSec, std::nanf(""), "00:00"},
    };
    for (const Case& c : cases) {
        char text[16];
        c.f(text, sizeof text, c.value, 3);
        EXPECT_STREQ(text, c.text) << c.value;
    }
}

// Engine 2 has no power key, so engine 3 is not added and the sum stays 1000. The 0.0001 added to
// it guards the division.
TEST_F(Converters, SpecificConsumptionStopsAtFirstMissingEngine) {
    stateMap["power 1, hp"] = "1000";
    stateMap["power 3, hp"] = "1000";
    const float expected = static_cast<float>(static_cast<float>(10.0f * 2.20462262f) * 60.0f / 1000.0001f);
    EXPECT_FLOAT_EQ(run(convBsfc, 10.0f).out, expected);
    // 1000 kg/min would give about 132, above the limit.
    EXPECT_EQ(run(convBsfc, 1000.0f).out, 0.0f);  // 50 or more is dropped
    stateMap["thrust 1, kgs"] = "600";
    // Thrust consumption stays in kilograms: 10 * 60 / 600 is 1.
    EXPECT_FLOAT_EQ(run(convTsfc, 10.0f).out, 1.0f);

    // Engines 1 to 20: the sum reads past the engines bound at start-up.
    for (int i = 2; i <= 20; ++i) stateMap["thrust " + std::to_string(i) + ", kgs"] = "30";
    // 600 for engine 1 and 19 times 30 for the others make 1170.
    EXPECT_FLOAT_EQ(run(convTsfc, 12.0f).out, 12.0f * 60.0f / 1170.0001f);
}

// Each call that counts adds updateTime to the time at WEP. Both conditions are strict: a throttle
// above 101 on some engine, and a total thrust above 200, which 201 just meets.
TEST_F(Converters, WepTimeCountsAboveThrottle101WithThrust) {
    appState.updateTime = 0.5f;
    stateMap["throttle 2, %"] = "101";
    stateMap["thrust_total, kgf"] = "201";
    float out = 0.0f;
    // Outside a vehicle run every call starts from zero.
    convWepTime(&out, 101.0f, 0);
    EXPECT_EQ(out, 0.0f);
    convWepTime(&out, 101.9f, 0);  // truncated to 101: does not count
    EXPECT_EQ(out, 0.0f);
    convWepTime(&out, 102.0f, 0);
    EXPECT_EQ(out, 0.5f);
    stateMap["throttle 2, %"] = "110";
    convWepTime(&out, 50.0f, 0);  // another engine at WEP counts
    // Again 0.5 and not 1.0, because the previous call's time is not carried over outside a run.
    EXPECT_EQ(out, 0.5f);
    stateMap["thrust_total, kgf"] = "200";
    convWepTime(&out, 150.0f, 0);
    EXPECT_EQ(out, 0.0f);
}

// The remaining time needs a row with at least one engine and some nitro; the first two rows each
// lack one of these and are refused. Use is then charged only while an engine is at WEP with
// enough power.
TEST_F(Converters, WepRemainNeedsValidDatabaseRow) {
    const FM::Tables saved = FM::tables();
    currentVehicle.typeName = "wep_plane";
    FM::VehicleData row;
    row.numEngines = 0;
    row.maxNitro = 100.0f;
    row.nitroConsumption = 1.0f;
    // The tables in use with the plane's names entry and the row given.
    const auto install = [&saved](const FM::VehicleData& wepRow) {
        FM::NameTable names = *saved.names;
        FM::DataTable data = *saved.data;
        names["wep_plane"] = FM::NameEntry{"wep_fm", "fighter", "Wep", 1};
        data["wep_fm"] = wepRow;
        FM::installTables(std::move(names), std::move(data));
    };
    install(row);
    EXPECT_FALSE(run(convWepRemain, 0.0f).ok);

    row.numEngines = 1;
    row.maxNitro = 0.0f;
    install(row);
    EXPECT_FALSE(run(convWepRemain, 0.0f).ok);

    row.maxNitro = 100.0f;
    install(row);
    appState.updateTime = 1.0f;
    EXPECT_FLOAT_EQ(run(convWepRemain, 0.0f).out, 100.0f);  // nobody at WEP
    stateMap["throttle 1, %"] = "110";
    stateMap["power 1, hp"] = "50";  // too little power: not counted
    EXPECT_FLOAT_EQ(run(convWepRemain, 0.0f).out, 100.0f);
    stateMap["power 1, hp"] = "500";
    // One second at a consumption of 1 leaves 99 of 100, or 99 s.
    EXPECT_FLOAT_EQ(run(convWepRemain, 0.0f).out, 99.0f);
    FM::installTables(FM::NameTable(*saved.names), FM::DataTable(*saved.data));
}

// The result code is 0 for a number, 1 for no digits and 2 for a number outside int32. Parsing
// stops at the first character that is not a digit, so "12.9" gives 12 with two characters used.
TEST_F(Converters, ParseInt) {
    struct Case {
        const char* text;
        int ec;
        int32_t value;
        size_t consumed;
    } cases[] = {
        {"123abc", 0, 123, 3},  {"-45", 0, -45, 3},      {"-", 1, 7, 0},
        {"abc", 1, 7, 0},       {"", 1, 7, 0},           {"2147483647", 0, 2147483647, 10},
        {"-2147483648", 0, INT32_MIN, 11}, {"2147483648", 2, 7, 10}, {"99999999999999", 2, 7, 14},
        {"12.9", 0, 12, 2},
    };
    for (const Case& c : cases) {
        // 7 is a marker: on both kinds of failure the target must keep it.
        int32_t v = 7;
        const ParseIntResult r = parseInt(c.text, c.text + std::strlen(c.text), v);
        EXPECT_EQ(r.ec, c.ec) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        // After an overflow the pointer must still stand behind all the digits, 14 for
        // "99999999999999". Without digits its position is not checked.
        if (c.ec != 1) {
            EXPECT_EQ(static_cast<size_t>(r.ptr - c.text), c.consumed) << c.text;
        }
    }
}

}  // namespace
