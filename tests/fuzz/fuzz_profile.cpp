// Whole profile reads of arbitrary texts: applied as a main configuration and
// as a profile, then written out and that text applied again.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "FuzzSupport.h"
#include "app/HotkeyActions.h"
#include "core/AppState.h"
#include "core/Files.h"
#include "core/Util.h"
#include "indicators/IndicatorRegistry.h"
#include "input/Hotkeys.h"
#include "profiles/Config.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "sound/Sound.h"

namespace {

bool setUp() {
    fuzzsupport::quietLog();
    // No audio driver: every full load reopens the device, and opening and
    // closing even the dummy one waits on its thread.
    setenv("SDL_AUDIODRIVER", "none", 1);
    const std::string& scratch = fuzzsupport::scratchFolder();
    baseDir = scratch;
    profilesDir = scratch + "/Profiles";
    soundsDir = scratch + "/Sounds";
    std::filesystem::create_directories(profilesDir);
    std::filesystem::create_directories(soundsDir);
    appState.screenWidth = 1920;
    appState.screenHeight = 1080;
    appState.sw = 1920;
    appState.sh = 1080;
    resetIndicatorsAtStartup();
    registerHotkeyActions();
    Sound::loadSoundsFolder(soundsDir);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    (void)ready;
    // Read and written in memory: the harness touches no disk.
    CfgFile in;
    in.path = profilesDir + "/in.cfg";
    parseCfgText(in, std::string(reinterpret_cast<const char*>(data), size).c_str());
    const bool profileOnly = size > 0 && (data[0] & 1);

    applyCfg(in, profileOnly);
    CfgFile out;
    out.path = profilesDir + "/out.cfg";
    if (!parseCfgText(out, cfgText(profileOnly).c_str()) || !applyCfg(out, profileOnly)) std::abort();
    readCfg(nullptr, false);
    return 0;
}
