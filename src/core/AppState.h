#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Lock.h"
#include "core/StateMap.h"

// Platform window handle (an X11 Window id here); 0 is none.
using WindowHandle = unsigned long;

// Runtime state that is never saved. Atomic members are the cross-thread
// flags; the others say which threads write and read them.
struct AppState {
    std::atomic<bool> running{true};
    std::atomic<bool> headlessRunning{true};
    std::atomic<bool> vehicleActive{false};
    std::atomic<bool> benchmarkMode{false};
    std::atomic<bool> loggingEnabled{false};
    std::atomic<bool> plotWindowOpen{false};
    bool testMode = false;
    // The RTSS pixel size: written by overlay/rtss alone (the shared memory,
    // or the value the configuration kept), read on any thread.
    std::atomic<float> osdPixelSize{1.0f};
    // The primary screen: written by ui/Gui.cpp alone, read on any thread.
    std::atomic<int32_t> primaryScreenX{0};
    std::atomic<int32_t> primaryScreenY{0};
    std::atomic<uint32_t> screenWidth{0};
    std::atomic<uint32_t> screenHeight{0};
    std::atomic<float> screenScale{1.0f};
    // The position formulas' "sw" and "sh", which point here: written by
    // OSD::takeScreenSize alone and read by the formulas in updateGeometry,
    // both on the main thread.
    double sw = 0.0;
    double sh = 0.0;
    // The game window's corner: written by overlay/GameWindow.cpp alone.
    std::atomic<int32_t> gameWindowX{0};
    std::atomic<int32_t> gameWindowY{0};
    // Written by the telemetry worker, read by other threads.
    std::atomic<double> runTime{0.0};
    std::atomic<float> updateTime{0.0f};
    std::atomic<float> requestTime{0.0f};
    std::atomic<int32_t> alertTick{0};
    std::atomic<WindowHandle> gameWindow{0};
    std::atomic<bool> gameSeen{false};
    std::atomic<bool> gameAnswering{false};
    std::atomic<bool> vehicleSession{false};
    std::atomic<bool> osdVisible{false};
    std::atomic<bool> valuesReady{false};
    bool scriptWatcher = false;
    bool noGui = false;
    bool homeConfig = false;
    std::atomic<int32_t> gameKind{-1};  // GameKind: -1 none, 0 War Thunder, 1 DCS World
};

enum GameKind : int32_t { GameNone = -1, GameWarThunder = 0, GameDCS = 1 };

extern AppState appState;

// globalMutex only hands the live state map over to the telemetry worker at
// its start and back at its end. The indicator set takes no lock: the main
// thread edits its own and commits it whole, the worker keeps a copy
// (indicators/IndicatorSet.h). The settings record has its own door
// (settings/SettingsDoor.h) and the overlay's outputs (window, RTSS, VR) do
// not take it: they read the frame the worker publishes. Every lock's place
// in the lock order is its rank (core/Lock.h).
extern Mutex<LockRank::Global> globalMutex;

// Folders, set once during start-up and read-only afterwards.
extern std::string exeDir;
extern std::string currentDir;
extern std::string tempDir;
extern std::string baseDir;
extern std::string logsDir;
extern std::string profilesDir;
extern std::string indicatorsDir;
extern std::string fontsDir;
extern std::string soundsDir;

const std::string& getTempDirectory();
float getUpdateTime();
// The live game state; the live map's owner thread (core/StateMap.h).
StateMap& getStateValues();
// Number at the start of the value under key, the game's or a derived one
// (strtod rules, 0 when none); false and out untouched when the key is
// missing. The live map's owner thread.
bool getStateValueFloat(float& out, std::string_view key);
