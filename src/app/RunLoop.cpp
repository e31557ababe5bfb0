#include "app/RunLoop.h"

#include <chrono>
#include <thread>

#include "app/AppState.h"
#include "app/Log.h"
#include "app/MainThreadQueue.h"
#include "app/Startup.h"
#include "input/Hotkeys.h"
#include "ui/Gui.h"

namespace {
double lastSlowTickTime = 0.0;

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

int runHeadless() {
    logPrintf("INFO: No-GUI Mode Enabled\n");
    detectScreens();
    ++inputUsers;
    if (!appInit()) return 1;
    while (appState.headlessRunning) {
        mainThreadTick();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return 0;
}

void mainThreadTick() {
    pollInput();
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    const double now = nowSeconds();
    if (now - lastSlowTickTime > 0.25) lastSlowTickTime = now;
    if (!appState.vehicleActive) appState.osdVisible = false;
    mainThreadQueue.drain();
}
