#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/AppState.h"
#include "indicators/Indicator.h"
#include "IndicatorRuntimes.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/IndicatorPorts.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/Group.h"
#include "core/StateMap.h"
#include "vehicle/Vehicle.h"

// A stand-in for the sound table above this floor, reached through the
// indicators' ports: an entry per sound id, marked when its loop is ended.
struct FakeSound {
    bool releaseLoop = false;
};
inline std::map<uint32_t, FakeSound> fakeSounds;

// A record of the main set with the runtime beside it.
struct Placed {
    Indicator& def;
    IndicatorRuntime& rt;
    void update(const StateMap& map) { rt.update(def, map); }
};

// Gives each test an empty game state, registry, group list and sound table,
// and leaves them empty again (an alerting record ends its sound's loop when it goes).
class IndicatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedPorts = indicatorPorts;
        indicatorPorts.removeSound = [](uint32_t id) -> uint32_t {
            if (id == kNoSound || !fakeSounds.erase(id)) return id;
            return kNoSound;
        };
        indicatorPorts.finishSoundLoop = [](uint32_t id) {
            auto it = fakeSounds.find(id);
            if (id != kNoSound && it != fakeSounds.end()) it->second.releaseLoop = true;
        };
        clearAll();
    }
    void TearDown() override {
        clearAll();
        indicatorPorts = savedPorts;
    }

    static void clearAll() {
        stateMap.clear();
        indicatorSet().liveIndicators.clear();
        indicatorSet().customIndicatorDefs.clear();
        indicatorSet().displayOrder.clear();
        indicatorSet().inStateIndicators.clear();
        indicatorSet().osdGroups.clear();
        testrt::clear();
        fakeSounds.clear();
        currentVehicle = CurrentVehicle{};
        appState.updateTime = 0.05f;
    }

    static void setState(std::initializer_list<std::pair<const char*, const char*>> entries) {
        for (const auto& [k, v] : entries) stateMap[k] = v;
    }

    // A live, shown copy of the record under `id` with a fresh runtime.
    static Placed place(uint32_t id, const Indicator& def) {
        Indicator& ind = indicatorSet().liveIndicators[id] = def;
        ind.shown = 1;
        return {ind, testrt::restart(id)};
    }

    // A script handle for records that only carry one (no engine on this floor).
    static std::shared_ptr<lua_script_t> scriptHandle() {
        static char token;
        return std::shared_ptr<lua_script_t>(reinterpret_cast<lua_script_t*>(&token), [](lua_script_t*) {});
    }

    // The texts of the current values joined with '|'.
    static std::string texts(const Placed& p) { return texts(p.rt); }
    static std::string texts(const IndicatorRuntime& ind) {
        std::string out;
        for (unsigned i = 0; i < ind.value_count; ++i) {
            if (i) out += '|';
            out += ind.texts[i].text ? ind.texts[i].text : "<none>";
        }
        return out;
    }

    IndicatorPorts savedPorts;
};
