#pragma once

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

}  // namespace VR
