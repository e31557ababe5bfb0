// Built-in English texts, one table per section.
#include "locale/BuiltinTexts.h"

namespace Locale {
namespace {

// Indicator names of lists and dialogs; also the source texts of the
// overlay labels in a Translation file.
constexpr TextPair kIndicatorNames[] = {
    {1, "Altitude, m"},
    {2, "Altitude, ft"},
    {3, "Radar altitude, m"},
    {4, "Radar altitude, ft"},
    {5, "Compass"},
    {6, "IAS, km/h"},
    {7, "IAS, mph"},
    {8, "IAS, knots"},
    {9, "TAS, km/h"},
    {10, "TAS, mph"},
    {11, "TAS, knots"},
    {12, "Horizontal speed, km/h"},
    {13, "Horizontal speed, mph"},
    {14, "Horizontal speed, knots"},
    {15, "Glide range, m"},
    {16, "Glide range, ft"},
    {17, "Mach number"},
    {18, "AoA, deg"},
    {19, "AoS, deg"},
    {20, "Roll angle, deg"},
    {21, "Pitch angle, deg"},
    {22, "Acceleration, m/s²"},
    {23, "Acceleration, ft/s²"},
    {24, "Climb, m/s"},
    {25, "Climb, ft/min"},
    {26, "Roll rate, deg/s"},
    {27, "Roll, s"},
    {28, "Turn rate, rad/s"},
    {29, "Turn rate, deg/s"},
    {30, "Turn, s"},
    {31, "Turn radius, m"},
    {32, "Turn radius, ft"},
    {33, "Load factor, g"},
    {34, "Specific energy, J/kg"},
    {35, "Specific excess power, m/s"},
    {36, "Specific excess power, ft/min"},
    {37, "Excess power, W"},
    {38, "Drag, kgf"},
    {39, "Drag, lbf"},
    {40, "Total mass, kg"},
    {41, "Total mass, lb"},
    {42, "No fuel mass, kg"},
    {43, "No fuel mass, lb"},
    {44, "Thrust to Weight"},
    {45, "Critical G, %"},
    {46, "Critical Air Speed, %"},
    {47, "Critical Gear Speed, %"},
    {48, "Critical Flaps Speed, %"},
    {49, "Critical AoA, %"},
    {50, "Throttle, %"},
    {51, "Flaps, %"},
    {52, "Gear, %"},
    {53, "Wing sweep, %"},
    {54, "Wing sweep lever, %"},
    {55, "Nozzle angle, deg"},
    {56, "Mixture, %"},
    {57, "Radiator, %"},
    {58, "Oil radiator, %"},
    {59, "Airbrake, %"},
    {60, "Aileron, %"},
    {61, "Elevator, %"},
    {62, "Rudder, %"},
    {63, "Propeller efficiency, %"},
    {64, "Propeller pitch, %"},
    {65, "Propeller pitch, deg"},
    {66, "Engine temperature, °C"},
    {67, "Engine temperature, °C/s"},
    {68, "Engine temperature, °F"},
    {69, "Oil temperature, °C"},
    {70, "Oil temperature, °C/s"},
    {71, "Oil temperature, °F"},
    {72, "Water temperature, °C"},
    {73, "Water temperature, °C/s"},
    {74, "Water temperature, °F"},
    {75, "Manifold pressure, atm"},
    {76, "Supercharger gear"},
    {77, "RPM"},
    {78, "Critical RPM, %"},
    {79, "Power, hp"},
    {80, "Thrust, kgf"},
    {81, "Thrust, lbf"},
    {82, "Fuel, %"},
    {83, "Fuel, min:sec"},
    {84, "Mass of Fuel, kg"},
    {85, "Mass of Fuel, lb"},
    {86, "Fuel consumption, kg/min"},
    {87, "Fuel consumption, lb/min"},
    {88, "BSFC"},
    {89, "TSFC"},
    {90, "Booster remain, %"},
    {91, "Booster remain, kg"},
    {92, "Booster remain, lb"},
    {93, "WEP time, min:sec"},
    {94, "WEP remain, min:sec"},
};

// Short labels the overlay shows before a value.
constexpr TextPair kOsdLabels[] = {
    {1, "ALT"},
    {2, "ALT"},
    {3, "RALT"},
    {4, "RALT"},
    {5, "HDG"},
    {6, "IAS"},
    {7, "IAS"},
    {8, "IAS"},
    {9, "TAS"},
    {10, "TAS"},
    {11, "TAS"},
    {12, "HSPD"},
    {13, "HSPD"},
    {14, "HSPD"},
    {15, "GLIDE"},
    {16, "GLIDE"},
    {17, "MACH"},
    {18, "AOA"},
    {19, "AOS"},
    {20, "ROLL"},
    {21, "PTCH"},
    {22, "ACC"},
    {23, "ACC"},
    {24, "CLMB"},
    {25, "CLMB"},
    {26, "ROLL"},
    {27, "ROLL"},
    {28, "TURN"},
    {29, "TURN"},
    {30, "TURN"},
    {31, "TURN"},
    {32, "TURN"},
    {33, "LDF"},
    {34, "SE"},
    {35, "SEP"},
    {36, "SEP"},
    {37, "EP"},
    {38, "DRAG"},
    {39, "DRAG"},
    {40, "TWT"},
    {41, "TWT"},
    {42, "NFWT"},
    {43, "NFWT"},
    {44, "TWR"},
    {45, "CG"},
    {46, "CSPD"},
    {47, "CGEAR"},
    {48, "CFLAP"},
    {49, "CAOA"},
    {50, "THR"},
    {51, "FLPS"},
    {52, "GEAR"},
    {53, "SWEEP"},
    {54, "SWEEP"},
    {55, "NOZL"},
    {56, "MXTR"},
    {57, "RDTR"},
    {58, "OIL"},
    {59, "ABRK"},
    {60, "ALRN"},
    {61, "ELVT"},
    {62, "RUDR"},
    {63, "PEFC"},
    {64, "PPTCH"},
    {65, "PPTCH"},
    {66, "ENGN"},
    {67, "ENGN"},
    {68, "ENGN"},
    {69, "OIL"},
    {70, "OIL"},
    {71, "OIL"},
    {72, "WATER"},
    {73, "WATER"},
    {74, "WATER"},
    {75, "MAP"},
    {76, "SCG"},
    {77, "RPM"},
    {78, "RPM"},
    {79, "PWR"},
    {80, "TRST"},
    {81, "TRST"},
    {82, "FUEL"},
    {83, "FUEL"},
    {84, "FUEL"},
    {85, "FUEL"},
    {86, "FUEL"},
    {87, "FUEL"},
    {88, "BSFC"},
    {89, "TSFC"},
    {90, "BOOST"},
    {91, "BOOST"},
    {92, "BOOST"},
    {93, "WEPT"},
    {94, "WEP"},
};

// Profile keys of the built-in indicators; never translated.
constexpr TextPair kIndicatorHashNames[] = {
    {1, "Altitude, m"},
    {2, "Altitude, ft"},
    {3, "Radar altitude, m"},
    {4, "Radar altitude, ft"},
    {5, "Compass"},
    {6, "IAS, km/h"},
    {7, "IAS, mph"},
    {8, "IAS, knots"},
    {9, "TAS, km/h"},
    {10, "TAS, mph"},
    {11, "TAS, knots"},
    {12, "Horizontal speed, km/h"},
    {13, "Horizontal speed, mph"},
    {14, "Horizontal speed, knots"},
    {15, "Glide range, m"},
    {16, "Glide range, ft"},
    {17, "Mach number"},
    {18, "AoA, deg"},
    {19, "AoS, deg"},
    {20, "Roll angle, deg"},
    {21, "Pitch angle, deg"},
    {22, "Acceleration, m/s^2"},
    {23, "Acceleration, ft/s^2"},
    {24, "Climb, m/s"},
    {25, "Climb, ft/min"},
    {26, "Roll rate, deg/s"},
    {27, "Roll, s"},
    {28, "Turn rate, rad/s"},
    {29, "Turn rate, deg/s"},
    {30, "Turn, s"},
    {31, "Turn radius, m"},
    {32, "Turn radius, ft"},
    {33, "Load factor, g"},
    {34, "Specific energy, J/kg"},
    {35, "SEP, m/s"},
    {36, "SEP, ft/min"},
    {37, "EP, W"},
    {38, "Drag, kgf"},
    {39, "Drag, lbf"},
    {40, "Total weight, kg"},
    {41, "Total weight, lb"},
    {42, "No fuel weight, kg"},
    {43, "No fuel weight, lb"},
    {44, "Thrust to Weight"},
    {45, "Critical G, %"},
    {46, "Wing flutter, %"},
    {47, "Gear flutter, %"},
    {48, "Flaps flutter, %"},
    {49, "Critical AoA, %"},
    {50, "Throttle, %"},
    {51, "Flaps, %"},
    {52, "Gear, %"},
    {53, "Wing sweep, %"},
    {54, "Wing sweep lever, %"},
    {55, "Nozzle angle, deg"},
    {56, "Mixture, %"},
    {57, "Radiator, %"},
    {58, "Oil radiator, %"},
    {59, "Airbrake, %"},
    {60, "Aileron, %"},
    {61, "Elevator, %"},
    {62, "Rudder, %"},
    {63, "Propeller efficiency, %"},
    {64, "Propeller pitch, %"},
    {65, "Propeller pitch, deg"},
    {66, "Engine temperature, deg C"},
    {67, "Engine temperature, deg C/s"},
    {68, "Engine temperature, deg F"},
    {69, "Oil temperature, deg C"},
    {70, "Oil temperature, deg C/s"},
    {71, "Oil temperature, deg F"},
    {72, "Water temperature, deg C"},
    {73, "Water temperature, deg C/s"},
    {74, "Water temperature, deg F"},
    {75, "Manifold pressure, atm"},
    {76, "Supercharger gear"},
    {77, "RPM"},
    {78, "Critical RPM, %"},
    {79, "Power, hp"},
    {80, "Thrust, kg"},
    {81, "Thrust, lb"},
    {82, "Fuel, %"},
    {83, "Fuel, m:s"},
    {84, "Mass of Fuel, kg"},
    {85, "Mass of Fuel, lb"},
    {86, "Fuel consumption, kg/min"},
    {87, "Fuel consumption, lb/min"},
    {88, "BSFC"},
    {89, "TSFC"},
    {90, "Booster remain, %"},
    {91, "Booster remain, kg"},
    {92, "Booster remain, lb"},
    {93, "WEP time, m:s"},
    {94, "WEP remain, m:s"},
};

// Unit names the overlay shows after a value, by unit code.
constexpr TextPair kOsdUnits[] = {
    {0, ""},
    {1, "m"},
    {2, "m/s"},
    {3, "m/s²"},
    {4, "ft"},
    {5, "ft/s"},
    {6, "ft/s²"},
    {7, "ft/min"},
    {8, "deg"},
    {9, "deg/s"},
    {10, "rad/s"},
    {11, "g"},
    {12, "km/h"},
    {13, "mph"},
    {14, "kt"},
    {15, "s"},
    {16, "ms"},
    {17, "%"},
    {18, "atm"},
    {19, "hp"},
    {20, "kg"},
    {21, "kgf"},
    {22, "kg/min"},
    {23, "kg/kgh"},
    {24, "lb"},
    {25, "lbf"},
    {26, "lb/min"},
    {27, "lb/lbh"},
    {28, "°C"},
    {29, "°C/s"},
    {30, "°F"},
    {31, "J/kg"},
    {32, "W"},
};

// Unit codes as written in custom indicator Description files.
constexpr TextPair kUnitKeys[] = {
    {0, ""},
    {1, "m"},
    {2, "m/s"},
    {3, "m/s^2"},
    {4, "ft"},
    {5, "ft/s"},
    {6, "ft/s^2"},
    {7, "ft/min"},
    {8, "deg"},
    {9, "deg/s"},
    {10, "rad/s"},
    {11, "g"},
    {12, "km/h"},
    {13, "mph"},
    {14, "kt"},
    {15, "s"},
    {16, "ms"},
    {17, "%"},
    {18, "atm"},
    {19, "hp"},
    {20, "kg"},
    {21, "kgf"},
    {22, "kg/min"},
    {23, "kg/kgh"},
    {24, "lb"},
    {25, "lbf"},
    {26, "lb/min"},
    {27, "lb/lbh"},
    {28, "degC"},
    {29, "degC/s"},
    {30, "degF"},
    {31, "J/kg"},
    {32, "W"},
};

// Keyed from 0, so id 0 is a real entry here and must not be used as a mark for "nothing chosen".
// The table built from this array stands outside namespace en, next to the profile and unit keys,
// and its name has no English suffix.
constexpr TextPair kRendererNames[] = {
    {0, "OpenGL 3.3"},
    {1, "Direct3D 11"},
};

// OSD Font Style
constexpr TextPair kOsdFontStyle[] = {
    {0, "Regular"},
    {1, "Bold"},
    {2, "Light"},
};

// Window mode
constexpr TextPair kWindowMode[] = {
    {0, "Borderless"},
    {1, "Windowed"},
};

// Tray Icon
constexpr TextPair kTrayIcon[] = {
    {701, "Show"},
    {703, "Close"},
};

// Main Window
constexpr TextPair kMainWindow[] = {
    {1, "Add"},
    {2, "Delete"},
    {3, "Up"},
    {4, "Down"},
    {6, "Indicator"},
    {7, "Value"},
    {15, "Settings"},
    {18, "Game chat"},
    {19, "Battle log"},
    {20, "Mission"},
    {21, "Vehicle Information"},
    {22, "Plot"},
    {23, "VR Settings"},
    {24, "Create shortcut"},
    {31, "Save"},
    {35, "Reset"},
    {37, "N/A"},
    {39, "State"},
    {41, "In battle"},
    {42, "In hangar"},
    {43, "About"},
    {48, "Values"},
    {49, "Show All"},
    {50, "Hide All"},
    {51, "Update"},
    {52, "Tank: no data"},
    {53, "Ground vehicle data is off. Even turned on, the built-in rows stay N/A in a tank (they read aircraft data); the game's tank values (rpm, speed, gear...) then reach the State window (F2) for indicators of your own. Turn on:"},
    {58, "Welcome to VORKA"},
    {60, "Open"},
    {61, "Save"},
    {62, "Copy"},
    {63, "Yes"},
    {64, "No"},
    {65, "OK"},
    {66, "Close"},
    {67, "Cancel"},
};

// Main Window Hints
constexpr TextPair kMainWindowHints[] = {
    {1, "Adds indicator to the list."},
    {2, "Deletes selected indicator from the list."},
    {3, "Moves selected indicator up in the list."},
    {4, "Moves selected indicator down in the list."},
    {5, "<Double-click> - opens Group/Indicator settings.\nHint: the indicators can be dragged and dropped."},
    {9, "Closes software."},
    {10, "Minimizes software."},
    {15, "Displays advanced properties."},
    {18, "Displays game chat."},
    {19, "Displays battle log."},
    {21, "Displays additional vehicle information."},
    {22, "Displays Plot."},
    {23, "Displays advanced VR Settings"},
    {24, "Choose game path and a shortcut will be created."},
    {25, "Shortcut successfully created!"},
    {26, "Couldn't find the game launcher!"},
    {31, "Starts saving process.\n- <LMB> - opens 'Save as' window.\n- ALT-<LMB> - fast save."},
    {34, "The current profile has been changed. Do you want save it?"},
    {35, "Resets to default settings."},
    {36, "All current settings will be deleted. Are you sure?"},
    {40, "The selected Indicator will be deleted. Are you sure?"},
    {52, "Update successful!\nVORKA will now restart."},
    {53, "Downloading"},
    {54, "Checking"},
    {55, "A new version of VORKA is available!"},
    {56, "Your version is already up to date!"},
    {57, "Would you like to Update?"},
    {59, "Welcome to VORKA!\n\nVORKA shows the values of your vehicle over the game: add indicators to the list with the \"Add\" button, arrange them in groups and choose the overlay type in \"Settings\".\n\nHold the mouse over any control to see a hint. Your settings are kept in profiles, which you can save and load at any time.\n\nHave a good flight!"},
    {60, "VORKA does not answer. Close it and start again?"},
    // Failures the player is told about.
    {80, "No web browser could be started. Open this address yourself:"},
    {81, "Cannot check for updates: the update server could not be reached."},
    {82, "Cannot check for updates: the server's answer could not be read."},
    {83, "VR mode is on, but the VR runtime is not running: VR is unavailable until it starts."},
    {84, "Benchmark mode is off: a setting of the profile changed. Turn it on again in the Plot window to go on recording."},
    {90, "The main configuration cannot be a profile: choose another name."},
};

// Update Period
constexpr TextPair kUpdatePeriod[] = {
    {0, "never"},
    {1, "startup"},
    {2, "daily"},
    {3, "weekly"},
    {4, "monthly"},
};

// Add Indicator Window
constexpr TextPair kAddIndicatorWindow[] = {
    {1, "OK"},
    {2, "Cancel"},
    {4, "Indicator"},
    {5, "Units"},
    {6, "SI"},
    {7, "US"},
    {8, "All"},
    {9, "FM"},
    {10, "Flight"},
    {11, "Controls"},
    {12, "Engine"},
    {13, "Fuel"},
    {15, "User made"},
    {16, "Filter"},
    {17, "New indicator"},
    {20, "New"},
    {21, "Delete"},
    {22, "Edit"},
};

// Add Indicator Window Hints
constexpr TextPair kAddIndicatorWindowHints[] = {
    {3, "- <Double-click> - add the indicator to the main list.\n- <RMB> - extra menu."},
    {18, "ERROR: Indicator with kind of Name already exist."},
    {26, "The selected Indicator will be deleted. Are you sure?"},
    {27, "This indicator is already in the list."},
};

// State Window
constexpr TextPair kStateWindow[] = {
    {3, "Save"},
};

// State Window Hints
constexpr TextPair kStateWindowHints[] = {
    {2, "- <RMB> - saves parameter in clipboard."},
};

// User Indicator Editor Window
constexpr TextPair kUserIndicatorEditorWindow[] = {
    {3, "State Key"},
    {5, "Precision"},
    {6, "Custom"},
    {7, "Lua-script"},
    {10, "Units"},
    {11, "Name"},
    {12, "General"},
    {13, "OSD"},
    {14, "OK"},
    {15, "Cancel"},
};

// User Indicator Editor Window Hints
constexpr TextPair kUserIndicatorEditorWindowHints[] = {
    {3, "Allows to set a parameter string for reading data from localhost:8111.\nUse \"State\" window (Press <F2> at the main window) to see which parameters are available.\n\nEmpty \"State Key\" - switches the indicator into \"label\" mode, which will only show OSD name and triggering an alerts.\n\nAdding \"%d\" to the \"State Key\", allows to read multiple parameters(e.g. multiple engines) with the same key.\n  Examples:\n    RPM %d\n    manifold_pressure%d\n    throttle %d, %%"},
    {7, "Lua-script, for custom processing of indicator values.\nSample file is located at:\n    Indicators\\\"Name\"\\update.lua\n\n<F9> at the main window - reload scripts."},
};

// Settings Window
constexpr TextPair kSettingsWindow[] = {
    {1, "Update interval (ms)"},
    {2, "General"},
    {3, "Network"},
    {4, "Audio"},
    {5, "Theme"},
    {6, "Multi-value layout"},
    {8, "Name"},
    {9, "Value"},
    {10, "Units"},
    {11, "Set"},
    {12, "Add"},
    {13, "Delete"},
    {14, "Color scheme"},
    {15, "Color editor"},
    {16, "Color"},
    {17, "Opacity"},
    {18, "Colors"},
    {19, "Color Name"},
    {20, "Indicators in a row"},
    {21, "All"},
    {22, "Separate"},
    {23, "Hotkeys"},
    {24, "Value alignment"},
    {25, "Indicators interval"},
    {26, "Layout"},
    {31, "Frame"},
    {35, "Scale"},
    {37, "Units Scale"},
    {40, "Show OSD"},
    {41, "Show units in OSD"},
    {47, "X"},
    {49, "Y"},
    {51, "Position"},
    {52, "Benchmark mode"},
    {53, "Logging interval (ms)"},
    {55, "MER calculation"},
    {58, "Apply"},
    {59, "Start minimized"},
    {60, "Minimize to notification area"},
    {61, "Close with the game"},
    {62, "Auto-load profiles"},
    {63, "Default profiles"},
    {64, "Automatically Update Check"},
    {65, "Check for Updates"},
    {66, "Show values"},
    {67, "Alert volume"},
    {68, "OSD"},
    {69, "OSD Type"},
    {72, "Font"},
    {73, "Hide unavailable indicators"},
    {74, "Status bar"},
    {76, "Renderer"},
    {77, "Window mode"},
    {78, "Group"},
    {80, "Language"},
    {81, "Address"},
    {83, "Advanced"},
    {84, "FM mode"},
    {85, "VR mode"},
    {86, "\"Critical Flaps Speed\" always on"},
    {87, "\"Critical Gear Speed\" always on"},
    {88, "Detecting broken Flaps"},
    {89, "Detecting broken Landing Gear"},
    {90, "Stop playing sounds when engine is off"},
    {91, "Play sounds when Indicator is hidden"},
    {92, "Compositor"},
    {93, "Handle data in every game mode"},
    {94, "Use \"speed\" value"},
    {95, "Crash Check System (experimental)"},
    {96, "Hide OSD when crashed"},
    {97, "TCP Listener"},
    {99, "Playback device"},
    {100, "Type"},
    {101, "Enable at startup"},
    {102, "Disable at shutdown"},
    {103, "Show group name"},
    {104, "Creator"},
    {109, "Input poll interval (ms)"},
    {110, "None"},
    {111, "OK"},
    {112, "Cancel"},
    {120, "Classic"},
    {121, "Light"},
    {122, "Pink"},
    {123, "Dark Grey"},
    {124, "Black"},
};

// Settings Window Hints
constexpr TextPair kSettingsWindowHints[] = {
    {1, "Allows to change the update interval (ms)."},
    {6, "List:\n  ENGN1, ENGN2, ENGN3, RPM1, RPM2, RMP3, etc\n\nShuffle (like in the game):\n  ENGN1, RPM1, ENGN2, RPM2, ENGN3, RPM3, etc"},
    {8, "Allows changing of indicator Name color."},
    {9, "Allows changing of indicator Value color."},
    {10, "Allows changing of indicator Units color."},
    {11, "Saves current settings to the color slot."},
    {17, "Allows changing opacity."},
    {18, "Color slots."},
    {19, "Allows you to assign a name to the color."},
    {20, "The number of Indicators in a row."},
    {21, "Changes appearance of All indicators at once."},
    {22, "Individual appearance of indicators.\n\nHints:\n- Individual settings of indicator are located at Indicator settings.\n- <Double-click> on indicator in main window - opens Indicator settings."},
    {24, "Value position."},
    {25, "Interval between indicators in a row."},
    {31, "Allows to set per-group background/rectangle.\n\nWorks only for VORKA OSD."},
    {32, "Frame color."},
    {33, "Frame line width.\n0 - filled rectangle."},
    {40, "Show OSD."},
    {41, "Show units in OSD."},
    {47, "Position OSD along the X axis.\nYou can also write simple mathematical expressions using variables.\nVariables:\n  sw - screen width in pixels\n  sh - screen height in pixels\n  example:\n     (sw / 2) + 100\n\nHints:\n- <SHIFT>+<ALT>+<LEFT>/<RIGHT> - moves OSD along the X axis."},
    {49, "Position OSD along the Y axis.\nYou can also write simple mathematical expressions using variables.\nVariables:\n  sw - screen width in pixels\n  sh - screen height in pixels\n  example:\n     (sw / 2) + 100\n\nHints:\n- <SHIFT>+<ALT>+<UP>/<DOWN> - moves OSD along the Y axis."},
    {53, "Allows to change the logging interval (ms).\n\nHints:\n- Logging only works when \"Benchmark mode\" is enabled.\n- <CTRL>+<ALT>+B - Benchmark mode.\n- CSV file will be saved in the \"Logs\" folder."},
    {55, "Toggles Maneuvering Energy Retention calculation."},
    {59, "Forces minimizing VORKA to system tray area on startup."},
    {61, "Closing the App after closing the game."},
    {62, "Automatically loading of vehicle profile, at beginning of a battle."},
    {64, "Automatically check for updates"},
    {66, "Show values in the main list."},
    {69, "- None - completely disable OSD.\n- RTSS - Requires \"Rivatuner Statistics Server\" to be installed and launched.\n- VORKA - Built-in OSD. Only works when \"Fullscreen Window\" mode is enabled.\n\nHints:\n- <ALT>+<PrtScr> - makes screenshot.\n- Screenshot will be saved in the \"Screenshots\" folder."},
    {72, "Allows changing font and size of font."},
    {73, "Automatically hides unavailable indicators in OSD."},
    {77, "Borderless - requires Compositor to be enabled. Also, make sure the game is in 'Fullscreen Window' mode."},
    {80, "Allows selecting language for user interface."},
    {81, "IP address."},
    {82, "Port number."},
    {84, "Additional indicators for \"Test flight\".\n\nSee README.txt file for more information"},
    {85, "VR capabilities.\n\nSee README.txt file for more information"},
    {86, "Makes the \"Critical Flaps Speed\" indicator to show the value even when the Flaps are at 0% position."},
    {87, "Makes the \"Critical Gear Speed\" indicator to show the value even when the Gear is at 0% position."},
    {88, "Determines when you exceed the critical Flaps speed for more than 10 seconds, and sets the \"Flaps, %\" indicator to 0% (N/A)."},
    {89, "Determines when you exceed the critical Gear speed for more than 10 seconds, and sets the \"Gear, %\" indicator to 0% (N/A)."},
    {93, "Try to retrieve and process data in each game mode (air, ground, fleet), which causes Overlay to be displayed in each game mode."},
    {94, "(WT only)\n\nImproves speed indicators accuracy, but may not work properly in some cases (VTOL aircraft)."},
    {95, "Detects when an airplane was crashed."},
    {97, "TCP Listener required for DCS World support."},
    {98, "TCP Listener Port"},
    {99, "Audio playback device"},
    {105, "Convert Group Position:\n  Absolute <-> Relative"},
    {106, "Press \"Delete\" key to clear the hotkey."},
};

// Font Settings Window
constexpr TextPair kFontSettingsWindow[] = {
    {2, "Font"},
    {3, "Style"},
    {4, "VSpace"},
    {6, "Size"},
    {8, "Outline"},
    {10, "Sample"},
    {11, "OK"},
    {12, "Cancel"},
};

// Font Settings Window Hints
constexpr TextPair kFontSettingsWindowHints[] = {
    {2, "Allows changing font."},
    {3, "Allows changing font style."},
    {6, "Allows changing font size."},
};

// Group Settings Window
constexpr TextPair kGroupSettingsWindow[] = {
    {1, "Add"},
    {2, "Delete"},
    {4, "Set"},
    {6, "Groups"},
    {7, "Name:"},
};

// Group Settings Window Hints
constexpr TextPair kGroupSettingsWindowHints[] = {
    {1, "Add a new Group"},
    {2, "Delete the Group"},
    {3, "The selected Group will be deleted. Are you sure?"},
    {4, "Set a name"},
    {7, "Group name"},
};

// Group Multi-Value Layout
constexpr TextPair kGroupMultiValueLayout[] = {
    {0, "List"},
    {1, "Shuffle"},
};

// Default Profile Settings Window
constexpr TextPair kDefaultProfileSettingsWindow[] = {
    {1, "Prop"},
    {3, "Jet"},
    {5, "Fighter"},
    {7, "Strike"},
    {9, "Bomber"},
    {11, "Helicopter"},
    {13, "By Aircraft type"},
    {14, "By Propulsion"},
    {15, "OK"},
    {16, "Cancel"},
};

// Default Profile Settings Window Hints
// (no English texts)

// Hotkey Settings Window
constexpr TextPair kHotkeySettingsWindow[] = {
    {3, "Toggle"},
    {4, "Hold"},
    {5, "General"},
    {6, "Play Sounds"},
    {7, "OSD"},
    {8, "Show"},
    {9, "Hide"},
    {10, "Benchmark mode"},
    {11, "Activate"},
    {12, "Logging"},
    {13, "Vehicle Information"},
    {14, "Show in OSD"},
    {15, "Loading profiles"},
    {28, "OK"},
    {29, "Cancel"},
};

// Hotkey Settings Window Hints
constexpr TextPair kHotkeySettingsWindowHints[] = {
    {2, "Press Delete - to disable hotkey."},
    {11, "Activate Benchmark Mode"},
    {12, "Allows you to assign a key to toggle logging process.\n\nHints:\n- Logging is activated only in Benchmark mode.\n- <CTRL>+<ALT>+B - activates Benchmark mode."},
};

// Status Bar Settings Window
constexpr TextPair kStatusBarSettingsWindow[] = {
    {2, "Position"},
    {5, "Color"},
    {6, "Opacity"},
    {7, "Scale"},
    {9, "Show"},
    {10, "- Vehicle name"},
    {11, "- Profile name"},
    {12, "- Update time(ms)"},
    {13, "- System time"},
    {14, "Preview:"},
    {16, "OK"},
    {17, "Cancel"},
};

// Status Bar Settings Window Hints
constexpr TextPair kStatusBarSettingsWindowHints[] = {
    {6, "Changes transparency of the status bar font"},
};

// Indicator Settings Window
constexpr TextPair kIndicatorSettingsWindow[] = {
    {1, "Show in OSD"},
    {2, "General"},
    {3, "Group"},
    {4, "Color"},
    {5, "Logging"},
    {6, "OSD"},
    {7, "Override Name"},
    {9, "Override Units"},
    {11, "Hide if unavailable"},
    {12, "Hide if value"},
    {16, "Inverse"},
    {17, "Range"},
    {18, "Multi-condition operator"},
    {19, "<This Indicator>"},
    {21, "Value Multiplier"},
    {22, "Precision"},
    {24, "Multi-value style"},
    {25, "Percentage of difference"},
    {27, "Alert"},
    {28, "Delay"},
    {30, "Conditions"},
    {31, "Expr"},
    {33, "Add"},
    {34, "Delete"},
    {35, "Settings"},
    {39, "Name"},
    {40, "Value"},
    {41, "Units"},
    {42, "Advanced"},
    {43, "In \"State\" list"},
    {44, "Absolute Value"},
    {45, "Value Filtering"},
    {46, "Smoothing factor"},
    {47, "Display"},
    {48, "OK"},
    {49, "Cancel"},
    {50, "Apply"},
};

// Indicator Settings Window Hints
constexpr TextPair kIndicatorSettingsWindowHints[] = {
    {1, "Shows in OSD currently selected indicator."},
    {3, "Allows changing indicators group."},
    {5, "Logging current indicator.\n\nHints:\n - Requires \"Benchmark mode\" to be enabled.\n - <CTRL>+<ALT>+B - Benchmark mode."},
    {7, "Overrides the Name you see in the Overlay.\n\nNote: RTSS supports only ASCII characters."},
    {9, "Overrides the Units you see in the Overlay.\n\nNote: RTSS supports only ASCII characters."},
    {12, "Hides the indicator if the value matches condition."},
    {17, "= -- (x = a) or (x = b)\n< -- a < x < b\n> -- (x < a) or (x > b)\n\na -- first condition value.\nb -- second condition value.\nx -- indicator value."},
    {18, "Allows you to change logical operator for multiple conditions.\n\nAND -- cond1 AND cond2 AND cond3 etc.\nOR  -- cond1 OR cond2 OR cond3 etc."},
    {20, "Factor that will be multiplied by the indicator value.\nThis will allow conversion of the indicator value into other units(meters->kilometers)."},
    {24, "Allows changing how is Multi-value shows in OSD.\n\n - All - shows All values of indicator.\n - All-Conditionally - shows all values if one of the values is different to others, otherwise shows maximum.\n - First - shows only First value.\n - Average - shows Average of all values.\n - Sum - shows Sum of all values.\n - Sum-Conditionally - shows all values if one of the values is different to others, otherwise shows Sum of all values.\n - Lowest - shows the Lowest value of all.\n - Highest - shows the Highest value of all."},
    {25, "Percentage of difference at which all values are displayed."},
    {28, "Allows you to set a delay for triggering an alert.\nN*(Update interval)"},
    {30, "The conditions are checked from top to bottom.\nOnly the last TRUE condition will be triggered."},
    {38, "The selected Alert will be deleted. Are you sure?"},
    {39, "Indicator Name color."},
    {40, "Indicator Value color."},
    {41, "Indicator Units color."},
    {43, "This option allows to place the indicator's Value to the \"State\" list (<F2> at the main window)."},
    {44, "Modulus"},
    {45, "Value filtering with 'Exponential moving average'"},
    {46, "0 < alpha < 1\n    where 'alpha' is the smoothing factor.\nThe higher the alpha, the less 'smooth' the output value."},
};

// Indicator Multi-Value Style
constexpr TextPair kIndicatorMultiValueStyle[] = {
    {0, "All"},
    {1, "All-Cond"},
    {2, "First"},
    {3, "Average"},
    {4, "Sum"},
    {5, "Sum-Cond"},
    {6, "Lowest"},
    {7, "Highest"},
};

// Indicator Alert Settings Window
constexpr TextPair kIndicatorAlertSettingsWindow[] = {
    {1, "Name"},
    {2, "Value"},
    {3, "Units"},
    {4, "Color"},
    {6, "Range"},
    {7, "If Value"},
    {10, "Any"},
    {11, "Condition for"},
    {14, "Indicator"},
    {15, "Add"},
    {16, "Delete"},
    {17, "Edit"},
    {20, "Multi-dep Operator"},
    {21, "And depends on"},
    {26, "Blink interval"},
    {31, "Play Sound"},
    {34, "Repeat"},
    {37, "To the Queue"},
    {38, "Priority"},
    {39, "High"},
    {40, "Normal"},
    {41, "Low"},
    {42, "AND"},
    {43, "OR"},
    {44, "OK"},
    {45, "Cancel"},
    {90, "or"},
    {91, "and"},
};

// Indicator Alert Settings Window Hints
constexpr TextPair kIndicatorAlertSettingsWindowHints[] = {
    {6, "= -- (x = a) or (x = b)\n< -- a < x < b\n> -- (x < a) or (x > b)\n\na -- first condition value.\nb -- second condition value.\nx -- indicator value."},
    {11, "Trigger this condition only for a specific value (index), e.g: THR1 or THR3"},
    {20, "Allows you to change logical operator for multiple dependencies.\n\nAND -- cond1 AND cond2 AND cond3 etc.\nOR  -- cond1 OR cond2 OR cond3 etc."},
    {26, "Allows you to set a blink interval.\nN*(Update interval).\nIf \"Update interval\" is less than 100ms, the blink interval will be N*100ms."},
    {31, "You can place a sound files in the \"Sounds\" folder, the app will automatically detect them when it starts."},
    {35, "Repeat interval.\nN*(Update interval).\n0 - seamless loop.\nIf \"Update interval\" is less than 100ms, the repeat interval will be N*100ms."},
    {37, "Add Sound to the Queue."},
    {38, "Priority:\n  Low - play sound only when no other sound is playing.\n  Normal - simply add sound to the queue."},
};

// Indicator Alert Dependence Window
constexpr TextPair kIndicatorAlertDependenceWindow[] = {
    {4, "Range"},
    {7, "OK"},
    {8, "Cancel"},
};

// Indicator Alert Dependence Window Hints
constexpr TextPair kIndicatorAlertDependenceWindowHints[] = {
    {4, "= -- (x = a) or (x = b)\n< -- a < x < b\n> -- (x < a) or (x > b)\n\na -- first condition value.\nb -- second condition value.\nx -- indicator value."},
};

// Game Chat Window
constexpr TextPair kGameChatWindow[] = {
    {3, "Logging"},
    {5, "Sender"},
    {6, "Message"},
    {8, "Save"},
    {9, "Settings"},
    {90, "translation failed: %s did not answer"},
    {91, "translation failed: the answer of %s holds no translation"},
    {92, "translation failed: no instance is chosen in the chat settings"},
    {93, "translation failed: the instance or the language code in the chat settings is not valid"},
};

// Game Chat Window Hints
constexpr TextPair kGameChatWindowHints[] = {
    {2, "Hints:\n- <Double-click> - opens in web browser Translate page, with translated message.\n-  ALT + <Double-click> - translate message in alternative mode.\n- <RMB> - saves message in clipboard."},
};

// Game Chat Settings Window
constexpr TextPair kGameChatSettingsWindow[] = {
    {2, "General"},
    {3, "Open at startup"},
    {4, "Logging"},
    {5, "Window"},
    {6, "Topmost"},
    {7, "Ignore cursor"},
    {8, "Borderless"},
    {9, "Opacity"},
    {10, "Text size"},
    {11, "Translate"},
    {12, "Browser"},
    {13, "Service"},
    {14, "Instance"},
    {15, "Language"},
    {16, "In-app"},
    {17, "Custom code"},
    {18, "OK"},
    {19, "Cancel"},
};

// Game Chat Settings Window Hints
constexpr TextPair kGameChatSettingsWindowHints[] = {
    {3, "Open window when application starts."},
    {6, "Makes the window topmost when you in a battle."},
    {7, "Ignores cursor when the window is topmost"},
    {8, "F11 - toggles Borderless mode.\nALT-(LMB on menu bar) - moves the window."},
    {9, "Changes transparency of the window"},
    {12, "Translating a message in the Browser in the selected Service."},
    {16, "Translates the message with the online translation instance chosen in \"Instance\" and shows the result in the app."},
    {17, "Language Code (ISO-639), e.g.: en, de, uk"},
};

// Game Chat Translate Service
constexpr TextPair kGameChatTranslateService[] = {
    {0, "Google Translate"},
    {1, "Bing Translator"},
};

// Game Chat Translate Language
constexpr TextPair kGameChatTranslateLanguage[] = {
    {0, "English"},
    {1, "French"},
    {2, "German"},
    {3, "Japanese"},
    {4, "Korean"},
    {5, "Polish"},
    {6, "Ukrainian"},
    {7, "Spanish"},
    {8, "Chinese (Simplified)"},
    {9, "Russian"},
};

// Battle Log Window
constexpr TextPair kBattleLogWindow[] = {
    {6, "Save"},
    {7, "Settings"},
};

// Battle Log Window Hints
constexpr TextPair kBattleLogWindowHints[] = {
    {2, "Hints:\n- <RMB> - saves message in clipboard."},
};

// Battle Log Settings Window
constexpr TextPair kBattleLogSettingsWindow[] = {
    {2, "General"},
    {3, "Open at startup"},
    {4, "Logging"},
    {5, "Window"},
    {6, "Topmost"},
    {7, "Ignore cursor"},
    {8, "Borderless"},
    {9, "Opacity"},
    {10, "Text size"},
    {11, "Highlights"},
    {12, "Keyword"},
    {13, "Foreground"},
    {14, "Background"},
    {15, "OK"},
    {16, "Cancel"},
};

// Battle Log Settings Window Hints
constexpr TextPair kBattleLogSettingsWindowHints[] = {
    {3, "Open window when application starts."},
    {6, "Makes the window topmost when you in a battle."},
    {7, "Ignores cursor when the window is topmost"},
    {8, "F11 - toggles Borderless mode.\nALT-(LMB on menu bar) - moves the window."},
    {9, "Changes transparency of the window"},
};

// Mission Window
// (no English texts)

// Mission Window Hints
// (no English texts)

// Vehicle Information Window
constexpr TextPair kVehicleInformationWindow[] = {
    {3, "Reset"},
    {4, "General"},
    {5, "Disclaimer"},
    {6, "Dimensions"},
    {7, "Length"},
    {8, "Wing span"},
    {9, "Wing area"},
    {10, "Vehicle Information"},
    {11, "Name"},
    {12, "Vehicle"},
    {13, "Mass"},
    {14, "Empty mass"},
    {15, "Total Mass (approx.)"},
    {16, "Max Fuel mass"},
    {17, "Critical overload"},
    {18, "At mass"},
    {20, "Min Sweep"},
    {21, "Max Sweep"},
    {22, "Positive"},
    {23, "Negative"},
    {24, "Critical speed"},
    {25, "Structural"},
    {26, "Mach"},
    {27, "Gear"},
    {28, "Flaps"},
    {29, "Combat"},
    {30, "Takeoff"},
    {31, "Landing"},
    {32, "Critical Angle of Attack"},
    {33, "No Flaps"},
    {36, "Full Flaps"},
    {39, "Settings"},
    {41, "Database"},
    {42, "Download Update"},
    {44, "Use the generated"},
    {46, "Select the \"flightmodels\" folder"},
    {48, "Database is already up to date!"},
    {49, "Cannot connect to the server!"},
    {50, "Database has been successfully Updated!"},
    {51, "Checking for updates"},
    {52, "ERROR:"},
    {53, "Wrong path"},
    {55, "Starting"},
    {56, "Building"},
    {57, "Downloading"},
    {58, "Loading"},
    {59, "FM names"},
    {60, "FM data"},
    {64, "N/A"},
    {65, "Built-in"},
};

// Vehicle Information Window Hints
constexpr TextPair kVehicleInformationWindowHints[] = {
    {3, "Resets to the currently used vehicle."},
    {5, "This information depends on the database created by this app.\n\nPlease do NOT use it to make bug reports to the game developers!"},
};

// Vehicle Information Settings Window
constexpr TextPair kVehicleInformationSettingsWindow[] = {
    {2, "General"},
    {3, "Database"},
    {4, "Update checking"},
    {5, "Use internal FM names"},
    {6, "Units"},
    {7, "Speed"},
    {8, "Mass"},
    {9, "Length"},
    {10, "OSD"},
    {11, "Position"},
    {14, "Show Dimensions"},
    {15, "Show Mass"},
    {16, "OK"},
    {17, "Cancel"},
};

// Vehicle Information Settings Window Hints
constexpr TextPair kVehicleInformationSettingsWindowHints[] = {
    {4, "Allows you to select the database update checking period."},
    {5, "Show internal FM names in the vehicles list."},
};

// VR Settings Window
constexpr TextPair kVRSettingsWindow[] = {
    {2, "General"},
    {3, "VR settings in a Profile"},
    {4, "Tracked device"},
    {5, "None"},
    {6, "HMD"},
    {7, "Left"},
    {8, "Right"},
    {9, "Overlay"},
    {10, "Position"},
    {11, "Rotation"},
    {18, "Size"},
    {19, "Opacity"},
    {20, "Curvature"},
    {21, "Side by Side"},
    {23, "Reset"},
    {24, "Close"},
    {25, "Apply"},
    {26, "Disabled"},
    {27, "Enabled"},
    {28, "Crossed"},
    {29, "No VR runtime is running: these settings take effect once one starts."},
};

// VR Settings Window Hints
constexpr TextPair kVRSettingsWindowHints[] = {
    {3, "Saves VR settings in a Profile and loads them from a Profile."},
    {5, "Overlay freely placed in space."},
    {6, "Overlay attached to HMD.\n\nHint:\n<CTRL>-<ALT>-V - toggles \"HMD tracking\" mode.\n<CTRL>-<ALT>-S - saves overlay's position."},
    {7, "Overlay attached to left controller.\n\nHint:\n<CTRL>-<ALT>-Z - toggles \"Left controller tracking\" mode.\n<CTRL>-<ALT>-S - saves overlay's position."},
    {8, "Overlay attached to right controller.\n\nHint:\n<CTRL>-<ALT>-X - toggles \"Right controller tracking\" mode.\n<CTRL>-<ALT>-S - saves overlay's position."},
    {12, "X axis\n\nHint:\n<SHIFT>-<ALT>-<LEFT/RIGHT> - moves overlay on X axis."},
    {13, "Y axis\n\nHint:\n<SHIFT>-<ALT>-<UP/DOWN> - moves overlay on Y axis."},
    {14, "Z axis\n\nHint:\n<SHIFT>-<ALT>-<PAGE UP/PAGE DOWN> - moves overlay on Z axis."},
    {15, "X axis, degrees"},
    {16, "Y axis, degrees"},
    {17, "Z axis, degrees"},
    {18, "Overlay's size in meters.\n\nHint:\n<SHIFT>-<ALT>-Q - decrease overlay's size.\n<SHIFT>-<ALT>-E - increase overlay's size."},
    {21, "Allows information to be displayed separately in each eye.\n\nRenders 50% of the overlay in each eye, side by side.\n\n - Enabled - left / right.\n - Crossed - right / left."},
    {22, "Reset current settings to defaults?"},
};

}  // namespace

// These tables are maps built at run time during static initialization, in the order of their
// definitions in this file. The order against other source files is not fixed, so a global
// initializer elsewhere that reads one may find it not yet built. A const object at namespace
// scope also has internal linkage unless an extern declaration comes first. Ids run from 1 to 94
// without gaps, and at(0) throws.
const TextTable indicatorNamesEnglish = makeTable(kIndicatorNames);
// Shares the ids 1 to 94 with indicatorNamesEnglish and indicatorHashNames, so an indicator needs
// an entry under the same id in all three. Id 22, for example, gives "Acceleration, m/s²", "ACC"
// and "Acceleration, m/s^2". A label does not lead back to an id: "IAS" stands for 6, 7 and 8, and
// "OIL" for the oil radiator (58) as well as the oil temperatures (69 to 71).
const TextTable osdLabelsEnglish = makeTable(kOsdLabels);
// Because these texts are keys in profiles, they stay as they are even where the displayed name
// differs: id 46 is "Wing flutter, %" here but "Critical Air Speed, %" in indicatorNamesEnglish,
// and id 40 says "weight" where the name says "mass". Copying a new display name over a key would
// stop it from matching profiles that hold the old one. The keys differ from one another and use
// plain ASCII, "deg C" in place of "°C".
const TextTable indicatorHashNames = makeTable(kIndicatorHashNames);
// Codes 0 to 32 all have an entry, so at(0) is a valid lookup, unlike in the indicator tables,
// which start at 1. Some texts hold characters outside ASCII, such as "m/s²" and "°C/s"; in UTF-8
// those take more bytes than they show characters, so size() is no measure of their width.
const TextTable osdUnitsEnglish = makeTable(kOsdUnits);
// Uses the same codes as osdUnitsEnglish, and the two must stay in step. The texts differ at 3, 6,
// 28, 29 and 30, where the key is spelled in ASCII: "degC/s" in a Description file is code 29,
// which the overlay shows as "°C/s". The map is keyed by code, so finding the code of a written
// key means searching the values.
const TextTable unitKeys = makeTable(kUnitKeys);
// The ids 0 and 1 are the numbers by which a renderer's text is found, so swapping the two rows of
// the array would swap the names without changing which number stands for which choice elsewhere.
// A further renderer needs a new id with its own text, otherwise at() throws for it.
const TextTable rendererNames = makeTable(kRendererNames);

namespace en {
// Holds the texts of a choice, numbered from 0 without gaps. An unordered_map has no defined
// iteration order, so a list that must show Regular, Bold, Light in that order has to count the
// ids from 0 to size() - 1 and look each one up, not loop over the map.
const TextTable OsdFontStyle = makeTable(kOsdFontStyle);
// The two choices that belong to the label "Window mode", which is id 77 in SettingsWindow. Hint
// 77 in SettingsWindowHints explains "Borderless" by that very word, so a new wording here has to
// be carried over to the hint.
const TextTable WindowMode = makeTable(kWindowMode);
// Ids start at 701 and skip 702, so at(702) throws and counting up from 0 finds nothing. The
// numbers are fixed by the array rows, not by position: adding or moving a row leaves the ids of
// the others alone.
const TextTable TrayIcon = makeTable(kTrayIcon);
// Ids have gaps, so a loop over a number range must use find() or count() and not at(). A text is
// not unique either: "Save" is both 31 and 61. Text 53 ends in "Turn on:" and so reads as the
// lead-in to something placed after it; a reworded version should keep that ending.
const TextTable MainWindow = makeTable(kMainWindow);
// Many hints carry the id of the control they explain, such as 1 for "Add" and 35 for "Reset", but
// an equal number proves nothing: 52 is "Tank: no data" in MainWindow and the update success
// message here, and 60 is "Open" there and a question here. Text 59 quotes the labels "Add" and
// "Settings", so renaming MainWindow 1 or 15 means changing it too. Text 80 ends in a colon
// because an address follows it.
const TextTable MainWindowHints = makeTable(kMainWindowHints);
// A choice list numbered 0 to 4, from "never" to "monthly". The id is the meaning: if a new period
// were put in the middle by renumbering, a number kept from before would name a different period,
// so a new one is better given the next id, 5.
const TextTable UpdatePeriod = makeTable(kUpdatePeriod);
// Ids belong to their own table, even for the common buttons: "OK" is 1 here, 65 in MainWindow, 14
// in UserIndicatorEditorWindow and 111 in SettingsWindow. Taking an id from one window to another
// therefore gives another text or an exception.
const TextTable AddIndicatorWindow = makeTable(kAddIndicatorWindow);
// None of the ids 3, 18, 26 and 27 occurs in AddIndicatorWindow, so a hint cannot be found from
// the number of a label there. Text 26 has the same wording as MainWindowHints 40, but the two are
// separate entries, and changing one leaves the other as it was.
const TextTable AddIndicatorWindowHints = makeTable(kAddIndicatorWindowHints);
// A table with one entry, id 3. Its hint table also has one entry, but under id 2, so neither id
// is valid in the other table.
const TextTable StateWindow = makeTable(kStateWindow);
// The single hint is filed under 2, an id StateWindow does not have. Code that asked for a hint by
// the label id 3 would get std::out_of_range from at(), or end() from find().
const TextTable StateWindowHints = makeTable(kStateWindowHints);
// The ids 3 ("State Key") and 7 ("Lua-script") are shared with the hint table and have to keep
// their numbers in both. The other labels have no hint, so a lookup there must allow for an id
// without an entry.
const TextTable UserIndicatorEditorWindow = makeTable(kUserIndicatorEditorWindow);
const TextTable UserIndicatorEditorWindowHints = makeTable(kUserIndicatorEditorWindowHints);
// Labels 86 and 87 quote indicator names, "Critical Flaps Speed" and "Critical Gear Speed", which
// are ids 48 and 47 in indicatorNamesEnglish, in the opposite order. Renaming those indicators
// means changing these labels and their hints as well. The ids run up to 124 with gaps, for
// instance from 112 to 120, so the largest id is not the number of entries.
const TextTable SettingsWindow = makeTable(kSettingsWindow);
// Most hints use the id of their label in SettingsWindow, but 32, 33, 82, 98, 105 and 106 have no
// label there, and labels such as 2 ("General") have no hint. Text 47 describes position
// expressions: with a screen 1920 pixels wide its example (sw / 2) + 100 comes to 960 + 100 =
// 1060.
const TextTable SettingsWindowHints = makeTable(kSettingsWindowHints);
// Label 3 names the style setting, while the style names themselves are in OsdFontStyle under
// their own ids from 0. The ids 5, 7 and 9 have no text in this table.
const TextTable FontSettingsWindow = makeTable(kFontSettingsWindow);
// The three hints match the labels 2, 3 and 6 of FontSettingsWindow. "VSpace" (4) and "Outline"
// (8) have none, so at() with those ids throws.
const TextTable FontSettingsWindowHints = makeTable(kFontSettingsWindowHints);
// Text 7 is "Name:" with the colon as part of the text, unlike the plain "Name" in other tables.
// Code that adds its own colon to this label would show two.
const TextTable GroupSettingsWindow = makeTable(kGroupSettingsWindow);
// The ids 1, 2, 4 and 7 explain the labels with the same numbers. Id 3 is a question asked before
// a group is deleted and has no label in GroupSettingsWindow, while "Groups" (6) has no hint.
const TextTable GroupSettingsWindowHints = makeTable(kGroupSettingsWindowHints);
// What the two choices mean is told in SettingsWindowHints 6: "List" keeps the values of one
// indicator together (ENGN1, ENGN2, ENGN3, RPM1), and "Shuffle" goes by index (ENGN1, RPM1, ENGN2,
// RPM2). The hint uses both names, so they should be renamed together.
const TextTable GroupMultiValueLayout = makeTable(kGroupMultiValueLayout);
// The six types use the odd ids 1 to 11, and from 13 on the ids are consecutive. The even numbers
// up to 12 have no text here, so going through the types means stepping by two: 1 "Prop", 3 "Jet",
// 5 "Fighter".
const TextTable DefaultProfileSettingsWindow = makeTable(kDefaultProfileSettingsWindow);
// Default construction leaves the map empty, so at() throws for every id and find() returns end().
// There is no array behind it because C++ does not allow an array of zero elements. The first hint
// for this window needs an array like the others and a makeTable call here.
const TextTable DefaultProfileSettingsWindowHints;
// Ids jump from 15 to 28 for the two closing buttons, so there is room to add labels without
// touching them. "OK" is 28 and "Cancel" 29 in this table.
const TextTable HotkeySettingsWindow = makeTable(kHotkeySettingsWindow);
// Hints 11 and 12 go with the labels "Activate" and "Logging"; hint 2 has no label of that number.
// The shortcut <CTRL>+<ALT>+B in text 12 is also written in SettingsWindowHints 53 and
// IndicatorSettingsWindowHints 5, so a changed shortcut has to be edited in all three.
const TextTable HotkeySettingsWindowHints = makeTable(kHotkeySettingsWindowHints);
// Labels 10 to 13 start with "- ", which is part of the stored text and makes them read as items
// below "Show" (9). A translation should keep the dash, and "Preview:" (14) likewise brings its
// own colon.
const TextTable StatusBarSettingsWindow = makeTable(kStatusBarSettingsWindow);
// One hint, for "Opacity" (6). The other labels of the window have none, so a caller that asks for
// a hint by label id has to test with find() or count() first.
const TextTable StatusBarSettingsWindowHints = makeTable(kStatusBarSettingsWindowHints);
// In text 19 the angle brackets are part of the label, whereas in the hints they mark keys and
// mouse actions such as <Double-click>. Code that replaced or stripped bracketed words would
// damage this entry.
const TextTable IndicatorSettingsWindow = makeTable(kIndicatorSettingsWindow);
// The factor hint is id 20 although the label "Value Multiplier" is 21, and 38 is a question with
// no label, so not every hint can be found by label id. Text 17 defines the range test: with a =
// 10 and b = 20, "=" matches 10 and 20, "<" matches 15, and ">" matches 5 or 25. The bounds
// themselves match neither "<" nor ">".
const TextTable IndicatorSettingsWindowHints = makeTable(kIndicatorSettingsWindowHints);
// IndicatorSettingsWindowHints 24 describes these eight styles in the same order, writing
// "All-Conditionally" and "Sum-Conditionally" for the short "All-Cond" and "Sum-Cond". By that
// description the values 10, 10 and 40 give First 10, Average 20, Sum 60, Lowest 10 and Highest
// 40. Ids 0 to 7 must keep their meaning if the list grows.
const TextTable IndicatorMultiValueStyle = makeTable(kIndicatorMultiValueStyle);
// The operators exist twice and in opposite order: 42 "AND" and 43 "OR" in capitals, then 90 "or"
// and 91 "and" in small letters. Computing one pair from the other by adding an offset would swap
// them, since 42 + 48 = 90 is "or".
const TextTable IndicatorAlertSettingsWindow = makeTable(kIndicatorAlertSettingsWindow);
// The repeat interval hint is 35, while the label "Repeat" is 34; the other hints share the number
// of their label. Text 26 gives the blink rule: N = 3 with an update interval of 200 ms means 600
// ms, but with 50 ms the base is raised to 100 ms, which gives 300 ms. Text 35 states the same
// rule for repeating, with 0 as a seamless loop.
const TextTable IndicatorAlertSettingsWindowHints = makeTable(kIndicatorAlertSettingsWindowHints);
// A small dialog with three texts, where "Range" (4) is the one label that also has a hint. The
// two buttons, 7 and 8, have no entry in the hint table.
const TextTable IndicatorAlertDependenceWindow = makeTable(kIndicatorAlertDependenceWindow);
// The range explanation is word for word the text of IndicatorSettingsWindowHints 17 and
// IndicatorAlertSettingsWindowHints 6. If the meaning of "=", "<" or ">" ever changes, all three
// copies need the same edit.
const TextTable IndicatorAlertDependenceWindowHints = makeTable(kIndicatorAlertDependenceWindowHints);
// Texts 90 and 91 are format strings with one %s each, to be filled with the name of whatever was
// asked for the translation; 92 and 93 take no argument. A rewording or translation must keep
// exactly one %s in the first two and put none in the others, or the arguments no longer fit the
// text.
const TextTable GameChatWindow = makeTable(kGameChatWindow);
// The hint has id 2, which GameChatWindow does not use, so it belongs to no label of that table.
// One text covers three mouse actions, separated by line breaks that a translation should keep.
const TextTable GameChatWindowHints = makeTable(kGameChatWindowHints);
// Ids 2 to 19 are used without gaps, so a new label takes 20 or higher, after "OK" (18) and
// "Cancel" (19). The order on screen therefore cannot be assumed to follow the ids once a label is
// added.
const TextTable GameChatSettingsWindow = makeTable(kGameChatSettingsWindow);
// Every hint here has a label with the same id in GameChatSettingsWindow, but not the reverse:
// "Logging" (4) and "Text size" (10), for example, have none. Text 16 quotes the label "Instance"
// (14), which ties the two wordings together.
const TextTable GameChatSettingsWindowHints = makeTable(kGameChatSettingsWindowHints);
// Choices for the label "Service", id 13 in GameChatSettingsWindow. The table holds display names
// and no addresses, so a new service needs more than a row here: the code that acts on the chosen
// number has to know it too.
const TextTable GameChatTranslateService = makeTable(kGameChatTranslateService);
// The ids 0 to 9 do not follow the alphabet: "Ukrainian" is 6 and "Russian" 9. Sorting the rows
// and renumbering them would make a known number mean another language. The table has names and no
// language codes; a code such as "uk" for id 6 has to come from elsewhere.
const TextTable GameChatTranslateLanguage = makeTable(kGameChatTranslateLanguage);
// "Save" and "Settings" are 6 and 7 here but 8 and 9 in GameChatWindow, although the two windows
// share these labels. Code common to both must take the ids from its own window.
const TextTable BattleLogWindow = makeTable(kBattleLogWindow);
// As in the chat window, the list hint is id 2 and has no label of that number. It mentions the
// clipboard action alone, while GameChatWindowHints 2 also describes the double-clicks for
// translation.
const TextTable BattleLogWindowHints = makeTable(kBattleLogWindowHints);
// Ids 2 to 10 have the same numbers and texts as in GameChatSettingsWindow, but from 11 on the
// tables part: 11 is "Highlights" here and "Translate" there, and "OK" is 15 against 18. Shared
// code can rely on equal ids for the common part and no further.
const TextTable BattleLogSettingsWindow = makeTable(kBattleLogSettingsWindow);
// All five texts are also in GameChatSettingsWindowHints under the same ids, 3 and 6 to 9. They
// are separate copies, so a change to the F11 or ALT hint in text 8 has to be made in both tables.
const TextTable BattleLogSettingsWindowHints = makeTable(kBattleLogSettingsWindowHints);
// Empty, so at() throws for every id. Code that draws this window from the table must treat an id
// without an entry as normal and use find().
const TextTable MissionWindow;
// Also empty, and independent of MissionWindow: adding labels there does not give them hints. The
// first text for either one needs its own array in the unnamed namespace above and a makeTable
// call in its definition.
const TextTable MissionWindowHints;
// Some entries are parts of a message and not whole ones: "ERROR:" (52) ends in a colon and leaves
// the cause to another text, such as "Wrong path" (53). Text 46 quotes the folder name
// "flightmodels", which has to stay untranslated, since it is the name the user must find on disk.
const TextTable VehicleInformationWindow = makeTable(kVehicleInformationWindow);
// Two hints, for "Reset" (3) and "Disclaimer" (5). The second has a blank line between its two
// sentences, stored as "\n\n", so whatever shows it must cope with several lines.
const TextTable VehicleInformationWindowHints = makeTable(kVehicleInformationWindowHints);
// "Update checking" (4) is the label of a period; the periods themselves are worded in
// UpdatePeriod. Ids 12 and 13 have no text, so a loop from 2 to 17 with at() would stop with an
// exception at 12.
const TextTable VehicleInformationSettingsWindow = makeTable(kVehicleInformationSettingsWindow);
// Both hints share the id of their label, 4 and 5. The remaining labels have no hint, among them
// the units "Speed", "Mass" and "Length" (7 to 9).
const TextTable VehicleInformationSettingsWindowHints = makeTable(kVehicleInformationSettingsWindowHints);
// Two choices sit among the labels: 5 to 8 are the tracked devices from "None" to "Right", and 26
// to 28 are "Disabled", "Enabled" and "Crossed". With an index counted from 0 the text is at 5 +
// index or 26 + index, so index 2 gives "Left" or "Crossed". These two runs must stay consecutive
// for that to hold.
const TextTable VRSettingsWindow = makeTable(kVRSettingsWindow);
// Hints 12 to 17 describe position and rotation on the axes X, Y and Z, in that order, and have no
// labels in VRSettingsWindow; 22 is a question for the reset. Text 21 explains "Enabled" and
// "Crossed" by name, so it changes together with labels 27 and 28. The shortcuts are plain text,
// and editing them here does not change which keys work.
const TextTable VRSettingsWindowHints = makeTable(kVRSettingsWindowHints);
}  // namespace en

}  // namespace Locale
