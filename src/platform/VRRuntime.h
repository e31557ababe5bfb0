#pragma once
// The VR runtime as the overlay sees it: a connection with an init token,
// interfaces fetched by name (system, overlay, input), events, controller
// roles, device poses, overlays and their texture, and input actions. No VR
// runtime exists on this system: the installed runtime is an absent one
// whose connection always fails; tests install a recording fake.
#include <cstddef>
#include <cstdint>

namespace vr {

using OverlayHandle = uint64_t;
using ActionSetHandle = uint64_t;
using ActionHandle = uint64_t;
using TrackedDeviceIndex = uint32_t;

constexpr TrackedDeviceIndex kHmdIndex = 0;
constexpr TrackedDeviceIndex kInvalidDeviceIndex = 0xFFFFFFFFu;
constexpr uint32_t kMaxTrackedDevices = 64;

constexpr const char* kSystemInterface = "FnTable:IVRSystem_022";
constexpr const char* kOverlayInterface = "FnTable:IVROverlay_027";
constexpr const char* kInputInterface = "FnTable:IVRInput_010";

enum ApplicationType : int32_t { ApplicationOverlay = 2 };

enum InitError : int32_t {
    InitErrorNone = 0,
    InitErrorInstallationNotFound = 100,
    InitErrorInterfaceNotFound = 105,
    InitErrorNoServerForBackgroundApp = 121,
};
enum OverlayError : int32_t {
    OverlayErrorNone = 0,
    OverlayErrorUnknownOverlay = 10,
    OverlayErrorInvalidHandle = 11,
    OverlayErrorKeyInUse = 13,
    OverlayErrorInvalidTexture = 23,
    OverlayErrorTextureNotLoaded = 27,
};
enum InputError : int32_t {
    InputErrorNone = 0,
    InputErrorNameNotFound = 1,
    InputErrorInvalidHandle = 3,
    InputErrorMismatchedActionManifest = 15,
    InputErrorMissingSkeletonData = 16,
};
enum TrackingOrigin : int32_t { TrackingSeated = 0, TrackingStanding = 1 };
enum ControllerRole : int32_t { RoleLeftHand = 1, RoleRightHand = 2 };
enum TextureType : int32_t { TextureOpenGL = 1, TextureDXGISharedHandle = 5 };
enum ColorSpace : int32_t { ColorSpaceAuto = 0 };
enum OverlayFlag : uint32_t { OverlayFlagIsPremultiplied = 0x200000 };
enum EventType : uint32_t { EventQuit = 700 };

struct Matrix34 {
    float m[3][4];
};

struct TrackedDevicePose {
    Matrix34 deviceToAbsoluteTracking;
    float velocity[3];
    float angularVelocity[3];
    int32_t trackingResult;
    bool poseIsValid;
    bool deviceIsConnected;
};

struct Event {
    uint32_t eventType;
    TrackedDeviceIndex trackedDeviceIndex;
    float eventAgeSeconds;
    uint8_t data[52];
};
static_assert(sizeof(Event) == 64, "event record");

struct Texture {
    uint64_t handle;  // a GL texture name or a shared texture handle
    TextureType type;
    ColorSpace colorSpace;
};

struct ActiveActionSet {
    ActionSetHandle actionSet;
    uint64_t restrictedToDevice;
    ActionSetHandle secondaryActionSet;
    uint32_t padding;
    int32_t priority;
};
static_assert(sizeof(ActiveActionSet) == 32, "active action set record");

struct DigitalActionData {
    bool active;
    uint64_t activeOrigin;
    bool state;
    bool changed;
    float updateTime;
};
static_assert(sizeof(DigitalActionData) == 24, "digital action record");

class System {
public:
    virtual ~System() = default;
    virtual bool pollNextEvent(Event* event, uint32_t size) = 0;
    virtual TrackedDeviceIndex trackedDeviceIndexForControllerRole(ControllerRole role) = 0;
    virtual void deviceToAbsoluteTrackingPose(TrackingOrigin origin, float predictedSeconds, TrackedDevicePose* poses,
                                              uint32_t count) = 0;
};

class Overlay {
public:
    virtual ~Overlay() = default;
    virtual OverlayError createOverlay(const char* key, const char* name, OverlayHandle* handle) = 0;
    virtual OverlayError destroyOverlay(OverlayHandle handle) = 0;
    virtual OverlayError setOverlayFlag(OverlayHandle handle, OverlayFlag flag, bool enabled) = 0;
    virtual OverlayError showOverlay(OverlayHandle handle) = 0;
    virtual OverlayError setOverlayWidthInMeters(OverlayHandle handle, float width) = 0;
    virtual OverlayError setOverlayAlpha(OverlayHandle handle, float alpha) = 0;
    virtual OverlayError setOverlayCurvature(OverlayHandle handle, float curvature) = 0;
    virtual OverlayError setOverlayTransformAbsolute(OverlayHandle handle, TrackingOrigin origin,
                                                     const Matrix34* transform) = 0;
    virtual OverlayError setOverlayTransformTrackedDeviceRelative(OverlayHandle handle, TrackedDeviceIndex device,
                                                                  const Matrix34* transform) = 0;
    virtual OverlayError setOverlayTexture(OverlayHandle handle, const Texture* texture) = 0;
    virtual const char* overlayErrorName(OverlayError error) = 0;
};

class Input {
public:
    virtual ~Input() = default;
    virtual InputError setActionManifestPath(const char* path) = 0;
    virtual InputError actionSetHandle(const char* name, ActionSetHandle* handle) = 0;
    virtual InputError actionHandle(const char* name, ActionHandle* handle) = 0;
    virtual InputError updateActionState(ActiveActionSet* sets, uint32_t setSize, uint32_t count) = 0;
    virtual InputError digitalActionData(ActionHandle action, DigitalActionData* data, uint32_t size,
                                         uint64_t restrictToDevice) = 0;
};

class Runtime {
public:
    virtual ~Runtime() = default;
    // The runtime's own process runs (cheap; called periodically).
    virtual bool processRunning() = 0;
    // Connects; returns the new init token, 0 with *error set on failure.
    virtual uint32_t init(InitError* error, ApplicationType type) = 0;
    virtual void shutdown() = 0;
    virtual uint32_t initToken() = 0;
    virtual bool isInterfaceVersionValid(const char* version) = 0;
    // System, Overlay or Input by name; null when unavailable.
    virtual void* genericInterface(const char* version, InitError* error) = 0;
    virtual const char* initErrorDescription(InitError error) = 0;
};

// The installed runtime (never null). Install before VR is used; the caller
// keeps ownership; null restores the absent runtime.
Runtime& runtime();
void setRuntime(Runtime* runtime);

// True when a process named `name` runs, from /proc/<pid>/comm.
bool processRunning(const char* name);

}  // namespace vr
