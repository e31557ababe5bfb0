#pragma once
// The parts of the settings window beyond its program options: the Group,
// Color and Hotkeys tabs and the Font, Status bar and Default profiles
// windows. Called by SettingsWindow; main thread only.
#include <string>

class Fl_Group;

namespace SettingsTabs {

void buildGroupTab(Fl_Group* tab);
void buildColorTab(Fl_Group* tab);
void buildHotkeysTab(Fl_Group* tab);
void makeSubWindows();
void wire();
void trackChanges();
void clearChangeMarks();
void updateTexts();
// Fills the tabs from the settings (globalMutex taken where needed).
void fill();

// Apply steps, globalMutex held. applyGroups returns an error text to show
// once the lock is released, empty when none.
std::string applyGroups();
void applyColors();
void applyHotkeys();

void showFont();
void showStatusBar();
void showDefaultProfiles();
void chooseGameShortcut();
// After a locale load: makes its overlay font current, or downloads it.
void useLocaleFont(const std::string& locale, const std::string& fontName, const std::string& fontUrl);

}  // namespace SettingsTabs
