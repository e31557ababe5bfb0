// Test programs below the whole program: the main window opens no dialog.
#include "ui/UiPorts.h"

namespace {
const bool filled = [] {
    uiPorts = {
        .openSettings = [](int) {},
        .openIndicatorSettings = [](uint32_t) {},
        .openAddIndicator = [] {},
        .openVrSettings = [] {},
        .openVehicleInfo = [] {},
        .openBattleLog = [] {},
        .openGameChat = [] {},
        .closeListWindows = [] {},
        .hideIndicatorWindows = [] {},
        .hideSettings = [] {},
    };
    return true;
}();
}  // namespace
