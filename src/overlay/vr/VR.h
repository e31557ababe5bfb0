#pragma once
// The VR overlay: the connection to the VR runtime, the overlay that shows
// the overlay window's texture, its placement (fixed in the room, or
// relative to the headset or a controller) and the input actions that press
// hotkeys. Every call takes the module's own connection lock (order in
// core/AppState.h). The functions without a section argument read and
// commit the "[VR]" section, whose writers are all on the main thread: main
// thread only.
#include <cstddef>
#include <cstdint>

#include "settings/Settings.h"

namespace settingsdoor {
class Watch;
}

namespace VR {

// Connection. init: true once the runtime is connected and the overlay
// exists and is configured. Without the runtime's process it logs once and
// fails at once until the process is seen again (checked about once a
// second); failed connections are retried after a pause.
bool init();
// init from a copy of the "[VR]" section, for a thread that may not read the
// settings (the overlay's frames): the placement mode in force waits for
// takeModeFound instead of going into the settings.
bool init(const Settings::VR& params);
// The mode in force a connection from a frame found; false when none waits.
bool takeModeFound(int32_t& mode);
// Whether the runtime's process runs (without it VR is unavailable).
bool runtimeRunning();
// Whether the runtime's overlay interface is available.
bool getOverlayInterface();
// Whether the overlay exists.
bool overlayExists();
// Destroys the overlay, forgets the actions and disconnects.
void shutdown();
// The VR mode's owner: VR mode switched off closes the connection.
void watchSettings(settingsdoor::Watch& watch);
// Drains the runtime's events; a quit event disconnects. Main thread.
void checkSystem();

// Overlay parameters from the "[VR]" settings: premultiplied flag, shown,
// placement, width, opacity, curvature. Without an overlay logs
// "ERROR: VR: Overlay is not created!".
void setOverlayParams();
void setOverlayWidth(float width);
void setOverlayAlpha(float alpha);
void setOverlayCurvature(float curvature);

// Placement. updateOverlayTransform applies a mode (0 fixed in the room,
// 1 headset, 2 left, 3 right controller) and returns the mode in force: a
// missing controller falls back to the headset (1). Unchanged without an
// overlay.
int32_t updateOverlayTransform(int32_t mode);
// updateOverlayTransform(mode), the mode in force stored in the VR settings.
void setTrackedDevice(int32_t mode);
// Moves the stored offset ("pos_x/y/z" in device-relative modes) or the
// stored transform (fixed mode) and applies it to a live overlay.
void moveOverlay(float dx, float dy, float dz);
// Places the overlay 0.5 m in front of its reference.
void resetOverlayPosition();
// Sets the stored transform to the tracked device's pose shifted by
// (x, y, z) along the device's axes; does not apply it.
void setOverlayFromDevicePose(float x, float y, float z);

// The stored transform: 3 rows of 4, the fourth column the translation.
// Starts as the identity rotation at (0, 0, -0.5).
void getOverlayMatrix(float out[12]);
void setOverlayMatrix(const float in[12]);
void getOverlayTranslation(float out[3]);
void setOverlayTranslation(const float in[3]);
// Rotation as three angles in radians: the rotation block is
// Rx(-a2) * Ry(-a0) * Rz(-a1); reading gives back what was set.
void getOverlayRotation(float out[3]);
void setOverlayRotation(const float in[3]);

// The frame's texture for the overlay: a GL texture name, or the shared
// handle of a Direct3D 11 texture. Nothing without an overlay. A failed
// submission disconnects; reconnecting then waits, longer after each
// failure in a row.
void submitTextureOGL(uint32_t texture);
void submitTextureD3D11(uint64_t sharedHandle);

// Errors meant for a message box are logged where they happen and kept for
// the main thread, which shows the last one with no lock held.
void showPendingError();

// Input actions. initActions: the manifest, the action set and one action
// per named hotkey (ids and names taken from a snapshot of the registry).
void initActions();
bool isActionPressed(uint64_t action);
// Ids of the hotkeys whose action is pressed, at most `capacity`; returns
// how many were written.
size_t pollActions(uint32_t* pressedIds, size_t capacity);

}  // namespace VR
