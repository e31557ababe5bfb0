#pragma once
// The parts of the settings window beyond its program options: the Group,
// Color and Hotkeys tabs and the Font, Status bar and Default profiles
// windows. Called by SettingsWindow; main thread only.
#include <cstdint>
#include <string>

#include "locale/Locale.h"

class Fl_Choice;
class Fl_Group;
class Fl_Widget;
class Fl_Window;

namespace SettingsTabs {

// The window's parts: each is defined in its own file and made there on first
// use; the settings window holds them until exit, like its widgets.
struct GroupTab;
struct ColorTab;
struct HotkeysTab;
struct SubWindows;
GroupTab& groupTab();
ColorTab& colorTab();
HotkeysTab& hotkeysTab();
SubWindows& subWindows();
GroupTab* newGroupTab();
ColorTab* newColorTab();
HotkeysTab* newHotkeysTab();
SubWindows* newSubWindows();

void buildGroupTab(Fl_Group* tab);
void buildColorTab(Fl_Group* tab);
void buildHotkeysTab(Fl_Group* tab);
void makeSubWindows();
void wire();
void trackChanges();
void clearChangeMarks();
void updateTexts();
// Fills the tabs from the settings and the main thread's indicator set.
void fill();

// Apply steps on the main thread's indicator set. applyGroups returns an
// error text to show, empty when none.
std::string applyGroups();
void applyColors();
void applyHotkeys();

// Lists the program's fonts, "Default", then the system's TrueType fonts,
// selecting the current one.
void fillFontList();
void updateSubWindowTexts();
void showFont();
void showStatusBar();
void showDefaultProfiles();
void chooseGameShortcut();
// After a locale load: makes its overlay font current, or downloads it.
void useLocaleFont(const std::string& locale, const std::string& fontName, const std::string& fontUrl);

// Per tab, called by the functions above.
void wireGroupTab();
void trackGroupChanges();
// Keeps the marks once after an Apply whose formulas did not parse.
void clearGroupMarks();
void updateGroupTexts();
void fillGroupTab();
std::string applyGroupTab();
// Cancel and the close box: the draft of the groups and the edits typed for
// them are dropped; the set stays as filled or last applied.
void cancelGroupEdits();
// OK, or a hide from elsewhere: the draft is dropped.
void dropGroupDraft();
void fillColorTab();
void wireColorTab();
void applyColorScheme();
void updateColorTexts();
Fl_Group* colorSchemeGroup();
// The group tab's frame colour choice, refreshed with the slot list.
void setFrameColorChoice(Fl_Choice* choice);
void fillHotkeysTab();
void applyHotkeysTab();
void updateHotkeysTexts();
void clearHotkeysMarks();
void trackHotkeysChanges();
// The profile names listed by the first profile-slot choice.
int profileChoiceCount();
const char* profileChoiceText(int index);

// Provided by the settings window.
Fl_Window* settingsWindow();
bool settingsShown();
// Sets the widget's change mark (and activates Apply) while the settings
// window is shown, so filling it marks nothing.
void markIfShown(Fl_Widget* w);
// A text of a section, empty when the section lacks the id.
const std::string& sectionText(Locale::SectionId section, uint32_t id);
// The shown name of a "Default" choice (font, sound device): no section
// holds it, so it follows the built-in language.
const char* defaultChoiceText();

}  // namespace SettingsTabs
