#include "ui/dialogs/SettingsTabs.h"

#include "core/Log.h"

namespace SettingsTabs {

void buildGroupTab(Fl_Group*) {}
void buildColorTab(Fl_Group*) {}
void buildHotkeysTab(Fl_Group*) {}
void makeSubWindows() {}
void wire() {}
void trackChanges() {}
void clearChangeMarks() {}
void updateTexts() {}
void fill() {}
std::string applyGroups() { return {}; }
void applyColors() {}
void applyHotkeys() {}
void showFont() { logPrintf("INFO: Settings: Font window is not built yet\n"); }
void showStatusBar() { logPrintf("INFO: Settings: Status bar window is not built yet\n"); }
void showDefaultProfiles() { logPrintf("INFO: Settings: Default profiles window is not built yet\n"); }
void chooseGameShortcut() { logPrintf("INFO: Settings: Game shortcut is not built yet\n"); }
void useLocaleFont(const std::string&, const std::string&, const std::string&) {}

}  // namespace SettingsTabs
