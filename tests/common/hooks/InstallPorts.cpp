// Test, fuzz and benchmark programs that link the whole program run without
// appInit: its ports are filled (and checked) the same way before main, so
// each program calls across the folders as the program does.
#include <cstdlib>

#include "app/Ports.h"

namespace {
const bool portsInstalled = [] {
    installPorts();
    if (!portsFilled(allPortSlots())) std::abort();
    return true;
}();
}  // namespace
