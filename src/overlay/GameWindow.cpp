/*
 * Keeps the game window's handle, kind and corner in appState in step with what X11 reports, and
 * writes a desktop shortcut. Handle and kind come from findGameWindow and Game::isForeground. The
 * corner is queried afresh by updateGameWindowPosition and followGameWindow, and both store it
 * through one helper that also sets positionKnown.
 */
#include "overlay/GameWindow.h"

#include <unistd.h>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "platform/Shortcut.h"
#include "platform/X11GameWindow.h"

bool findGameWindow() {
    int32_t kind = -1;
    const unsigned long w = X11Game::gameWindow(kind);
    if (w != 0) {
        appState.gameWindow = w;
        appState.gameKind = kind;
        return true;
    }
    // A miss clears the stored handle too, so a closed window does not linger in appState.
    appState.gameKind = GameNone;
    appState.gameWindow = 0;
    return false;
}

namespace {

bool positionKnown = false;

// The game window's top-left corner; the primary screen's corner while it
// is minimised, 0 without a window.
void gameWindowCorner(int32_t& x, int32_t& y) {
    int32_t kind = -1;
    bool minimised = false;
    const unsigned long w = X11Game::gameWindow(kind);
    x = y = 0;
    // Zeroed again because a failed query may have written to x and y.
    if (w == 0 || !X11Game::windowPosition(w, x, y, minimised)) {
        x = y = 0;
    } else if (minimised) {
        x = appState.primaryScreenX;
        y = appState.primaryScreenY;
    }
}

void storeGameWindowCorner(int32_t x, int32_t y) {
    appState.gameWindowX = x;
    appState.gameWindowY = y;
    positionKnown = true;
    logPrintf("INFO: Game Window Position: %d %d\n", x, y);
}

}  // namespace

void updateGameWindowPosition() {
    int32_t x = 0, y = 0;
    gameWindowCorner(x, y);
    storeGameWindowCorner(x, y);
}

bool followGameWindow() {
    int32_t x = 0, y = 0;
    gameWindowCorner(x, y);
    // The flag makes the first corner count as a change even when it equals what appState started
    // with.
    if (positionKnown && x == appState.gameWindowX && y == appState.gameWindowY) return false;
    storeGameWindowCorner(x, y);
    return true;
}

namespace Game {

bool isForeground() {
    const unsigned long active = X11Game::activeWindow();
    // Without this test, no active window (0) would compare equal to no game window (also 0). On a
    // false result appState stays as it was.
    if (active == 0) return false;
    int32_t kind = -1;
    if (X11Game::gameWindow(kind) != active) return false;
    appState.gameWindow = active;
    appState.gameKind = kind;
    return true;
}

}  // namespace Game

bool createGameShortcut(const std::string& gameFolder) {
    // The Windows launcher, or the native one of the Linux game.
    if (!fileExists(gameFolder + "/launcher.exe") && !fileExists(gameFolder + "/launcher")) return false;
    logPrintf("INFO: Found The Game Launcher.\n");
    char self[4096];
    // readlink adds no terminating zero, so n supplies the length. If it fails, the path is built
    // from the program's folder instead.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string target = n > 0 ? std::string(self, static_cast<size_t>(n)) : getExecutablePath() + "/vorka";
    const bool ok = Win32::createShortcut("VORKA & War Thunder", target, {"-gp", gameFolder},
                                          gameFolder + "/icon.ico", "VORKA & War Thunder");
    if (ok) logPrintf("INFO: Shortcut has been created\n");
    return ok;
}
