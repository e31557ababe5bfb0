// Sampling and dispatch against a scripted keyboard and joystick backend.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "input/Input.h"
#include "settings/Settings.h"

namespace {

// The scripted hardware. Tests set the keys, buttons, axes and clock, while the backend below
// counts the calls it gets.
struct FakeDevices {
    std::set<uint32_t> down;
    int opens = 0;
    int samples = 0;
    int pointerReads = 0;
    bool display = true;
    double clock = 1000.0;  // seconds; moved by the tests only
    // Indexed by joystick id from 0; an empty button list means that the joystick is not
    // connected.
    std::array<std::vector<uint8_t>, 16> buttons;
    std::array<std::vector<float>, 16> axes;
    // The callback that the input code registers. Tests call it to play a joystick being plugged
    // in or pulled out.
    void (*connection)(int, int) = nullptr;
};
// Global because the backend's lambdas capture nothing.
FakeDevices dev;

InputBackend fakeBackend() {
    InputBackend b;
    // Counts the attempt before answering, so a failed opening is counted too.
    b.openDisplay = [] { return ++dev.opens, dev.display; };
    b.closeDisplay = [] {};
    // pointer is added as 0 or 1: pointerReads counts only the samples that asked for the pointer.
    b.sampleKeys = [](bool pointer) { return ++dev.samples, dev.pointerReads += pointer, true; };
    b.isVkDown = [](uint32_t vk) { return dev.down.count(vk) != 0; };
    b.cursor = [](float& x, float& y) { return x = 10, y = 20, true; };
    b.joystickInit = [] { return true; };
    b.joystickTerminate = [] {};
    b.pollEvents = [] {};
    b.joystickPresent = [](int id) { return !dev.buttons[static_cast<size_t>(id)].empty(); };
    b.joystickName = [](int) { return "Stick"; };
    b.joystickButtons = [](int id, int* n) -> const unsigned char* {
        auto& v = dev.buttons[static_cast<size_t>(id)];
        *n = static_cast<int>(v.size());
        return v.empty() ? nullptr : v.data();
    };
    b.joystickAxes = [](int id, int* n) -> const float* {
        auto& v = dev.axes[static_cast<size_t>(id)];
        *n = static_cast<int>(v.size());
        return v.empty() ? nullptr : v.data();
    };
    b.setConnectionCallback = [](void (*cb)(int, int)) { dev.connection = cb; };
    b.now = [] { return dev.clock; };
    return b;
}

// A hotkey that counts its press and release actions.
struct Counted {
    // add() registers actions that keep a reference to this object, so it has to outlive the last
    // step of its test.
    int presses = 0;
    int releases = 0;
};

// Gives a test an empty registry, fresh fake devices and one input user. Control then goes through
// pollInput(), which runs a step only when the clock allows, or through steps(), which runs steps
// regardless of it.
class InputPoll : public ::testing::Test {
protected:
    void SetUp() override {
        // Input is shut down first, while the backend it was using is still installed; only then
        // are the devices and the backend replaced.
        shutdownInput();
        dev = FakeDevices{};
        setInputBackend(fakeBackend());
        // saved_ is empty in a new fixture, so the swap sets the real hotkeys aside and leaves an
        // empty registry for small ids such as 1.
        std::swap(saved_, hotkeyRegistry);
        // With no user, polling drops its key table and samples nothing.
        inputUsers = 1;
        appState.osdVisible = false;
    }
    void TearDown() override {
        shutdownInput();
        // By now the locals that the actions refer to are gone. The swap takes those hotkeys out
        // of the registry and brings the saved ones back.
        std::swap(saved_, hotkeyRegistry);
        setInputBackend(defaultInputBackend());
        inputUsers = 0;
    }
    // First call only opens the devices.
    void start() { pollInput(); }
    // With hold set the hotkey also gets a release action. The lambda is wrapped in HotkeyAction
    // because a bare lambda and nullptr have no common type for the conditional.
    void add(uint32_t id, KeyGroup keys, Counted& c, uint32_t repeatMs = 0, bool hold = false) {
        addHotkey(
            id, keys, [&c] { ++c.presses; }, hold ? HotkeyAction([&c] { ++c.releases; }) : nullptr, repeatMs, "");
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) runPollStep();
    }

private:
    std::unordered_map<uint32_t, HotKey> saved_;
};

TEST_F(InputPoll, KeyHeldAtTheFirstStepCountsAsHeld) {
    Counted once, repeat;
    add(1, {65}, once);
    add(2, {66}, repeat, 50);
    dev.down = {65, 66};
    start();
    steps(2);  // the first step only learns which keys matter
    EXPECT_EQ(once.presses, 0) << "a key held since start is not a new press";
    EXPECT_EQ(repeat.presses, 1) << "a repeating hotkey fires at once";
    // The key has to be seen up in one step before its next down counts as a press.
    dev.down.clear();
    steps(1);
    dev.down = {65};
    steps(1);
    EXPECT_EQ(once.presses, 1);
}

TEST_F(InputPoll, PressAndReleaseInsideOnePeriodAreNotSeen) {
    Counted c;
    add(1, {65}, c);
    start();
    pollInput();  // first step: the key joins the table
    pollInput();
    dev.down = {65};
    pollInput();  // within the period: no step
    dev.down.clear();
    // 0.13 s is longer than the poll period, so the next call runs a step. By then the key is up
    // again.
    dev.clock += 0.13;
    pollInput();
    EXPECT_EQ(c.presses, 0);
    // Five calls give two samples: one from the first step and one after the clock moved. The
    // calls in between fall within the period.
    EXPECT_EQ(dev.samples, 2);
}

TEST_F(InputPoll, HoldHotkeyReleasesOnceAfterTheFirstStepItIsUp) {
    Counted c;
    add(1, {17, 86}, c, 0, true);
    start();
    steps(2);
    dev.down = {17, 86};
    steps(3);
    EXPECT_EQ(c.presses, 1);
    EXPECT_EQ(c.releases, 0);
    // Letting go of one key of the pair is enough for the release, although 17 is still held. The
    // further steps do not repeat it.
    dev.down = {17};
    steps(3);
    EXPECT_EQ(c.presses, 1);
    EXPECT_EQ(c.releases, 1);
}

TEST_F(InputPoll, HeldRepeatKeyFiresAtEveryStepForAboutASecond) {
    Counted c;
    add(1, {16, 18, 39}, c, 50);
    start();
    steps(1);
    dev.down = {16, 18, 39};
    // A call a poll period (116 ms) after the last step runs a step, and the
    // held key fires at each; a call within the period runs none.
    const double period = (settings().input_poll_interval - 4) / 1000.0;
    for (int step = 1; step <= 8; ++step) {
        SCOPED_TRACE(step);
        // With a 116 ms period, 117 ms is enough for a step. The later 114 ms stays within the
        // period, so presses must not change then.
        dev.clock += period + 0.001;
        pollInput();
        EXPECT_EQ(c.presses, step);
        dev.clock += period - 0.002;
        pollInput();
        EXPECT_EQ(c.presses, step);
    }
}

TEST_F(InputPoll, EveryDownGroupCountsWhateverElseIsDown) {
    Counted tracking, logging, twoGroups;
    add(1, {17, 18, 88}, tracking);
    add(2, {88}, logging);
    add(3, {70}, twoGroups);
    ASSERT_TRUE(addHotkeyKeys(3, {71, 72}));
    start();
    steps(2);
    // Key 88 alone fires even though 17 and 18 are down as well: extra keys do not rule a group
    // out. The third hotkey has 70 up, but its second group is complete, and it fires once.
    dev.down = {17, 18, 88, 71, 72};
    steps(1);  // a combination is seen in one step, not key by key
    EXPECT_EQ(tracking.presses, 1);
    EXPECT_EQ(logging.presses, 1);
    EXPECT_EQ(twoGroups.presses, 1) << "the second group is down";
}

TEST_F(InputPoll, ActionsRunWithNoInputLockHeld) {
    bool registryFree = false, inputFree = false;
    addHotkey(
        1, {65},
        [&] {
            // Each mutex is released at once if the attempt succeeds, so that the registry call
            // below finds hotkeyMutex free.
            if ((registryFree = hotkeyMutex.try_lock())) hotkeyMutex.unlock();
            if ((inputFree = inputMutex.try_lock())) inputMutex.unlock();
            getHotkeyCodes(1);  // a registry call from an action must not deadlock
        },
        nullptr, 50, "");
    start();
    steps(1);
    dev.down = {65};
    steps(1);
    EXPECT_TRUE(registryFree);
    EXPECT_TRUE(inputFree);
}

TEST_F(InputPoll, JoystickButtonsSurviveReconnection) {
    dev.buttons[0] = {0, 0, 1, 0};
    dev.axes[0] = {0.5f, -1.0f};
    start();
    ASSERT_TRUE(glfwReady);
    EXPECT_EQ(getJoysticksNum(), 1u);
    // Button index 2 on joystick 0, with both counted from 1 in the code.
    const uint32_t button2 = (1u << 24) | 3u;
    std::vector<bool> seen;
    addHotkey(1, {button2}, [] {}, nullptr, 0, "");
    // Runs one step and records whether the hotkey has a group down, so seen holds one value per
    // step.
    auto step = [&] {
        runPollStep();
        seen.push_back(hotkeyRegistry[1].downCount != 0);
    };
    step();  // stored at start: down at once
    ASSERT_NE(dev.connection, nullptr);
    dev.buttons[1] = {1};
    // The callback alone raises the count to 2. It also drops the slot of joystick 0, although
    // that one did not change.
    dev.connection(1, 0x40001);
    EXPECT_EQ(getJoysticksNum(), 2u);
    step();  // every slot was dropped: up for one step
    step();
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(getJoystickAxis(0, 1), -1.0f);

    // The library frees its arrays on disconnect; the slots keep no pointer.
    dev.buttons[0].clear();
    dev.buttons[1].clear();
    dev.connection(0, 0x40002);
    dev.connection(1, 0x40002);
    EXPECT_EQ(getJoysticksNum(), 0u);
    step();
    EXPECT_FALSE(seen.back()) << "a joystick code reads up with no joystick connected";
    dev.connection(1, 0x40002);
    EXPECT_EQ(getJoysticksNum(), 0u) << "the count never goes below zero";
}

TEST_F(InputPoll, ScriptQueries) {
    start();
    dev.down = {65};
    // Asking is what puts a key into the table. The answer is false until a step has sampled it,
    // even though the key is already down.
    EXPECT_FALSE(keyIsDown("a", 1)) << "first asked: up until sampled";
    steps(1);
    EXPECT_TRUE(keyIsDown("a", 1));
    EXPECT_TRUE(isVirtualKeyDown(65));
    const size_t entries = keyStateTable.size();
    EXPECT_FALSE(keyIsDown("NoSuchKey", 9));
    EXPECT_EQ(keyStateTable.size(), entries) << "a name of no key leaves the table alone";

    // This hotkey is not in the registry. Its keys are sampled because the query asked for them.
    HotKey script;
    script.keyGroups = {{16, 65}};
    EXPECT_FALSE(hotkeyIsDown(&script));
    dev.down = {16, 65};
    steps(1);
    EXPECT_TRUE(hotkeyIsDown(&script));
    EXPECT_FALSE(hotkeyIsDown(nullptr));

    // An absent joystick reads as not pressed, and an axis number out of range reads as 0.
    EXPECT_FALSE(getJoystickButton(15, 0));
    EXPECT_EQ(getJoystickAxis(0, 99), 0.0f);
    EXPECT_TRUE(joystickSlots[0].used);
    EXPECT_EQ(getJoystickSlotCount(), 15u);

}

TEST_F(InputPoll, PointerIsReadOnceSomebodyAskedForItOrAMouseButton) {
    start();
    steps(2);
    EXPECT_EQ(dev.pointerReads, 0);
    float x = 0, y = 0;
    // The first request returns zeros and only notes that somebody wants the pointer; the next
    // step reads it.
    getMousePos(x, y);
    EXPECT_EQ(x, 0.0f);
    steps(1);
    getMousePos(x, y);
    EXPECT_EQ(x, 10.0f);
    EXPECT_EQ(y, 20.0f);

    // The shutdown also forgets that request. After it, a read can only come from the mouse button
    // in the hotkey.
    shutdownInput();
    dev.pointerReads = 0;
    start();
    Counted c;
    add(1, {17, 1}, c);  // Ctrl + left mouse button
    steps(2);
    EXPECT_EQ(dev.pointerReads, 1) << "read from the step after the button joined the table";
    dev.down = {17, 1};
    steps(1);
    EXPECT_EQ(c.presses, 1);
}

TEST_F(InputPoll, NothingIsSampledWhileInputIsNotNeeded) {
    Counted c;
    add(1, {65}, c);
    start();
    steps(1);
    inputUsers = 0;
    dev.down = {65};
    dev.clock += 0.13;
    // The clock has moved past the period, so a step would be due. With no users the poll empties
    // the key table instead.
    pollInput();
    EXPECT_TRUE(keyStateTable.empty());
    EXPECT_EQ(c.presses, 0);

    // Removing users stops at zero. Were the count to reach -2 here, the add below would give -1
    // and input would stay off.
    addInputUser(false);
    addInputUser(false);
    EXPECT_EQ(inputUsers.load(), 0);
    addInputUser(true);
    EXPECT_EQ(inputUsers.load(), 1);
}

TEST_F(InputPoll, InputThreadPollsAtTheInputPeriodUntilStopped) {
    // Static, so that the action can use them without capturing. They outlive the test, hence the
    // reset below.
    static std::atomic<int> presses;
    static std::atomic<long> pollThread;
    presses = 0;
    pollThread = 0;
    addHotkey(1, {16, 18, 38},
              [] {
                  // The kernel's thread id, which is also the name of the thread's directory under
                  // /proc/self/task.
                  pollThread = static_cast<long>(::syscall(SYS_gettid));
                  ++presses;
              },
              nullptr, 50, "");
    start();
    steps(2);
    dev.down = {16, 18, 38};
    // The thread sleeps on the real clock; the repeats follow it too.
    InputBackend real = fakeBackend();
    // Only the clock is real; the keys stay scripted. The backend is installed before the thread
    // starts.
    real.now = defaultInputBackend().now;
    setInputBackend(real);
    // Each step fires the held key: four presses take three whole periods at
    // least, however slowly the thread is run.
    const auto begun = std::chrono::steady_clock::now();
    startInputThread();
    startInputThread();  // a second start is ignored
    const auto deadline = begun + std::chrono::seconds(60);
    // The deadline turns a thread that does not fire into a failed check instead of an endless
    // wait.
    while (presses < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto took = std::chrono::steady_clock::now() - begun;
    stopInputThread();
    ASSERT_GE(presses.load(), 4);
    // The first press may come at once, so four presses span three periods. With a 120 ms setting
    // that is 359 ms at least, one millisecond being allowed for rounding.
    EXPECT_GE(took, std::chrono::milliseconds(3 * settings().input_poll_interval - 1));
    // Read after the stop and compared again once the thread is gone, so a late step would show as
    // a difference.
    const int fired = presses;
    // The polling thread ends with the stop, so no step can follow it.
    const std::string task = "/proc/self/task/" + std::to_string(pollThread.load());
    const auto ended = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // access() returns 0 as long as the thread's directory exists. This wait has its own deadline
    // too.
    while (::access(task.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_NE(::access(task.c_str(), F_OK), 0) << "the polling thread still runs after the stop";
    EXPECT_EQ(presses.load(), fired) << "no step after the stop";
}

TEST_F(InputPoll, WithoutADisplayPollingIsOff) {
    dev.display = false;
    Counted c;
    add(1, {65}, c, 50);
    dev.down = {65};
    // Three calls, each more than a period apart, so the clock is not what holds polling back: the
    // failed opening is remembered and not tried again.
    for (int i = 0; i < 3; ++i) {
        pollInput();
        dev.clock += 0.13;
    }
    EXPECT_EQ(dev.opens, 1) << "tried once";
    EXPECT_EQ(dev.samples, 0);
    EXPECT_FALSE(glfwReady);
    EXPECT_EQ(c.presses, 0);
}

}  // namespace
