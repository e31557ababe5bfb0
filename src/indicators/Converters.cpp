/*
 * Turns raw live numbers into displayed ones and writes times as text. A converter gets a source
 * value, may look up further live values through keys bound at program start, and writes its
 * result through out; false means there is no value. The simple ones are pure arithmetic, while
 * the rate, fuel and boost converters keep timers in file-level variables and advance them by the
 * update time on each call. Those must be called once per update for each index, and never
 * concurrently.
 */
#include "indicators/Converters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/AppState.h"
#include "core/DerivedValues.h"
#include "vehicle/FMDatabase.h"
#include "core/StateMap.h"
#include "vehicle/Vehicle.h"

// Reads an optional minus and the digits after it, and stops at the first other character: "12.7"
// gives 12 and a pointer to the dot. The codes are 0 for success, 1 for no digits and 2 for out of
// range; out is written only on success.
ParseIntResult parseInt(const char* first, const char* last, int32_t& out) {
    const char* p = first;
    bool negative = false;
    if (p < last && *p == '-') {
        negative = true;
        ++p;
    }
    const char* digits = p;
    int64_t n = 0;
    bool overflow = false;
    while (p < last && *p >= '0' && *p <= '9') {
        if (!overflow) {
            n = n * 10 + (*p - '0');
            // The limit is one above INT32_MAX so that -2147483648 still passes. Later digits are
            // skipped without being added, so n cannot overflow but the returned pointer still
            // passes the whole number.
            if (n > 2147483648LL) overflow = true;
        }
        ++p;
    }
    // A lone minus counts as no number, so the pointer goes back to the start.
    if (p == digits) return {first, 1};
    if (negative) n = -n;
    if (overflow || n > INT32_MAX || n < INT32_MIN) return {p, 2};
    out = static_cast<int32_t>(n);
    return {p, 0};
}

namespace {

float updateTime() { return appState.updateTime.load(std::memory_order_relaxed); }

// A key the converters read, bound when the program starts: its entry is
// found through the handle, its derived value through the slot.
struct SourceKey {
    uint32_t handle = StateMap::kNoBinding;
    int derived = kNoDerived;
    SourceKey() = default;
    explicit SourceKey(std::string_view key) : handle(liveKeyBindings().bind(key)), derived(derivedKeyOf(key)) {}
};

// A live value with its number, read once where it is found: a map entry's
// as the map reads it for the cycle, a derived value's as it was set.
struct LiveNumber {
    LiveValue value;
    float number = 0.0f;
    explicit operator bool() const { return static_cast<bool>(value); }
};

// A map entry takes precedence; the derived number is read only when there is no entry but a value
// was found.
LiveNumber liveNumberAt(StateMap::const_iterator it, int derived) {
    LiveNumber n{liveValueAt(stateMap, it, derived)};
    if (it != stateMap.end()) {
        bool whole = true;
        n.number = stateMap.numberAt(it, whole);
    } else if (n.value) {
        n.number = derivedValues.number(static_cast<size_t>(derived));
    }
    return n;
}

// The live value under the key: the game's, else a derived one.
LiveNumber stateText(const SourceKey& key) { return liveNumberAt(stateMap.findBound(key.handle), key.derived); }

const SourceKey kTurnRate("turn_rate, rad/s"), kTurn("turn"), kThrustTotal("thrust_total, kgf"), kNy("Ny"),
    kFuelMass0("Mfuel0, kg"), kBoosterMass0("Mfuel0 1, kg"), kTas("TAS, m/s"), kAoa("AoA, deg"),
    kWaterTemp1("water temp 1, C"), kFuelConsume("fuel_consume, kg/min");

float textFloat(const LiveNumber& v) { return v.number; }

// Parses the text again and keeps its leading whole number, so "1250.7" gives 1250. Text without
// one gives 0.
int32_t textInt(const LiveNumber& v) {
    char buf[kDerivedTextMax];
    const std::string_view text = liveValueText(v.value, buf);
    int32_t n = 0;
    parseInt(text.data(), text.data() + text.size(), n);
    return n;
}

// A per-engine key from a constant format: engines 1 to kBoundEngines are
// bound when the program starts, a later one is looked up by name.
class EngineKeys {
public:
    static constexpr unsigned kBoundEngines = 16;
    // Only the pointer is stored, so the format must outlive the object; string literals do.
    explicit EngineKeys(const char* format) : format_(format) {
        for (unsigned i = 1; i <= kBoundEngines; ++i) {
            char key[64];
            keys_[i - 1] = SourceKey(std::string_view(key, name(key, sizeof key, i)));
        }
    }
    // Engine i's value, counted from 1.
    LiveNumber operator()(unsigned i) const {
        if (i >= 1 && i <= kBoundEngines) return stateText(keys_[i - 1]);
        char key[64];
        const std::string_view text(key, name(key, sizeof key, i));
        return liveNumberAt(stateMap.find(text), derivedKeyOf(text));
    }

private:
    size_t name(char* out, size_t size, unsigned i) const {
        const int n = std::snprintf(out, size, format_, i);
        // snprintf returns the length it wanted to write, which can exceed the buffer, hence the
        // clamp.
        return n < 0 ? 0 : std::min(static_cast<size_t>(n), size - 1);
    }
    const char* format_;
    std::array<SourceKey, kBoundEngines> keys_;
};

const EngineKeys kEnginePower("power %u, hp"), kEngineThrust("thrust %u, kgs"), kEngineThrottle("throttle %u, %%");

// Lets a converter clear its output and report no value in one return statement.
bool unavailable(float* out) {
    *out = 0.0f;
    return false;
}

float roundHalfAway(float x) { return std::round(x); }

// Per-value rate over windows of about one second.
struct RateSlot {
    float elapsed = 0.0f;
    float previous = 0.0f;
};
using RateTable = RateSlot[8];

// Writes out only when a window closes; between windows it returns true and leaves out alone, so
// the caller must keep the last value. With updates of 0.25 s, the fifth call finds 1.0 s elapsed:
// a rise from 80 to 85 gives 5 per second.
bool rateStep(RateTable& table, float* out, float in, unsigned index) {
    // The mask keeps the index inside the table; index 8 shares slot 0.
    RateSlot& slot = table[index & 7u];
    const float e = slot.elapsed;
    if (static_cast<int>(e * 1000.0f) >= 980) {
        *out = (in - slot.previous) / e;
        slot.previous = in;
        slot.elapsed = 0.0f;
    }
    slot.elapsed = slot.elapsed + updateTime();
    return true;
}

// One table per converter: sharing one would add the update time several times per cycle and mix
// different temperatures.
RateTable engineTempRate, oilTempRate, waterTempFallbackRate, waterTempRate;
float fuelTimer = 0.0f;
float wepTime = 0.0f;

struct WepRemain {
    float remaining = 0.0f;
    float consumption = 0.0f;
    uint32_t engines = 0;
    float result = 0.0f;
    bool valid = false;
} wepRemain;

// Sum of a per-engine value from engine 1 on, stopping at the first gap.
float engineSum(const EngineKeys& engine) {
    // Starts just above zero so that callers can divide by the sum even with no engine.
    float sum = 0.0001f;
    for (unsigned i = 1;; ++i) {
        LiveNumber t = engine(i);
        if (!t) break;
        sum = static_cast<float>(sum + textFloat(t));
    }
    return sum;
}

int truncToInt(float x) {
    // Written as a negated test so that NaN also gives 0; casting NaN or an out-of-range float to
    // int is undefined.
    if (!(x > -2147483648.0f && x < 2147483648.0f)) return 0;
    return static_cast<int>(x);
}

}  // namespace

bool convIdentity(float* out, float in, unsigned) {
    *out = in;
    return true;
}
bool convNegate(float* out, float in, unsigned) {
    *out = -in;
    return true;
}
bool convFeet(float* out, float in, unsigned) {
    *out = in * 3.2808399f;
    return true;
}
bool convMph(float* out, float in, unsigned) {
    *out = in * 2.23693596f;
    return true;
}
bool convKnots(float* out, float in, unsigned) {
    *out = in * 1.94384448f;
    return true;
}
bool convKmh(float* out, float in, unsigned) {
    *out = in * 3.6f;
    return true;
}
bool convFeetPerMin(float* out, float in, unsigned) {
    *out = in * 196.8503937f;
    return true;
}
bool convPounds(float* out, float in, unsigned) {
    *out = in * 2.20462262f;
    return true;
}
bool convPercent(float* out, float in, unsigned) {
    *out = in * 100.0f;
    return true;
}
bool convDegPerSec(float* out, float in, unsigned) {
    *out = in * 57.2958f;
    return true;
}
bool convFahrenheit(float* out, float in, unsigned) {
    *out = in * 1.8f + 32.0f;
    return true;
}
bool convFahrenheitRounded(float* out, float in, unsigned) {
    *out = roundHalfAway(in * 1.8f + 32.0f);
    return true;
}
bool convHeading(float* out, float in, unsigned) {
    *out = static_cast<float>(std::fmod(static_cast<double>(in), 360.0));
    return true;
}
// Seconds for a full roll from degrees per second: 90 gives about 4. Rates up to about 6 degrees
// per second, a roll of a minute or longer, give 0.
bool convRollTime(float* out, float in, unsigned) {
    const float a = static_cast<float>(std::fabs(in) * 0.01745f);
    *out = a > 0.104719f ? 6.28318f / a : 0.0f;
    return true;
}
// As convRollTime, but the input is already in radians per second: 0.5 gives about 12.6 s.
bool convTurnTime(float* out, float in, unsigned) {
    const float r = std::fabs(in);
    *out = r > 0.10471976f ? 6.2831855f / r : 0.0f;
    return true;
}

// Radius is speed over turn rate: 150 m/s at 0.5 rad/s gives 300 m. Near-straight flight gives 0
// instead of a huge radius, and a missing turn rate also gives 0 but still returns true.
bool convTurnRadius(float* out, float in, unsigned) {
    LiveNumber t = stateText(kTurnRate);
    if (!t) t = stateText(kTurn);
    if (!t) {
        *out = 0.0f;
        return true;
    }
    const float r = std::fabs(textFloat(t));
    *out = r > 0.10471976f ? in / r : 0.0f;
    return true;
}

bool convTurnRadiusFeet(float* out, float in, unsigned index) {
    float r = 0.0f;
    // The return value can be ignored because convTurnRadius has no failing path.
    convTurnRadius(&r, in, index);
    *out = r * 3.2808399f;
    return true;
}

// in: total mass. No mass, no ratio.
bool convThrustToWeight(float* out, float in, unsigned) {
    LiveNumber t = stateText(kThrustTotal);
    if (!t || in == 0.0f || !std::isfinite(in)) return unavailable(out);
    *out = static_cast<float>(textInt(t)) / in;
    return true;
}

// in: critical load factor. A zero limit has no percentage.
bool convCriticalG(float* out, float in, unsigned) {
    LiveNumber t = stateText(kNy);
    // The sign of the load is dropped below: -4 against a limit of 8 gives 50.
    if (!t || in == 0.0f || !std::isfinite(in)) return unavailable(out);
    *out = std::fabs(textFloat(t)) / in * 100.0f;
    return true;
}

bool convCriticalRpm(float* out, float in, unsigned) {
    const std::vector<float>& rpm = currentVehicle.fmData.rpm;
    // The third entry is the reference speed, so shorter data gives no percentage. 2400 against
    // 3000 gives 80.
    if (rpm.size() < 3 || rpm[2] == 0.0f || !std::isfinite(rpm[2])) return unavailable(out);
    *out = in / rpm[2] * 100.0f;
    return true;
}

bool convFuelPercent(float* out, float in, unsigned) {
    LiveNumber t = stateText(kFuelMass0);
    if (!t) return unavailable(out);
    // The small addition prevents a division by zero when the full mass reads 0.
    const float total = static_cast<float>(textInt(t)) + 0.00001f;
    *out = roundHalfAway(in / total * 100.0f);
    return true;
}

bool convBoosterPercent(float* out, float in, unsigned) {
    LiveNumber t = stateText(kBoosterMass0);
    if (!t) return unavailable(out);
    const float total = static_cast<float>(textFloat(t) + 0.000001f);
    *out = roundHalfAway(in / total * 100.0f);
    return true;
}

// The climb angle is the arcsine of climb speed over airspeed, and the angle of attack is added:
// 50 over 100 gives 30 degrees, plus 4 gives 34. If the sum reaches 90 or more either way, the
// climb angle alone is used.
bool convPitchFromClimb(float* out, float in, unsigned) {
    LiveNumber tasText = stateText(kTas);
    LiveNumber aoaText = stateText(kAoa);
    if (!tasText || !aoaText) return unavailable(out);
    const float tas = textFloat(tasText);
    const float aoa = textFloat(aoaText);
    const float s = static_cast<float>(in / (tas + 0.0001f));
    double path;
    // Noisy input can make the ratio exceed 1, where the square root has no real value; the outer
    // branches then give straight up or straight down.
    if (s > 1.0f)
        path = std::atan2(1.0, 0.0);
    else if (static_cast<float>(1.0f - s * s) > 0.0f)
        path = std::atan2(static_cast<double>(s), std::sqrt(static_cast<double>(1.0f - s * s)));
    else
        path = std::atan2(static_cast<double>(s), 0.0);
    const float angle = static_cast<float>(path * 57.29578f);
    const float g = static_cast<float>(angle + aoa);
    *out = std::fabs(g) < 90.0f ? g : angle;
    return true;
}

bool convWaterTempFallback(float* out, float in, unsigned) {
    // If engine 1 has a water temperature under this other key, this source yields to it.
    if (stateText(kWaterTemp1)) return unavailable(out);
    *out = in;
    return true;
}

bool convWaterTempFallbackF(float* out, float in, unsigned) {
    if (stateText(kWaterTemp1)) return unavailable(out);
    *out = in * 1.8f + 32.0f;
    return true;
}

bool convEngineTempRate(float* out, float in, unsigned index) {
    return rateStep(engineTempRate, out, in, index);
}

bool convOilTempRate(float* out, float in, unsigned index) {
    return rateStep(oilTempRate, out, in, index);
}

bool convWaterTempFallbackRate(float* out, float in, unsigned index) {
    if (stateText(kWaterTemp1)) return unavailable(out);
    return rateStep(waterTempFallbackRate, out, in, index);
}

bool convWaterTempRate(float* out, float in, unsigned index) {
    // The opposite test to convWaterTempFallbackRate, so for a given state only one of the two
    // gives a rate.
    if (!stateText(kWaterTemp1)) return unavailable(out);
    return rateStep(waterTempRate, out, in, index);
}

// Recomputed about once a second; between times out keeps the caller's value. 300 kg at 60 kg per
// minute gives 300 s.
bool convFuelTime(float* out, float in, unsigned) {
    LiveNumber t = stateText(kFuelConsume);
    if (!t) return unavailable(out);
    if (static_cast<int>(fuelTimer * 1000.0f) >= 980) {
        const float rate = static_cast<float>(textFloat(t) / 60.0f);
        // With no consumption the tiny addition makes the time huge, and the cap turns it into
        // 59940 s, or 999 minutes.
        const float seconds = static_cast<float>(in / (rate + 0.000001f));
        *out = seconds > 59940.0f ? 59940.0f : (seconds < 0.0f ? 0.0f : seconds);
        fuelTimer = 0.0f;
    }
    fuelTimer = fuelTimer + updateTime();
    return true;
}

// Pounds per hour per horsepower: 5 kg per minute over 1500 hp gives about 0.44. With no power the
// near-zero sum gives a huge ratio, which the range check turns into 0.
bool convBsfc(float* out, float in, unsigned) {
    const float sum = engineSum(kEnginePower);
    float x = static_cast<float>(in * 2.20462262f);
    x = static_cast<float>(x * 60.0f / sum);
    *out = (x > 0.0f && x < 50.0f) ? x : 0.0f;
    return true;
}

// Fuel mass per hour over thrust: 50 kg per minute at 3000 gives 1.
bool convTsfc(float* out, float in, unsigned) {
    const float sum = engineSum(kEngineThrust);
    const float x = static_cast<float>(in * 60.0f / sum);
    *out = (x > 0.0f && x < 50.0f) ? x : 0.0f;
    return true;
}

bool convWepTime(float* out, float in, unsigned) {
    if (!Vehicle::hadVehicleLastCycle()) wepTime = 0.0f;
    int32_t top = truncToInt(in);
    // Engine 1's throttle is the input, so the search for the highest starts at 2.
    for (unsigned i = 2;; ++i) {
        LiveNumber t = kEngineThrottle(i);
        if (!t) break;
        top = std::max(top, textInt(t));
    }
    LiveNumber thrustText = stateText(kThrustTotal);
    const int thrust = thrustText ? truncToInt(textFloat(thrustText)) : 0;
    if (wepTime >= 3600.0f) wepTime = 0.0f;
    // Time counts only above 101 percent and with thrust over 200; if no thrust value exists, the
    // throttle alone decides.
    if (top > 101 && (!thrustText || thrust > 200)) wepTime += updateTime();
    *out = wepTime;
    return true;
}

bool convWepRemain(float* out, float, unsigned) {
    WepRemain& w = wepRemain;
    // The supply is loaded again while the last cycle had no vehicle, which also discards the
    // previous vehicle's remainder.
    if (!Vehicle::hadVehicleLastCycle()) {
        w = WepRemain{};
        const FM::Tables tables = FM::tables();
        const FM::VehicleData& row = tables.row(tables.name(currentVehicle.typeName).fmName);
        if (row.numEngines > 0 && row.maxNitro > 0.0f && row.nitroConsumption > 0.0f) {
            w.engines = static_cast<uint32_t>(row.numEngines);
            w.remaining = row.maxNitro;
            w.consumption = row.nitroConsumption;
            // Assumes all engines draw at once: 90 units at 0.1 per second for 2 engines gives 450
            // s.
            w.result = static_cast<float>(static_cast<float>(row.maxNitro / row.nitroConsumption) /
                                          static_cast<float>(w.engines));
            w.valid = true;
        }
    }
    if (!w.valid) return unavailable(out);

    const bool jet = currentVehicle.engineKind == 2;
    unsigned count = 0;
    for (unsigned i = 1;; ++i) {
        LiveNumber throttle = kEngineThrottle(i);
        if (!throttle) break;
        // Skips this engine but goes on, since a later one may still be boosting; only a missing
        // throttle ends the loop.
        if (textInt(throttle) <= 101) continue;
        LiveNumber load = (jet ? kEngineThrust : kEnginePower)(i);
        if (!load || truncToInt(textFloat(load)) > (jet ? 250 : 100)) ++count;
    }
    // With no engine boosting nothing is used up, so the last result stands.
    if (count == 0) {
        *out = w.result;
        return true;
    }
    // Only boosting engines draw. From 90 units, two engines at 0.1 for 1 s leave 89.8, or 449 s;
    // one engine alone lowers the time half as fast.
    w.remaining = static_cast<float>(w.remaining - w.consumption * static_cast<float>(count) *
                                                       updateTime());
    // The negated test also turns NaN into 0.
    if (!(w.remaining > 0.0f)) w.remaining = 0.0f;
    w.result = static_cast<float>(w.remaining / w.consumption / static_cast<float>(w.engines));
    *out = w.result;
    return true;
}

namespace {

// Writes 125 as "02:05". Minutes are not limited to two digits, so 59940 gives "999:00".
void printMinSec(char* out, unsigned size, float value) {
    if (!out || size == 0) return;
    const float minutes = std::floor(static_cast<float>(value / 60.0f));
    const float seconds = std::trunc(std::fmod(value, 60.0f));
    // "%02d:%02d" without a format call.
    char buf[32];
    char* p = buf;
    for (int n : {truncToInt(minutes), truncToInt(seconds)}) {
        if (p != buf) *p++ = ':';
        if (n >= 0 && n < 10) *p++ = '0';
        p = std::to_chars(p, buf + sizeof buf, n).ptr;
    }
    // Text that does not fit is cut, keeping one byte for the terminator.
    const size_t len = std::min<size_t>(static_cast<size_t>(p - buf), size - 1);
    std::memcpy(out, buf, len);
    out[len] = 0;
}

}  // namespace

void formatMinSec(char* out, unsigned size, float value, int) { printMinSec(out, size, value); }

void formatMinSecCeil(char* out, unsigned size, float value, int) {
    // Rounding up keeps a countdown at "00:01" until the time is really zero.
    printMinSec(out, size, std::ceil(value));
}
