/*
 * Resets the settings record and the shared indicator set, then fills them with fixed groups,
 * indicators and value texts, so that frames drawn afterwards start from the same input on each
 * run. The settings edit closes before the indicator set is touched, and the values are marked
 * ready last, once each runtime has its text.
 */
#pragma once
// The overlay both frame benchmarks draw: a status line and 3 groups of 10
// indicators (1, 2 and 3 columns, the last one with the value first), units on.
#include <cstdio>

#include "core/AppState.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/Group.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace bench {

inline void setUpOverlayGroups(int groupSpacing) {
    {
        settingsdoor::Edit edit;
        Settings& record = edit.record();
        record = Settings{};
        record.show_units = true;
        record.status_info.status_text = "FPS: 144";
    }
    indicatorSet().osdGroups.clear();
    indicatorSet().liveIndicators.clear();
    for (int g = 0; g < 3; ++g) {
        Groups::Group& group = indicatorSet().osdGroups.emplace_back();
        group.x = groupSpacing * g;
        group.y = 50;
        group.numColumns = g + 1;
        group.valueGap = g == 2 ? -3 : 9;
        group.showName = true;
        group.displayName = "Group";
        for (int k = 0; k < 10; ++k) {
            // Ids run from 1 to 30 without gaps: g = 2 and k = 9 give 30, with the text 1000 + 30
            // * 7 = 1210.
            uint32_t id = uint32_t(1 + g * 10 + k);
            Indicator ind;
            ind.no_key = 0;
            ind.units = id % 20;
            indicatorSet().liveIndicators[id] = std::move(ind);
            IndicatorRuntime& rt = *indicatorset::restartRuntime(id);
            rt.available = 1;
            rt.texts.resize(1, 16);
            std::snprintf(rt.texts[0].text, 16, "%d", 1000 + int(id) * 7);
            group.indicatorIds.push_back(int32_t(id));
        }
    }
    appState.valuesReady = true;
}

}  // namespace bench
