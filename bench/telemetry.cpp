// One telemetry cycle's CPU work (answers already received) with allocation
// counts, and the HTTP round trip of a five-request batch on loopback.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <string>

#include "core/AppState.h"
#include "telemetry/NetInternal.h"
#include "core/StateMap.h"
#include "telemetry/Telemetry.h"
#include "telemetry/TelemetryCycle.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<size_t> allocations{0};
}  // namespace

void* operator new(size_t n) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

const std::string kScenarios = std::string(VORKA_FIXTURES_DIR) + "/../../tools/fake-game/scenarios/";

std::string readScenario(const char* name) {
    std::ifstream f(kScenarios + "plane/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void setBody(NETUserDataVec& b, const std::string& text) {
    b.length = 0;
    NETBase::appendBody(b, text.data(), text.size());
}

void BM_TelemetryCycleCpu(benchmark::State& state) {
    TelemetryWorker w;
    w.probeOnly = false;
    const std::string doc1 = readScenario("state"), doc2 = readScenario("indicators");
    CycleConfig cfg;
    appState.gameAnswering.store(true);
    int mid = 0;
    auto cycle = [&] {
        std::lock_guard lock(globalMutex);
        return w.rebuildState(cfg, true, mid);
    };
    // Answers as the HTTP client leaves them; copying them in is not CPU work of the cycle.
    setBody(w.buf[TelemetryWorker::ReqState], doc1);
    setBody(w.buf[TelemetryWorker::ReqIndicators], doc2);
    for (int i = 0; i < 10; ++i) cycle();  // warm-up: buffers and the map reach their size
    const size_t slots = stateMap.capacity();
    const size_t bufSize = w.buf[TelemetryWorker::ReqState].buffer.size();

    size_t cycles = 0, total = 0;
    bool vehicle = false;
    for (auto _ : state) {
        allocations.store(0);
        counting.store(true);
        vehicle = cycle();
        counting.store(false);
        total += allocations.load();
        ++cycles;
        benchmark::DoNotOptimize(vehicle);
    }
    if (!vehicle) state.SkipWithError("no vehicle decided");
    state.counters["entries"] = static_cast<double>(stateMap.size());
    state.counters["allocs_per_cycle"] = static_cast<double>(total) / static_cast<double>(cycles);
    state.counters["map_grew"] = stateMap.capacity() != slots;
    state.counters["buffers_grew"] = w.buf[TelemetryWorker::ReqState].buffer.size() != bufSize;
}
BENCHMARK(BM_TelemetryCycleCpu)->Unit(benchmark::kMicrosecond);

struct FakeGameProcess {
    pid_t pid = -1;
    int port = 0;
    FakeGameProcess() {
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0) return;
        exe[n] = 0;
        std::string bin = std::string(exe).substr(0, std::string(exe).rfind('/')) + "/fake-game";
        std::string scenario = kScenarios + "plane";
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execl(bin.c_str(), bin.c_str(), scenario.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        if (line.rfind("PORT ", 0) == 0) port = std::atoi(line.c_str() + 5);
    }
    ~FakeGameProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

void BM_TelemetryHttpRoundTrip(benchmark::State& state) {
    FakeGameProcess game;
    if (game.port == 0) {
        state.SkipWithError("fake-game did not start (build the fake-game target)");
        return;
    }
    NETBase::init();
    setGameAddress(("127.0.0.1:" + std::to_string(game.port)).c_str());
    NETUserDataVec b[5] = {NETUserDataVec(8192), NETUserDataVec(8192), NETUserDataVec(8192),
                           NETUserDataVec(65536), NETUserDataVec(1024)};
    NETBase::requestAll(&b[0], &b[1], &b[2], &b[3], &b[4]);  // opens the connections
    size_t answered = 0, batches = 0;
    for (auto _ : state) {
        NETBase::requestAll(&b[0], &b[1], &b[2], &b[3], &b[4]);
        for (auto& x : b) answered += x.length > 0;
        ++batches;
    }
    state.counters["answers_per_batch"] = static_cast<double>(answered) / static_cast<double>(batches);
    NETBase::shutdown();
}
BENCHMARK(BM_TelemetryHttpRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
