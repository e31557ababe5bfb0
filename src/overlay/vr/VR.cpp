// The VR overlay on the VR runtime interface, and its input actions.
#include "core/Lock.h"
#include "overlay/vr/VR.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Util.h"
#include "input/Hotkeys.h"
#include "locale/BoxTexts.h"
#include "platform/VRRuntime.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace VR {

namespace {

constexpr const char* kOverlayKey = "VR.VORKA.OSD";
constexpr const char* kOverlayName = "VORKA OSD";
// The action names in the manifest and in the handle lookups are both built from these two
// constants, so the prefix has to keep starting with the set's path. A hotkey named Toggle becomes
// "/actions/hotkeys/in/Toggle".
constexpr const char* kActionSet = "/actions/hotkeys";
constexpr const char* kActionPrefix = "/actions/hotkeys/in/";
// How often a missing runtime process is looked for again.
constexpr double kProcessCheckSeconds = 1.0;
// Pause after a failed connection before the next attempt.
constexpr double kConnectRetrySeconds = 1.0;
// Pauses after failed texture submissions: doubling up to the maximum.
constexpr double kSubmitBackoffFirst = 1.0;
constexpr double kSubmitBackoffMax = 60.0;

// Guards the connection: every name below this one, and each call into the
// runtime. Its rank is LockRank::VrConnection.
Mutex<LockRank::VrConnection> connection;
using Hold = ::Hold<LockRank::VrConnection>;
using Connection = Held<LockRank::VrConnection>;

}  // namespace

// The forms that run with the connection held.
void shutdown(Connection);
// The Connection argument stands for a lock already taken. The public overloads without it take
// the lock and forward here, so code that already holds the connection passes its hold on instead
// of calling those.
void initActions(Connection);
bool isActionPressed(Connection, uint64_t action);

namespace {

// Zero means no overlay, which the rest of the code also reads as "not connected".
vr::OverlayHandle overlayHandle = 0;
// Three rows of four, row by row: cells 3, 7 and 11 are the x, y and z translation, the others the
// rotation. Used only for absolute placement; placement on a device takes its offset from the
// settings.
float overlayTransform[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5f};
vr::TrackingOrigin trackingOrigin = vr::TrackingSeated;
// The device that applyRelative() attaches to and setOverlayFromDevicePose() reads. Absolute
// placement leaves it alone, so it keeps the last device chosen.
vr::TrackedDeviceIndex trackedDevice = vr::kHmdIndex;

// Interfaces fetched by name, valid for the init token they were fetched under.
struct Cache {
    uint32_t token = 0;
    vr::System* system = nullptr;
    vr::Overlay* overlay = nullptr;
    vr::Input* input = nullptr;
} cache;

// Set when the runtime process was not found: connect() then only looks for the process, once per
// kProcessCheckSeconds, until it appears.
bool initSuppressed = false;
bool unavailableLogged = false;
// Shared by connect() and checkSystem(), so a look made by one also delays the next look of the
// other.
double lastProcessCheck = 0.0;
// Set after a failed connection and cleared by shutdown(), unlike submitNotBefore, which has to
// outlive the shutdown that a failed submission causes.
double connectNotBefore = 0.0;
vr::InitError lastInitError = vr::InitErrorNone;
double submitNotBefore = 0.0;
double submitBackoff = 0.0;
// Limits the message box to the first failure in a row; later ones are only logged until a
// submission succeeds.
bool submitErrorShown = false;

vr::ActionSetHandle actionSet = 0;
// Hotkey id to action handle, filled by initActions() and emptied on shutdown, since the handles
// belong to one connection.
std::unordered_map<uint32_t, vr::ActionHandle> hotkeyActions;

// The mode in force found by a connection made from a frame, for the
// settings; kNoMode when none is waiting.
constexpr int32_t kNoMode = INT32_MIN;
int32_t modeFound = kNoMode;

// A lock of its own, so the main thread can fetch the text without waiting for runtime calls made
// under the connection. showError() takes it while the connection is held, so the connection must
// not be taken inside it.
Mutex<LockRank::VrPending> pendingMutex;
char pendingError[1024];
bool errorPending = false;

// A changed init token means the runtime was initialised again or closed, so pointers fetched
// earlier are dropped before anyone uses them.
void checkToken() {
    const uint32_t token = vr::runtime().initToken();
    if (token != cache.token) {
        cache = Cache{};
        cache.token = token;
    }
}

// The slot is a member of `cache`, so checkToken() may null it just before the test below. A
// failed fetch leaves it null and is tried again on the next call; callers have to handle null and
// must not keep the pointer past a shutdown.
template <class T>
T* table(T*& slot, const char* version) {
    checkToken();
    if (!slot) {
        vr::InitError error = vr::InitErrorNone;
        slot = static_cast<T*>(vr::runtime().genericInterface(version, &error));
    }
    return slot;
}

vr::System* systemTable() { return table(cache.system, vr::kSystemInterface); }
vr::Overlay* overlayTable() { return table(cache.overlay, vr::kOverlayInterface); }
vr::Input* inputTable() { return table(cache.input, vr::kInputInterface); }

void copyMatrix(vr::Matrix34& m, const float in[12]) { std::memcpy(m.m, in, sizeof m.m); }

// No rotation, only an offset in the fourth column: (0, 0, -0.5) puts the overlay half a unit
// along the negative z axis of whatever it is attached to.
vr::Matrix34 offsetMatrix(float x, float y, float z) {
    const float m[12] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z};
    vr::Matrix34 out;
    copyMatrix(out, m);
    return out;
}

// A placement error is only logged; unlike a failed submission it does not drop the connection.
void logPlacementError(vr::Overlay* overlay, vr::OverlayError error) {
    if (error == vr::OverlayErrorNone) return;
    char text[1024];
    std::snprintf(text, sizeof text, "VR: Overlay: %s", overlay->overlayErrorName(error));
    logPrintf("ERROR: %s\n", text);
}

// Relies on place() having chosen trackedDevice. The runtime then moves the overlay with that
// device, so this is needed again only when the offset or the device changes.
void applyRelative(vr::Overlay* overlay, const Settings::VR& p) {
    const vr::Matrix34 m = offsetMatrix(p.pos_x, p.pos_y, p.pos_z);
    logPlacementError(overlay, overlay->setOverlayTransformTrackedDeviceRelative(overlayHandle, trackedDevice, &m));
}

void applyAbsolute(vr::Overlay* overlay) {
    vr::Matrix34 m;
    copyMatrix(m, overlayTransform);
    logPlacementError(overlay, overlay->setOverlayTransformAbsolute(overlayHandle, trackingOrigin, &m));
}

// Logs at once and keeps the text for a box on the main thread.
void showError(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logPrintf("%s\n", text);
    // Only one text is kept: a second error before showPendingError() runs replaces the first in
    // the box, though both are in the log.
    std::lock_guard lock(pendingMutex);
    std::memcpy(pendingError, text, sizeof text);
    errorPending = true;
}

void rotationOf(const float a[3], float r[3][3]) {
    // r = transpose(Rz(a1) * Ry(a0) * Rx(a2))
    const float c0 = std::cos(a[0]), s0 = std::sin(a[0]);
    const float c1 = std::cos(a[1]), s1 = std::sin(a[1]);
    const float c2 = std::cos(a[2]), s2 = std::sin(a[2]);
    const float m[3][3] = {
        {c1 * c0, c1 * s0 * s2 - s1 * c2, c1 * s0 * c2 + s1 * s2},
        {s1 * c0, s1 * s0 * s2 + c1 * c2, s1 * s0 * c2 - c1 * s2},
        {-s0, c0 * s2, c0 * c2},
    };
    // The transpose is what getOverlayRotation() expects: cell 2 of the overlay matrix becomes
    // -s0, cells 0 and 1 become c1*c0 and s1*c0, and cells 6 and 10 become c0*s2 and c0*c2.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m[j][i];
}

// A manifest declaring the action set and one boolean action per named
// hotkey, written when the folder has none; the runtime binds controller
// buttons to these actions.
void writeManifestIfMissing(const std::string& path, const std::vector<std::pair<uint32_t, std::string>>& named) {
    // An existing file is left untouched, so edits to it survive, and hotkeys named after it was
    // written are not added to it.
    if (fileExists(path)) return;
    const std::string folder = baseDir + "/VR";
    if (!isDirectory(folder)) createDirectory(folder);
    std::string text = "{\n  \"default_bindings\": [],\n  \"action_sets\": [\n    { \"name\": \"";
    text += kActionSet;
    text += "\", \"usage\": \"leftright\" }\n  ],\n  \"actions\": [";
    for (size_t i = 0; i < named.size(); ++i) {
        text += i ? ",\n" : "\n";
        text += "    { \"name\": \"";
        text += kActionPrefix;
        text += named[i].second;
        text += "\", \"type\": \"boolean\" }";
    }
    text += "\n  ],\n  \"localization\": []\n}\n";
    if (!Util::writeFileAtomic(path, text)) logPrintf("ERROR: VR: Cannot write the action manifest %s\n", path.c_str());
}

// Hands one texture to the overlay. A failure closes the whole connection and sets a time before
// which connect() refuses to try again; with the handle then zero, further submissions return at
// once.
void submit(Connection held, uint64_t handle, vr::TextureType type) {
    if (overlayHandle == 0) return;
    vr::Overlay* overlay = overlayTable();
    if (!overlay) return;
    const vr::Texture texture{handle, type, vr::ColorSpaceAuto};
    const vr::OverlayError error = overlay->setOverlayTexture(overlayHandle, &texture);
    if (error == vr::OverlayErrorNone) {
        submitBackoff = 0.0;
        submitErrorShown = false;
        return;
    }
    // Fetched and used before the shutdown below, after which `overlay` is no longer valid.
    const char* name = overlay->overlayErrorName(error);
    if (!submitErrorShown) {
        showError("ERROR: VR: Overlay: %s", name);
        submitErrorShown = true;
    } else {
        logPrintf("ERROR: VR: Overlay: %s\n", name);
    }
    shutdown(held);
    // The pause survives the reconnection and is reset only by a successful submission, so
    // repeated failures wait 1, 2, 4, 8, 16, 32 and then 60 seconds, where it stays.
    submitBackoff = submitBackoff == 0.0 ? kSubmitBackoffFirst : std::min(submitBackoff * 2.0, kSubmitBackoffMax);
    submitNotBefore = Util::getTimeSeconds() + submitBackoff;
    logPrintf("INFO: VR: Reconnecting in %.0f s\n", submitBackoff);
}

}  // namespace

// ---------------------------------------------------------------------------
// Connection

bool runtimeRunning() {
    Hold hold(connection);
    return vr::runtime().processRunning();
}

namespace {

// Flags, visibility, placement, width, opacity and curvature from `p`; the
// mode in force, or kNoMode without an overlay.
int32_t applyParams(const Settings::VR& p);

// The connection and the overlay configured from `p`; `mode` gets the
// placement mode in force (kNoMode when none was applied).
bool connect(Connection held, const Settings::VR& p, int32_t& mode) {
    // Set before any early return, so callers can test `mode` whatever the result is.
    mode = kNoMode;
    const double now = Util::getTimeSeconds();
    vr::Runtime& runtime = vr::runtime();
    // While suppressed, nothing but the cheap process check runs. Once the process is found, the
    // flags are cleared and the same call goes on to connect.
    if (initSuppressed) {
        if (now - lastProcessCheck < kProcessCheckSeconds) return false;
        lastProcessCheck = now;
        if (!runtime.processRunning()) return false;
        logPrintf("INFO: VR: The VR runtime has started\n");
        initSuppressed = false;
        unavailableLogged = false;
    }
    if (now < connectNotBefore || now < submitNotBefore) return false;
    if (!runtime.processRunning()) {
        if (!unavailableLogged) logPrintf("INFO: VR: The VR runtime is not running: VR is unavailable\n");
        unavailableLogged = true;
        // The flag for logging and the one for suppressing are separate: shutdown() clears this
        // one, so the process is looked for at once, but does not repeat the "not running" line.
        initSuppressed = true;
        lastProcessCheck = now;
        return false;
    }
    vr::InitError error = vr::InitErrorNone;
    runtime.init(&error, vr::ApplicationOverlay);
    // The token is taken after init(), so pointers from an earlier connection are gone and the
    // first table() call does not clear the cache again.
    cache = Cache{};
    cache.token = runtime.initToken();
    // The runtime can start and still lack the interface version this code was built for. It is
    // closed again here and handled below like any other init error.
    if (error == vr::InitErrorNone && !runtime.isInterfaceVersionValid(vr::kSystemInterface)) {
        runtime.shutdown();
        error = vr::InitErrorInterfaceNotFound;
    }
    if (error != vr::InitErrorNone) {
        // The same error again is not logged again until a connection works.
        if (error != lastInitError) logPrintf("ERROR: VR: Overlay: %s\n", runtime.initErrorDescription(error));
        lastInitError = error;
        connectNotBefore = now + kConnectRetrySeconds;
        return false;
    }
    lastInitError = vr::InitErrorNone;
    vr::Overlay* overlay = overlayTable();
    // A handle that is already set is kept; a new overlay is created only when there is none.
    if (overlayHandle == 0 && overlay) {
        const vr::OverlayError created = overlay->createOverlay(kOverlayKey, kOverlayName, &overlayHandle);
        if (created != vr::OverlayErrorNone) {
            overlayHandle = 0;
            showError("VR: Overlay: %s", overlay->overlayErrorName(created));
        }
    }
    if (overlayHandle == 0) {
        logPrintf("ERROR: VR: Overlay is not created!\n");
        // The runtime was initialised successfully above, so giving up has to close it again
        // before the next attempt.
        runtime.shutdown();
        cache = Cache{};
        connectNotBefore = now + kConnectRetrySeconds;
        return false;
    }
    logPrintf("INFO: VR: Overlay is created!\n");
    mode = applyParams(p);
    logPrintf("INFO: VR: Initialized\n");
    // Failing to set up the actions does not fail the connection: the overlay works without them,
    // and pollActions() then reports nothing.
    initActions(held);
    return true;
}

}  // namespace

bool init() {
    int32_t mode;
    bool ok;
    // The settings are copied before the connection is taken and the mode is committed after it is
    // released, so the settings lock and this one are not nested.
    const Settings::VR params = settings().vr;
    {
        Hold hold(connection);
        ok = connect(hold, params, mode);
    }
    if (mode != kNoMode)
        settingsdoor::commit(&Settings::vr, &Settings::VR::tracked_device, mode, settingsdoor::Mark::Quiet);
    return ok;
}

bool init(const Settings::VR& params) {
    Hold hold(connection);
    int32_t mode;
    const bool ok = connect(hold, params, mode);
    // Left for takeModeFound() instead of being committed here. A failed connection does not
    // overwrite a mode still waiting.
    if (mode != kNoMode) modeFound = mode;
    return ok;
}

bool takeModeFound(int32_t& mode) {
    Hold hold(connection);
    if (modeFound == kNoMode) return false;
    mode = modeFound;
    modeFound = kNoMode;
    return true;
}

bool getOverlayInterface() {
    Hold hold(connection);
    return overlayTable() != nullptr;
}

bool overlayExists() {
    Hold hold(connection);
    return overlayHandle != 0;
}

void watchSettings(settingsdoor::Watch& watch) {
    // Runs when vr_mode changes; switching it off disconnects. The listener takes the connection
    // itself, one more reason not to commit settings while holding it.
    watch.listen<&Settings::vr_mode>([](const Settings&, const Settings& now) {
        if (!now.vr_mode) shutdown();
    });
}

void shutdown() {
    Hold hold(connection);
    shutdown(hold);
}

void shutdown(Connection) {
    vr::Runtime& runtime = vr::runtime();
    // The overlay is destroyed while the runtime is still open; after runtime.shutdown() the
    // interface could not be called. With no connection this does nothing but reset the state.
    if (vr::Overlay* overlay = overlayTable()) {
        if (overlayHandle != 0) overlay->destroyOverlay(overlayHandle);
    }
    overlayHandle = 0;
    actionSet = 0;
    hotkeyActions.clear();
    runtime.shutdown();
    cache = Cache{};
    // Clearing these lets the next connect() try at once. The submission pause is left alone,
    // because submit() sets it around this call and it must hold off the reconnection.
    initSuppressed = false;
    connectNotBefore = 0.0;
    lastInitError = vr::InitErrorNone;
}

void checkSystem() {
    Hold hold(connection);
    if (overlayHandle == 0) {
        // Not connected, perhaps with no frame drawn to connect from: the
        // runtime is looked for here too, so the log tells whether VR works.
        const double now = Util::getTimeSeconds();
        if (now - lastProcessCheck < kProcessCheckSeconds) return;
        lastProcessCheck = now;
        const bool running = vr::runtime().processRunning();
        if (!running && !unavailableLogged) {
            logPrintf("INFO: VR: The VR runtime is not running: VR is unavailable\n");
            unavailableLogged = true;
            initSuppressed = true;
        } else if (running && initSuppressed) {
            // Clearing the suppression here lets connect() proceed on its next call, although this
            // check has just used up the shared interval.
            logPrintf("INFO: VR: The VR runtime has started\n");
            initSuppressed = false;
            unavailableLogged = false;
        }
        return;
    }
    vr::System* system = systemTable();
    if (!system) return;
    vr::Event event;
    while (system->pollNextEvent(&event, sizeof event)) {
        if (event.eventType == vr::EventQuit) {
            // The loop has to end here: `system` belongs to the connection just closed, so no
            // further event may be polled from it.
            shutdown(hold);
            logPrintf("INFO: VR: The VR runtime quit: VR is disconnected\n");
            return;
        }
    }
}

void showPendingError() {
    char text[1024];
    {
        // The text is copied out so that the box, which waits for the user, opens with the mutex
        // free and showError() is not blocked meanwhile.
        std::lock_guard lock(pendingMutex);
        if (!errorPending) return;
        std::memcpy(text, pendingError, sizeof text);
        errorPending = false;
    }
    Util::messageBox(text, Locale::boxText(Locale::Box::ErrorTitle));
}

// ---------------------------------------------------------------------------
// Parameters and placement

namespace {

// Placement for `mode` from `p`; the mode in force. Connection held.
int32_t place(int32_t mode, const Settings::VR& p) {
    vr::Overlay* overlay = overlayHandle != 0 ? overlayTable() : nullptr;
    // Without an overlay the requested mode is returned as it is, so setTrackedDevice() can still
    // store the choice for a later connection.
    if (!overlay) return mode;
    if (p.tracking_universe == 1) {
        logPrintf("INFO: VR: Standing universe\n");
        trackingOrigin = vr::TrackingStanding;
    } else {
        logPrintf("INFO: VR: Seated universe\n");
        trackingOrigin = vr::TrackingSeated;
    }
    if (mode == 0) {
        applyAbsolute(overlay);
        return mode;
    }
    if (mode == 1) {
        trackedDevice = vr::kHmdIndex;
    } else {
        const vr::ControllerRole role = p.tracked_device == 3 ? vr::RoleRightHand : vr::RoleLeftHand;
        vr::System* system = systemTable();
        const vr::TrackedDeviceIndex index =
            system ? system->trackedDeviceIndexForControllerRole(role) : vr::kInvalidDeviceIndex;
        // No such controller is present: the overlay goes to the headset, and the returned mode is
        // 1. With tracked_device 2 and no left controller, setOverlayParams() therefore commits 1
        // to the settings.
        if (index == 0 || index == vr::kInvalidDeviceIndex) {
            trackedDevice = vr::kHmdIndex;
            mode = 1;
        } else {
            trackedDevice = index;
        }
    }
    applyRelative(overlay, p);
    return mode;
}

int32_t applyParams(const Settings::VR& p) {
    vr::Overlay* overlay = overlayHandle != 0 ? overlayTable() : nullptr;
    if (!overlay) {
        logPrintf("ERROR: VR: Overlay is not created!\n");
        return kNoMode;
    }
    overlay->setOverlayFlag(overlayHandle, vr::OverlayFlagIsPremultiplied, true);
    overlay->showOverlay(overlayHandle);
    // `mode` may differ from p.tracked_device after the fallback in place(); callers store it so
    // that the settings match what is shown.
    const int32_t mode = place(p.tracked_device, p);
    overlay->setOverlayWidthInMeters(overlayHandle, p.size);
    overlay->setOverlayAlpha(overlayHandle, p.opacity);
    overlay->setOverlayCurvature(overlayHandle, p.curvature);
    return mode;
}

}  // namespace

void setOverlayParams() {
    int32_t mode;
    const Settings::VR params = settings().vr;
    {
        Hold hold(connection);
        mode = applyParams(params);
    }
    if (mode != kNoMode)
        settingsdoor::commit(&Settings::vr, &Settings::VR::tracked_device, mode, settingsdoor::Mark::Quiet);
}

// Changes only the live overlay, as do the next two setters. The settings are not written, so the
// next applyParams() puts the stored value back in force.
void setOverlayWidth(float width) {
    Hold hold(connection);
    if (overlayHandle == 0) return;
    if (vr::Overlay* overlay = overlayTable()) overlay->setOverlayWidthInMeters(overlayHandle, width);
}

void setOverlayAlpha(float alpha) {
    Hold hold(connection);
    if (overlayHandle == 0) return;
    if (vr::Overlay* overlay = overlayTable()) overlay->setOverlayAlpha(overlayHandle, alpha);
}

void setOverlayCurvature(float curvature) {
    Hold hold(connection);
    if (overlayHandle == 0) return;
    if (vr::Overlay* overlay = overlayTable()) overlay->setOverlayCurvature(overlayHandle, curvature);
}

// Applies the placement and returns the mode in force without storing it; setTrackedDevice() is
// the variant that commits it.
int32_t updateOverlayTransform(int32_t mode) {
    const Settings::VR params = settings().vr;
    Hold hold(connection);
    return place(mode, params);
}

void setTrackedDevice(int32_t mode) {
    const int32_t inForce = updateOverlayTransform(mode);
    settingsdoor::commit(&Settings::vr, &Settings::VR::tracked_device, inForce, settingsdoor::Mark::Quiet);
}

void moveOverlay(float dx, float dy, float dz) {
    Settings::VR vr;
    {
        // The door's lock: the section is copied and committed as one.
        const settingsdoor::Hold door;
        vr = settings().vr;
        if (vr.tracked_device != 0) {
            vr.pos_x += dx;
            vr.pos_y += dy;
            vr.pos_z += dz;
            settingsdoor::commit(door, &Settings::vr, vr, settingsdoor::Mark::Quiet);
        }
    }
    // Taken only after the door's lock is released. Another thread may move the overlay in
    // between, but the stored position stays consistent because it was committed under the door.
    Hold hold(connection);
    vr::Overlay* overlay = overlayHandle != 0 ? overlayTable() : nullptr;
    if (vr.tracked_device != 0) {
        if (overlay) applyRelative(overlay, vr);
    } else {
        // Absolute placement has no entry in the settings section here: the matrix is changed in
        // memory, even without an overlay, and applied on the next absolute placement.
        overlayTransform[3] += dx;
        overlayTransform[7] += dy;
        overlayTransform[11] += dz;
        if (overlay) applyAbsolute(overlay);
    }
}

void resetOverlayPosition() {
    Settings::VR vr;
    {
        const settingsdoor::Hold door;  // as in moveOverlay
        vr = settings().vr;
        if (vr.tracked_device != 0) {
            vr.pos_x = 0.0f;
            vr.pos_y = 0.0f;
            vr.pos_z = -0.5f;
            settingsdoor::commit(door, &Settings::vr, vr, settingsdoor::Mark::Quiet);
        }
    }
    Hold hold(connection);
    vr::Overlay* overlay = overlayHandle != 0 ? overlayTable() : nullptr;
    if (vr.tracked_device != 0) {
        if (overlay) applyRelative(overlay, vr);
    } else {
        // The same values overlayTransform starts with, so a reset also drops its rotation.
        // Attached to a device, only the stored offset is reset, to (0, 0, -0.5).
        const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5f};
        std::memcpy(overlayTransform, identity, sizeof overlayTransform);
        if (overlay) applyAbsolute(overlay);
    }
}

// Copies the pose of trackedDevice into overlayTransform and shifts it by an offset given in the
// device's own axes. Nothing is sent to the runtime; the matrix takes effect when absolute
// placement is next applied.
void setOverlayFromDevicePose(float x, float y, float z) {
    Hold hold(connection);
    vr::System* system = overlayHandle != 0 ? systemTable() : nullptr;
    if (!system) return;
    vr::TrackedDevicePose poses[vr::kMaxTrackedDevices];
    std::memset(poses, 0, sizeof poses);
    system->deviceToAbsoluteTrackingPose(trackingOrigin, 0.0f, poses, vr::kMaxTrackedDevices);
    if (trackedDevice >= vr::kMaxTrackedDevices) return;
    float* m = overlayTransform;
    std::memcpy(m, poses[trackedDevice].deviceToAbsoluteTracking.m, sizeof overlayTransform);
    // The offset is turned by the pose's rotation before it is added. With no rotation, (0, 0,
    // -0.5) lowers z by 0.5; for a device whose z axis points along world x it lowers x by 0.5.
    // Only the fourth column is written, so the rotation cells stay valid for the later rows.
    for (int row = 0; row < 3; ++row) m[row * 4 + 3] += x * m[row * 4 + 0] + y * m[row * 4 + 1] + z * m[row * 4 + 2];
}

void getOverlayMatrix(float out[12]) {
    Hold hold(connection);
    std::memcpy(out, overlayTransform, sizeof overlayTransform);
}

// Stores the matrix only, as do the translation and rotation setters below;
// updateOverlayTransform(0) shows it.
void setOverlayMatrix(const float in[12]) {
    Hold hold(connection);
    std::memcpy(overlayTransform, in, sizeof overlayTransform);
}

void getOverlayTranslation(float out[3]) {
    Hold hold(connection);
    out[0] = overlayTransform[3];
    out[1] = overlayTransform[7];
    out[2] = overlayTransform[11];
}

void setOverlayTranslation(const float in[3]) {
    Hold hold(connection);
    overlayTransform[3] = in[0];
    overlayTransform[7] = in[1];
    overlayTransform[11] = in[2];
}

void getOverlayRotation(float out[3]) {
    Hold hold(connection);
    const float* m = overlayTransform;
    // Inverse of rotationOf(). Rounding can push the cell slightly past 1, where asin would give
    // NaN, hence the clamp. out[0] lies within a quarter turn either way; at exactly a quarter
    // turn c0 is 0 and the other two angles can no longer be told apart.
    out[0] = std::asin(std::clamp(-m[2], -1.0f, 1.0f));
    out[1] = std::atan2(m[1], m[0]);
    out[2] = std::atan2(m[6], m[10]);
}

void setOverlayRotation(const float in[3]) {
    float r[3][3];
    // Worked out before the lock, since it touches no shared state. The translation cells 3, 7 and
    // 11 are kept.
    rotationOf(in, r);
    Hold hold(connection);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) overlayTransform[i * 4 + j] = r[i][j];
}

// ---------------------------------------------------------------------------
// Texture

void submitTextureOGL(uint32_t texture) {
    Hold hold(connection);
    submit(hold, texture, vr::TextureOpenGL);
}

void submitTextureD3D11(uint64_t sharedHandle) {
    Hold hold(connection);
    submit(hold, sharedHandle, vr::TextureDXGISharedHandle);
}

// ---------------------------------------------------------------------------
// Input actions

void initActions() {
    Hold hold(connection);
    initActions(hold);
}

void initActions(Connection) {
    // Set up once per connection: shutdown() zeroes the handle, and a failed attempt leaves it
    // zero so that a later call tries again.
    if (actionSet != 0) return;
    vr::Input* input = inputTable();
    if (!input) return;
    // The registry is only read under its own lock: take the names first.
    std::vector<std::pair<uint32_t, std::string>> named;
    {
        std::lock_guard lock(hotkeyMutex);
        named.reserve(hotkeyRegistry.size());
        for (const auto& [id, hotkey] : hotkeyRegistry)
            if (!hotkey.name.empty()) named.emplace_back(id, hotkey.name);
    }
    // Sorted by id, so the manifest lists the actions in the same order whatever order the
    // registry is walked in.
    std::sort(named.begin(), named.end());
    const std::string manifest = baseDir + "/VR/action_manifest.json";
    writeManifestIfMissing(manifest, named);
    // The manifest has to be registered before the handles below are asked for, as it is what
    // declares their names.
    const vr::InputError error = input->setActionManifestPath(manifest.c_str());
    if (error != vr::InputErrorNone) {
        logPrintf("ERROR: VR: Mismatch Action Manifest : %d\n", int(error));
        return;
    }
    // Zeroed first so that a lookup that writes nothing is caught by the test below.
    actionSet = 0;
    input->actionSetHandle(kActionSet, &actionSet);
    hotkeyActions.clear();
    if (actionSet == 0) {
        logPrintf("ERROR: VR: Invalid ActionSet Handle\n");
        return;
    }
    for (const auto& [id, name] : named) {
        vr::ActionHandle action = 0;
        input->actionHandle((kActionPrefix + name).c_str(), &action);
        hotkeyActions[id] = action;
    }
}

// Reads the state as of the last updateActionState(), which pollActions() makes; this call does
// not refresh it.
bool isActionPressed(uint64_t action) {
    Hold hold(connection);
    return isActionPressed(hold, action);
}

bool isActionPressed(Connection, uint64_t action) {
    vr::Input* input = inputTable();
    if (!input) return false;
    vr::DigitalActionData data;
    std::memset(&data, 0, sizeof data);
    if (input->digitalActionData(action, &data, sizeof data, 0) != vr::InputErrorNone) return false;
    // An action with no active device counts as not pressed, whatever its state says.
    return data.active && data.state;
}

// Writes the ids of the hotkeys held down now, at most `capacity`, and returns how many. It
// reports state and not changes, so a held button appears in every poll; the order is that of the
// hash map.
size_t pollActions(uint32_t* pressedIds, size_t capacity) {
    Hold hold(connection);
    if (overlayHandle == 0 || actionSet == 0) return 0;
    vr::Input* input = inputTable();
    if (!input) return 0;
    vr::ActiveActionSet active{actionSet, 0, 0, 0, 0};
    // One update before the loop, so all actions in a poll are read from the same moment.
    input->updateActionState(&active, sizeof active, 1);
    size_t count = 0;
    for (const auto& [id, action] : hotkeyActions) {
        if (count >= capacity) break;
        if (isActionPressed(hold, action)) pressedIds[count++] = id;
    }
    return count;
}

}  // namespace VR
