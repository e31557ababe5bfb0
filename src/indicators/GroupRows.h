#pragma once
// The order in which a group's indicators become rows: one order for the
// overlay window and the RTSS text. The calling thread's indicator set.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "indicators/Indicator.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSet.h"
#include "indicators/Group.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace Groups {

inline uint32_t clampValueCount(uint32_t n) {
    return n < 1 ? 1 : n > kMaxIndicatorValues ? kMaxIndicatorValues : n;
}

// A custom indicator's overlay name or units from its Description, as a row
// shows it: no markup, no control characters, well-formed UTF-8.
template <size_t N>
const char* descriptionText(char (&buf)[N], const std::string& text) {
    copyOverlayText(buf, N, text.data(), text.size());
    return buf;
}

inline indicatorset::Live findLiveIndicator(int32_t id) { return indicatorset::live(uint32_t(id)); }

// Whether the overlay gives an indicator rows at all, and value i a row.
inline bool showsRows(const Indicator& def, const IndicatorRuntime& rt) {
    if (!def.in_osd || def.second_proc) return false;
    return rt.available || !(def.hide_if_unavailable || settings().auto_hide_indc);
}
inline bool showsRow(const IndicatorRuntime& rt, uint32_t i) { return i >= kMaxIndicatorValues || !rt.hidden[i]; }

// Calls row(definition, runtime, id, firstValue, endValue) for each row of
// the group.
// Layout 1 interleaves a run of neighbours with the same value count (above
// one) value by value.
template <class Row>
void forEachGroupRow(const Group& g, Row&& row) {
    const std::vector<int32_t>& ids = g.indicatorIds;
    if (g.layout != 1) {
        for (int32_t id : ids)
            if (const indicatorset::Live ind = findLiveIndicator(id))
                row(*ind.def, *ind.rt, id, 0u, clampValueCount(ind.rt->value_count));
        return;
    }
    size_t k = 0;
    while (k < ids.size()) {
        const indicatorset::Live ind = findLiveIndicator(ids[k]);
        if (!ind) {
            ++k;
            continue;
        }
        const uint32_t n = clampValueCount(ind.rt->value_count);
        size_t runEnd = k + 1;
        if (n > 1) {
            while (runEnd < ids.size()) {
                const indicatorset::Live next = findLiveIndicator(ids[runEnd]);
                if (!next || clampValueCount(next.rt->value_count) != n) break;
                ++runEnd;
            }
        }
        if (runEnd - k >= 2) {
            for (uint32_t v = 0; v < n; ++v)
                for (size_t j = k; j < runEnd; ++j) {
                    const indicatorset::Live at = findLiveIndicator(ids[j]);
                    row(*at.def, *at.rt, ids[j], v, v + 1);
                }
            k = runEnd;
        } else {
            row(*ind.def, *ind.rt, ids[k], 0u, n);
            ++k;
        }
    }
}

}  // namespace Groups
