#pragma once
// Input sampling and hotkey dispatch: keyboard and mouse buttons through the
// display, up to 15 joysticks, the cursor; the script input queries and the
// count of input users.
//
// Lock ranks (core/Lock.h): hotkeyMutex before inputMutex. Hotkey actions
// run with neither held, on the thread of the poll step.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "core/Lock.h"
#include "input/Hotkeys.h"

constexpr uint32_t kJoystickSlotCount = 15;

// One joystick's last read state, copied out of the joystick library (which
// frees its own arrays on disconnect).
struct JoystickSlot {
    static constexpr int32_t kMaxAxes = 32;
    static constexpr int32_t kMaxButtons = 256;
    std::array<float, kMaxAxes> axes{};
    std::array<uint8_t, kMaxButtons> buttons{};
    int32_t buttonCount = 0;
    int32_t axisCount = 0;
    bool hasAxes = false;
    bool hasButtons = false;
    bool used = false;  // somebody asked about it; only used slots are read
};

// Guards the key table, the joystick slots, the cursor and the poll state.
extern Mutex<LockRank::Input> inputMutex;
// Every key code asked about since the table was last emptied -> down.
extern std::unordered_map<uint32_t, bool> keyStateTable;
extern std::array<JoystickSlot, kJoystickSlotCount> joystickSlots;
extern std::atomic<int32_t> joystickCount;
extern bool glfwReady;
extern int32_t pollCounter;

// Where sampling reads from. The default reads the display and the joystick
// library; tests install their own.
struct InputBackend {
    bool (*openDisplay)() = nullptr;
    void (*closeDisplay)() = nullptr;
    bool (*sampleKeys)(bool pointer) = nullptr;      // refreshes the key (and pointer) snapshot
    bool (*isVkDown)(uint32_t vk) = nullptr;          // from the snapshot
    bool (*cursor)(float& x, float& y) = nullptr;     // screen coordinates
    bool (*joystickInit)() = nullptr;
    void (*joystickTerminate)() = nullptr;
    void (*pollEvents)() = nullptr;
    bool (*joystickPresent)(int id) = nullptr;
    const char* (*joystickName)(int id) = nullptr;
    const unsigned char* (*joystickButtons)(int id, int* count) = nullptr;
    const float* (*joystickAxes)(int id, int* count) = nullptr;
    void (*setConnectionCallback)(void (*cb)(int id, int event)) = nullptr;
    double (*now)() = nullptr;  // steady seconds of the poll period and repeats; the program's clock when null
};
const InputBackend& defaultInputBackend();
void setInputBackend(const InputBackend& backend);

// The main-thread tick's input step: at most one poll step per period and
// only while input is needed (an input user, or the overlay visible).
void pollInput();
// Whether pollInput has anything to read between ticks: false once it found
// no display, or while input is not needed.
bool inputWatched();
// One poll step right now: sample, VR actions, dispatch, then the due
// actions with no input lock held.
void runPollStep();
// Joystick library connection callback (main thread, inside pollEvents).
void onJoystickConnection(int id, int event);
// Opens the joystick library and fills the slots; returns glfwReady.
bool initJoysticks();
void shutdownJoysticks();
// Closes the display and forgets all input state (shutdown, tests).
void shutdownInput();

// A poll step running on its own thread every input period (not started
// by the program itself).
void startInputThread();
void stopInputThread();

void addInputUser(bool focused);
void clearKeyTable();

// Script queries; a key asked about for the first time reads up until the
// next poll step has sampled it.
bool keyIsDown(const char* name, size_t length);
bool isVirtualKeyDown(uint32_t code);
bool hotkeyIsDown(const HotKey* hotkey);
bool getJoystickButton(uint32_t joystick, uint32_t button);
float getJoystickAxis(uint32_t joystick, uint32_t axis);
uint32_t getJoysticksNum();
uint32_t getJoystickSlotCount();
// Direct reads for the capture widget; main thread only.
const unsigned char* getJoystickButtons(int id, int* count);
const float* getJoystickAxes(int id, int* count);

// Cursor at the last poll step, in the overlay window's coordinates while
// that window exists, else in screen coordinates. Like keys, the
// pointer is read from the first step after somebody asked for it (or for a
// mouse button).
void getMousePos(float& x, float& y);
void setMousePos(float x, float y);
