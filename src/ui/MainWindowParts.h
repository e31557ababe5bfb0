#pragma once
// Pieces of the main window kept in their own files; wired by
// MainWindowUI::show. Main thread only.
#include <FL/Fl_Menu_Item.H>

struct MainWindowUI;
class Fl_Widget;

// Indicator tree.
Fl_Menu_Item* treeMenuItems();
void wireIndicatorTree(MainWindowUI& ui);
void updateTreeMenuTexts();
void onDeleteIndicator(Fl_Widget*, void*);
void onMoveIndicatorUp(Fl_Widget*, void*);
void onMoveIndicatorDown(Fl_Widget*, void*);

// Profile bar.
void wireProfileBar(MainWindowUI& ui);

// State window.
Fl_Menu_Item* stateMenuItems();
void wireStateWindow(MainWindowUI& ui);
void updateStateWindowTexts(MainWindowUI& ui);
void showStateWindow(Fl_Widget* = nullptr, void* = nullptr);
void closeStateWindow();

// Welcome and About windows.
void wireAboutWindows(MainWindowUI& ui);
// Texts of both windows in the current language.
void updateAboutTexts(MainWindowUI& ui);
void showAboutWindow(Fl_Widget* = nullptr, void* = nullptr);
// Shows the Welcome window once per configuration.
void showWelcomeOnFirstRun(MainWindowUI& ui);
