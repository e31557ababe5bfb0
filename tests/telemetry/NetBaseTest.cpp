#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "BlockedTime.h"
#include "TelemetryTestSupport.h"
#include "telemetry/NetInternal.h"
#include "telemetry/Telemetry.h"

using telemetrytest::LogCapture;
using telemetrytest::ScriptedServer;

namespace {

// A request a test expects whole has this long, so that a loaded machine
// cannot fail it; one that must run into the limit meets it after kLimitMs.
constexpr long kWideMs = 60000;
constexpr long kLimitMs = 5000;

class NetBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        NETBase::setTelemetryTimeoutsForTests(kWideMs, kWideMs);
        NETBase::init();
        NETBase::forgetLoggedFailures();
        setGameAddress(("127.0.0.1:" + std::to_string(server.port())).c_str());
    }
    void TearDown() override {
        NETBase::shutdown();
        NETBase::forgetLoggedFailures();
        NETBase::setTelemetryTimeoutsForTests(NETBase::kTelemetryTimeoutMs, NETBase::kTelemetryConnectTimeoutMs);
    }
    // The clients made again with these limits.
    static void limits(long totalMs, long connectMs) {
        NETBase::shutdown();
        NETBase::setTelemetryTimeoutsForTests(totalMs, connectMs);
        NETBase::init();
    }
    ScriptedServer server;
};

std::string body(const NETUserDataVec& b) { return std::string(b.data(), b.length); }

// Waits are judged by the time the calling thread slept, which a busy
// machine does not stretch.
using testsupport::BlockedTime;

}  // namespace

TEST(NetBuffer, GrowsOnlyWhenBodyAndNulDoNotFit) {
    NETUserDataVec b(16);
    std::string fits(15, 'a');
    ASSERT_TRUE(NETBase::appendBody(b, fits.data(), fits.size()));
    EXPECT_EQ(b.buffer.size(), 16u);
    EXPECT_EQ(b.buffer[15], 0);
    ASSERT_TRUE(NETBase::appendBody(b, "b", 1));
    EXPECT_EQ(b.buffer.size(), 16u + 512u);
    EXPECT_EQ(b.length, 16u);
    EXPECT_STREQ(b.data(), "aaaaaaaaaaaaaaab");
}

TEST(NetBuffer, RefusesABodyOverTheCap) {
    NETUserDataVec b(16);
    b.length = static_cast<uint32_t>(NETBase::kTelemetryMaxBody);
    EXPECT_FALSE(NETBase::appendBody(b, "x", 1));
    EXPECT_EQ(b.length, NETBase::kTelemetryMaxBody);
}

TEST(NetBaseLifecycle, WithoutClientsNothingIsSent) {
    NETBase::shutdown();
    NETUserDataVec probe(64);
    EXPECT_FALSE(NETBase::requestAll(nullptr, nullptr, nullptr, nullptr, &probe));
    LogCapture log;
    std::vector<char> out(10, 'x');
    EXPECT_EQ(downloadFileURL(out, "http://127.0.0.1:1/"), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(log.count("ERROR: Network: Not Initialized\n"), 1u);
}

TEST_F(NetBaseTest, BatchFillsEveryGivenBufferConcurrently) {
    // Each answer waits until all five requests have come: a batch sent one
    // request after another would have its first one time out.
    const std::pair<const char*, const char*> answers[] = {{"/state", R"({"valid": true, "H, m": 1})"},
                                                           {"/indicators", R"({"valid": true, "type": "x"})"},
                                                           {"/mass.json", "mass"},
                                                           {"/map_obj.json", "[]"},
                                                           {"/map_info.json", R"({"valid": true})"}};
    for (const auto& [path, answer] : answers) {
        ScriptedServer::Response r;
        r.pieces = {ScriptedServer::ok(answer)};
        r.gather = 5;
        r.delayMs = 60000;
        server.set(path, r);
    }
    NETUserDataVec b[5] = {NETUserDataVec(8), NETUserDataVec(8), NETUserDataVec(8), NETUserDataVec(8),
                           NETUserDataVec(8)};
    ASSERT_TRUE(NETBase::requestAll(&b[0], &b[1], &b[2], &b[3], &b[4]));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(body(b[i]), answers[i].second) << answers[i].first;
    for (auto& x : b) EXPECT_EQ(x.buffer[x.length], 0);
}

TEST_F(NetBaseTest, ConnectionsAreKeptAliveAcrossBatches) {
    server.setBody("/state", "{}");
    server.setBody("/indicators", "{}");
    NETUserDataVec s(64), i(64);
    for (int n = 0; n < 10; ++n) ASSERT_TRUE(NETBase::requestAll(&s, &i, nullptr, nullptr, nullptr));
    EXPECT_LE(server.connections(), 2);
    EXPECT_EQ(body(s), "{}");
}

TEST_F(NetBaseTest, ProbeAloneIsOneRequest) {
    server.setBody("/map_info.json", R"({"valid": false})");
    NETUserDataVec p(4);
    ASSERT_TRUE(NETBase::requestAll(nullptr, nullptr, nullptr, nullptr, &p));
    EXPECT_EQ(body(p), R"({"valid": false})");
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(NetBaseTest, ChunkedBodyInManyPiecesArrivesWhole) {
    ScriptedServer::Response r;
    r.pieces.push_back("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::string expect;
    for (int i = 0; i < 40; ++i) {
        std::string part = "{\"k" + std::to_string(i) + "\": " + std::to_string(i) + "}";
        expect += part;
        char head[16];
        std::snprintf(head, sizeof head, "%zx\r\n", part.size());
        r.pieces.push_back(head + part + "\r\n");
    }
    r.pieces.push_back("0\r\n\r\n");
    r.pauseMs = 1;
    server.set("/state", r);
    NETUserDataVec s(16), i(16);
    ASSERT_TRUE(NETBase::requestAll(&s, &i, nullptr, nullptr, nullptr));
    EXPECT_EQ(body(s), expect);
    EXPECT_EQ(s.buffer[s.length], 0);
}

TEST_F(NetBaseTest, FailedAnswersLeaveNoBody) {
    struct Case {
        const char* name;
        ScriptedServer::Response response;
    };
    ScriptedServer::Response notFound;
    notFound.pieces = {"HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nnope!"};
    ScriptedServer::Response truncated;
    truncated.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"valid\": tr"};
    truncated.close = true;
    // Held until the server ends, so only the request's limit ends it.
    ScriptedServer::Response slow;
    slow.pieces = {ScriptedServer::ok("{}")};
    slow.gather = 2;
    slow.delayMs = 3600000;
    ScriptedServer::Response garbage;
    garbage.pieces = {"this is not http\r\n\r\n"};
    garbage.close = true;
    const Case cases[] = {{"404", notFound}, {"truncated", truncated}, {"slow", slow}, {"garbage", garbage}};
    limits(kLimitMs, kLimitMs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.set("/state", c.response);
        server.setBody("/indicators", "{}");
        NETUserDataVec s(8), i(8);
        BlockedTime blocked;
        ASSERT_TRUE(NETBase::requestAll(&s, &i, nullptr, nullptr, nullptr));
        EXPECT_LT(blocked.ms(), kLimitMs + 400.0);
        EXPECT_EQ(s.length, 0u);
        EXPECT_EQ(s.buffer[0], 0);
        EXPECT_EQ(body(i), "{}");
    }
}

TEST_F(NetBaseTest, RefusedConnectionCompletesAtOnce) {
    setGameAddress(("127.0.0.1:" + std::to_string(telemetrytest::unusedPort())).c_str());
    NETUserDataVec p(8);
    p.length = 3;
    BlockedTime blocked;
    ASSERT_TRUE(NETBase::requestAll(nullptr, nullptr, nullptr, nullptr, &p));
    // No wait for the limit (a minute): blocked time, which a busy machine
    // does not add to.
    EXPECT_LT(blocked.ms(), 200.0);
    EXPECT_EQ(p.length, 0u);
}

TEST_F(NetBaseTest, AddressChangeRedirectsTheNextBatch) {
    ScriptedServer other;
    other.setBody("/map_info.json", "other");
    server.setBody("/map_info.json", "first");
    NETUserDataVec p(8);
    NETBase::requestAll(nullptr, nullptr, nullptr, nullptr, &p);
    EXPECT_EQ(body(p), "first");
    setGameAddress(("127.0.0.1:" + std::to_string(other.port())).c_str());
    NETBase::requestAll(nullptr, nullptr, nullptr, nullptr, &p);
    EXPECT_EQ(body(p), "other");
}

TEST_F(NetBaseTest, DownloadReportsProgressWithTheAnnouncedTotal) {
    std::string payload(100000, 'z');
    server.setBody("/file.bin", payload);
    std::vector<char> out;
    uint64_t lastReceived = 0, lastTotal = 1;
    int calls = 0;
    int n = downloadFileURL(out, (server.base() + "/file.bin").c_str(), [&](uint64_t got, uint64_t total) {
        EXPECT_GT(got, lastReceived);
        lastReceived = got;
        lastTotal = total;
        ++calls;
        return true;
    });
    EXPECT_EQ(n, 100000);
    EXPECT_EQ(lastReceived, 100000u);
    EXPECT_EQ(lastTotal, 100000u);
    EXPECT_GE(calls, 1);
    ASSERT_EQ(out.size(), 100001u);
    EXPECT_EQ(out[100000], 0);
    EXPECT_EQ(std::string(out.data(), 100000), payload);
}

TEST_F(NetBaseTest, DownloadWithoutLengthReportsTotalZero) {
    ScriptedServer::Response r;
    r.pieces = {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc", "def"};
    r.pauseMs = 5;
    r.close = true;
    server.set("/stream", r);
    std::vector<char> out;
    uint64_t total = 99;
    int n = downloadFileURL(out, (server.base() + "/stream").c_str(), [&](uint64_t, uint64_t t) {
        total = t;
        return true;
    });
    EXPECT_EQ(n, 6);
    EXPECT_STREQ(out.data(), "abcdef");
    EXPECT_EQ(total, 0u);
}

TEST_F(NetBaseTest, DownloadFollowsRedirectAndKeepsOnlyTheFinalBody) {
    ScriptedServer::Response moved;
    moved.pieces = {"HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: 13\r\n\r\nredirect body"};
    server.set("/start", moved);
    server.setBody("/final", "final body");
    std::vector<char> out;
    EXPECT_EQ(downloadFileURL(out, (server.base() + "/start").c_str()), 10);
    EXPECT_STREQ(out.data(), "final body");
}

// Each redirect is checked before anything is sent to its target.
TEST_F(NetBaseTest, DownloadFollowsOnlyAllowedRedirects) {
    server.setBody("/final", "final body");
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string location;
        int length;  // 0: refused
    };
    const Case cases[] = {
        {"http://localhost:" + port + "/final", 10},
        {"http://127.0.0.1:" + port + "/final", 10},
        {"http://localhost:1@otherhost.invalid/x.zip", 0},
        {"http://otherhost.invalid/x.zip", 0},
        {"ftp://127.0.0.1:" + port + "/final", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        ScriptedServer::Response moved;
        moved.pieces = {"HTTP/1.1 302 Found\r\nLocation: " + c.location + "\r\nContent-Length: 0\r\n\r\n"};
        server.set("/start", moved);
        LogCapture log;
        std::vector<char> out;
        EXPECT_EQ(downloadFileURL(out, (server.base() + "/start").c_str()), c.length);
        if (c.length == 0) {
            EXPECT_EQ(log.count("ERROR: Network: Redirect refused: "), 1u) << log.text();
        }
    }
    // A loop ends after eight redirects.
    ScriptedServer::Response loop;
    loop.pieces = {"HTTP/1.1 302 Found\r\nLocation: /start\r\nContent-Length: 0\r\n\r\n"};
    server.set("/start", loop);
    LogCapture log;
    std::vector<char> out;
    EXPECT_EQ(downloadFileURL(out, (server.base() + "/start").c_str()), 0);
    EXPECT_EQ(log.count("ERROR: Network: Too many redirects\n"), 1u);
}

TEST(DownloadPolicy, AddressesAsCurlReadsThem) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.org/x.zip", true},
        {"HTTPS://example.org/x.zip", true},
        {"http://127.0.0.1:8111/x", true},
        {"http://localhost/x", true},
        {"http://LocalHost:1/x", true},
        {"http://[::1]:80/x", true},
        {"http://localhost:1@otherhost/x.zip", false},
        {"http://localhost@otherhost/x.zip", false},
        {"https://user:secret@example.org/x.zip", false},
        {"http://127.0.0.1.example.org/x", false},
        {"http://localhost.example.org/x", false},
        {"http://otherhost#@localhost/x", false},
        {"http://192.168.1.2:8111/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"localhost/x.zip", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isAllowedDownloadUrl(c.url), c.allowed) << c.url;
}

TEST(DownloadPolicy, RedirectsGoToHttpsOrFromLoopbackToLoopback) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    const Case cases[] = {
        {"http://127.0.0.1:1/a", "http://127.0.0.1:2/b", true},
        {"http://127.0.0.1/a", "http://localhost/b", true},
        {"http://127.0.0.1/a", "https://example.org/b", true},
        {"https://example.org/a", "https://cdn.example.net/b", true},
        {"http://127.0.0.1/a", "http://otherhost/b", false},
        {"http://127.0.0.1/a", "http://localhost:1@otherhost/b", false},
        {"https://example.org/a", "http://127.0.0.1/b", false},
        {"https://example.org/a", "http://example.org/b", false},
        {"http://192.168.1.2:8111/a", "http://192.168.1.2:8111/b", false},
        {"https://example.org/a", "https://user@example.org/b", false},
        {"https://example.org/a", "file:///etc/passwd", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isAllowedRedirect(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

TEST_F(NetBaseTest, DownloadFailuresGiveZeroAndEmptyOutput) {
    server.setBody("/empty", "");
    server.setBody("/big", std::string(200000, 'q'));
    struct Case {
        const char* name;
        std::string url;
        bool cancel;
    };
    const Case cases[] = {
        {"empty body", server.base() + "/empty", false},
        {"not found", server.base() + "/missing", false},
        {"refused", "http://127.0.0.1:" + std::to_string(telemetrytest::unusedPort()) + "/", false},
        {"scheme", "file:///etc/passwd", false},
        {"cancelled", server.base() + "/big", true},
    };
    LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> out(5, 'x');
        DownloadProgressFn progress = [&](uint64_t, uint64_t) { return !c.cancel; };
        EXPECT_EQ(downloadFileURL(out, c.url.c_str(), progress), 0);
        EXPECT_TRUE(out.empty());
    }
    // Each line once; the failures that follow within the minute are counted.
    EXPECT_EQ(log.count("ERROR: Network: Request failed!\n"), 1u) << log.text();
    EXPECT_EQ(log.count("WARNING: Network: Request Canceled\n"), 1u) << log.text();
}

// A file on a slow but steady link arrives however long it takes (here
// longer than a document may), and each transfer runs under its kind's limits.
TEST_F(NetBaseTest, FileOnASlowSteadyLinkArrivesWhole) {
    static std::vector<std::pair<std::string, DownloadLimits>> seen;
    seen.clear();
    NETBase::setDownloadObserver([](const char* url, const DownloadLimits& limits) { seen.emplace_back(url, limits); });
    constexpr int kPieces = 60;
    ScriptedServer::Response r;
    r.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPieces * 1024) + "\r\n\r\n"};
    for (int i = 0; i < kPieces; ++i) r.pieces.push_back(std::string(1024, static_cast<char>('a' + i % 26)));
    r.pauseMs = NETBase::kDocumentTimeoutMs / 50;  // 60 pauses: longer than a document's limit
    server.set("/slow.bin", r);
    server.setBody("/feed", "{}");
    std::vector<char> out;
    const std::string file = server.base() + "/slow.bin", feed = server.base() + "/feed";
    EXPECT_EQ(downloadFileURL(out, file.c_str(), nullptr, DownloadKind::File), kPieces * 1024);
    // The stand-in counts a piece once its send returned, maybe after the client has it.
    EXPECT_TRUE(telemetrytest::waitFor([&] { return server.piecesSent() == kPieces + 1; }, 60000));
    EXPECT_EQ(downloadFileURL(out, feed.c_str()), 2);
    NETBase::setDownloadObserver(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, file);
    EXPECT_EQ(seen[0].second.totalMs, 0) << "a file has no total limit";
    EXPECT_EQ(seen[0].second.lowSpeedBytes, 1024);
    EXPECT_EQ(seen[0].second.lowSpeedSeconds, 15);
    EXPECT_EQ(seen[1].first, feed);
    EXPECT_EQ(seen[1].second.totalMs, NETBase::kDocumentTimeoutMs);
}

TEST_F(NetBaseTest, RenewingTheClientsDoesNotWaitForADownloadInFlight) {
    // Settings are applied under the global lock, so the renewal must not
    // wait for a transfer; the download in flight keeps its client.
    const std::string payload(300000, 'd');
    server.setBody("/slow.bin", payload);
    std::promise<void> inFlight, renewed;
    std::shared_future<void> renewedDone = renewed.get_future().share();
    bool first = true;
    std::atomic<bool> finished{false};
    std::vector<char> out;
    int got = 0;
    std::thread download([&] {
        got = downloadFileURL(out, (server.base() + "/slow.bin").c_str(), [&](uint64_t, uint64_t) {
            if (first) {
                first = false;
                inFlight.set_value();
                renewedDone.wait_for(std::chrono::seconds(30));
            }
            return true;
        });
        finished = true;
    });
    // Checked, not asserted: the download thread is joined below either way.
    EXPECT_EQ(inFlight.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    NETBase::init();
    EXPECT_FALSE(finished.load()) << "init waited for the download";
    renewed.set_value();
    download.join();
    EXPECT_EQ(got, 300000);
    // The next download and batch run on the new clients.
    server.setBody("/next", "next");
    server.setBody("/map_info.json", "probe");
    std::vector<char> next;
    EXPECT_EQ(downloadFileURL(next, (server.base() + "/next").c_str()), 4);
    NETUserDataVec p(8);
    ASSERT_TRUE(NETBase::requestAll(nullptr, nullptr, nullptr, nullptr, &p));
    EXPECT_EQ(body(p), "probe");
}
