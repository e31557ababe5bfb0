// The real program, headless, against the local stand-in for the game.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "CoreHarness.h"
#include "ScopedThread.h"

using namespace coretest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int listenOn(int port, int& bound) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    bound = ntohs(a.sin_port);
    return fd;
}

int freePort() {
    int port = 0;
    ::close(listenOn(0, port));
    return port;
}

bool sendAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t w = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (w <= 0) return false;
        off += static_cast<size_t>(w);
    }
    return true;
}

std::string httpGet(int port, const std::string& path) {
    int fd = connectTo(port);
    if (fd < 0) return {};
    sendAll(fd, "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::string in;
    char buf[4096];
    size_t need = std::string::npos;
    while (in.size() < need) {
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) break;
        in.append(buf, static_cast<size_t>(r));
        size_t end = in.find("\r\n\r\n");
        size_t cl = in.find("Content-Length: ");
        if (need == std::string::npos && end != std::string::npos && cl < end)
            need = end + 4 + std::stoul(in.substr(cl + 16));
    }
    ::close(fd);
    size_t end = in.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : in.substr(end + 4);
}

// The stand-in game serving one of its scenarios.
struct Game : FakeGame {
    Game(const Scratch& s, const std::string& scenario) : FakeGame(s, scenarioDir(scenario)) {}
    // The answered requests as "ms path" lines.
    std::vector<std::string> log() const { return lines(httpGet(port, "/__log")); }
    // Times (ms) of the answered requests for path, of `answered` or of the log now.
    static std::vector<long> times(const std::vector<std::string>& answered, const std::string& path) {
        std::vector<long> out;
        for (const std::string& line : answered) {
            size_t sp = line.find(' ');
            if (sp != std::string::npos && line.substr(sp + 1) == path) out.push_back(std::atol(line.c_str()));
        }
        return out;
    }
    std::vector<long> times(const std::string& path) const { return times(log(), path); }
    size_t requests() const { return log().size(); }
    void resetLog() const { httpGet(port, "/__reset"); }
};

std::vector<long> gaps(const std::vector<long>& t) {
    std::vector<long> out;
    for (size_t i = 1; i < t.size(); ++i) out.push_back(t[i] - t[i - 1]);
    return out;
}

// Requests the program spaces `ms` apart in its own clock, noted where they
// arrive, which a busy machine may delay by up to half a period (the first
// one late shortens the span by as much): each gap is judged only against a
// request every cycle or two, their span against the periods less that.
void expectSpacedAtLeast(const std::vector<long>& t, long ms) {
    ASSERT_GE(t.size(), 2u);
    for (size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], ms / 2);
    EXPECT_GE(t.back() - t.front(), static_cast<long>(t.size() - 1) * ms - ms / 2);
}

long median(std::vector<long> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void writeConfig(const Scratch& s, int gamePort, const std::string& extra = {}) {
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg",
                           "[Settings]\nosd_type=-1\nwt_server=127.0.0.1:" + std::to_string(gamePort) + "\n" + extra);
}

bool stopCleanly(Process& p, const Scratch& s) {
    kill(p.pid, SIGTERM);
    int rc = waitExit(p, 120s);
    std::string err = testsupport::readText(p.err);
    EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    return rc == 0;
}

bool skipWithoutGame() { return std::string(FAKE_GAME_BINARY).empty(); }

}  // namespace

TEST(TelemetryE2E, PlaneInFlightIsPolledAtTheIntervalWithAProbeEachSecond) {
    if (skipWithoutGame()) GTEST_SKIP() << "no stand-in game built";
    Scratch s("telemetry-plane");
    Game game(s, "plane");
    ASSERT_GT(game.port, 0);
    writeConfig(s, game.port);
    Process p = start(s, {"--no-gui"});
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(waitFor([&] { return s.log().find("INFO: Vehicle: Type Name: bf-109f-4\n") != std::string::npos; }, 120s))
        << s.log();
    game.resetLog();
    // The pace is checked from below only: a busy machine stretches cycles.
    std::vector<long> states, probes;
    ASSERT_TRUE(waitFor([&] {
        const auto log = game.log();
        states = Game::times(log, "/state");
        probes = Game::times(log, "/map_info.json");
        return states.size() > 40 && probes.size() >= 6;
    }, 120s));
    EXPECT_GE(median(gaps(states)), 45);
    expectSpacedAtLeast(probes, 1000);
    // Cycles between probes ask for the state alone (how many fit in the
    // second follows how fast a busy machine runs them).
    for (size_t i = 1; i < probes.size(); ++i)
        EXPECT_GE(std::count_if(states.begin(), states.end(),
                                [&](long t) { return t > probes[i - 1] && t < probes[i]; }),
                  1)
            << "between probes " << i - 1 << " and " << i;
    EXPECT_TRUE(stopCleanly(p, s)) << s.log();
}

TEST(TelemetryE2E, NoVehicleScenariosAreProbedOncePerSecond) {
    if (skipWithoutGame()) GTEST_SKIP() << "no stand-in game built";
    for (const char* scenario : {"tank", "dummy_plane", "no_battle", "probe_string"}) {
        SCOPED_TRACE(scenario);
        Scratch s("telemetry-novehicle");
        Game game(s, scenario);
        writeConfig(s, game.port);
        Process p = start(s, {"--no-gui"});
        // Probes and states of one reading of the log: a cycle between two
        // readings would add a state to the later one.
        std::vector<std::string> log;
        ASSERT_TRUE(waitFor([&] { return Game::times(log = game.log(), "/map_info.json").size() >= 6; }, 120s));
        EXPECT_EQ(s.log().find("INFO: Vehicle: Type Name:"), std::string::npos) << s.log();
        const auto probes = Game::times(log, "/map_info.json");
        expectSpacedAtLeast(probes, 1000);
        // Without a vehicle no cycle runs at the fast interval.
        EXPECT_LE(Game::times(log, "/state").size(), probes.size());
        EXPECT_TRUE(stopCleanly(p, s));
    }
}

TEST(TelemetryE2E, SilentGameIsTriedEveryTwoSeconds) {
    // Accepts and closes at once: the game is there but never answers.
    int port = 0;
    int fd = listenOn(0, port);
    ASSERT_GE(fd, 0);
    std::vector<Clock::time_point> accepted;
    std::atomic<size_t> acceptedCount{0};
    std::atomic<bool> stop{false};
    std::thread acceptor([&] {
        while (!stop) {
            pollfd pf{fd, POLLIN, 0};
            if (::poll(&pf, 1, 50) <= 0) continue;
            int c = ::accept(fd, nullptr, nullptr);
            if (c >= 0) {
                accepted.push_back(Clock::now());
                ++acceptedCount;
                ::close(c);
            }
        }
    });
    Scratch s("telemetry-silent");
    writeConfig(s, port);
    Process p = start(s, {"--no-gui"});
    EXPECT_TRUE(waitFor([&] { return acceptedCount.load() >= 6; }, 120s));
    stop = true;
    acceptor.join();
    ::close(fd);
    ASSERT_GE(accepted.size(), 6u);
    // Never sooner; a busy machine may make it later.
    std::vector<long> ms;
    for (size_t i = 1; i < accepted.size(); ++i)
        ms.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(accepted[i] - accepted[1]).count());
    expectSpacedAtLeast(ms, 2000);
    EXPECT_TRUE(stopCleanly(p, s));
}

TEST(TelemetryE2E, BadAnswersKeepTheCycleGoing) {
    if (skipWithoutGame()) GTEST_SKIP() << "no stand-in game built";
    for (const char* scenario : {"malformed", "huge", "slow"}) {
        SCOPED_TRACE(scenario);
        Scratch s("telemetry-bad");
        Game game(s, scenario);
        writeConfig(s, game.port, "fm_mode=1\nhandle_data_in_every_mode=1\n");
        Process p = start(s, {"--no-gui"});
        ASSERT_TRUE(waitFor([&] { return game.times("/map_info.json").size() >= 2; }, 120s));
        size_t before = game.requests();
        // A slow game gets a probe every 2.5 s (timeout plus the 2 s wait).
        EXPECT_TRUE(waitFor([&] { return game.requests() > before; }, 120s));
        EXPECT_TRUE(running(p));
        EXPECT_TRUE(stopCleanly(p, s)) << s.log();
    }
}

TEST(TelemetryE2E, PushedDataStopsPollingAndClosingBringsItBack) {
    if (skipWithoutGame()) GTEST_SKIP() << "no stand-in game built";
    Scratch s("telemetry-push");
    Game game(s, "plane");
    const int tcpPort = freePort();
    // Cycles of 300 ms keep a pushed message fresh for 3 s.
    constexpr auto kFresh = 3s;
    writeConfig(s, game.port,
                "update_interval=300\ntcp_server_enable=1\ntcp_server_port=" + std::to_string(tcpPort) + "\n");
    Process p = start(s, {"--no-gui"});
    ASSERT_TRUE(waitFor([&] { return s.log().find("INFO: Vehicle: Type Name: bf-109f-4\n") != std::string::npos; }, 120s))
        << s.log();
    EXPECT_NE(s.log().find("INFO: TCP: Listener Port: " + std::to_string(tcpPort) + "\n"), std::string::npos);

    int fd = -1;
    ASSERT_TRUE(waitFor([&] { return (fd = connectTo(tcpPort)) >= 0; }, 60s));
    std::atomic<bool> pushing{true};
    std::atomic<int> sent{0};
    std::atomic<bool> ended{false};
    // The longest pause between two sends since it was last cleared.
    std::atomic<int64_t> longestGapMs{0};
    testsupport::ScopedThread pusher([&] { pushing = false; },
                                     [&] {
                                         const std::string m =
                                             std::string(R"({"valid": true, "type": "su-27", "IAS, km/h": 650.0})") + '\0';
                                         auto last = std::chrono::steady_clock::now();
                                         while (pushing && sendAll(fd, m)) {
                                             const auto now = std::chrono::steady_clock::now();
                                             const int64_t gap =
                                                 std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
                                             last = now;
                                             if (gap > longestGapMs.load()) longestGapMs = gap;
                                             ++sent;
                                             std::this_thread::sleep_for(40ms);
                                         }
                                         ended = true;
                                     });
    ASSERT_TRUE(waitFor([&] { return s.log().find("INFO: Vehicle: Type Name: su-27\n") != std::string::npos; }, 60s))
        << s.log();
    // Counted in pushed messages, not time: a request already under way
    // lands within a few, then none may come for forty more.
    auto pushedMore = [&](int n) {
        const int until = sent.load() + n;
        return waitFor([&] { return sent.load() >= until || ended; }, 120s) && sent.load() >= until;
    };
    // Judged are only stretches the pusher kept well within a message's
    // freshness; a machine too busy for that gets another stretch.
    bool judged = false;
    for (int attempt = 0; attempt < 10 && !judged; ++attempt) {
        ASSERT_TRUE(pushedMore(5));
        game.resetLog();
        longestGapMs = 0;
        ASSERT_TRUE(pushedMore(40));
        const size_t requests = game.requests();
        if (std::chrono::milliseconds(longestGapMs.load()) > kFresh / 2) continue;
        judged = true;
        EXPECT_EQ(requests, 0u);
    }
    EXPECT_TRUE(judged) << "the pusher never kept pace";

    pusher.join();
    ::close(fd);
    ASSERT_TRUE(waitFor([&] { return game.times("/state").size() >= 5; }, 60s));
    ASSERT_TRUE(waitFor([&] {
        const std::string log = s.log();
        const size_t back = log.rfind("INFO: Vehicle: Type Name: bf-109f-4\n");
        return back != std::string::npos && back > log.find("INFO: Vehicle: Type Name: su-27\n");
    }, 60s)) << s.log();
    EXPECT_TRUE(stopCleanly(p, s)) << s.log();
}
