#pragma once
// Overlay state shared by the overlay's own files; guarded by osdMutex.
#include <cstdint>

namespace OSD::state {
extern int32_t outputType;
extern int32_t windowMode;
extern uint32_t renderer;
}  // namespace OSD::state
