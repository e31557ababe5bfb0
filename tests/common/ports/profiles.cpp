// Test programs below the whole program: no main window shows the profile.
#include "profiles/ProfilePorts.h"

namespace {
const bool filled = [] {
    profilePorts = {
        .setProfileName = [](const std::string&, bool) {},
        .rebuildIndicatorTree = [] {},
        .resetProfile = [] {},
        .benchmarkLeft = [] {},
    };
    return true;
}();
}  // namespace
