#pragma once
// The game's window: finding it, following its position, telling whether it
// is in front, and the desktop shortcut that starts the game with VORKA.
#include <string>

// Looks for the game's window (X11Game::gameWindow); stores handle and kind
// in appState.
bool findGameWindow();
// Stores the game window's top-left corner (the primary screen's corner
// while it is minimised, 0 without a window) in appState and logs it.
void updateGameWindowPosition();
// The same, for a caller that asks often: stores and logs only a corner that
// differs from the stored one (the first one too); true when it did.
bool followGameWindow();

namespace Game {
// Whether the foreground window is a game window; it then becomes
// appState.gameWindow, whichever was known before.
bool isForeground();
}  // namespace Game

// Writes the shortcut "VORKA & War Thunder" beside the program when the
// game folder holds the game launcher.
bool createGameShortcut(const std::string& gameFolder);
