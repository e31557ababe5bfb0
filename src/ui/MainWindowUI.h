#pragma once
// The widgets of the main window and of the small windows built with it:
// Welcome, progress, State and About. Built once, never destroyed.
class Fl_Box;
class Fl_Browser;
class Fl_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Menu_Bar;
class Fl_Menu_Button;
class Fl_Progress;
class Fl_Select_Browser;
class CustomEventWindow;
class IndcDragTree;

struct MainWindowUI {
    Fl_Double_Window* welcomeWindow = nullptr;
    Fl_Box* welcomeText = nullptr;
    // Closes the box where no window manager gives it a title bar.
    Fl_Button* welcomeOk = nullptr;

    Fl_Double_Window* progressWindow = nullptr;
    Fl_Box* progressStatus = nullptr;
    Fl_Progress* progressBar = nullptr;

    Fl_Double_Window* stateWindow = nullptr;
    Fl_Menu_Bar* stateMenu = nullptr;
    Fl_Select_Browser* stateList = nullptr;

    Fl_Double_Window* aboutWindow = nullptr;
    Fl_Box* aboutTitle = nullptr;
    Fl_Box* aboutVersion = nullptr;
    Fl_Box* aboutInfo[3] = {nullptr, nullptr, nullptr};
    Fl_Browser* aboutSupporters = nullptr;

    CustomEventWindow* mainWindow = nullptr;
    IndcDragTree* tree = nullptr;
    Fl_Box* groundHint = nullptr;
    Fl_Group* buttonColumn = nullptr;
    Fl_Button* addButton = nullptr;       // AD
    Fl_Button* deleteButton = nullptr;    // DL
    Fl_Button* upButton = nullptr;        // UP
    Fl_Button* downButton = nullptr;      // DW
    Fl_Button* settingsButton = nullptr;  // ST
    Fl_Button* resetButton = nullptr;     // RS
    Fl_Button* aboutButton = nullptr;     // i
    Fl_Group* profileBar = nullptr;
    Fl_Choice* profileChoice = nullptr;
    Fl_Button* saveButton = nullptr;  // SV
    Fl_Button* openButton = nullptr;  // OP
    Fl_Group* toolButtons = nullptr;
    Fl_Button* vrButton = nullptr;        // VR
    Fl_Button* plotButton = nullptr;      // PL
    Fl_Button* vehicleButton = nullptr;   // VH
    Fl_Button* battleLogButton = nullptr; // BL
    Fl_Button* chatButton = nullptr;      // GC
    Fl_Button* stateShortcut = nullptr;   // F2
    Fl_Button* reloadShortcut = nullptr;  // F9
    Fl_Menu_Button* treeMenu = nullptr;

    void make();
    // First call: builds and wires everything and places the main window
    // without showing it. Later calls show the main window.
    void show();
    void updateTexts();
    void updateTitle();
};

extern MainWindowUI mainWindowUI;
