// Test, fuzz and benchmark programs that link the whole program run without
// appInit: its ports are filled (and checked) the same way before main, so
// each program calls across the folders as the program does; the overlay's
// output controller and the script engine are made as appMain and appInit
// make them.
#include <cstdlib>

#include "app/Ports.h"
#include "overlay/OutputController.h"
#include "scripting/ScriptEngineCore.h"

namespace {
// Ends at exit, after the tests: its states close then.
ScriptEngine scriptEngine;
// Kept to the end of the process, also where appMain installs its own.
OSD::OutputController* const outputs = new OSD::OutputController;
const bool portsInstalled = [] {
    installPorts();
    if (!portsFilled(allPortSlots())) std::abort();
    OSD::installOutputs(outputs);
    return true;
}();
}  // namespace
