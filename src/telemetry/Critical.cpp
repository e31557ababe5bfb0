/*
 * Expresses speed, Mach, angle of attack, gear and flap loads as percentages of the current
 * vehicle's limits, and times overspeed until flaps or gear count as broken. Limits that depend on
 * wing sweep go through readSweep and are interpolated by sweepRow or sweepPairLimit. The percent
 * functions zero their result first; false means there is no figure to show. The limits that the
 * gear and flap functions hand out are meant for the damage checks, which do nothing on a limit of
 * zero unless the part is already broken.
 */
#include "telemetry/Critical.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/AppState.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "telemetry/DerivedRead.h"
#include "vehicle/Vehicle.h"

using derived::roundHalfAway;

namespace {

// Wing sweep from "wing_sweep_indicator": s as read and P = s × 100 rounded;
// without the key s = 1 and P = 100.
struct Sweep {
    float s = 1.0f;
    int64_t percent = 100;
    bool present = false;
};

Sweep readSweep() {
    Sweep w;
    float s = 0.0f;
    if (derived::readFloat("wing_sweep_indicator", s)) {
        w.s = s;
        w.percent = roundHalfAway(static_cast<double>(s) * 100.0);
        w.present = true;
    }
    return w;
}

// Percent of a sweep fraction, compared as unsigned like the sweep itself.
bool reaches(float fraction, int64_t percent) {
    // A fraction of 0.5 reaches 50 but not 51. A negative percent turns into a huge unsigned
    // number that ordinary fractions do not reach, so the search ends without a match.
    return static_cast<uint64_t>(roundHalfAway(static_cast<double>(fraction) * 100.0)) >=
           static_cast<uint64_t>(percent);
}

// Row of a sweep table (rows of `width` floats, sweep first) for the current
// sweep, interpolated between the matching row and the one before it; row 0
// on a match at row 0, on P = 0 with the key present and on no match. A
// trailing partial row is ignored. out receives width - 1 values.
void sweepRow(const std::vector<float>& table, size_t width, const Sweep& w, float* out) {
    // The table must hold at least one full row, because row 0 is read even without a match. Both
    // callers ask for two rows.
    const size_t rows = table.size() / width;
    size_t match = rows;
    if (!(w.present && w.percent == 0)) {
        for (size_t r = 0; r < rows; ++r) {
            if (reaches(table[r * width], w.percent)) {
                match = r;
                break;
            }
        }
    }
    if (match == rows || match == 0) {
        for (size_t c = 1; c < width; ++c) out[c - 1] = table[c];
        return;
    }
    const float* prev = &table[(match - 1) * width];
    const float* cur = &table[match * width];
    const float span = cur[0] - prev[0];
    // With sweeps 0.2 and 0.6 and s = 0.5, t is 0.75: a quarter of the earlier row plus three
    // quarters of the matching one. Equal sweeps would divide by zero, so they take the matching
    // row.
    const float t = span != 0.0f ? (w.s - prev[0]) / span : 1.0f;
    for (size_t c = 1; c < width; ++c) out[c - 1] = (1.0f - t) * prev[c] + t * cur[c];
}

// Limit from a (sweep, value) pair curve for a variable-sweep wing.
float sweepPairLimit(const std::vector<float>& curve, const Sweep& w) {
    const size_t pairs = curve.size() / 2;
    const float first = curve[1];
    const float last = curve[pairs * 2 - 1];
    // Fallback between the first and last values for a sweep of zero or one past the last point:
    // 800 and 1000 at s = 0.25 give 850. Without the sweep key s is 1, which yields the last
    // value. The curve needs at least one pair.
    const float blend = (1.0f - w.s) * first + w.s * last;
    if (w.present && w.percent == 0) return blend;
    for (size_t j = 0; j < pairs; ++j) {
        if (reaches(curve[2 * j], w.percent)) {
            if (j == 0) return first;
            const float x0 = curve[2 * j - 2], y0 = curve[2 * j - 1];
            const float x1 = curve[2 * j], y1 = curve[2 * j + 1];
            const float t = x1 != x0 ? (w.s - x0) / (x1 - x0) : 1.0f;
            return (1.0f - t) * y0 + t * y1;
        }
    }
    return blend;
}

}  // namespace

bool critAoaPercent(float& percent, float aoa) {
    percent = 0.0f;
    const FM::VehicleData& fm = currentVehicle.fmData;
    int32_t flaps = 0;
    derived::readInt("flaps, %", flaps);
    if (flaps < 0) flaps = 0;

    float lim[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // More than nine values means at least two rows of five, sweep first; a shorter list is the
    // four limits themselves.
    if (fm.critAoa.size() > 9) {
        sweepRow(fm.critAoa, 5, readSweep(), lim);
    } else {
        for (size_t i = 0; i < 4 && i < fm.critAoa.size(); ++i) lim[i] = fm.critAoa[i];
    }
    // The order is positive clean, negative clean, positive with flaps, negative with flaps.
    const float clean = aoa > 0.0f ? lim[0] : lim[1];
    const float withFlaps = aoa > 0.0f ? lim[2] : lim[3];

    if (flaps == 0) {
        if (aoa == 0.0f || clean == 0.0f) return true;
        // The percentage keeps the sign of the angle: 10 against 20 gives 50, and -10 against -20
        // gives -50.
        percent = aoa > 0.0f ? aoa / clean * 100.0f : -(aoa / clean) * 100.0f;
        return true;
    }
    float full = 1.0f;
    const std::vector<float>& fc = fm.critFlapsSpeed;
    // The last flap position in the speed curve counts as fully extended. With 0.5 there, 20 %
    // flaps weigh 0.2 / 0.5 = 0.4, so limits of 20 clean and 15 with flaps blend to 18.
    if (!fc.empty() && fc.size() % 2 == 0 && fc[fc.size() - 2] != 0.0f) full = fc[fc.size() - 2];
    const float w = static_cast<float>(flaps) * 0.01f / full;
    const float l = w * withFlaps + (1.0f - w) * clean;
    if (l > 0.0f)
        percent = aoa / (l + 1e-6f) * 100.0f;
    else if (l < 0.0f)
        percent = -(aoa / (l + 1e-6f)) * 100.0f;
    return true;
}

bool critIasPercent(float& percent, float mach) {
    percent = 0.0f;
    const FM::VehicleData& fm = currentVehicle.fmData;
    if (fm.critMach < 0.001f) return false;
    float vs = fm.critSpeed;
    float vm = fm.critMach;
    if (fm.critSpeedCurve.size() > 3) {
        const Sweep w = readSweep();
        vs = sweepPairLimit(fm.critSpeedCurve, w);
        if (fm.critMachCurve.size() >= 2) vm = sweepPairLimit(fm.critMachCurve, w);
    }
    double iasMs = 0.0;
    derived::readDouble("IAS, m/s", iasMs);
    const float ias = static_cast<float>(iasMs * 3.6);
    // The nearer limit wins: 600 of 800 km/h is 75 and Mach 0.8 of 1.0 is 80, so the result is 80.
    // The small terms prevent a division by zero.
    percent = std::max(ias / (vs + 1e-5f), mach / (vm + 1e-5f)) * 100.0f;
    return true;
}

bool critGearPercent(float& percent, float* limit, float iasKmh) {
    percent = 0.0f;
    const FM::VehicleData& fm = currentVehicle.fmData;
    int32_t gear = 0;
    if (fm.critGearSpeed < 1.0f || !derived::readInt("gear, %", gear)) return false;
    // Returns true with zero percent and leaves limit as the caller set it.
    if (gear < 50 && !settings().gear_flutter_always_on) return true;
    percent = iasKmh / fm.critGearSpeed * 100.0f;
    if (limit) *limit = fm.critGearSpeed;
    return true;
}

bool critFlapsPercent(float& percent, float* limit, float iasKmh) {
    percent = 0.0f;
    const FM::VehicleData& fm = currentVehicle.fmData;
    const std::vector<float>& c = fm.critFlapsSpeed;
    int32_t flaps = 0;
    if (c.size() < 2 || !derived::readInt("flaps, %", flaps)) return false;
    const size_t pairs = c.size() / 2;
    if (flaps <= 0) {
        if (!settings().flaps_flutter_always_on) return true;
        // Retracted flaps are judged as if set to combat, else takeoff, else the last position in
        // the curve.
        flaps = fm.combatFlaps != 0    ? fm.combatFlaps
                : fm.takeoffFlaps != 0 ? fm.takeoffFlaps
                                       : static_cast<int32_t>(roundHalfAway(c[pairs * 2 - 2] * 100.0));
    }
    float lim = 0.0f;
    size_t j = 0;
    for (; j < pairs; ++j) {
        // Finds the first point at or beyond the flap position. For points (0.2, 500) and (0.4,
        // 400), 30 % stops at the second, t is 0.5 and the limit 450.
        if (roundHalfAway(static_cast<double>(c[2 * j]) * 100.0) >= flaps) break;
    }
    if (j == pairs) {
        lim = c[pairs * 2 - 1];  // past the last point the limit holds
    } else if (j == 0) {
        lim = c[1];
    } else {
        const float x0 = c[2 * j - 2], y0 = c[2 * j - 1];
        const float x1 = c[2 * j], y1 = c[2 * j + 1];
        const float t = x1 != x0 ? (static_cast<float>(flaps) * 0.01f - x0) / (x1 - x0) : 1.0f;
        lim = (1.0f - t) * y0 + t * y1;
    }
    // Written as a negation so that a NaN limit is refused too.
    if (!(lim > 1.0f)) return false;
    percent = iasKmh / (lim + 1e-5f) * 100.0f;
    if (limit) *limit = lim;
    return true;
}

namespace {

// Adds up seconds of unbroken overspeed; one call below the threshold starts again from zero. For
// flaps at 108 % and a limit of 500 km/h, time counts above 540 km/h. Once ten seconds have been
// reached, the next call with a positive limit sets broken.
void checkDamage(const char* key, int32_t minPosition, float thresholdPercent, float iasMs, float limitKmh,
                 float& overspeedTime, bool& broken) {
    if (broken) {
        // Removing the reading on each call makes a broken part look absent to whatever reads the
        // state map afterwards.
        auto it = stateMap.find(std::string_view(key));
        if (it != stateMap.end()) stateMap.erase(it);
        return;
    }
    if (limitKmh <= 0.0f) return;
    if (overspeedTime >= 10.0f) {
        broken = true;
        return;
    }
    int32_t position = 0;
    const bool over = derived::readInt(key, position) && position > minPosition &&
                      iasMs * 3.6f * 100.0f / limitKmh > thresholdPercent;
    if (over)
        overspeedTime += appState.updateTime.load();
    else
        overspeedTime = 0.0f;
}

}  // namespace

void checkFlapsDamage(float iasMs, float limitKmh) {
    checkDamage("flaps, %", 1, 108.0f, iasMs, limitKmh, currentVehicle.flapsOverspeedTime, currentVehicle.flapsBroken);
}

void checkGearDamage(float iasMs, float limitKmh) {
    checkDamage("gear, %", 20, 115.0f, iasMs, limitKmh, currentVehicle.gearOverspeedTime, currentVehicle.gearBroken);
}

void computeCritG(float mass) {
    const std::vector<float>& g = currentVehicle.fmData.critWingOverload;
    float ny = 0.0f;
    if (!derived::readFloat("Ny", ny) || g.size() < 2) return;
    // Without a mass there is no load-factor limit to speak of.
    if (!(mass > 1.0f)) return;
    float negPos[2] = {g[0], g[1]};
    // Six or more values in multiples of three are rows of sweep, negative and positive limit;
    // otherwise the first two values are used directly.
    if (g.size() > 5 && g.size() % 3 == 0) sweepRow(g, 3, readSweep(), negPos);
    // The limits are divided by half the weight: at 4000 kg that is 19620 N, so a limit of 235440
    // gives 12 g.
    const float w = 9.81f * mass * 0.5f + 1e-6f;
    const float posG = negPos[1] / w + 1e-6f;
    const float negG = negPos[0] / w - 1e-6f;
    currentVehicle.critG = ny >= 0.0f ? posG : negG;
    currentVehicle.critGPos = posG;
    currentVehicle.critGNeg = negG;
    derived::setNumber(DerivedKey::CritG, currentVehicle.critG);
    derived::setNumber(DerivedKey::CritGNeg, negG);
    derived::setNumber(DerivedKey::CritGPos, posG);
}
