// One input poll step with the 25 built-in hotkeys registered and no
// joystick: key table, cursor and hotkey evaluation, then dispatch with
// nothing pressed. Reports allocations per step (target 0).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "AllocationCount.h"
#include "app/HotkeyActions.h"
#include "core/AppState.h"
#include "input/Hotkeys.h"
#include "input/Input.h"

namespace {

// No display: keys read up, no joystick library.
InputBackend idleBackend() {
    InputBackend b;
    b.openDisplay = [] { return true; };
    b.closeDisplay = [] {};
    b.sampleKeys = [](bool) { return true; };
    b.isVkDown = [](uint32_t) { return false; };
    b.cursor = [](float& x, float& y) { return x = 0, y = 0, true; };
    b.joystickInit = [] { return true; };
    b.joystickTerminate = [] {};
    b.pollEvents = [] {};
    b.joystickPresent = [](int) { return false; };
    return b;
}

void runSteps(benchmark::State& state) {
    registerHotkeyActions();
    inputUsers = 1;
    pollInput();  // opens the devices
    runPollStep();  // the key table learns every hotkey key
    runPollStep();
    const size_t before = bench::allocations.load();
    for (auto _ : state) runPollStep();
    state.counters["allocs/step"] =
        double(bench::allocations.load() - before) / double(state.iterations());
    state.counters["keys"] = double(keyStateTable.size());
    shutdownInput();
}

void BM_PollStepIdleBackend(benchmark::State& state) {
    setInputBackend(idleBackend());
    runSteps(state);
}
BENCHMARK(BM_PollStepIdleBackend);

// The same against the X display (two round trips a step); skipped without one.
void BM_PollStepDisplay(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    setInputBackend(defaultInputBackend());
    runSteps(state);
}
BENCHMARK(BM_PollStepDisplay);

// A call between two steps only reads the clock.
void BM_PollInputBetweenSteps(benchmark::State& state) {
    setInputBackend(idleBackend());
    registerHotkeyActions();
    inputUsers = 1;
    pollInput();
    pollInput();
    const size_t before = bench::allocations.load();
    for (auto _ : state) pollInput();
    state.counters["allocs/call"] = double(bench::allocations.load() - before) / double(state.iterations());
    shutdownInput();
}
BENCHMARK(BM_PollInputBetweenSteps);

}  // namespace

BENCHMARK_MAIN();
