#pragma once
// A scratch base folder with the indicator catalogue and the built-in hotkeys
// registered, as start-up prepares them before the first configuration load
// (the hotkeys' actions belong to app/ and are left out).
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "TestSupport.h"
#include "core/AppState.h"
#include "core/Cfg.h"
#include "core/Files.h"
#include "core/WindowPlacement.h"
#include "indicators/IndicatorRegistry.h"
#include "input/BuiltinHotkeys.h"
#include "input/Hotkeys.h"
#include "overlay/vr/VR.h"
#include "plot/ChartRecord.h"
#include "profiles/Config.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "sound/Sound.h"

// What a full load changes beside the settings, as the program starts: taken
// before main, put back before and after every test.
struct LoadedGlobals {
    MainWindowGeometry main = mainWindowGeometry;
    WindowPlacement state = stateWindowPlacement, chat = gameChatPlacement, log = battleLogPlacement;
    float pixelSize = appState.osdPixelSize;
    float matrix[12];
    LoadedGlobals() { VR::getOverlayMatrix(matrix); }
    void restore() const {
        mainWindowGeometry = main;
        stateWindowPlacement = state;
        gameChatPlacement = chat;
        battleLogPlacement = log;
        appState.osdPixelSize = pixelSize;
        VR::setOverlayMatrix(matrix);
    }
};
inline const LoadedGlobals kStartGlobals;

class ConfigFixture : public ::testing::Test {
protected:
    void SetUp() override {
        kStartGlobals.restore();
        dir = testsupport::makeTempDir("settings");
        ASSERT_FALSE(dir.empty());
        baseDir = dir;
        profilesDir = dir + "/Profiles";
        soundsDir = dir + "/Sounds";
        std::filesystem::create_directories(profilesDir);
        std::filesystem::create_directories(soundsDir);
        appState.screenWidth = 1920;
        appState.screenHeight = 1080;
        appState.sw = 1920;
        appState.sh = 1080;
        resetIndicatorsAtStartup();
        hotkeyRegistry.clear();
        for (const BuiltinHotkey& b : builtinHotkeys())
            addHotkey(b.id, b.keys, nullptr, nullptr, b.repeatMs, b.name);
        Sound::loadSoundsFolder(soundsDir);
        readCfg(nullptr, false);
    }
    void TearDown() override {
        kStartGlobals.restore();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string path(const std::string& name) const { return profilesDir + "/" + name; }

    // Writes `text` as a file, loads it and returns the file the writer makes
    // of the loaded state, parsed.
    CfgSections roundTrip(const std::string& text, bool profileOnly = false) {
        const std::string in = path(profileOnly ? "in.cfg" : "VORKA.cfg");
        testsupport::writeText(in, text);
        readCfg(in.c_str(), profileOnly);
        return written(profileOnly);
    }
    CfgSections written(bool profileOnly = false) {
        const std::string out = path("out.cfg");
        EXPECT_TRUE(writeCfg(out.c_str(), profileOnly));
        CfgSections sections;
        CfgText::parseFile(sections, out, 0);
        return sections;
    }
    static std::string value(const CfgSections& file, const std::string& section, const std::string& key) {
        auto s = file.find(section);
        if (s == file.end()) return "<no section>";
        auto k = s->second.find(key);
        return k == s->second.end() ? "<absent>" : k->second;
    }

    std::string dir;
};
