#pragma once
// The calls the main window makes into the dialogs (ui/dialogs stands above
// ui), which app/ fills at start-up.
#include <array>
#include <cstdint>

#include "core/Ports.h"

struct UiPorts {
    // Opens the settings window or raises it; `group` is the group its Group
    // tab selects when filled (-1: the first, on the General tab).
    void (*openSettings)(int group) = nullptr;
    // Opens the window of the indicator chosen in the tree.
    void (*openIndicatorSettings)(uint32_t id) = nullptr;
    void (*openAddIndicator)() = nullptr;
    void (*openVrSettings)() = nullptr;
    void (*openVehicleInfo)() = nullptr;
    void (*openBattleLog)() = nullptr;
    void (*openGameChat)() = nullptr;
    // Closes the battle-log and chat windows and stops their pollers.
    void (*closeListWindows)() = nullptr;
    // Hides the add-indicator and indicator windows (the set they show changed).
    void (*hideIndicatorWindows)() = nullptr;
    void (*hideSettings)() = nullptr;

    std::array<PortSlot, 10> slots() const {
        return {{{"ui.openSettings", openSettings != nullptr},
                 {"ui.openIndicatorSettings", openIndicatorSettings != nullptr},
                 {"ui.openAddIndicator", openAddIndicator != nullptr},
                 {"ui.openVrSettings", openVrSettings != nullptr},
                 {"ui.openVehicleInfo", openVehicleInfo != nullptr},
                 {"ui.openBattleLog", openBattleLog != nullptr},
                 {"ui.openGameChat", openGameChat != nullptr},
                 {"ui.closeListWindows", closeListWindows != nullptr},
                 {"ui.hideIndicatorWindows", hideIndicatorWindows != nullptr},
                 {"ui.hideSettings", hideSettings != nullptr}}};
    }
};
static_assert(namesEverySlot<UiPorts>());

extern UiPorts uiPorts;
