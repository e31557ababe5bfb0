/*
 * Saves a desktop bitmap under a local-time name, but only with an active vehicle and either a
 * visible overlay or a non-zero inputUsers.
 */
#include "overlay/ScreenshotAction.h"

#include <string>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Status.h"
#include "input/Hotkeys.h"
#include "platform/Screenshot.h"

void takeScreenshotAction() {
    if (!appState.vehicleActive.load() || (!appState.osdVisible.load() && inputUsers.load() == 0)) return;
    // Settled once, on the first call that passes the check above; falls back to baseDir when the
    // folder cannot be made.
    static const std::string folder = [] {
        const std::string shots = baseDir + "/Screenshots/";
        if (!isDirectory(shots)) createDirectory(shots);
        return isDirectory(shots) ? shots : baseDir + "/";
    }();
    const std::string path = folder + "shot-" + getLocalTimeString('.') + ".bmp";
    if (Win32::saveDesktopScreenshot(path)) logPrintf("INFO: Screenshot has been taken: %s\n", path.c_str());
}
