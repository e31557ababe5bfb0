#pragma once
#include <cstdint>
#include <string>

#include "core/WindowPlacement.h"

// The main window. None is built yet: exists() is false and the calls only
// remember what they were given, so the core and the settings can call them.
class MainWindow {
public:
    static bool exists();
    // Set by the main-thread tick when the game has closed and
    // "close_with_game" is on.
    static bool closeWithGameRequested();
    static void requestCloseWithGame();
    static void setProfileName(const std::string& name, bool modified);
    static void resetProfile();
    static void rebuildIndicatorTree();
    static void updateProfileList();
    static void updateTexts();
    static const std::string& shownProfileName();
    static bool shownModified();
};
