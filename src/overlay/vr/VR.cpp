#include "overlay/vr/VR.h"

#include <cstring>

#include "core/Log.h"
#include "settings/Settings.h"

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

void moveOverlay(float dx, float dy, float dz) {
    if (settings.vr.tracked_device != 0) {
        settings.vr.pos_x += dx;
        settings.vr.pos_y += dy;
        settings.vr.pos_z += dz;
    } else {
        overlayMatrix[3] += dx;
        overlayMatrix[7] += dy;
        overlayMatrix[11] += dz;
    }
}

void resetOverlayPosition() {
    if (settings.vr.tracked_device != 0) {
        settings.vr.pos_x = 0.0f;
        settings.vr.pos_y = 0.0f;
        settings.vr.pos_z = -0.5f;
    } else {
        const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5f};
        std::memcpy(overlayMatrix, identity, sizeof overlayMatrix);
    }
}

void setOverlayWidth(float) {}

void setOverlayFromDevicePose(float, float, float) {}

int32_t updateOverlayTransform(int32_t mode) { return mode; }

size_t pollActions(uint32_t*, size_t) { return 0; }

}  // namespace VR
