#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "ScopedThread.h"
#include "TelemetryTestSupport.h"
#include "core/AppState.h"
#include "core/Util.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "telemetry/TcpListener.h"
#include "vehicle/Vehicle.h"

using telemetrytest::connectLoopback;
using telemetrytest::LogCapture;
using telemetrytest::sendAll;
using telemetrytest::waitFor;

namespace {

class TcpListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSettings_ = settings();
        testsettings::write()->tcp_server_port = telemetrytest::unusedPort();
        testsettings::write()->tcp_server_enable = true;
        appState.gameKind.store(GameNone);
        TCP::forgetLoggedLines();
        TCP::startListener();
    }
    void TearDown() override {
        if (client >= 0) ::close(client);
        TCP::stop();
        TCP::forgetLoggedLines();
        appState.gameKind.store(GameNone);
        *testsettings::write() = savedSettings_;
    }
    Settings savedSettings_;

    void connect() {
        client = connectLoopback(settings().tcp_server_port);
        ASSERT_GE(client, 0);
    }
    void send(const std::string& bytes) { ASSERT_TRUE(sendAll(client, bytes.data(), bytes.size())); }
    // Sends a marker message and waits for it, so that everything sent
    // before it has been framed.
    void sync() {
        send(std::string("{\"valid\": true, \"marker\": ") + std::to_string(++markers) + "}" + '\0');
        ASSERT_TRUE(waitFor([&] { return converted().count("marker") && converted().at("marker") == std::to_string(markers) + ".000000"; }, 30000));
    }
    StateMap converted() {
        StateMap m;
        TCP::convertPushed(m);
        return m;
    }
    bool hasMessage() {
        return TCP::storedMessageAge(Util::getTimeSeconds()) >= 0.0;
    }
    bool waitConverted(const char* key) {
        return waitFor([&] { return converted().count(key) == 1; }, 30000);
    }

    // Bytes the listener's end of the client's connection holds unread (its
    // receive queue in the kernel's socket table); -1 when not found.
    long listenerUnread() {
        sockaddr_in me{};
        socklen_t length = sizeof me;
        ::getsockname(client, reinterpret_cast<sockaddr*>(&me), &length);
        std::FILE* f = std::fopen("/proc/net/tcp", "r");
        if (!f) return -1;
        char line[512];
        long unread = -1;
        while (std::fgets(line, sizeof line, f)) {
            unsigned localPort = 0, remotePort = 0;
            unsigned long tx = 0, rx = 0;
            if (std::sscanf(line, " %*d: %*8s:%x %*8s:%x %*x %lx:%lx", &localPort, &remotePort, &tx, &rx) == 4 &&
                localPort == static_cast<unsigned>(settings().tcp_server_port) && remotePort == ntohs(me.sin_port))
                unread = static_cast<long>(rx);
        }
        std::fclose(f);
        return unread;
    }

    // n clients that connect and send nothing.
    void connectSilent(int n, std::vector<int>& fds) {
        for (int i = 0; i < n; ++i) {
            const int fd = connectLoopback(settings().tcp_server_port);
            ASSERT_GE(fd, 0);
            fds.push_back(fd);
        }
    }
    // Waits until the listener has closed each of them, and closes ours.
    static void expectClosedByListener(const std::vector<int>& fds) {
        for (int fd : fds) {
            pollfd p{fd, POLLIN, 0};
            EXPECT_EQ(::poll(&p, 1, 60000), 1);
            char b;
            EXPECT_EQ(::recv(fd, &b, 1, 0), 0) << "closed by the listener";
            ::close(fd);
        }
    }

    int client = -1;
    int markers = 0;
};

std::string msg(const std::string& json) { return json + std::string(1, '\0'); }

}  // namespace

TEST_F(TcpListenerTest, MessageSplitOverManyReceivesIsStoredAtItsNul) {
    connect();
    std::string m = msg(R"({"valid": true, "H, m": 1200.5, "type": "ka-50"})");
    for (size_t i = 0; i < m.size(); i += 7) {
        send(m.substr(i, 7));
        // Once the listener has read the piece, a message is stored only
        // with its end.
        ASSERT_TRUE(waitFor([&] { return listenerUnread() == 0; }, 30000)) << i;
        if (i + 7 < m.size()) {
            EXPECT_FALSE(hasMessage()) << i;
        }
    }
    ASSERT_TRUE(waitConverted("H, m"));
    StateMap s = converted();
    EXPECT_EQ(s.at("H, m"), "1200.500000");
    EXPECT_EQ(s.at("type"), "ka-50");
    EXPECT_EQ(s.count("valid"), 0u);
}

TEST_F(TcpListenerTest, EveryNulEndsAMessageAndTheNewestIsKept) {
    connect();
    send(msg(R"({"valid": true, "n": 1})") + msg(R"({"valid": true, "n": 2})") + msg(R"({"valid": true, "n": 3})"));
    ASSERT_TRUE(waitFor([&] { return converted().count("n") && converted().at("n") == "3.000000"; }, 30000));
}

TEST_F(TcpListenerTest, StreamJoinedMidMessageResyncsAtTheNextMessage) {
    connect();
    send("alid\": true, \"lost\": 1}" + std::string(1, '\0') + "\r\n" + msg(R"({"valid": true, "kept": 2})"));
    ASSERT_TRUE(waitConverted("kept"));
    EXPECT_EQ(converted().count("lost"), 0u);
}

TEST_F(TcpListenerTest, SizeLimitHoldsHoweverTheMessageIsSplit) {
    auto sized = [](size_t total, const char* name) {
        std::string head = std::string("{\"valid\": true, \"") + name + "\": \"";
        std::string tail = "\"}";
        return msg(head + std::string(total - 1 - head.size() - tail.size(), 'p') + tail);
    };
    const std::string atLimit = sized(TCP::kMaxMessage, "at_limit");
    ASSERT_EQ(atLimit.size(), TCP::kMaxMessage);
    const std::string over = sized(131000, "over");
    // Made before the connect: a client that sends nothing for 2 s is closed.
    connect();
    send(atLimit);
    ASSERT_TRUE(waitConverted("at_limit"));

    send(over.substr(0, 70000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    send(over.substr(70000) + msg(R"({"valid": true, "after": 1})"));
    ASSERT_TRUE(waitConverted("after"));
    sync();
    EXPECT_EQ(converted().count("over"), 0u);
}

TEST_F(TcpListenerTest, ConversionTakesNumbersAndStringsUpTo32InNameOrder) {
    connect();
    std::string m = R"({"valid": true, "arr": [1], "obj": {"a": 1}, "flag": false, "nil": null)";
    for (int i = 0; i < 40; ++i) {
        char item[32];
        std::snprintf(item, sizeof item, ", \"k%02d\": %d", 39 - i, i);
        m += item;
    }
    send(msg(m + "}"));
    ASSERT_TRUE(waitConverted("k00"));
    StateMap s = converted();
    EXPECT_EQ(s.size(), TCP::kMaxEntries);
    EXPECT_EQ(s.count("k31"), 1u);
    EXPECT_EQ(s.count("k32"), 0u);
    EXPECT_EQ(s.at("k00"), "39.000000");
    EXPECT_EQ(s.count("arr") + s.count("obj") + s.count("flag") + s.count("nil"), 0u);
}

TEST_F(TcpListenerTest, OnlyALiteralTrueValidYieldsEntries) {
    connect();
    const char* invalid[] = {R"({"H, m": 1})", R"({"valid": false, "H, m": 1})", R"({"valid": "true", "H, m": 1})",
                             R"({"valid": 1, "H, m": 1})"};
    for (const char* m : invalid) {
        SCOPED_TRACE(m);
        send(msg(m));
        ASSERT_TRUE(waitFor([&] { return hasMessage() && converted().count("marker") == 0; }, 30000));
        EXPECT_TRUE(converted().empty());
        sync();
    }
}

TEST_F(TcpListenerTest, UnparseableMessageIsLoggedOnceCutDown) {
    LogCapture log;
    connect();
    std::string broken = "{\"valid\": true, \"x\": " + std::string(5000, '9') + "\"unterminated";
    for (int i = 0; i < 3; ++i) {
        send(msg(broken));
        sync();
        send(msg(broken));
        ASSERT_TRUE(waitFor([&] { return converted().count("marker") == 0; }, 30000));
        for (int k = 0; k < 5; ++k) converted();
    }
    EXPECT_EQ(log.count("ERROR: TCP: JSON: "), 1u);
    EXPECT_LT(log.text().size(), 1500u) << log.text().substr(0, 600);

    // A new connection's broken message is counted, not written again, while
    // connections come faster than once a minute.
    ::close(client);
    connect();
    sync();
    send(msg(broken));
    ASSERT_TRUE(waitFor([&] { return converted().count("marker") == 0; }, 30000));
    EXPECT_EQ(log.count("ERROR: TCP: JSON: "), 1u) << log.text().substr(0, 600);
}

TEST_F(TcpListenerTest, DataIsDroppedWhileTheOtherGameWindowIsKnown) {
    connect();
    sync();
    appState.gameKind.store(GameWarThunder);
    send(msg(R"({"valid": true, "dropped": 1})"));
    // The listener has read it (while the window was known) once the other
    // end has it all and holds none of it unread.
    ASSERT_TRUE(waitFor([&] {
        int unacked = -1;
        return ::ioctl(client, SIOCOUTQ, &unacked) == 0 && unacked == 0 && listenerUnread() == 0;
    }, 60000));
    appState.gameKind.store(GameDCS);
    EXPECT_EQ(converted().count("dropped"), 0u);
    sync();
}

TEST_F(TcpListenerTest, DisconnectForgetsTheMessage) {
    connect();
    sync();
    ::close(client);
    client = -1;
    ASSERT_TRUE(waitFor([&] { return !hasMessage(); }, 30000));
    EXPECT_TRUE(converted().empty());
    connect();
    sync();
}

TEST_F(TcpListenerTest, StopWakesABlockedReceiveAtOnce) {
    connect();
    sync();
    // The silent client leaves the receive waiting without a timeout: stop()
    // returns only if it wakes it.
    auto stopped = std::async(std::launch::async, [] { TCP::stop(); });
    const bool woke = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!woke) ::shutdown(client, SHUT_RDWR);  // ends the receive so that the test can end
    ASSERT_TRUE(woke);
    EXPECT_FALSE(hasMessage());
    // A restart listens again on the same port.
    ::close(client);
    client = -1;
    TCP::restart();
    connect();
    sync();
}

// A flood of connects waits in the listener's queue while a client is
// served: none of them has its opening dropped and sent again, so a client
// behind a flood is not held up.
TEST_F(TcpListenerTest, ConnectFloodFitsTheQueue) {
    connect();
    sync();
    constexpr int kFlood = 64;
    std::vector<int> flood;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(settings().tcp_server_port));
    for (int i = 0; i < kFlood; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        flood.push_back(fd);
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ASSERT_TRUE(rc == 0 || errno == EINPROGRESS);
    }
    for (int fd : flood) {
        pollfd p{fd, POLLOUT, 0};
        EXPECT_EQ(::poll(&p, 1, 60000), 1);
        int error = -1;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        EXPECT_EQ(error, 0);
        tcp_info info{};
        length = sizeof info;
        ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length), 0);
        // Open, or already accepted and closed for a newer client.
        EXPECT_TRUE(info.tcpi_state == TCP_ESTABLISHED || info.tcpi_state == TCP_CLOSE_WAIT)
            << int(info.tcpi_state);
        EXPECT_EQ(info.tcpi_total_retrans, 0u) << "a connect was dropped from a full queue";
        ::close(fd);
    }
    sync();
}

// A flood of silent connects after a client that sends takes the places of
// the silent ones only: the sender keeps its connection however long ago it
// last sent.
TEST_F(TcpListenerTest, AClientThatSendsKeepsItsPlaceInAConnectFlood) {
    connect();
    sync();
    constexpr int kSilent = 24;  // more than the listener has places
    std::vector<int> silent;
    ASSERT_NO_FATAL_FAILURE(connectSilent(kSilent, silent));
    // Every silent client is closed by the listener, for a newer one or by
    // its deadline.
    expectClosedByListener(silent);
    pollfd p{client, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the sender's connection was closed";
    sync();
}

// Clients that connect and send nothing hold no one up, however many: one
// behind more of them than the listener has places is served at once, each
// silent one is closed (by its deadline or for a newer client), and the
// client that sends stays served after that.
TEST_F(TcpListenerTest, SilentClientsHoldNoOneUp) {
    std::vector<int> silent;
    ASSERT_NO_FATAL_FAILURE(connectSilent(40, silent));
    connect();
    sync();
    expectClosedByListener(silent);
    sync();
}

TEST(TcpListenerStart, BindFailureIsLoggedAndLeavesItClosed) {
    int port = 0;
    int busy = telemetrytest::listenLoopback(0, port);
    testsettings::write()->tcp_server_port = port;
    LogCapture log;
    TCP::startListener();
    EXPECT_EQ(log.count("INFO: TCP: Listener Port: " + std::to_string(port) + "\n"), 1u);
    EXPECT_EQ(log.count("ERROR: TCP: Bind failed\n"), 1u);
    TCP::stop();
    EXPECT_EQ(log.count("INFO: TCP: Socket closed\n"), 0u);
    ::close(busy);
}

TEST_F(TcpListenerTest, StopWhileHoldingTheGlobalLockDoesNotWaitForTheSender) {
    connect();
    std::atomic<bool> pushing{true};
    testsupport::ScopedThread pusher(
        [&] {
            pushing = false;
            ::shutdown(client, SHUT_RDWR);
        },
        [&] {
            const std::string m = msg(R"({"valid": true, "n": 1})");
            while (pushing && sendAll(client, m.data(), m.size())) {
            }
        });
    ASSERT_TRUE(waitConverted("n"));
    // The sender never pauses: stop() returns only if it does not wait for it.
    auto stopped = std::async(std::launch::async, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        TCP::stop();
    });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    pusher.join();
}

TEST_F(TcpListenerTest, VehicleTypeIsBoundedAndItsChangesPaced) {
    connect();
    const auto first = std::chrono::steady_clock::now();
    send(msg(R"({"valid": true, "n": 1, "type": ")" + std::string(100000, 'a') + "\"}"));
    ASSERT_TRUE(waitConverted("n"));
    EXPECT_EQ(converted().at("type"), std::string(Vehicle::kMaxTypeBytes, 'a'));

    // Another type soon after keeps the earlier one (judged only when this
    // thread saw it within the interval of the first, which a busy machine
    // may stretch); after the interval it is taken.
    send(msg(R"({"valid": true, "m": 2, "type": "b"})"));
    ASSERT_TRUE(waitConverted("m"));
    const std::string kept = converted().at("type");
    const auto seen = std::chrono::steady_clock::now();
    if (seen - first < std::chrono::duration<double>(TCP::kTypeChangeSeconds)) {
        EXPECT_EQ(kept, std::string(Vehicle::kMaxTypeBytes, 'a'));
    }
    std::this_thread::sleep_until(seen + std::chrono::milliseconds(static_cast<int>(TCP::kTypeChangeSeconds * 1000) + 50));
    send(msg(R"({"valid": true, "k": 3, "type": "c"})"));
    ASSERT_TRUE(waitConverted("k"));
    EXPECT_EQ(converted().at("type"), "c");
}

TEST_F(TcpListenerTest, ClientOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user to connect as";
    LogCapture log;
    const std::string m = msg(R"({"valid": true, "x": 1})");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(settings().tcp_server_port));
    const pid_t child = ::fork();
    if (child == 0) {
        // Only plain system calls after the fork.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
        if (::send(fd, m.data(), m.size(), MSG_NOSIGNAL) < 0) ::_exit(4);
        char b;
        ::recv(fd, &b, 1, 0);  // until the listener closes it
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(waitFor([&] { return log.count("WARNING: TCP: Client of another user refused\n") == 1; }, 30000)) << log.text();
    EXPECT_FALSE(hasMessage());

    // This user's client is still served.
    connect();
    send(m);
    EXPECT_TRUE(waitConverted("x"));
}

// The owner check reads the kernel's socket tables; these fixtures hold the
// rows a peer at 127.0.0.1:40000 connected to the listener at
// 127.0.0.1:8200 may leave there.
TEST(TcpPeerOwner, OnlyAnEstablishedPeerEndOfThisUserIsTaken) {
    const std::string dir = testsupport::makeTempDir("tcp-tables");
    const std::string header =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    const std::string header6 = "  sl  local_address                         remote_address                        "
                                "st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    auto row = [](const char* local, const char* remote, const char* state, unsigned uid) {
        return std::string("   0: ") + local + " " + remote + " " + state +
               " 00000000:00000000 00:00000000 00000000  " + std::to_string(uid) + "        0 12345 1 0 20 4 30 10 -1\n";
    };
    const char* kPeer = "0100007F:9C40";      // 127.0.0.1:40000
    const char* kListener = "0100007F:2008";  // 127.0.0.1:8200
    const char* kPeer6 = "0000000000000000FFFF00000100007F:9C40";
    const char* kListener6 = "0000000000000000FFFF00000100007F:2008";
    const char* kLoopback6 = "00000000000000000000000001000000:9C40";  // ::1
    struct Case {
        const char* what;
        std::string tcp, tcp6;
        unsigned self;
        bool taken;
    };
    const Case cases[] = {
        {"established, this user", row(kPeer, kListener, "01", 1000), "", 1000, true},
        {"established, root running as root", row(kPeer, kListener, "01", 0), "", 0, true},
        {"closed peer shows root, running as root", row(kPeer, kListener, "07", 0), "", 0, false},
        {"closing peer of this user", row(kPeer, kListener, "08", 1000), "", 1000, false},
        {"established, root, running as a user", row(kPeer, kListener, "01", 0), "", 1000, false},
        {"established, another user", row(kPeer, kListener, "01", 1001), "", 1000, false},
        {"only the listener's own end", row(kListener, kPeer, "01", 1000), "", 1000, false},
        {"no row", "", "", 1000, false},
        {"IPv4-mapped peer of this user", "", row(kPeer6, kListener6, "01", 1000), 1000, true},
        {"IPv4-mapped closed peer as root", "", row(kPeer6, kListener6, "07", 0), 0, false},
        {"IPv6 loopback is not the peer", "", row(kLoopback6, kListener6, "01", 1000), 1000, false},
        {"stale closed row before the live one",
         row(kPeer, kListener, "06", 0) + row(kPeer, kListener, "01", 1000), "", 1000, true},
    };
    const std::string tcp = dir + "/tcp", tcp6 = dir + "/tcp6";
    const char* const tables[] = {tcp.c_str(), tcp6.c_str()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeText(tcp, header + c.tcp);
        testsupport::writeText(tcp6, header6 + c.tcp6);
        TCP::Endpoint peer{htonl(INADDR_LOOPBACK), 40000}, listener{htonl(INADDR_LOOPBACK), 8200};
        EXPECT_EQ(TCP::peerOwnedBy(tables, 2, peer, listener, c.self), c.taken);
    }
    std::filesystem::remove_all(dir);
}

// A client of this user on an IPv6 socket reaches the listener through an
// IPv4-mapped address and is served.
TEST_F(TcpListenerTest, ClientOverAnIpv4MappedAddressIsServed) {
    client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:127.0.0.1", &a.sin6_addr), 1);
    a.sin6_port = htons(static_cast<uint16_t>(settings().tcp_server_port));
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    send(msg(R"({"valid": true, "mapped": 1})"));
    EXPECT_TRUE(waitConverted("mapped"));
}
