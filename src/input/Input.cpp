/*
 * Samples keys, pointer and joysticks through a table of backend functions and runs the hotkey
 * actions that fall due. pollInput opens the display, then the joystick library, and after that
 * limits how often runPollStep runs. A step refreshes the key table and slots, marks which hotkeys
 * are down, queues due actions and calls them once the locks are released. The state queries read
 * the last sample and also register what they ask about, so later steps sample it.
 */
#include "input/Input.h"
#include "core/Lock.h"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/Util.h"
#include "input/InputPorts.h"
#include "input/KeyNames.h"
#include "platform/Timer.h"
#include "platform/X11Errors.h"
#include "platform/X11Input.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

Mutex<LockRank::Input> inputMutex;
std::unordered_map<uint32_t, bool> keyStateTable;
std::array<JoystickSlot, kJoystickSlotCount> joystickSlots;
std::atomic<int32_t> joystickCount{0};
bool glfwReady = false;
int32_t pollCounter = 0;

namespace {

constexpr int kJoystickConnected = 0x40001;
constexpr int kJoystickDisconnected = 0x40002;

bool glfwInitQuiet() {
    // Set before glfwInit so that errors during initialization are swallowed too; GLFW allows this
    // call before it is initialized.
    glfwSetErrorCallback([](int, const char*) {});
    if (glfwInit() != GLFW_TRUE) return false;
    X11Errors::watchConnection(glfwGetX11Display());
    return true;
}

InputBackend makeDefaultBackend() {
    InputBackend b;
    b.openDisplay = X11Input::open;
    b.closeDisplay = X11Input::close;
    b.sampleKeys = X11Input::sample;
    b.isVkDown = X11Input::isVkDown;
    b.cursor = X11Input::cursor;
    b.joystickInit = glfwInitQuiet;
    b.joystickTerminate = glfwTerminate;
    b.pollEvents = glfwPollEvents;
    b.joystickPresent = [](int id) { return glfwJoystickPresent(id) == GLFW_TRUE; };
    b.joystickName = glfwGetJoystickName;
    b.joystickButtons = glfwGetJoystickButtons;
    b.joystickAxes = glfwGetJoystickAxes;
    b.setConnectionCallback = [](void (*cb)(int, int)) { glfwSetJoystickCallback(cb); };
    b.now = Util::getTimeSeconds;
    return b;
}

InputBackend backend = makeDefaultBackend();

double clockNow() { return backend.now ? backend.now() : Util::getTimeSeconds(); }

// Main-thread state of the poll.
bool started = false;
// Once set, pollInput does nothing until shutdownInput resets it.
bool noDisplay = false;
double lastPollTime = 0.0;
double pollPeriod = 0.0;
std::atomic<float> cursorX{0.0f}, cursorY{0.0f};
// Set by the first getMousePos and kept until shutdownInput.
std::atomic<bool> cursorWanted{false};

// Actions due in this step, run after the registry lock is released; one
// list per polling thread.
thread_local std::vector<HotkeyAction> dueActions;
// Hotkeys whose VR action is pressed in this step.
constexpr size_t kMaxVrPresses = 64;

std::atomic<bool> inputThreadRunning{false};
std::thread inputThread;

// The arrays keep their old values; the zero counts and false flags stop readers from using them.
// With used false the slot is not sampled again until somebody asks about it.
void clearSlot(JoystickSlot& s) {
    s.buttonCount = 0;
    s.axisCount = 0;
    s.hasAxes = false;
    s.hasButtons = false;
    s.used = false;
}

void copyButtons(JoystickSlot& s, int id) {
    int count = 0;
    const unsigned char* src = backend.joystickButtons ? backend.joystickButtons(id, &count) : nullptr;
    s.hasButtons = src != nullptr;
    // The count is clamped to the slot's array: 300 reported buttons become 256, a negative count
    // becomes 0.
    s.buttonCount = src ? std::min(std::max(count, 0), JoystickSlot::kMaxButtons) : 0;
    for (int32_t i = 0; i < s.buttonCount; ++i) s.buttons[static_cast<size_t>(i)] = src[i];
}

void copyAxes(JoystickSlot& s, int id) {
    int count = 0;
    const float* src = backend.joystickAxes ? backend.joystickAxes(id, &count) : nullptr;
    s.hasAxes = src != nullptr;
    s.axisCount = src ? std::min(std::max(count, 0), JoystickSlot::kMaxAxes) : 0;
    for (int32_t i = 0; i < s.axisCount; ++i) s.axes[static_cast<size_t>(i)] = src[i];
}

// inputMutex held.
bool keyDownLocked(uint32_t k) {
    // While no joystick is connected, a joystick code falls through and is looked up in the key
    // table like any other code.
    if (joystickCount.load() > 0 && k >= kJoystickBase && (k & 0xFF) != 0) {
        // Both parts are stored one higher than their index: 0x02000003 gives slot 1, button 2. A
        // top byte of 0x10 gives slot 15, which is out of range and reads as up.
        const uint32_t j = (k >> 24) - 1;
        const uint32_t b = (k & 0xFFFFFF) - 1;
        if (j >= kJoystickSlotCount) return false;
        JoystickSlot& s = joystickSlots[j];
        s.used = true;
        return s.hasButtons && b < static_cast<uint32_t>(s.buttonCount) && s.buttons[b] != 0;
    }
    // An unknown key is added as up and an existing one keeps its state; this is how a key gets
    // into the table that pollInputDevices samples.
    return keyStateTable.try_emplace(k, false).first->second;
}

// inputMutex held. The first down group ends the test. Every key of a group
// is looked at, so all of them join the key table in one step and a
// combination is seen from the next step on.
bool hotkeyDownLocked(const HotKey& hk) {
    for (const KeyGroup& group : hk.keyGroups) {
        // An empty group starts as false, so it can never count as pressed.
        bool all = !group.empty();
        for (uint32_t k : group) all = keyDownLocked(k) && all;
        if (all) return true;
    }
    return false;
}

// Code 3 is left out because in virtual-key codes it is the cancel key, not a button.
bool isMouseButton(uint32_t code) { return code == 1 || code == 2 || (code >= 4 && code <= 6); }

// hotkeyMutex held.
void pollInputDevices() {
    std::lock_guard lock(inputMutex);
    bool pointer = cursorWanted.load();
    // A mouse button in the table needs the pointer snapshot even if nobody asked for the cursor.
    for (const auto& entry : keyStateTable) pointer = pointer || isMouseButton(entry.first);
    const bool keys = backend.sampleKeys && backend.sampleKeys(pointer);
    // When the snapshot fails every key is set to up, so a key held at that moment does not stay
    // down.
    for (auto& [code, down] : keyStateTable) down = keys && backend.isVkDown(code);

    if (pointer) {
        float x = 0.0f, y = 0.0f;
        if (keys && backend.cursor && backend.cursor(x, y)) {
            inputPorts.screenToOverlay(x, y);
        } else {
            x = y = 0.0f;
        }
        cursorX = x;
        cursorY = y;
    }

    for (uint32_t j = 0; j < kJoystickSlotCount; ++j) {
        JoystickSlot& s = joystickSlots[j];
        // hasAxes and hasButtons of an unused slot stay as they were when it was last cleared or
        // filled.
        if (!s.used) continue;
        copyAxes(s, static_cast<int>(j));
        copyButtons(s, static_cast<int>(j));
    }

    // Must follow the loop over keyStateTable, because the test can insert keys and an insertion
    // may invalidate iterators. It also overwrites the counts that VR presses left in the previous
    // step.
    for (auto& [id, hk] : hotkeyRegistry) hk.downCount = hotkeyDownLocked(hk) ? 1 : 0;
}

// hotkeyMutex held. Decides which actions are due and copies them out.
void dispatchHotkeys() {
    const double now = clockNow();
    for (auto& [id, hk] : hotkeyRegistry) {
        if (hk.downCount == 0) {
            // A release is due only after a press was queued, and clearing fired makes it run once
            // per press.
            if (hk.onRelease && hk.fired) {
                dueActions.push_back(hk.onRelease);
                hk.fired = false;
            }
            continue;
        }
        // Without a press action fired is never set here, so the release action of such a hotkey
        // does not run either.
        if (!hk.onPress) continue;
        // The counter grows by one per step, so a gap means the hotkey was up in between. Last
        // down in step 41 and now 42 gives 1, still held; now 45 gives 4, a new press.
        const int32_t sinceDown = pollCounter - hk.lastDownPoll;
        const bool held = sinceDown == 0 || sinceDown == 1;
        // Zero means no earlier firing, so a new press of a repeating hotkey fires at once, even
        // within its interval.
        if (!held) hk.lastFireTime = 0.0;
        if (hk.repeatIntervalMs == 0) {
            if (!held) {
                dueActions.push_back(hk.onPress);
                hk.fired = true;
            }
        } else {
            const bool unlimited = hk.lastFireTime == 0.0;
            // Elapsed time is cut to whole milliseconds. With an interval of 250, 249.9 ms counts
            // as 249 and waits; 250 ms fires.
            const double elapsedMs = static_cast<double>(static_cast<int64_t>((now - hk.lastFireTime) * 1000.0));
            if (unlimited || elapsedMs >= static_cast<double>(hk.repeatIntervalMs)) {
                hk.lastFireTime = now;
                dueActions.push_back(hk.onPress);
                hk.fired = true;
            }
        }
        hk.lastDownPoll = pollCounter;
    }
}

bool inputNeeded() { return inputUsers.load() > 0 || appState.osdVisible.load(); }

void inputThreadMain() {
    {
        std::lock_guard lock(inputMutex);
        keyStateTable.clear();
    }
    while (inputThreadRunning.load()) {
        const settingsdoor::Tick settingsTick;
        const double start = Util::getTimeSeconds();
        if (inputNeeded()) runPollStep();
        const double spentMs = (Util::getTimeSeconds() - start) * 1000.0;
        // Only the rest of the period is slept: with an interval of 20 ms and 5 ms spent, 15 ms. A
        // pass that overran starts the next one without sleeping.
        const double waitMs = static_cast<double>(settings().input_poll_interval) - spentMs;
        if (waitMs > 0) Win32::sleepMicroseconds(static_cast<uint32_t>(waitMs * 1000.0));
    }
}

}  // namespace

const InputBackend& defaultInputBackend() {
    // A separate instance, so it still gives the defaults after setInputBackend has replaced the
    // active table.
    static const InputBackend b = makeDefaultBackend();
    return b;
}

void setInputBackend(const InputBackend& b) { backend = b; }

bool initJoysticks() {
    glfwReady = backend.joystickInit && backend.joystickInit();
    if (!glfwReady) return false;
    if (backend.setConnectionCallback) backend.setConnectionCallback(onJoystickConnection);
    std::lock_guard lock(inputMutex);
    // Counted from zero again, so a repeated initialization does not count the same joystick
    // twice.
    joystickCount = 0;
    for (JoystickSlot& s : joystickSlots) clearSlot(s);
    for (int id = 0; id < static_cast<int>(kJoystickSlotCount); ++id) {
        if (!backend.joystickPresent || !backend.joystickPresent(id)) continue;
        const char* name = backend.joystickName ? backend.joystickName(id) : nullptr;
        logPrintf("INFO: JS: id: %d :  | Name: %s : connected\n", id, name ? name : "");
        // The first copy lets getJoystickButton answer before any poll step has read the slot;
        // used stays false.
        copyButtons(joystickSlots[static_cast<size_t>(id)], id);
        ++joystickCount;
    }
    return glfwReady;
}

void onJoystickConnection(int id, int event) {
    std::lock_guard lock(inputMutex);
    // Any connection change clears the slots of all joysticks. Those still connected are sampled
    // again once a query or hotkey test marks them used.
    for (JoystickSlot& s : joystickSlots) clearSlot(s);
    if (event == kJoystickConnected) {
        ++joystickCount;
        // An id beyond the slots still adds to the count but has no state to read.
        if (id >= 0 && id < static_cast<int>(kJoystickSlotCount)) copyButtons(joystickSlots[static_cast<size_t>(id)], id);
    } else if (event == kJoystickDisconnected) {
        if (joystickCount.load() > 0) --joystickCount;
    }
}

void shutdownJoysticks() {
    // A lost display's connection is left alone: a call on it may block for good.
    if (glfwReady && backend.joystickTerminate && !X11Errors::lost()) backend.joystickTerminate();
    glfwReady = false;
    std::lock_guard lock(inputMutex);
    joystickCount = 0;
    for (JoystickSlot& s : joystickSlots) clearSlot(s);
}

void shutdownInput() {
    // The thread goes first, since it uses the backend and the state reset below. It must be
    // joined before inputMutex is taken: its poll step needs that lock and could otherwise never
    // finish.
    stopInputThread();
    shutdownJoysticks();
    if (backend.closeDisplay) backend.closeDisplay();
    std::lock_guard lock(inputMutex);
    keyStateTable.clear();
    // With started and noDisplay reset, the next pollInput tries to open the display again.
    started = false;
    noDisplay = false;
    lastPollTime = 0.0;
    pollPeriod = 0.0;
    pollCounter = 0;
    cursorX = 0.0f;
    cursorY = 0.0f;
    cursorWanted = false;
}

void pollInput() {
    if (noDisplay || X11Errors::lost()) return;
    if (!glfwReady) {
        // The display is opened once, while a failed joystick initialization is tried again on
        // each call.
        if (!started) {
            started = true;
            {
                std::lock_guard lock(inputMutex);
                keyStateTable.reserve(128);
            }
            if (!backend.openDisplay || !backend.openDisplay()) {
                noDisplay = true;
                logPrintf("INFO: HotkeyInput: No display: hotkeys, keys and joysticks are not read\n");
                return;
            }
            logPrintf("INFO: HotkeyInput: Hotkeys, keys and joysticks are read on the display\n");
        }
        initJoysticks();
        return;
    }
    // Called without inputMutex, because the connection callback runs inside it and takes that
    // lock.
    if (backend.pollEvents) backend.pollEvents();
    if (inputNeeded()) {
        // Worked out once and kept until shutdownInput. The 4 ms taken off let a tick that comes
        // slightly early still poll: an interval of 20 gives 0.016 seconds.
        if (pollPeriod == 0.0) pollPeriod = (settings().input_poll_interval - 4) / 1000.0;
        const double now = clockNow();
        if (now - lastPollTime <= pollPeriod) return;
        lastPollTime = now;
        runPollStep();
    } else {
        std::lock_guard lock(inputMutex);
        // Emptied while nobody needs input, so no key keeps an old down state and later steps
        // sample only keys asked about afresh.
        if (!keyStateTable.empty()) keyStateTable.clear();
    }
}

bool inputWatched() { return !noDisplay && inputNeeded(); }

void runPollStep() {
    // The list belongs to the thread, so each polling thread reserves its own.
    if (dueActions.capacity() == 0) dueActions.reserve(32);
    {
        std::lock_guard lock(hotkeyMutex);
        pollInputDevices();
    }
    // The VR poll takes the VR lock, which comes before the registry lock, so
    // that one is not held here.
    uint32_t vrPressed[kMaxVrPresses];
    size_t vrCount = 0;
    if (settings().vr_mode) vrCount = inputPorts.pollVrActions(vrPressed, kMaxVrPresses);
    {
        std::lock_guard lock(hotkeyMutex);
        // The second bound keeps the loop inside the array should the returned count exceed the
        // capacity.
        for (size_t i = 0; i < vrCount && i < kMaxVrPresses; ++i) {
            auto it = hotkeyRegistry.find(vrPressed[i]);
            // Any count other than 0 means down to dispatchHotkeys. The added 1 makes this work
            // for a hotkey with no keys, which only a VR action can press.
            if (it != hotkeyRegistry.end())
                it->second.downCount = static_cast<int32_t>(it->second.keyGroups.size()) + 1;
        }
        dispatchHotkeys();
        // Advanced after the dispatch and in every step, pressed keys or not; the held test relies
        // on this.
        ++pollCounter;
    }
    // The queued actions are copies, so one may remove its own hotkey. An action must not run a
    // poll step on this thread, which would change the list being walked.
    for (HotkeyAction& action : dueActions) action();
    dueActions.clear();
}

void startInputThread() {
    // The exchange makes a second start do nothing; assigning over a running std::thread would end
    // the program.
    if (inputThreadRunning.exchange(true)) return;
    inputThread = std::thread(inputThreadMain);
}

void stopInputThread() {
    // The flag is cleared before the join, which waits for the current pass including its sleep.
    inputThreadRunning = false;
    if (inputThread.joinable()) inputThread.join();
}

void addInputUser(bool focused) {
    std::lock_guard lock(inputMutex);
    if (focused) {
        ++inputUsers;
    } else {
        int32_t users = inputUsers.load();
        // Lowers the count but never below zero. A failed exchange reloads users, so the test is
        // made again on the fresh value.
        while (users > 0 && !inputUsers.compare_exchange_weak(users, users - 1)) {
        }
    }
}

void clearKeyTable() {
    std::lock_guard lock(inputMutex);
    keyStateTable.clear();
}

bool keyIsDown(const char* name, size_t length) {
    const uint32_t code = keyNameToVk(length, name);
    // Code 0 reads as up and adds no entry to the table.
    return code != 0 && isVirtualKeyDown(code);
}

bool isVirtualKeyDown(uint32_t code) {
    std::lock_guard lock(inputMutex);
    return keyStateTable.try_emplace(code, false).first->second;
}

bool hotkeyIsDown(const HotKey* hotkey) {
    if (!hotkey) return false;
    std::lock_guard lock(inputMutex);
    // Asking also registers the hotkey's keys, so one that is not in the registry gets sampled
    // too.
    return hotkeyDownLocked(*hotkey);
}

bool getJoystickButton(uint32_t joystick, uint32_t button) {
    if (joystick >= kJoystickSlotCount) return false;
    std::lock_guard lock(inputMutex);
    JoystickSlot& s = joystickSlots[joystick];
    // Marks the slot for sampling in later steps. The button here is a plain index from 0, unlike
    // the one-based number in a key code.
    s.used = true;
    return s.hasButtons && button < static_cast<uint32_t>(s.buttonCount) && s.buttons[button] != 0;
}

float getJoystickAxis(uint32_t joystick, uint32_t axis) {
    if (joystick >= kJoystickSlotCount) return 0.0f;
    std::lock_guard lock(inputMutex);
    JoystickSlot& s = joystickSlots[joystick];
    s.used = true;
    return s.hasAxes && axis < static_cast<uint32_t>(s.axisCount) ? s.axes[axis] : 0.0f;
}

uint32_t getJoysticksNum() { return static_cast<uint32_t>(std::max(joystickCount.load(), 0)); }

uint32_t getJoystickSlotCount() { return kJoystickSlotCount; }

const unsigned char* getJoystickButtons(int id, int* count) {
    *count = 0;
    return glfwReady && backend.joystickButtons ? backend.joystickButtons(id, count) : nullptr;
}

const float* getJoystickAxes(int id, int* count) {
    *count = 0;
    return glfwReady && backend.joystickAxes ? backend.joystickAxes(id, count) : nullptr;
}

void getMousePos(float& x, float& y) {
    // Requests pointer sampling from the next step on; until one has run, the position is the
    // initial 0, 0 or what setMousePos stored.
    cursorWanted = true;
    std::lock_guard lock(inputMutex);
    x = cursorX;
    y = cursorY;
}

void setMousePos(float x, float y) {
    // Changes only the stored position, which the next step that samples the pointer overwrites.
    std::lock_guard lock(inputMutex);
    cursorX = x;
    cursorY = y;
}

