// One telemetry cycle's CPU work (answers already received) with allocation
// counts, the HTTP round trip of a five-request batch on loopback, and the
// steady road (two kept-alive GETs a cycle) through each way libcurl offers,
// beside a bare blocking socket, in process CPU time per cycle.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <string>

#include "AllocationCount.h"
#include "core/AppState.h"
#include "telemetry/NetInternal.h"
#include "core/StateMap.h"
#include "telemetry/Telemetry.h"
#include "telemetry/TelemetryCycle.h"

namespace {

const std::string kScenarios = std::string(VORKA_FIXTURES_DIR) + "/../../tools/fake-game/scenarios/";

// A scenario file that cannot be opened gives an empty string, not an error; the benchmark then
// depends on its vehicle check to notice.
std::string readScenario(const char* name) {
    std::ifstream f(kScenarios + "plane/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void setBody(NETUserDataVec& b, const std::string& text) {
    // Only the length is reset, so the buffer keeps its storage and the new text replaces the old
    // one.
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
    // The lock is taken inside the cycle, so its cost belongs to the measured time.
    auto cycle = [&] {
        std::lock_guard lock(globalMutex);
        return w.rebuildState(cfg, true, mid);
    };
    // Answers as the HTTP client leaves them; copying them in is not CPU work of the cycle.
    setBody(w.buf[TelemetryWorker::ReqState], doc1);
    setBody(w.buf[TelemetryWorker::ReqIndicators], doc2);
    for (int i = 0; i < 10; ++i) cycle();  // warm-up: buffers and the map reach their size
    // Sizes are noted after the warm-up. The map_grew and buffers_grew counters compare against
    // them and read 1 if a steady cycle still made storage grow, else 0.
    const size_t slots = stateMap.capacity();
    const size_t bufSize = w.buf[TelemetryWorker::ReqState].buffer.size();

    size_t cycles = 0, total = 0;
    bool vehicle = false;
    for (auto _ : state) {
        // The allocation counter is read right around the cycle, so what the benchmark loop itself
        // allocates stays out of the total.
        const size_t before = bench::allocations.load();
        vehicle = cycle();
        total += bench::allocations.load() - before;
        ++cycles;
        benchmark::DoNotOptimize(vehicle);
    }
    // Only the last cycle's result is tested; the input is the same in each one.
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
        // readlink does not terminate its result, so one byte is held back for the zero written
        // below.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0) return;
        exe[n] = 0;
        std::string bin = std::string(exe).substr(0, std::string(exe).rfind('/')) + "/fake-game";
        std::string scenario = kScenarios + "plane";
        int out[2];
        if (pipe(out) != 0) return;
        // If fork fails, pid is -1 and the parent's path still works: the pipe has no writer after
        // the close below, the read ends at once and port stays 0.
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execl(bin.c_str(), bin.c_str(), scenario.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit leaves without running the exit handlers and
            // stream flushes copied from the parent.
            _exit(127);
        }
        // The parent must drop its own write end. With it open, a child that dies before printing
        // would leave the read below waiting for ever instead of seeing the end of the pipe.
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        // The number starts after the five characters of "PORT ", so "PORT 40123" gives 40123.
        // Other text leaves port at 0.
        if (line.rfind("PORT ", 0) == 0) port = std::atoi(line.c_str() + 5);
    }
    ~FakeGameProcess() {
        // The guard matters beyond a failed start: kill with a pid of -1 would signal every
        // process this user may signal. The wait reaps the child so that no zombie stays.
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
        // An empty body counts as no answer, so a batch in which all requests succeed adds 5.
        for (auto& x : b) answered += x.length > 0;
        ++batches;
    }
    state.counters["answers_per_batch"] = static_cast<double>(answered) / static_cast<double>(batches);
    NETBase::shutdown();
}
// Most of a round trip is waiting, which CPU time would not show, hence real time.
BENCHMARK(BM_TelemetryHttpRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The steady road: /state and /indicators each cycle on kept-alive
// connections, against one stand-in game shared by every way below.
struct Road {
    FakeGameProcess game;
    NETUserDataVec body[2] = {NETUserDataVec(8192), NETUserDataVec(8192)};
    size_t answered = 0, cycles = 0;

    std::string url(int i) const {
        return "http://127.0.0.1:" + std::to_string(game.port) + (i == 0 ? "/state" : "/indicators");
    }
    void count() {
        // Each cycle adds 0, 1 or 2, so answers_per_cycle reads 2 when no answer was lost.
        answered += (body[0].length > 0) + (body[1].length > 0);
        ++cycles;
    }
    void report(benchmark::State& state) const {
        state.counters["answers_per_cycle"] = cycles ? static_cast<double>(answered) / static_cast<double>(cycles) : 0;
    }
};

size_t roadWrite(char* p, size_t size, size_t n, void* user) {
    // libcurl takes a return value other than the size it offered as a failure and ends the
    // transfer, so 0 reports a refused chunk.
    return NETBase::appendBody(*static_cast<NETUserDataVec*>(user), p, size * n) ? size * n : 0;
}

// libcurl copies the URL, so a temporary string will do, but it keeps the bare address of b: the
// buffer must stay in place as long as the handle is used.
CURL* roadHandle(const std::string& url, NETUserDataVec& b) {
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, NETBase::kTelemetryTimeoutMs);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, NETBase::kTelemetryConnectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, roadWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &b);
    return e;
}

// The program's own client.
void BM_RoadProgram(benchmark::State& state) {
    Road road;
    if (road.game.port == 0) return state.SkipWithError("fake-game did not start");
    NETBase::init();
    setGameAddress(("127.0.0.1:" + std::to_string(road.game.port)).c_str());
    // An untimed batch first, so the connections are already open when the loop starts. The null
    // slots leave out the other three requests.
    NETBase::requestAll(&road.body[0], &road.body[1], nullptr, nullptr, nullptr);
    for (auto _ : state) {
        NETBase::requestAll(&road.body[0], &road.body[1], nullptr, nullptr, nullptr);
        road.count();
    }
    road.report(state);
    NETBase::shutdown();
}

// Both requests in flight on one multi handle; waitFn is curl_multi_poll or
// curl_multi_wait.
template <CURLMcode (*waitFn)(CURLM*, curl_waitfd[], unsigned, int, int*)>
void BM_RoadMulti(benchmark::State& state) {
    Road road;
    if (road.game.port == 0) return state.SkipWithError("fake-game did not start");
    CURLM* multi = curl_multi_init();
    CURL* e[2] = {roadHandle(road.url(0), road.body[0]), roadHandle(road.url(1), road.body[1])};
    auto cycle = [&] {
        // A finished easy handle runs again only after it has been removed and added anew, so both
        // are added here and removed at the end of the cycle. The multi handle keeps the open
        // connections in between, which makes the next cycle reuse them.
        for (int i = 0; i < 2; ++i) {
            road.body[i].length = 0;
            curl_multi_add_handle(multi, e[i]);
        }
        int running = 2;
        while (running > 0) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            // The wait is skipped once both transfers are done. Otherwise it sleeps until a socket
            // is ready, 100 ms at most, and perform runs again.
            if (running > 0 && waitFn(multi, nullptr, 0, 100, nullptr) != CURLM_OK) break;
        }
        int queued = 0;
        // Empties the queue of completion messages; the outcome is judged by the body lengths in
        // Road::count instead.
        while (curl_multi_info_read(multi, &queued)) {
        }
        for (CURL* h : e) curl_multi_remove_handle(multi, h);
    };
    // One untimed cycle opens the connections.
    cycle();
    for (auto _ : state) {
        cycle();
        road.count();
    }
    road.report(state);
    for (CURL* h : e) curl_easy_cleanup(h);
    curl_multi_cleanup(multi);
}

// One easy handle (and so one kept-alive connection) per request, one after
// the other.
void BM_RoadEasy(benchmark::State& state) {
    Road road;
    if (road.game.port == 0) return state.SkipWithError("fake-game did not start");
    CURL* e[2] = {roadHandle(road.url(0), road.body[0]), roadHandle(road.url(1), road.body[1])};
    auto cycle = [&] {
        for (int i = 0; i < 2; ++i) {
            road.body[i].length = 0;
            // The result code is not needed: a request that brings no body lowers
            // answers_per_cycle.
            curl_easy_perform(e[i]);
        }
    };
    cycle();
    for (auto _ : state) {
        cycle();
        road.count();
    }
    road.report(state);
    for (CURL* h : e) curl_easy_cleanup(h);
}

// The reference: both GETs on one blocking socket, no HTTP library.
bool bareGet(int fd, const char* path, NETUserDataVec& b) {
    char req[128];
    const int n = std::snprintf(req, sizeof req, "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", path);
    // A short write counts as failure, since the server would be left with half a request.
    if (write(fd, req, static_cast<size_t>(n)) != n) return false;
    b.length = 0;
    // The server keeps the connection open, so the end of an answer cannot be seen as the end of
    // the stream. Each chunk is appended and the whole text searched again, until headers and body
    // are complete.
    for (;;) {
        char chunk[4096];
        const ssize_t r = read(fd, chunk, sizeof chunk);
        if (r <= 0 || !NETBase::appendBody(b, chunk, static_cast<size_t>(r))) return false;
        const char* text = b.data();
        const char* end = std::strstr(text, "\r\n\r\n");
        const char* len = strcasestr(text, "Content-Length:");
        // The four bytes of the blank line belong to the headers, and the number starts after the
        // 15 characters of "Content-Length:". With the blank line found at offset 60 and a length
        // of 500, the answer is complete at 60 + 4 + 500 = 564 bytes.
        if (end && len && b.length >= static_cast<size_t>(end + 4 - text) + std::strtoul(len + 15, nullptr, 10))
            return true;
    }
}

void BM_RoadBareSocket(benchmark::State& state) {
    Road road;
    if (road.game.port == 0) return state.SkipWithError("fake-game did not start");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(road.game.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    // Without this, Nagle's algorithm may hold back a small request while earlier data is
    // unacknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return state.SkipWithError("no connection");
    }
    for (auto _ : state) {
        // Both requests share one connection, so the second goes out only after the first answer
        // was read in full. After a failure the position in the stream is unknown, and the run
        // ends.
        if (!bareGet(fd, "/state", road.body[0]) || !bareGet(fd, "/indicators", road.body[1])) {
            state.SkipWithError("answer lost");
            break;
        }
        road.count();
    }
    road.report(state);
    close(fd);
}

BENCHMARK(BM_RoadProgram)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(BM_RoadMulti, curl_multi_poll)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(BM_RoadMulti, curl_multi_wait)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_RoadEasy)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_RoadBareSocket)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
