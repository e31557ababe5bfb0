/*
 * Table-driven checks of the small text and number helpers: status line text, name and format
 * clean-up, the local time string, curve interpolation and position formulas. Each table row is
 * streamed into its failure message, so a failure shows which input broke. Only two tests touch
 * anything outside their own data: the time test reads the clock, and the formula test writes the
 * shared appState.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Status.h"

TEST(StatusLine, Placeholders) {
    StatusLineValues v;
    v.vehicleName = "A6M2";
    v.profileName = "Day";
    v.updateTime = 50.0f;
    v.hour = 9;
    v.minute = 5;
    // Unknown directives vanish ("%s%d" gives nothing), "%%" becomes one percent sign, and a lone
    // one at the end stays. %T pads both parts to two digits, so 9 and 5 give "09:05".
    const std::pair<const char*, const char*> cases[] = {
        {"VN: %V", "VN: A6M2"}, {"PF: %P", "PF: Day"}, {"%T", "09:05"},   {"DT: %U", "DT: 50.0"},
        {"100%", "100%"},       {"5%%x", "5x"},         {"%s%d", ""},     {"", ""},
    };
    for (const auto& [format, expected] : cases) EXPECT_EQ(formatStatusInfo(v, format), expected) << format;
}

TEST(SanitizeName, TrimsAndDropsSeparators) {
    EXPECT_EQ(sanitizeName("  a/b|c\t"), "abc");
    EXPECT_EQ(sanitizeName("   "), "");
    EXPECT_EQ(sanitizeName("x\\y"), "xy");
}

TEST(SanitizeFormatString, OnlyOneDirectiveSurvives) {
    struct Case {
        const char* in;
        const char* out;
        bool hasD;
    };
    // The first %d stays and stray percent signs are doubled, so printf prints them literally. A
    // second %d turns into "%%" as a whole, losing its d, while "%s" keeps its letter as "%%s".
    // "%%d" becomes "%%%d", which prints "%3" for 3.
    const Case cases[] = {
        {"throttle %d, %%", "throttle %d, %%", true},
        {"rpm %d %", "rpm %d %%", true},
        {"a %d b %d", "a %d b %%", true},
        {"%s %d", "%%s %d", true},
        {"%%d", "%%%d", true},
        {"% Fuel %d", "%% Fuel %d", true},
        {"100%", "100%%", false},
        {"%n%s", "%%n%%s", false},
        {"plain", "plain", false},
    };
    for (const Case& c : cases) {
        // The function edits its argument in place and returns whether a %d is left, so each row
        // works on a copy.
        std::string s = c.in;
        EXPECT_EQ(sanitizeFormatString(s), c.hasD) << c.in;
        EXPECT_EQ(s, c.out) << c.in;
        // Whatever it becomes is safe with one integer argument.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, s.c_str(), 3);
    }
}

namespace {

// True when `text` has the layout of `shape`: '9' a digit, anything else itself.
bool hasShape(const std::string& text, const std::string& shape) {
    // Equal lengths come first, because the loop indexes both strings with the same i.
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // isdigit is undefined for negative values, which a plain char above 127 may have.
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (shape[i] == '9' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

}  // namespace

TEST(LocalTime, Layout) {
    EXPECT_TRUE(hasShape(getLocalTimeString('-'), "9999-99-99-99-99-99")) << getLocalTimeString('-');
    EXPECT_TRUE(hasShape(getLocalTimeString('.'), "9999.99.99.99.99.99")) << getLocalTimeString('.');
}

TEST(InterpolateCurve, Points) {
    // Each curve is a flat list of pairs: position as a fraction of 1, then value. For curve a, 25
    // percent is 0.25, halfway from 0.0 to 0.5, so the result is halfway from 500 to 400: 450.
    const std::vector<float> a = {0.0f, 500.0f, 0.5f, 400.0f, 1.0f, 300.0f};
    const std::vector<float> b = {0.2f, 500.0f, 1.0f, 300.0f};
    const std::vector<float> c = {0.33f, 740.0f, 1.0f, 370.4f};
    const std::vector<float> d = {0.2f, 800.0f, 0.33f, 611.0f, 1.0f, 555.0f};
    const std::vector<float> e = {0.1f, 450.0f, 0.3f, 340.0f};
    EXPECT_EQ(interpolateCurve(a, 25), 450);
    EXPECT_EQ(interpolateCurve(a, 100), 300);
    EXPECT_EQ(interpolateCurve(a, 150), 300);  // beyond the last point the last value holds
    EXPECT_EQ(interpolateCurve(a, 0), 500);
    // Before the first point its value holds: 0.1 lies below 0.2.
    EXPECT_EQ(interpolateCurve(b, 10), 500);
    EXPECT_EQ(interpolateCurve(c, 20), 740);
    EXPECT_EQ(interpolateCurve(c, 100), 370);
    // 0.6 lies 0.27/0.67 of the way from 0.33 to 1.0, so 611 - 56 * 0.403 = 588.4, returned as
    // 588.
    EXPECT_EQ(interpolateCurve(d, 60), 588);
    EXPECT_EQ(interpolateCurve(e, 33), 340);
    EXPECT_EQ(interpolateCurve({0.2f, 500.0f, 0.58f, 300.0f}, 80), 300);
    EXPECT_EQ(interpolateCurve({}, 50), 0);
}

// A value the int cannot hold reads as 0; the edges of the range come through.
TEST(InterpolateCurve, ValuesOutsideTheIntRangeGiveZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Floats just below 2^31 are 128 apart, so this is 2147483520, the largest float an int can
    // hold.
    const float belowTwo31 = std::nextafter(2147483648.0f, 0.0f);
    const struct {
        std::vector<float> curve;
        unsigned percent;
        int expected;
    } cases[] = {
        {{1.0f, 2147483648.0f}, 100, 0},
        {{1.0f, 3.0e9f}, 100, 0},
        {{1.0f, -3.0e9f}, 50, 0},
        {{1.0f, 1.0e30f}, 150, 0},
        {{1.0f, inf}, 100, 0},
        {{1.0f, -inf}, 100, 0},
        {{1.0f, nan}, 100, 0},
        {{0.0f, nan}, 0, 0},
        {{0.0f, 0.0f, 1.0f, nan}, 50, 0},
        {{1.0f, belowTwo31}, 100, 2147483520},
        {{1.0f, -2147483648.0f}, 100, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(interpolateCurve(c.curve, c.percent), c.expected) << c.curve.back() << " at " << c.percent;
    }
}

TEST(PositionFormula, CheckedOverTheScreenSize) {
    appState.screenWidth = 1920;
    appState.screenHeight = 1080;
    // Preset values show whether the call wrote to out: an empty formula sets it to 0, a malformed
    // one leaves it alone.
    double out = 5.0;
    EXPECT_EQ(evaluatePositionExpression("", &out), -1);
    EXPECT_EQ(out, 0.0);
    EXPECT_EQ(evaluatePositionExpression("sw/2", &out), 0);
    EXPECT_EQ(out, 960.0);
    // A null result pointer is allowed when only the validity matters.
    EXPECT_EQ(evaluatePositionExpression("sh-80", nullptr), 0);
    out = 7.0;
    EXPECT_GT(evaluatePositionExpression("sw/(", &out), 0);
    EXPECT_EQ(out, 7.0);
}
