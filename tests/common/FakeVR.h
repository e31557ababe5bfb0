/*
 * Declares one object that plays the runtime and its three interfaces, with public fields as the
 * channel between test and program. Tests set the first group of fields before or between calls,
 * and the overrides write the second group. The fields have no locking, so a test sharing the
 * object with another thread must synchronise access itself.
 */
#pragma once
// A recording VR runtime for tests: installed while the object lives, it
// keeps what the program did to its overlay and answers from fields the
// test sets (process running, controller roles, poses, action states,
// queued events, forced errors).
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/VRRuntime.h"

namespace testsupport {

// The four bases are separate subobjects, which lets genericInterface return this same object
// under three interface types. Keep their state here, so that a shutdown through one is seen by
// the others.
class FakeVR : public vr::Runtime, public vr::System, public vr::Overlay, public vr::Input {
public:
    FakeVR();
    ~FakeVR() override;

    // What the test controls.
    bool running = true;
    // Each error below stays in force for every matching call until the test sets it back to None.
    vr::InitError initError = vr::InitErrorNone;
    vr::OverlayError createError = vr::OverlayErrorNone;
    vr::OverlayError textureError = vr::OverlayErrorNone;
    vr::InputError manifestError = vr::InputErrorNone;
    // A role missing here is answered with kInvalidDeviceIndex, so an empty map means no
    // controllers.
    std::map<int32_t, vr::TrackedDeviceIndex> roles;  // controller role -> device
    vr::TrackedDevicePose poses[vr::kMaxTrackedDevices] = {};
    std::map<std::string, bool> pressed;  // action name -> state
    // Event types, taken from the front one per successful poll.
    std::deque<uint32_t> events;

    // What the program did.
    bool connected = false;
    int initCalls = 0;
    int shutdownCalls = 0;
    // Last value handed out by init; 0 until the first success.
    uint32_t token = 0;
    bool overlayExists = false;
    std::string key, name;
    uint32_t flags = 0;
    bool shown = false;
    // Negative one marks a value not set yet.
    float width = -1, alpha = -1, curvature = -1;
    // True when transform is relative to origin, false when it is relative to device. The initial
    // false also holds before any transform is set, so it does not prove a device-relative call.
    bool absolute = false;
    vr::TrackingOrigin origin = vr::TrackingSeated;
    vr::TrackedDeviceIndex device = 0;
    vr::Matrix34 transform{};
    std::vector<vr::Texture> textures;
    std::string manifestPath;
    // Filled by actionHandle as the program asks for names, so it also shows which actions were
    // requested.
    std::map<std::string, vr::ActionHandle> actions;

    // Runtime
    bool processRunning() override { return running; }
    uint32_t init(vr::InitError* error, vr::ApplicationType type) override;
    void shutdown() override;
    uint32_t initToken() override { return token; }
    // Accepts any version string while connected; an unknown one is turned down only by
    // genericInterface.
    bool isInterfaceVersionValid(const char*) override { return connected; }
    void* genericInterface(const char* version, vr::InitError* error) override;
    const char* initErrorDescription(vr::InitError error) override;
    // System
    bool pollNextEvent(vr::Event* event, uint32_t size) override;
    vr::TrackedDeviceIndex trackedDeviceIndexForControllerRole(vr::ControllerRole role) override;
    void deviceToAbsoluteTrackingPose(vr::TrackingOrigin origin, float predicted, vr::TrackedDevicePose* poses,
                                      uint32_t count) override;
    // Overlay
    vr::OverlayError createOverlay(const char* key, const char* name, vr::OverlayHandle* handle) override;
    vr::OverlayError destroyOverlay(vr::OverlayHandle handle) override;
    vr::OverlayError setOverlayFlag(vr::OverlayHandle handle, vr::OverlayFlag flag, bool enabled) override;
    vr::OverlayError showOverlay(vr::OverlayHandle handle) override;
    vr::OverlayError setOverlayWidthInMeters(vr::OverlayHandle handle, float width) override;
    vr::OverlayError setOverlayAlpha(vr::OverlayHandle handle, float alpha) override;
    vr::OverlayError setOverlayCurvature(vr::OverlayHandle handle, float curvature) override;
    vr::OverlayError setOverlayTransformAbsolute(vr::OverlayHandle handle, vr::TrackingOrigin origin,
                                                 const vr::Matrix34* transform) override;
    vr::OverlayError setOverlayTransformTrackedDeviceRelative(vr::OverlayHandle handle, vr::TrackedDeviceIndex device,
                                                              const vr::Matrix34* transform) override;
    vr::OverlayError setOverlayTexture(vr::OverlayHandle handle, const vr::Texture* texture) override;
    const char* overlayErrorName(vr::OverlayError error) override;
    // Input
    vr::InputError setActionManifestPath(const char* path) override;
    vr::InputError actionSetHandle(const char* name, vr::ActionSetHandle* handle) override;
    vr::InputError actionHandle(const char* name, vr::ActionHandle* handle) override;
    vr::InputError updateActionState(vr::ActiveActionSet* sets, uint32_t setSize, uint32_t count) override;
    vr::InputError digitalActionData(vr::ActionHandle action, vr::DigitalActionData* data, uint32_t size,
                                     uint64_t restrictToDevice) override;

private:
    // The same number is reused for every overlay created, so a handle kept from a destroyed
    // overlay works again after the next create.
    static constexpr vr::OverlayHandle kHandle = 0x77;
    // Needs a live connection and an existing overlay besides the right number, so calls made
    // after shutdown or destroyOverlay get InvalidHandle and record nothing.
    bool checkHandle(vr::OverlayHandle handle) const { return connected && overlayExists && handle == kHandle; }
};

}  // namespace testsupport
