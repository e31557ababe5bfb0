#pragma once
// Live indicators for overlay drawing tests.
#include <cstring>
#include <string>
#include <vector>

#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"

// A custom indicator with its own name and units, values given as texts.
inline Indicator& addIndicator(uint32_t id, const std::string& name, const std::string& units,
                                 const std::vector<std::string>& values) {
    Indicator ind;
    ind.no_key = 0;
    ind.available = 1;
    ind.custom = 1;
    ind.has_osd_name = 1;
    ind.osd_name = name;
    ind.has_osd_units = 1;
    ind.osd_units = units;
    ind.value_count = uint32_t(values.size());
    ind.texts.resize(values.size() > 1 ? kMaxIndicatorValues : 1u, 24);
    for (size_t i = 0; i < values.size(); ++i) std::strcpy(ind.texts[i].text, values[i].c_str());
    return indicatorSet().liveIndicators[id] = std::move(ind);
}

