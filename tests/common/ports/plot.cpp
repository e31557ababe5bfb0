// Test programs below the whole program: the chart window's file chooser is
// cancelled.
#include "plot/PlotPorts.h"

namespace {
const bool filled = [] {
    plotPorts = {.chooseCsvLog = [](std::string&, const std::string&) { return 1; }};
    return true;
}();
}  // namespace
