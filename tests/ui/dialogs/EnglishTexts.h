#pragma once
// The built-in English texts in force, switched to as the settings window
// switches: the windows made take the new texts, as their labels point into
// the tables a switch replaces.
#include "locale/Locale.h"
#include "ui/dialogs/SettingsWindow.h"

namespace uitest {
inline void useEnglishTexts() {
    Locale::selectBuiltin(0);
    SettingsWindow::refreshAllTexts();
}
}  // namespace uitest
