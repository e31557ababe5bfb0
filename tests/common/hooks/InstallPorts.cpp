// Test, fuzz and benchmark programs that link the whole program run without
// appInit: its ports are filled (and checked) the same way before main, so
// each program calls across the folders as the program does; the overlay's
// output controller is made as appMain makes it.
#include <cstdlib>

#include "app/Ports.h"
#include "overlay/OutputController.h"

namespace {
const bool portsInstalled = [] {
    installPorts();
    if (!portsFilled(allPortSlots())) std::abort();
    // Kept to the end of the process: programs stop their outputs themselves.
    OSD::installOutputs(new OSD::OutputController);
    return true;
}();
}  // namespace
