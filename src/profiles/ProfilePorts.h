#pragma once
// What the main window does when the profile changes: the profiles call up
// to ui/ through these. app/ fills them at start-up; each does nothing while
// there is no main window. Main thread.
#include <array>
#include <string>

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

    std::array<PortSlot, 4> slots() const {
        return {{{"profiles.setProfileName", setProfileName != nullptr},
                 {"profiles.rebuildIndicatorTree", rebuildIndicatorTree != nullptr},
                 {"profiles.resetProfile", resetProfile != nullptr},
                 {"profiles.benchmarkLeft", benchmarkLeft != nullptr}}};
    }
};
static_assert(namesEverySlot<ProfilePorts>());

extern ProfilePorts profilePorts;
