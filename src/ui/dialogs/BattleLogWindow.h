#pragma once
// The battle log window: the battle messages with their time, keyword
// highlights in their own colours, its settings and highlight windows.
#include "ui/dialogs/LogWindow.h"

class CustomBrowser;
class Fl_Input;
class Fl_Tree;

class BattleLogWindow : public LogWindow {
public:
    static BattleLogWindow& instance();
    // Opens the window (starting the poller) or raises it.
    static void show();
    static void updateTexts();
    // The main window's close path: the window closes while shown.
    static void closeIfShown();
    static void stopPoller();

    Fl_Group* highlightsGroup = nullptr;
    Fl_Button* addButton = nullptr;
    Fl_Button* removeButton = nullptr;
    Fl_Tree* highlightList = nullptr;

    Fl_Double_Window* highlightWindow = nullptr;
    Fl_Box* keywordLabel = nullptr;
    Fl_Input* keywordInput = nullptr;
    Fl_Check_Button* foregroundCheck = nullptr;
    Fl_Button* foregroundButton = nullptr;
    Fl_Check_Button* backgroundCheck = nullptr;
    Fl_Button* backgroundButton = nullptr;
    Fl_Button* highlightOk = nullptr;
    Fl_Button* highlightCancel = nullptr;
    WindowGeometry highlightGeometry{-1, -1, -1, -1};
    bool editMode = false;

    // Actions, public for the tests.
    void openSettings();
    void applySettings();
    void editHighlight();
    void applyHighlight();
    void removeHighlight();
    void saveLog();
    void copyLine();
    void toggleBorderless();
    void onHighlightClose();
    static void refresh(void* self);

private:
    BattleLogWindow();
    void make();
    void fillHighlightList();
    void redrawAllLines();
};
