#pragma once
// The calls the chart window makes into folders above it. app/ fills them at
// start-up.
#include <array>
#include <string>

#include "core/Ports.h"

struct PlotPorts {
    // Runs the program's file chooser for a CSV log (main thread): 0 with a
    // path, 1 cancelled, -1 failure.
    int (*chooseCsvLog)(std::string& path, const std::string& startFolder) = nullptr;

    std::array<PortSlot, 1> slots() const { return {{{"plot.chooseCsvLog", chooseCsvLog != nullptr}}}; }
};
static_assert(namesEverySlot<PlotPorts>());

extern PlotPorts plotPorts;
