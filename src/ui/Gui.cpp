#include "ui/Gui.h"

#include "core/AppState.h"
#include "core/Log.h"
#include "core/MainThreadQueue.h"
#include "platform/Screen.h"

void detectScreens() {
    ScreenInfo info;
    const bool measured = queryPrimaryScreen(info);
    if (measured) {
        logPrintf("INFO: System: Screen: %dx%d at %d,%d scale %.2f\n", info.width, info.height, info.x,
                  info.y, info.scale);
    }
    if (!measured || info.width < 1 || info.width > 16384 || info.height < 1 || info.height > 16384) {
        logPrintf("ERROR: System: Screen size unknown, using 1280x720\n");
        info = ScreenInfo{0, 0, 1280, 720, 1.0f};
    }
    appState.primaryScreenX = info.x;
    appState.primaryScreenY = info.y;
    appState.screenWidth = static_cast<uint32_t>(info.width);
    appState.screenHeight = static_cast<uint32_t>(info.height);
    appState.sw = static_cast<double>(info.width);
    appState.sh = static_cast<double>(info.height);
    appState.screenScale = info.scale;
}

void requestMainWindowClose() {}

bool restoreOrRestartRunningInstance() { return false; }

void applyTheme(int) { mainThreadQueue.post(ApplyPlotTheme); }
