/*
 * Fans the settings window's general steps out to the Group, Color and Hotkeys tabs. The three
 * apply steps stay separate calls: the group step alone returns an error text, which the caller
 * holds until its other steps are done.
 */
#include "ui/dialogs/SettingsTabs.h"

#include "core/Log.h"
#include "ui/UiHelpers.h"

namespace SettingsTabs {


void wire() {
    wireColorTab();
    wireGroupTab();
    fillFontList();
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
    updateSubWindowTexts();
}

void fill() {
    fillColorTab();
    fillGroupTab();
    fillHotkeysTab();
}

std::string applyGroups() { return applyGroupTab(); }
void applyColors() { applyColorScheme(); }
void applyHotkeys() { applyHotkeysTab(); }


}  // namespace SettingsTabs
