// Test programs below the whole program: no main window shows the profile.
#include "profiles/ProfilePorts.h"

#include <set>

namespace {
// The tree's open value rows, kept as a tree would keep them.
std::set<uint32_t> hiddenValues;

const bool filled = [] {
    profilePorts = {
        .setProfileName = [](const std::string&, bool) {},
        .rebuildIndicatorTree = [] {},
        .resetProfile = [] {},
        .benchmarkLeft = [] {},
        .valuesShownInList = [](uint32_t id) { return hiddenValues.count(id) == 0; },
        .setValuesHiddenInList = [](const std::vector<uint32_t>& ids) { hiddenValues = {ids.begin(), ids.end()}; },
    };
    return true;
}();
}  // namespace
