#include "ui/dialogs/SettingsTabs.h"

#include "core/Log.h"
#include "ui/UiHelpers.h"

namespace SettingsTabs {

void makeSubWindows() {}

void wire() {
    wireColorTab();
    wireGroupTab();
}

void trackChanges() {
    trackGroupChanges();
    trackHotkeysChanges();
    trackChildChanges(colorSchemeGroup());
}

void clearChangeMarks() {
    clearGroupMarks();
    clearHotkeysMarks();
    takeChangeMarks(colorSchemeGroup());
}

void updateTexts() {
    updateGroupTexts();
    updateColorTexts();
    updateHotkeysTexts();
}

void fill() {
    fillColorTab();
    fillGroupTab();
    fillHotkeysTab();
}

std::string applyGroups() { return applyGroupTab(); }
void applyColors() { applyColorScheme(); }
void applyHotkeys() { applyHotkeysTab(); }

void showFont() { logPrintf("INFO: Settings: Font window is not built yet\n"); }
void showStatusBar() { logPrintf("INFO: Settings: Status bar window is not built yet\n"); }
void showDefaultProfiles() { logPrintf("INFO: Settings: Default profiles window is not built yet\n"); }
void chooseGameShortcut() { logPrintf("INFO: Settings: Game shortcut is not built yet\n"); }
void useLocaleFont(const std::string&, const std::string&, const std::string&) {}

}  // namespace SettingsTabs
