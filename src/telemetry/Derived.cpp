/*
 * Recomputes the derived values from the current readings on each call of computeDerivedValues,
 * after clearing the previous ones. Altitude and airspeed come first because acceleration, glide,
 * turn rate, excess power and the critical limits build on them. History lives in flightState and
 * in the filter records here, which hold past samples and smoothed results between calls;
 * resetDerivedFilters clears the filters but not flightState. Fuel mass is updated near the end,
 * so the mass and consumption steps work with the figure from the previous call.
 */
#include "telemetry/Derived.h"

#include <cstring>
#include <cmath>
#include <cstdio>

#include "core/AppState.h"
#include "core/DerivedValues.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Critical.h"
#include "telemetry/DerivedRead.h"
#include "vehicle/Vehicle.h"

using derived::has;
using derived::setFixed5;
using derived::setNumber;
using derived::readDouble;
using derived::readFloat;
using derived::readInt;

FlightState flightState;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kFeetToMetres = 0.30487806f;
// The air-density polynomial loses its real root a little above 24,040 m;
// above this altitude the density ratio is held at its value here.
constexpr double kDensityTopAltitude = 24000.0;

// raw holds the last measured slope between windows, and smoothed follows it on each call. While
// primed is false, the next result starts from raw instead of from old history.
struct AccelerationFilter {
    double accumulated = 0.0;
    float previous = 0.0f;
    float raw = 0.0f;
    float smoothed = 0.0f;
    bool primed = false;
} accel;

// SEP and drag are primed separately, because drag is computed only above 1 m/s and may start
// later.
struct ExcessPowerFilter {
    double accumulated = 0.0;
    double previousV = 0.0;
    float rawSep = 0.0f;
    float sep = 0.0f;
    bool sepPrimed = false;
    float drag = 0.0f;
    bool dragPrimed = false;
} excess;

float previousCompass = 0.0f;

struct FuelRate {
    double accumulated = 0.0;
    float previous = 0.0f;
    float last = 0.0f;
} fuelRate;

float updateTime() { return appState.updateTime.load(); }

double densityRatio(double h) {
    if (h > kDensityTopAltitude) h = kDensityTopAltitude;
    return 1.0 - 9.59387e-5 * h + 3.53118e-9 * h * h - 5.83556e-14 * h * h * h + 2.28719e-19 * h * h * h * h;
}

}  // namespace

double trueAirspeedFromSpeed(double speedMs, float altitudeM) {
    double sigma = densityRatio(static_cast<double>(altitudeM));
    // Catches zero, negative and NaN ratios before the square root. A ratio of 0.25 doubles the
    // speed.
    if (!(sigma > 0.0)) sigma = densityRatio(kDensityTopAltitude);
    return speedMs / std::sqrt(sigma);
}

void resetDerivedFilters() {
    accel = AccelerationFilter{};
    excess = ExcessPowerFilter{};
    previousCompass = 0.0f;
    fuelRate = FuelRate{};
}

float computeAcceleration(float v) {
    const float dt = updateTime();
    // A new vehicle or a gap of more than a second makes the old speed useless as a reference, so
    // measuring restarts from v with zero acceleration.
    if (!Vehicle::hadVehicleLastCycle() || dt > 1.0f) {
        accel.primed = false;
        accel.raw = 0.0f;
        accel.previous = v;
        accel.accumulated = 0.0;
    }
    accel.accumulated += dt;
    // The slope is taken over at least 247 ms, which keeps small speed steps from being magnified.
    // With 0.1 s steps the third call closes the window and divides by the full 0.3 s.
    if (static_cast<int64_t>(accel.accumulated * 1000.0) > 246) {
        accel.raw = static_cast<float>((v - accel.previous) / accel.accumulated);
        accel.previous = v;
        accel.accumulated = 0.0;
    }
    // Longer steps get a larger share, since fewer calls then fall into the same stretch of time.
    const float alpha = dt > 0.055f ? 0.1f : dt > 0.03f ? 0.03f : 0.015f;
    if (!accel.primed) {
        accel.smoothed = accel.raw;
        accel.primed = true;
    } else {
        accel.smoothed += alpha * (accel.raw - accel.smoothed);
    }
    setFixed5(DerivedKey::Acceleration, accel.smoothed);
    return accel.smoothed;
}

void computeTurnFromCompass(float c) {
    float d = c - previousCompass;
    if (std::fabs(d) > 180.0f) {
        // Unwraps the step through north: from 350 to 10 the difference is -340, so c becomes 370
        // and the turn 20 degrees. The unwrapped value is stored; the next reading of 12 is again
        // lifted, to 372, and gives 2.
        c = d > 0.0f ? c - 360.0f : c + 360.0f;
        d = c - previousCompass;
    }
    // Time between the last two completed request batches.
    const float rate = d / (appState.requestTime.load() + 1e-7f) * kDegToRad;
    setNumber(DerivedKey::Turn, rate);
    previousCompass = c;
}

// Adds the engines' readings up to the first missing key and scales the sum to all engines: two
// readings totalling 10 on a four-engine aircraft give 20. With no engine count the result is 0.
float sumFuelConsumeKeys() {
    const int32_t n = currentVehicle.fmData.numEngines;
    if (n < 1) return 0.0f;
    float sum = 0.0f;
    int32_t k = 0;
    char key[32];
    while (k < n) {
        if (k == 0)
            std::snprintf(key, sizeof key, "fuel_consume");
        else
            std::snprintf(key, sizeof key, "fuel_consume%d", k);
        float v = 0.0f;
        if (!readFloat(key, v)) break;
        sum += v;
        ++k;
    }
    if (k >= 1 && k < n) sum *= static_cast<float>(n) / static_cast<float>(k);
    return sum;
}

// Derives consumption per minute from the drop in fuel mass over windows of about a second.
// Between windows the last accepted rate is returned.
float updateFuelConsumptionRate(float f) {
    float result = fuelRate.last;
    if (!Vehicle::hadVehicleLastCycle()) {
        fuelRate.previous = f;
        fuelRate.last = 0.0f;
        result = 0.0f;
    }
    if (static_cast<int64_t>(fuelRate.accumulated * 1000.0) > 979) {
        // A drop from 500 to 499.5 in one second is 30 per minute. A rise in fuel, or a rate above
        // 3000, counts as zero.
        float d = static_cast<float>((fuelRate.previous - f) / fuelRate.accumulated * 60.0);
        if (std::fabs(d) > 3000.0f || d < 0.0f) d = 0.0f;
        const float ratio = d / (result + 0.0001f);
        // Changes within 2.5 % are ignored so the figure does not flicker: after 30, a new 30.5 is
        // dropped but 31 is taken. The small term covers a previous rate of zero.
        if (ratio < 0.975f || ratio > 1.025f) {
            fuelRate.last = d;
            result = d;
        }
        fuelRate.previous = f;
        fuelRate.accumulated = 0.0;
    }
    fuelRate.accumulated += updateTime();
    return result;
}

// Consumption readings take precedence over the estimate from fuel mass; with neither source the
// value stays unset.
void computeFuelConsumption() {
    float rate = 0.0f;
    if (has("fuel_consume"))
        rate = sumFuelConsumeKeys();
    else if (has("fuel") || has("fuel1"))
        rate = updateFuelConsumptionRate(flightState.fuelMass);
    else
        return;
    setFixed5(DerivedKey::FuelConsumeRate, rate);
}

void computeExcessPower(double v, float vy, float thrust, float mass) {
    const float dt = updateTime();
    if (!Vehicle::hadVehicleLastCycle() || dt > 1.0f) {
        excess.sepPrimed = false;
        excess.dragPrimed = false;
        excess.rawSep = 0.0f;
        excess.previousV = v;
        excess.accumulated = 0.0;
    }
    // Above 0.175 s per step the share is 1, so the result follows the raw value without
    // smoothing.
    const float alpha = dt > 0.175f ? 1.0f : dt > 0.09f ? 0.4f : dt > 0.055f ? 0.1f : 0.05f;
    excess.accumulated += dt;
    if (static_cast<int64_t>(excess.accumulated * 1000.0) > 194) {
        // Climb rate plus the speed gain expressed as climb: vy = 5 and 99 to 100 m/s in 0.2 s
        // give 5 + 51, about 56 m/s.
        excess.rawSep = static_cast<float>(vy + v * (v - excess.previousV) / (9.81 * excess.accumulated));
        excess.previousV = v;
        excess.accumulated = 0.0;
    }
    if (!excess.sepPrimed) {
        excess.sep = excess.rawSep;
        excess.sepPrimed = true;
    } else {
        excess.sep += alpha * (excess.rawSep - excess.sep);
    }
    setNumber(DerivedKey::Sep, excess.sep);
    // SEP times mass; times g it is the excess power in watts.
    const float power = excess.sep * mass;
    float drag = 0.0f;
    if (v > 1.0) {
        // Thrust not spent on climbing or accelerating is drag, in the unit of thrust: 5000
        // thrust, 4000 mass, SEP 50 and v = 200 give 5000 - 1000 = 4000.
        const float rawDrag = static_cast<float>(thrust - power / v);
        if (!excess.dragPrimed) {
            excess.drag = rawDrag;
            excess.dragPrimed = true;
        } else {
            excess.drag += alpha * (rawDrag - excess.drag);
        }
        drag = excess.drag;
    }
    // Without a mass the power term is zero, so neither figure would mean anything.
    if (mass > 1.0f) {
        setNumber(DerivedKey::ExcessPower, power * 9.81f);
        setNumber(DerivedKey::Drag, drag);
    }
}

void computeDerivedValues() {
    FlightState& fs = flightState;
    CurrentVehicle& cv = currentVehicle;
    derivedValues.clear();

    // Altitude in metres (feet readings converted), radio altitude.
    float h = 0.0f;
    if (readFloat("H, m", h)) fs.altitudeKnown = true;
    float alt = h;
    float scale = 1.0f;
    bool unitTest = false;
    float value = 0.0f;
    if (readFloat("altitude_10k", value)) {
        alt = value;
        fs.altitudeKnown = true;
        unitTest = true;
    } else if (readFloat("altitude_hour", value)) {
        alt = value;
        // Once an "H, m" altitude has been seen, it replaces the hour-hand reading, which then
        // serves only as the trigger for the unit test.
        if (fs.altitudeKnown) {
            alt = h;
            unitTest = true;
        }
    } else {
        unitTest = fs.altitudeKnown;
    }
    if (unitTest) {
        // A reading more than twice "H, m" is in feet.
        const bool feet = h != 0.0f ? alt / h > 2.0f : alt > 0.0f;
        if (feet) {
            alt *= kFeetToMetres;
            scale = kFeetToMetres;
        }
        fs.altitude = alt;
        setNumber(DerivedKey::Altitude, alt);
    } else {
        fs.altitude = alt;
    }
    if (readFloat("radio_altitude", value)) setNumber(DerivedKey::RadioAltitude, value * scale);

    // True and indicated airspeed in m/s.
    float aoa = 0.0f, aos = 0.0f;
    double tas = 0.0, ias = 0.0;
    const bool aoaKnown = readFloat("AoA, deg", aoa);
    const bool aosKnown = readFloat("AoS, deg", aos);
    const bool anglesKnown = aoaKnown && aosKnown;
    bool tasKnown = readDouble("TAS, km/h", tas);
    if (!tasKnown) tasKnown = readDouble("speed, km/h", tas);
    const bool iasKnown = readDouble("IAS, km/h", ias);

    double tasMs = tas / 3.6;
    double iasMs = ias / 3.6;
    double spd = 0.0;
    if (settings().use_speed_value && tasKnown && iasKnown && readDouble("speed", spd)) {
        if (anglesKnown) {
            const double p = static_cast<double>(std::cos(aoa * kDegToRad)) * static_cast<double>(std::cos(aos * kDegToRad));
            // Recovers the full speed from its component along the body axis: 100 at 60 degrees of
            // attack becomes 200. Near 90 degrees the product approaches zero, so the division is
            // skipped.
            if (std::fabs(p) > 0.0001) spd /= p;
            setNumber(DerivedKey::SpeedCorrect, spd);
        }
        tasMs = trueAirspeedFromSpeed(spd, h);
        iasMs = spd;
    }
    if (tasKnown) setNumber(DerivedKey::Tas, tasMs);
    if (iasKnown) setNumber(DerivedKey::Ias, iasMs);

    // Load factor and acceleration.
    float ny = 0.0f;
    if (readFloat("Ny", ny)) {
        fs.ny = ny;
        fs.nyKnown = true;
    }
    if (tasKnown) fs.acceleration = computeAcceleration(static_cast<float>(tasMs));

    // Vertical and horizontal speed, glide distance.
    float vy = 0.0f;
    // "Vy, m/s" is consulted only when "vario" cannot be read.
    bool vyKnown = readFloat("vario", vy) || readFloat("Vy, m/s", vy);
    if (vyKnown) {
        setNumber(DerivedKey::Vario, vy);
        if (tasKnown) {
            const float v = static_cast<float>(tasMs);
            float hs = 0.0f;
            if (v > 0.0f) {
                const float r = std::fabs(vy) / v;
                // The horizontal part of the true speed by Pythagoras: v = 100 and vy = 60 give q
                // = 0.64 and 80 m/s. A vertical speed at or above v gives zero instead of a
                // negative root.
                const float q = 1.0f - r * r;
                hs = q > 0.0f ? std::sqrt(q) * v : 0.0f;
            }
            setNumber(DerivedKey::HorizontalSpeed, hs);
            // The floor of 1 m/s keeps level flight from dividing by zero. From 1000 m, with vy =
            // -5 and 100 m/s forward, the distance is 20000 m.
            const float d = std::fabs(vy) > 1.0f ? std::fabs(vy) : 1.0f;
            setNumber(DerivedKey::GlideDistance, fs.altitude / d * hs);
        }
    }

    // Compass and turn.
    if (readFloat("compass", value)) {
        if (!has("turn")) computeTurnFromCompass(value);
    } else {
        // The first of the two keys that is present supplies both the compass text and the turn.
        for (const char* key : {"compass1", "compass2"}) {
            const std::string* text = derived::find(key);
            if (!text) continue;
            value = static_cast<float>(derived::leadingNumber(*text));
            derivedValues.setText(DerivedKey::Compass, text);
            if (!has("turn")) computeTurnFromCompass(value);
            break;
        }
    }

    // Turn rate from the last known load factor.
    if (tasKnown && fs.nyKnown) {
        const float v = static_cast<float>(tasMs);
        float rate = 0.0f;
        // Assumes a level turn: Ny = 2 at 100 m/s gives about 0.17 rad/s. Below 1 g the root would
        // be negative, so the rate stays zero.
        const float q = fs.ny * fs.ny - 1.0f;
        if (v >= 1.0f && q >= 0.0f) rate = std::sqrt(q) * 9.81f / v;
        setNumber(DerivedKey::TurnRate, rate);
    }

    // Total thrust of up to eight engines.
    float thrustSum = 0.0f;
    int32_t engines = 0;
    {
        char key[32];
        for (int32_t n = 1; n <= 8; ++n) {
            std::snprintf(key, sizeof key, "thrust %d, kgs", n);
            int32_t t = 0;
            // Engines are numbered without gaps, so the first missing key ends the count.
            if (!readInt(key, t)) break;
            thrustSum += static_cast<float>(t);
            ++engines;
        }
    }
    // Fills in an unknown engine count before computeFuelConsumption below, whose sum over engines
    // depends on it. A count already set is kept.
    if (cv.fmData.numEngines == 0) cv.fmData.numEngines = engines;
    if (engines > 0) {
        fs.thrustTotal = thrustSum;
        setNumber(DerivedKey::ThrustTotal, thrustSum);
    }

    // Mass, fuel consumption and critical load factors.
    float mass = 0.0f;
    float gameMass = 0.0f;
    const bool gameMassKnown = readFloat("mass_total", gameMass);
    if (cv.fmData.emptyMass > 1.0f) {
        const float approx = cv.fmData.emptyMass + fs.fuelMass + cv.extraMass;
        cv.massApprox = approx;
        setNumber(DerivedKey::MassApprox, approx);
        // The game's own mass is preferred, though the estimate is published either way.
        mass = gameMassKnown ? gameMass : approx;
        computeFuelConsumption();
        computeCritG(mass);
    } else if (gameMassKnown) {
        mass = gameMass;
        computeFuelConsumption();
        computeCritG(mass);
    } else {
        computeFuelConsumption();
    }

    // Excess power and specific energy.
    if (tasKnown) {
        if (vyKnown) computeExcessPower(tasMs, vy, thrustSum, mass);
        if (fs.altitudeKnown) {
            const float v = static_cast<float>(tasMs);
            // Energy per unit of mass: 200 m/s at 1000 m is 20000 + 9810 = 29810 J/kg.
            setNumber(DerivedKey::SpecificEnergy, v * 0.5f * v + 9.81f * fs.altitude);
        }
    }

    // Speed and angle limits, gear and flaps damage.
    if (iasKnown) {
        const float iasKmh = static_cast<float>(iasMs) * 3.6f;
        float mach = 0.0f;
        readFloat("M", mach);
        // The limits start at zero so that a skipped or failed computation leaves the damage
        // checks without a limit to judge by.
        float percent = 0.0f, gearLimit = 0.0f, flapsLimit = 0.0f;
        if (cv.fmData.critAoa.size() > 3 && critAoaPercent(percent, aoa)) setNumber(DerivedKey::CritAoa, percent);
        if (critIasPercent(percent, mach)) setNumber(DerivedKey::CritIas, percent);
        if (!cv.gearBroken && critGearPercent(percent, &gearLimit, iasKmh)) {
            setNumber(DerivedKey::CritGear, percent);
            setNumber(DerivedKey::CritGearLimit, gearLimit);
        }
        if (!cv.flapsBroken && critFlapsPercent(percent, &flapsLimit, iasKmh)) {
            setNumber(DerivedKey::CritFlaps, percent);
            setNumber(DerivedKey::CritFlapsLimit, flapsLimit);
        }
        // Also called for flaps already broken, because the check then removes their reading from
        // the state map.
        if (settings().detect_flaps_broken) checkFlapsDamage(static_cast<float>(iasMs), flapsLimit);
        if (settings().detect_gear_broken) checkGearDamage(static_cast<float>(iasMs), gearLimit);
    }

    // Fuel mass, and the reference of the first sample.
    if (has("Mfuel, kg")) {
        float f = 0.0f;
        // Tries the "fuel" readings first and falls back to "Mfuel, kg", whose presence admits
        // this block.
        if (!readFloat("fuel", f) && !readFloat("fuel1", f)) readFloat("Mfuel, kg", f);
        if (fs.ny > -10.0f) fs.fuelMass = f;
    }
    if (!fs.firstSampleTaken) {
        // The reference is taken once and then held while the flag stays set, whatever the fuel
        // mass does later.
        fs.firstSampleTaken = true;
        fs.fuelReference = fs.fuelMass;
    }
}
