// Test, fuzz and benchmark programs that link the whole program run without
// appInit: its ports are filled (and checked) the same way before main, so
// each program calls across the folders as the program does; the overlay's
// output controller is made as appMain makes it.
#include <cstdlib>

#include "app/Ports.h"
#include "overlay/OutputController.h"

namespace {
// Kept to the end of the process, also where appMain installs its own.
OSD::OutputController* const outputs = new OSD::OutputController;
const bool portsInstalled = [] {
    installPorts();
    if (!portsFilled(allPortSlots())) std::abort();
    OSD::installOutputs(outputs);
    return true;
}();
}  // namespace
