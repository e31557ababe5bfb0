#pragma once
// The vehicle information window: flight-model figures of one vehicle in the
// chosen units, a searchable vehicle list, the database source switch and
// manual update, and its settings window.
#include <array>
#include <atomic>
#include <string>
#include <unordered_map>

#include "ui/UiHelpers.h"

class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Menu_Bar;
class Fl_Tree;

namespace FM {
struct VehicleInfo;
}

// The value boxes, in the window's order.
enum VehInfoField {
    VehLength,
    VehWingSpan,
    VehEmptyMass,
    VehMaxFuel,
    VehStructural,
    VehMach,
    VehGear,
    VehCombatFlaps,
    VehTakeoffFlaps,
    VehLandingFlaps,
    VehOverloadPos,
    VehOverloadNeg,
    VehAtMass,
    VehAoaNoFlapsPos,
    VehAoaNoFlapsNeg,
    VehAoaFullFlapsPos,
    VehAoaFullFlapsNeg,
    VehFieldCount
};

struct VehInfoUnits {
    int speed = 0;   // 0 km/h, 1 mph, 2 kt
    int length = 0;  // 0 m, 1 ft
    int weight = 0;  // 0 kg, 1 lb
};

// The value boxes' texts for one vehicle, with the unit names of the live
// texts; "N/A" where the figure is missing. Main thread (reads the texts).
std::array<std::string, VehFieldCount> formatVehicleInfo(const FM::VehicleInfo& info, VehInfoUnits units);

class VehInfoWindow {
public:
    static VehInfoWindow& instance();
    static bool built();

    // Opens the window or raises it.
    static void show();
    static void updateTexts();
    static void updateDbLabel();
    static void rebuildVehicleList(const std::string& filter = {});
    static void updateValues();
    // Shows the vehicle in play.
    static void reset();
    // The database update finished: check mark and title.
    static void refreshDatabase();
    // From any thread: posts the reset when the window exists.
    static void requestRefresh();

    // Actions, public for the tests.
    void openSettings();
    void applySettings();
    void toggleSource();
    void downloadUpdate();
    void search();
    void selectFromList();

    Fl_Double_Window* window = nullptr;
    Fl_Menu_Bar* menu = nullptr;
    Fl_Input* nameInput = nullptr;
    Fl_Button* resetButton = nullptr;
    Fl_Tree* list = nullptr;
    Fl_Group* dimensionsGroup = nullptr;
    Fl_Group* massGroup = nullptr;
    Fl_Group* speedGroup = nullptr;
    Fl_Group* overloadGroup = nullptr;
    Fl_Group* aoaGroup = nullptr;
    std::array<Fl_Box*, VehFieldCount> values{};
    // Label boxes, keyed by their text id.
    std::unordered_map<Fl_Widget*, uint32_t> labelIds;

    Fl_Double_Window* settingsWindow = nullptr;
    Fl_Group* databaseGroup = nullptr;
    Fl_Box* periodLabel = nullptr;
    Fl_Choice* periodChoice = nullptr;
    Fl_Check_Button* fmNamesCheck = nullptr;
    Fl_Group* osdGroup = nullptr;
    Fl_Box* positionLabel = nullptr;
    Fl_Input* posXInput = nullptr;
    Fl_Input* posYInput = nullptr;
    Fl_Check_Button* showDimensionsCheck = nullptr;
    Fl_Check_Button* showMassCheck = nullptr;
    Fl_Group* unitsGroup = nullptr;
    Fl_Box* speedLabel = nullptr;
    Fl_Choice* speedChoice = nullptr;
    Fl_Box* lengthLabel = nullptr;
    Fl_Choice* lengthChoice = nullptr;
    Fl_Box* weightLabel = nullptr;
    Fl_Choice* weightChoice = nullptr;
    Fl_Button* okButton = nullptr;
    Fl_Button* cancelButton = nullptr;

    // Game name of the vehicle shown; empty when none.
    std::string shownVehicle;
    // List label -> game vehicle name.
    std::unordered_map<std::string, std::string> listMap;
    WindowGeometry geometry{-1, -1, -1, -1};
    WindowGeometry settingsGeometry{-1, -1, -1, -1};
    char title[256] = {};
    // The menu's database-source item; -1 before the menu is filled.
    int sourceItemIndex = -1;
    // Read by any thread: the window is made; one posted reset at a time.
    std::atomic<bool> made{false};
    std::atomic<bool> resetPosted{false};

private:
    VehInfoWindow() = default;
    void make();
    void makeSettingsWindow();
    void fillMenu();
    void syncSourceMark();
};
