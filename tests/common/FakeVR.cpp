/*
 * Answers the VR runtime calls from plain member fields and stores the arguments of accepted
 * overlay calls for tests to inspect. A successful init sets connected, which genericInterface
 * needs before it hands out the system, overlay and input interfaces. createOverlay then issues
 * the one handle that the other overlay calls check. On the input side, actionHandle assigns
 * numbers to names, and digitalActionData maps a number back to its name to look up the pressed
 * state.
 */
#include "FakeVR.h"

#include <cstring>

namespace testsupport {

FakeVR::FakeVR() { vr::setRuntime(this); }

// Passes nullptr rather than restoring an earlier runtime, so the lifetimes of two fakes should
// not overlap.
FakeVR::~FakeVR() { vr::setRuntime(nullptr); }

uint32_t FakeVR::init(vr::InitError* error, vr::ApplicationType) {
    ++initCalls;
    *error = initError;
    // A forced failure still counts in initCalls, but leaves connected and token as they were.
    if (initError != vr::InitErrorNone) return 0;
    connected = true;
    // Counts up from 1 and is not reset by shutdown, so a reconnect is visible as a new token: 1
    // after the first init, 2 after the second.
    return ++token;
}

void FakeVR::shutdown() {
    ++shutdownCalls;
    connected = false;
    // The overlay goes away with the connection, which invalidates its handle; recorded values
    // such as width and textures stay readable.
    overlayExists = false;
}

void* FakeVR::genericInterface(const char* version, vr::InitError* error) {
    *error = vr::InitErrorNone;
    if (!connected) {
        *error = vr::InitErrorInterfaceNotFound;
        return nullptr;
    }
    // The result travels as void*, so each cast must pick the right base first: with several bases
    // their addresses inside the object differ, and a plain this would give the caller the wrong
    // one.
    if (std::strcmp(version, vr::kSystemInterface) == 0) return static_cast<vr::System*>(this);
    if (std::strcmp(version, vr::kOverlayInterface) == 0) return static_cast<vr::Overlay*>(this);
    if (std::strcmp(version, vr::kInputInterface) == 0) return static_cast<vr::Input*>(this);
    *error = vr::InitErrorInterfaceNotFound;
    return nullptr;
}

const char* FakeVR::initErrorDescription(vr::InitError error) {
    return error == vr::InitErrorNoServerForBackgroundApp ? "Not starting vrserver for background app (121)"
                                                           : "Some error";
}

bool FakeVR::pollNextEvent(vr::Event* event, uint32_t size) {
    // A size mismatch reports no event and leaves the queue intact.
    if (events.empty() || size != sizeof(vr::Event)) return false;
    // Only the type is filled in; the remaining fields read as zero.
    std::memset(event, 0, sizeof *event);
    event->eventType = events.front();
    events.pop_front();
    return true;
}

vr::TrackedDeviceIndex FakeVR::trackedDeviceIndexForControllerRole(vr::ControllerRole role) {
    auto it = roles.find(role);
    return it == roles.end() ? vr::kInvalidDeviceIndex : it->second;
}

void FakeVR::deviceToAbsoluteTrackingPose(vr::TrackingOrigin, float, vr::TrackedDevicePose* out, uint32_t count) {
    // Origin and prediction time are ignored. Entries past kMaxTrackedDevices are left unwritten
    // when the caller asks for more.
    for (uint32_t i = 0; i < count && i < vr::kMaxTrackedDevices; ++i) out[i] = poses[i];
}

vr::OverlayError FakeVR::createOverlay(const char* k, const char* n, vr::OverlayHandle* handle) {
    // The forced error wins over the in-use check, and neither failure writes *handle.
    if (createError != vr::OverlayErrorNone) return createError;
    // One overlay at a time, whatever its key: a second create fails until destroyOverlay or
    // shutdown.
    if (overlayExists) return vr::OverlayErrorKeyInUse;
    key = k;
    name = n;
    overlayExists = true;
    *handle = kHandle;
    return vr::OverlayErrorNone;
}

vr::OverlayError FakeVR::destroyOverlay(vr::OverlayHandle handle) {
    if (!checkHandle(handle)) return vr::OverlayErrorInvalidHandle;
    overlayExists = false;
    return vr::OverlayErrorNone;
}

vr::OverlayError FakeVR::setOverlayFlag(vr::OverlayHandle handle, vr::OverlayFlag flag, bool enabled) {
    if (!checkHandle(handle)) return vr::OverlayErrorInvalidHandle;
    // The flag value is itself the bit mask, not a bit number: clearing 2 from 6 leaves 4.
    flags = enabled ? (flags | flag) : (flags & ~uint32_t(flag));
    return vr::OverlayErrorNone;
}

vr::OverlayError FakeVR::showOverlay(vr::OverlayHandle handle) {
    if (!checkHandle(handle)) return vr::OverlayErrorInvalidHandle;
    shown = true;
    return vr::OverlayErrorNone;
}

vr::OverlayError FakeVR::setOverlayWidthInMeters(vr::OverlayHandle handle, float w) {
    if (!checkHandle(handle)) return vr::OverlayErrorInvalidHandle;
    width = w;
    return vr::OverlayErrorNone;
}

vr::OverlayError FakeVR::setOverlayAlpha(vr::OverlayHandle handle, float a) {
    if (!checkHandle(handle)) return vr::OverlayErrorInvalidHandle;
    alpha = a;
    return vr::OverlayErrorNone;
}

vr::OverlayError FakeVR::setOverlayCurvature(vr::OverlayHandle handle, float c) {
    if (!checkHandle(handle)) return vr::OverlayErrorInvalidHandle;
    curvature = c;
    return vr::OverlayErrorNone;
}

vr::OverlayError FakeVR::setOverlayTransformAbsolute(vr::OverlayHandle handle, vr::TrackingOrigin o,
                                                     const vr::Matrix34* m) {
    if (!checkHandle(handle)) return vr::OverlayErrorInvalidHandle;
    // Tells which of origin and device applies to the stored transform; the other keeps its
    // earlier value.
    absolute = true;
    origin = o;
    transform = *m;
    return vr::OverlayErrorNone;
}

vr::OverlayError FakeVR::setOverlayTransformTrackedDeviceRelative(vr::OverlayHandle handle, vr::TrackedDeviceIndex d,
                                                                  const vr::Matrix34* m) {
    if (!checkHandle(handle)) return vr::OverlayErrorInvalidHandle;
    absolute = false;
    device = d;
    transform = *m;
    return vr::OverlayErrorNone;
}

vr::OverlayError FakeVR::setOverlayTexture(vr::OverlayHandle handle, const vr::Texture* texture) {
    if (!checkHandle(handle)) return vr::OverlayErrorInvalidHandle;
    // Checked after the handle and before recording, so textures holds accepted submissions only,
    // in order.
    if (textureError != vr::OverlayErrorNone) return textureError;
    textures.push_back(*texture);
    return vr::OverlayErrorNone;
}

const char* FakeVR::overlayErrorName(vr::OverlayError error) {
    switch (error) {
        case vr::OverlayErrorNone: return "VROverlayError_None";
        case vr::OverlayErrorKeyInUse: return "VROverlayError_KeyInUse";
        case vr::OverlayErrorInvalidTexture: return "VROverlayError_InvalidTexture";
        case vr::OverlayErrorInvalidHandle: return "VROverlayError_InvalidHandle";
        default: return "VROverlayError_Other";
    }
}

vr::InputError FakeVR::setActionManifestPath(const char* path) {
    // Recorded even when manifestError makes the call fail.
    manifestPath = path;
    return manifestError;
}

vr::InputError FakeVR::actionSetHandle(const char* n, vr::ActionSetHandle* handle) {
    *handle = std::strcmp(n, "/actions/hotkeys") == 0 ? 0x5e7 : 0;
    // Zero doubles as the not-found mark; 0x5e7 must match the value updateActionState expects.
    return *handle ? vr::InputErrorNone : vr::InputErrorNameNotFound;
}

vr::InputError FakeVR::actionHandle(const char* n, vr::ActionHandle* handle) {
    auto it = actions.find(n);
    // The first name gets 0x1000, the next 0x1001. Asking again returns the same number, and since
    // entries are not erased here, numbers do not collide.
    if (it == actions.end()) it = actions.emplace(n, 0x1000 + actions.size()).first;
    *handle = it->second;
    return vr::InputErrorNone;
}

vr::InputError FakeVR::updateActionState(vr::ActiveActionSet* sets, uint32_t setSize, uint32_t count) {
    // Validates the arguments without latching any state; digitalActionData reads pressed at the
    // time of its own call.
    return sets && setSize == sizeof(vr::ActiveActionSet) && count == 1 && sets[0].actionSet == 0x5e7
               ? vr::InputErrorNone
               : vr::InputErrorInvalidHandle;
}

vr::InputError FakeVR::digitalActionData(vr::ActionHandle action, vr::DigitalActionData* data, uint32_t size,
                                         uint64_t) {
    if (size != sizeof(vr::DigitalActionData)) return vr::InputErrorInvalidHandle;
    // The map is keyed by name, so the handle is found by a linear search; one that actionHandle
    // never issued falls through to the error.
    for (const auto& [n, h] : actions) {
        if (h != action) continue;
        auto it = pressed.find(n);
        data->active = true;
        // A name absent from pressed reads as active but not pressed, and find avoids inserting
        // it.
        data->state = it != pressed.end() && it->second;
        return vr::InputErrorNone;
    }
    return vr::InputErrorInvalidHandle;
}

}  // namespace testsupport
