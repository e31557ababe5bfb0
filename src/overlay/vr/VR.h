#pragma once
#include <cstddef>
#include <cstdint>

// The VR overlay's service seam. No VR runtime is available on this system,
// so no VR overlay ever exists; the stored overlay transform is still kept
// so profiles keep it unchanged. Callers hold globalMutex.
namespace VR {

// Copies the stored absolute overlay transform: 3 rows of 4, the fourth
// column the translation. Starts as the identity rotation at (0, 0, -0.5).
void getOverlayMatrix(float out[12]);
// Stores the transform; a live overlay is not touched.
void setOverlayMatrix(const float in[12]);
// Applies the "[VR]" settings to the overlay; without one logs
// "ERROR: VR: Overlay is not created!".
void setOverlayParams();
// Drains the runtime's events; nothing to do without a runtime.
void checkSystem();
// Destroys the overlay and closes the runtime connection.
void shutdown();

// Placement used by the VR hotkeys. The stored offset ("pos_x", "pos_y",
// "pos_z" in device-relative modes) or the stored transform (fixed in the
// room) change; a live overlay would follow.
void moveOverlay(float dx, float dy, float dz);
void resetOverlayPosition();
// Width in metres of a live overlay.
void setOverlayWidth(float width);
// Fixes the transform at the tracked device's pose shifted by (x, y, z)
// along its axes; needs a device pose.
void setOverlayFromDevicePose(float x, float y, float z);
// Applies a tracking mode (0 fixed, 1 headset, 2 left, 3 right controller);
// returns the mode in force (unchanged without an overlay).
int32_t updateOverlayTransform(int32_t mode);
// Ids of the hotkeys whose VR action is pressed, at most `capacity`;
// returns how many were written. Main thread.
size_t pollActions(uint32_t* pressedIds, size_t capacity);

}  // namespace VR
