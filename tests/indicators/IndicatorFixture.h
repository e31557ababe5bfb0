#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "core/AppState.h"
#include "indicators/Indicator.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/Group.h"
#include "sound/Sound.h"
#include "core/StateMap.h"
#include "vehicle/Vehicle.h"

// Gives each test an empty game state, registry, group list and sound table,
// and leaves them empty again (alert ranges end sound loops on destruction).
class IndicatorTest : public ::testing::Test {
protected:
    void SetUp() override { clearAll(); }
    void TearDown() override { clearAll(); }

    static void clearAll() {
        stateMap.clear();
        liveIndicators.clear();
        customIndicatorDefs.clear();
        displayOrder.clear();
        inStateIndicators.clear();
        osdGroups.clear();
        Sound::sounds.clear();
        currentVehicle = CurrentVehicle{};
        appState.updateTime = 0.05f;
    }

    static void setState(std::initializer_list<std::pair<const char*, const char*>> entries) {
        for (const auto& [k, v] : entries) stateMap[k] = v;
    }

    // A live, shown, initialised copy of the record under `id`.
    static Indicator& place(uint32_t id, const Indicator& def) {
        Indicator& ind = liveIndicators[id] = def;
        ind.shown = 1;
        ind.init();
        return ind;
    }

    // The texts of the current values joined with '|'.
    static std::string texts(const Indicator& ind) {
        std::string out;
        for (unsigned i = 0; i < ind.value_count; ++i) {
            if (i) out += '|';
            out += ind.texts[i].text ? ind.texts[i].text : "<none>";
        }
        return out;
    }
};
