#include "overlay/vr/VR.h"

#include <cstring>

#include "core/Log.h"

namespace VR {
namespace {

float overlayMatrix[12] = {
    1.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 1.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 1.0f, -0.5f,
};

}  // namespace

void getOverlayMatrix(float out[12]) { std::memcpy(out, overlayMatrix, sizeof overlayMatrix); }

void setOverlayMatrix(const float in[12]) { std::memcpy(overlayMatrix, in, sizeof overlayMatrix); }

void setOverlayParams() { logPrintf("ERROR: VR: Overlay is not created!\n"); }

void checkSystem() {}

void shutdown() {}

}  // namespace VR
