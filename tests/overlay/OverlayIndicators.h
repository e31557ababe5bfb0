#pragma once
// Live indicators for overlay drawing tests.
#include <cstring>
#include <string>
#include <vector>

#include "IndicatorRuntimes.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"

// A custom indicator with its own name and units, values given as texts;
// returns its runtime.
inline IndicatorRuntime& addIndicator(uint32_t id, const std::string& name, const std::string& units,
                                      const std::vector<std::string>& values) {
    Indicator ind;
    ind.no_key = 0;
    ind.custom = 1;
    ind.has_osd_name = 1;
    ind.osd_name = name;
    ind.has_osd_units = 1;
    ind.osd_units = units;
    indicatorSet().liveIndicators[id] = std::move(ind);
    IndicatorRuntime& rt = testrt::restart(id);
    rt.available = 1;
    rt.value_count = uint32_t(values.size());
    rt.texts.resize(values.size() > 1 ? kMaxIndicatorValues : 1u, 24);
    for (size_t i = 0; i < values.size(); ++i) std::strcpy(rt.texts[i].text, values[i].c_str());
    return rt;
}

// The definition of record `id` in the main set.
inline Indicator& defOf(uint32_t id) { return indicatorSet().liveIndicators.at(id); }

