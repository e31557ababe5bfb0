#pragma once
// Each test starts with an empty sound table, indicator registry and play
// queue on an open dummy device; the base folder is a scratch folder whose
// "Sounds" folder holds a few generated clips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "IndicatorRuntimes.h"
#include "sound/SquareWav.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "sound/Sound.h"
#include "vehicle/Vehicle.h"

namespace soundtest {

// Hands the worker the alerts of the displayed indicators, as the telemetry
// cycle does.
inline void publishAlerts(bool wakeNow = false) {
    static std::vector<ActiveAlert> active;
    collectActiveAlerts(active);
    Sound::publishAlerts(active, wakeNow);
}

class SoundTest : public ::testing::Test {
protected:
    static inline std::string root;
    static inline std::string logPath;

    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // One folder for every pass of the program: the table keeps the paths
        // it has met for the process's life, so a second pass meets the same.
        if (root.empty()) root = testsupport::makeTempDir("sound");
        std::filesystem::create_directories(root);
        baseDir = root;
        tempDir = "/tmp/";
        logPath = root + "/test.log";
        logOpenFile(logPath.c_str());
        testsupport::writeText(root + "/Sounds/b.wav", squareWav(100));
        testsupport::writeText(root + "/Sounds/a.wav", squareWav(100));
        testsupport::writeText(root + "/Sounds/long.wav", squareWav(3000));
        testsupport::writeText(root + "/Sounds/sub/c.ogg", "not audio");
        testsupport::writeText(root + "/Other/b.ogg", "not audio");
        Sound::loadSoundsFolder(root + "/Sounds");
    }
    static void TearDownTestSuite() {
        Sound::shutdown();
        logCloseFile();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    void SetUp() override {
        reset();
        if (!Sound::deviceReady()) Sound::init();
        logMark = testsupport::readText(logPath).size();
    }
    void TearDown() override { reset(); }

    static void reset() {
        {
            auto table = Sound::lockTable();
            indicatorSet().liveIndicators.clear();
            testrt::clear();
            indicatorSet().displayOrder.clear();
            Sound::clearAll(table);
            Sound::anyPlaying = false;
            publishAlerts();
            alertSoundsAllowed = true;
        }
        // The settings lock ranks before the sound table's.
        testsettings::write()->alert_audio_volume = 100;
    }

    // Log text written since the test began.
    std::string newLog() const { return testsupport::readText(logPath).substr(logMark); }

    // A loaded entry for a stored sound name; called without the table lock
    // (or with it taken).
    static uint32_t loaded(const std::string& name) {
        const uint32_t id = Sound::addSoundFile(name);
        if (id != Sound::kNoSound) Sound::getEntry(id).load();
        return id;
    }

    size_t logMark = 0;
};

}  // namespace soundtest
