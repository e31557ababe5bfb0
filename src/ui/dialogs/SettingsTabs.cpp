#include "ui/dialogs/SettingsTabs.h"

#include "core/Log.h"
#include "ui/UiHelpers.h"

namespace SettingsTabs {

void buildGroupTab(Fl_Group*) {}
void makeSubWindows() {}

void wire() { wireColorTab(); }

void trackChanges() {
    trackHotkeysChanges();
    trackChildChanges(colorSchemeGroup());
}

void clearChangeMarks() {
    clearHotkeysMarks();
    takeChangeMarks(colorSchemeGroup());
}

void updateTexts() {
    updateColorTexts();
    updateHotkeysTexts();
}

void fill() {
    fillColorTab();
    fillHotkeysTab();
}

std::string applyGroups() { return {}; }
void applyColors() { applyColorScheme(); }
void applyHotkeys() { applyHotkeysTab(); }

void showFont() { logPrintf("INFO: Settings: Font window is not built yet\n"); }
void showStatusBar() { logPrintf("INFO: Settings: Status bar window is not built yet\n"); }
void showDefaultProfiles() { logPrintf("INFO: Settings: Default profiles window is not built yet\n"); }
void chooseGameShortcut() { logPrintf("INFO: Settings: Game shortcut is not built yet\n"); }
void useLocaleFont(const std::string&, const std::string&, const std::string&) {}

}  // namespace SettingsTabs
