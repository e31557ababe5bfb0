#pragma once
// What the main window does when the profile changes: the profiles call up
// to ui/ through these. app/ fills them at start-up; each does nothing while
// there is no main window. Main thread.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Ports.h"

struct ProfilePorts {
    // Shows the profile's name and whether it has unsaved changes.
    void (*setProfileName)(const std::string& name, bool modified) = nullptr;
    // Rebuilds the indicator tree from the groups.
    void (*rebuildIndicatorTree)() = nullptr;
    // Closes the windows that edit the old profile and shows the new one.
    void (*resetProfile)() = nullptr;
    // Tells the player that a settings change ended benchmark mode; main
    // thread.
    void (*benchmarkLeft)() = nullptr;
    // Whether the tree shows the indicator's value rows open, and the ids
    // whose rows a loaded profile closes (all others open).
    bool (*valuesShownInList)(uint32_t id) = nullptr;
    void (*setValuesHiddenInList)(const std::vector<uint32_t>& ids) = nullptr;

    std::array<PortSlot, 6> slots() const {
        return {{{"profiles.setProfileName", setProfileName != nullptr},
                 {"profiles.rebuildIndicatorTree", rebuildIndicatorTree != nullptr},
                 {"profiles.resetProfile", resetProfile != nullptr},
                 {"profiles.benchmarkLeft", benchmarkLeft != nullptr},
                 {"profiles.valuesShownInList", valuesShownInList != nullptr},
                 {"profiles.setValuesHiddenInList", setValuesHiddenInList != nullptr}}};
    }
};
static_assert(namesEverySlot<ProfilePorts>());

extern ProfilePorts profilePorts;
