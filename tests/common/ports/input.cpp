// Test programs below the whole program: input's ports do what no VR and no
// overlay window do. A test that watches a port puts its own fake in.
#include "input/InputPorts.h"

namespace {
const bool filled = [] {
    inputPorts = {
        .pollVrActions = [](uint32_t*, size_t) -> size_t { return 0; },
        .screenToOverlay = [](float&, float&) {},
    };
    return true;
}();
}  // namespace
