// Test programs below the whole program: "Check for Updates" checks nothing.
#include "ui/dialogs/DialogPorts.h"

namespace {
const bool filled = [] {
    dialogPorts = {.runUpdateCheck = [](bool) {}};
    return true;
}();
}  // namespace
