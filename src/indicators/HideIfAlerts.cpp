/*
 * Decides, value by value, whether an indicator's readings are hidden and which alert range they
 * are in, with both decisions resting on one comparison helper. update() runs the hide pass last,
 * on values already shaped and formatted, and it leaves its result in hidden[]. The alert pass
 * reads those flags, so it has to come after the hide pass of the same cycle. Both passes may look
 * at the first value of other indicators through the calling thread's indicator set.
 */
#include <cmath>

#include "indicators/Indicator.h"
#include "indicators/IndicatorDetail.h"
#include "indicators/IndicatorRegistry.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace {

// op 0 equal (within tol), 1 less, 2 greater; with `two` the pair reads:
// equal to either, strictly between, outside.
bool compare(float x, uint8_t op, bool two, float v1, float v2, float tol) {
    // tol is the caller's round_step: 0.1 at precision 1, but 1.0 with rounding off, where 59.5
    // equals 60. Pairs must be ascending: with v1 = 80 and v2 = 60 nothing lies between and every
    // number lies outside. NaN meets no case.
    switch (op) {
        case 0:
            if (two) return std::fabs(x - v1) < tol || std::fabs(x - v2) < tol;
            return std::fabs(x - v1) < tol;
        case 1:
            return two ? (x > v1 && x < v2) : x < v1;
        case 2:
            return two ? (x < v1 || x > v2) : x > v1;
        default:
            return false;
    }
}


}  // namespace

void IndicatorRuntime::evalHideIf(const Indicator& def) {
    for (unsigned i = 0; i < value_count && i < kMaxIndicatorValues; ++i) {
        if (def.hide_if.empty()) {
            hidden[i] = 0;
            continue;
        }
        bool anyTrue = false;
        bool decided = false;
        for (const Indicator::HideIf& cond : def.hide_if) {
            float x;
            bool avail;
            // Id 0 tests the indicator's own value i; another id tests that indicator's first
            // value, so its result is the same for each i.
            if (cond.dep_id == 0) {
                x = values[i];
                avail = available != 0;
            } else {
                const indicatorset::Live dep = indicatorset::live(cond.dep_id);
                // A missing or unshown dependency counts neither as true nor as false.
                if (!dep || !dep.def->shown) continue;
                x = dep.rt->values[0];
                avail = dep.rt->available != 0;
            }
            // A value the game did not send meets no comparison; only the
            // "unavailable" condition speaks of it.
            const bool truth = cond.op == 3 ? !avail
                                            : avail && compare(x, cond.op, cond.range != 0, cond.value1,
                                                               cond.value2, def.round_step);
            // Operator 1 hides on the first true condition; otherwise the first false one settles
            // that the value stays visible.
            if (def.hide_if_multi_cond_operator == 1) {
                if (truth) {
                    hidden[i] = 1;
                    decided = true;
                    break;
                }
            } else {
                if (!truth) {
                    hidden[i] = 0;
                    decided = true;
                    break;
                }
                anyTrue = true;
            }
        }
        // Reached undecided, the "all" mode hides if at least one condition was tested, as each
        // tested one held. If every condition was skipped, the value stays visible.
        if (!decided) hidden[i] = anyTrue ? 1 : 0;
    }
}

void IndicatorRuntime::checkAlerts(const Indicator& def, uint32_t tick) {
    const std::vector<Indicator::Range>& alert_ranges = def.alert_ranges;
    const uint32_t alert_delay = def.alert_delay;
    for (unsigned i = 0; i < value_count && i < kMaxIndicatorValues; ++i) {
        const int32_t prev = alert_range[i];
        int32_t next = -1;
        const bool hiddenOff = !settings().play_sounds_when_hidden && hidden[i];
        // A value the game did not send meets no range.
        if (hiddenOff || alert_ranges.empty() || !available) {
            // Rearms the delay, so a value that comes back must match for the full count again.
            if (alert_delay != 0) alert_countdown[i] = static_cast<uint8_t>(alert_delay);
        } else {
            int32_t match = -1;
            // No break on a match: the last matching range wins. With "> 60" before "> 80", a
            // value of 90 takes the second; in the reverse order it would take "> 60".
            for (size_t j = 0; j < alert_ranges.size(); ++j) {
                const Indicator::Range& r = alert_ranges[j];
                if (r.value_index != -1 && r.value_index != static_cast<int32_t>(i)) continue;
                if (r.op > 2) continue;
                if (!compare(values[i], r.op, r.between != 0, r.value1, r.value2, def.round_step))
                    continue;
                bool depsOk = true;
                if (!r.deps.empty()) {
                    bool anyFalse = false;
                    bool anyTrueDep = false;
                    for (const Indicator::RangeDep& d : r.deps) {
                        if (d.dep_id == 0) continue;
                        const indicatorset::Live dep = indicatorset::live(d.dep_id);
                        if (!dep) continue;
                        const bool t = dep.rt->available != 0 && compare(dep.rt->values[0], d.op, d.between != 0,
                                                                          d.value1, d.value2, dep.def->round_step);
                        if (t) {
                            anyTrueDep = true;
                            if (r.dep_operator == 1) break;
                        } else {
                            anyFalse = true;
                            if (r.dep_operator == 0) break;
                        }
                    }
                    // With operator 1 a range whose dependencies were all skipped still passes,
                    // since nothing was false.
                    depsOk = r.dep_operator == 1 ? (anyTrueDep || !anyFalse) : !anyFalse;
                }
                if (depsOk) match = static_cast<int32_t>(j);
            }
            if (match < 0) {
                if (alert_delay != 0) alert_countdown[i] = static_cast<uint8_t>(alert_delay);
            } else if (alert_delay != 0 && alert_countdown[i] != 0) {
                // Counts calls, not time: a delay of 3 spends three matching calls here and enters
                // the range on the fourth. The count then stays 0 while some range matches, so
                // moving between ranges is immediate.
                --alert_countdown[i];
            } else {
                const Indicator::Range& r = alert_ranges[static_cast<size_t>(match)];
                // cos((tick / blink) * pi) with integer division: +1 on even
                // quotients, -1 on odd ones.
                if (r.blink != 0) blink_phase[i] = ((tick / r.blink) % 2 == 0) ? 1.0f : -1.0f;
                next = match;
            }
        }
        // Sounds change only on a transition; a range that stays in force does not start its sound
        // again.
        if (next != prev) {
            alert_sound.end(i);
            if (next >= 0) {
                const uint32_t sid = alert_ranges[static_cast<size_t>(next)].sound_id;
                alert_sound.started(i, sid);
                alertSoundEntered(sid);
            }
        }
        // An index into def.alert_ranges, or -1 for none; take() checks it again when the
        // definition is replaced.
        alert_range[i] = next;
    }
}
