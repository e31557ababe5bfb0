#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/WindowPlacement.h"

class Fl_Window;
namespace settingsdoor {
class Watch;
}
struct MainWindowUI;

// The main window's controller: what the rest of the program knows of the
// main window. Main thread only.
class MainWindow {
public:
    // Null until the main window is built, and again once it is closed.
    static MainWindowUI* ui;

    // The group last chosen in the tree or the settings window. The move
    // hotkeys act on the first group when it is out of range.
    static int32_t selectedGroup;

    // Profile choice as shown.
    static int selectedIndex;
    static std::string shownName;
    static bool shownMark;

    // The tick's snapshots and flags.
    static bool closeWithGameArmed;
    static bool lastVehicleActive;
    static bool lastGameResponding;
    // A ground vehicle answers but its data is off (see the tree hint).
    static bool lastGroundVehicle;
    static float lastUpdateTime;
    static bool titleDirty;
    static bool treeValuesCleared;

    static bool exists();
    // True while the main window has a native window.
    static bool isShown();
    // The main window, or null.
    static Fl_Window* window();

    // Set by the main-thread tick when the game has closed and
    // "close_with_game" is on; the next tick without the game closes.
    static bool closeWithGameRequested();
    static void requestCloseWithGame();

    static void setProfileName(const std::string& name, bool modified);
    static void resetProfile();
    // Tells the player, once the current callback has returned, that a
    // settings change ended benchmark mode.
    static void tellBenchmarkLeft();
    static void rebuildIndicatorTree();
    // Whether the tree shows the indicator's value rows open (a profile keeps
    // it), and the ids whose rows a profile closes, all others open.
    static bool valuesShownInList(uint32_t id);
    static void setValuesHiddenInList(const std::vector<uint32_t>& ids);
    // Appends the indicator's item to the group's item, selects it (running
    // the tree's callback) and scrolls it to the middle.
    static void addIndicatorItem(size_t group, uint32_t id);
    static void updateProfileList();
    static void updateTreeValues();
    static void clearTreeValues();
    // Shows or hides, at the top of the tree, why a ground vehicle shows
    // nothing and which setting turns its data on.
    static void showGroundVehicleHint(bool on);
    static void updateTexts();
    // The VR mode's button follows the VR mode.
    static void watchSettings(settingsdoor::Watch& watch);
    static const std::string& shownProfileName();
    static bool shownModified();

    // The Welcome window, once per configuration; called once the main
    // window is shown, so that the Welcome window lies above it.
    static void showWelcomeOnFirstRun();
    // Runs the main window's close path (as its close box does).
    static void close();
    // The periodic main-window step; an FLTK timeout callback.
    static void tick(void* data);
};

// The indicator last selected, double-clicked or right-clicked in the tree
// (0 after a rebuild).
extern uint32_t selectedIndicatorId;

