#include "telemetry/TcpListener.h"
#include "core/Lock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/LogLimit.h"
#include "core/Util.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "vehicle/Vehicle.h"

namespace {

// Listener, touched by the main thread (start/stop) and the accept thread.
Mutex<LockRank::TcpControl> controlMutex;
std::atomic<bool> running{false};
std::thread acceptWorker;
int listenFd = -1;
int wakePipe[2] = {-1, -1};
int listenPort = 0;

// Stored message, guarded by its own leaf lock (core/AppState.h): the accept
// thread stores, the worker converts. The length is also atomic so the
// worker can test for a message cheaply.
Mutex<LockRank::TcpStored> storedMutex;
std::vector<char> stored;
std::atomic<uint32_t> storedLength{0};
double storedTime = 0.0;
uint64_t storedGeneration = 0;
uint64_t storedConnection = 0;

// Connections come as fast as a local program opens them: their lines are
// written once per kind and then counted.
LogLimit connectionLog;

// Worker-side cache of the entries of the stored message.
struct PushedEntries {
    uint64_t generation = 0;
    std::vector<std::pair<std::string, std::string>> entries;
    uint64_t loggedConnection = 0;
    std::string type;  // vehicle type last taken over
    double typeTime = 0.0;
} cache;

// The vehicle type a pushed message may set: bounded, and the earlier one
// while the last change is recent.
const std::string& pacedType(std::string_view pushed, double now) {
    const std::string_view type = Util::utf8Prefix(pushed, Vehicle::kMaxTypeBytes);
    if (type != cache.type && (cache.type.empty() || now - cache.typeTime >= TCP::kTypeChangeSeconds)) {
        cache.type.assign(type);
        cache.typeTime = now;
    }
    return cache.type;
}

// An address field of a socket table: 8 hex digits (IPv4) or 32 (IPv6,
// four 32-bit words as they lie in memory). True with the IPv4 address for
// an IPv4 or IPv4-mapped one.
bool tableIpv4(const char* hex, uint32_t& address) {
    const size_t n = std::strlen(hex);
    auto word = [hex](size_t i) {
        char part[9] = {};
        std::memcpy(part, hex + i * 8, 8);
        return static_cast<uint32_t>(std::strtoul(part, nullptr, 16));
    };
    if (n == 8) {
        address = word(0);
        return true;
    }
    if (n != 32 || word(0) != 0 || word(1) != 0 || word(2) != htonl(0x0000FFFFu)) return false;
    address = word(3);
    return true;
}

enum class Peer { Owned, Other, Gone, Unknown };

// Who holds the peer's end of the connection (an IPv4 socket), asked of the
// kernel for that one socket: Gone once that end is no longer established,
// Unknown when the kernel cannot tell (no such socket, no socket diagnostics).
Peer diagPeer(const sockaddr_in& peer, const sockaddr_in& local, unsigned self) {
    const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return Peer::Unknown;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    ask.request.id.idiag_sport = peer.sin_port;
    ask.request.id.idiag_dport = local.sin_port;
    ask.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    ask.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    Peer result = Peer::Unknown;
    alignas(nlmsghdr) char reply[1024];
    const timeval wait{1, 0};
    ::setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (::send(nl, &ask, sizeof ask, 0) == static_cast<ssize_t>(sizeof ask)) {
        const ssize_t n = ::recv(nl, reply, sizeof reply, 0);
        const auto* h = reinterpret_cast<const nlmsghdr*>(reply);
        if (n >= static_cast<ssize_t>(sizeof(nlmsghdr)) && NLMSG_OK(h, static_cast<unsigned>(n)) &&
            h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            result = m->idiag_state != TCP_ESTABLISHED ? Peer::Gone : m->idiag_uid == self ? Peer::Owned : Peer::Other;
        }
    }
    ::close(nl);
    return result;
}

// Only a process of this user may push game state. A TCP socket carries no
// peer credentials, so the owner of the peer's end is looked up in the
// kernel's socket tables; a peer that cannot be found is refused.
Peer peerOf(int fd) {
    sockaddr_in peer{}, local{};
    socklen_t peerLen = sizeof peer, localLen = sizeof local;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) return Peer::Gone;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 || peer.sin_family != AF_INET)
        return Peer::Other;
    // The kernel's own look-up of that one socket; the tables, which grow
    // with every connection a flood leaves behind, only when it cannot tell.
    const Peer found = diagPeer(peer, local, ::geteuid());
    if (found != Peer::Unknown) return found;
    static const char* const kTables[] = {"/proc/net/tcp", "/proc/net/tcp6"};
    return TCP::peerOwnedBy(kTables, 2, {peer.sin_addr.s_addr, ntohs(peer.sin_port)},
                            {local.sin_addr.s_addr, ntohs(local.sin_port)}, ::geteuid())
               ? Peer::Owned
               : Peer::Other;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Waits until fd is readable or the wake pipe fires; false on wake-up.
bool waitReadable(int fd, int timeoutMs) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    for (;;) {
        int r = ::poll(p, 2, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (!running.load()) return false;
        if (p[1].revents) return false;
        return r > 0 || timeoutMs >= 0;
    }
}

void storeMessage(const char* data, size_t len, uint64_t connection) {
    std::lock_guard lock(storedMutex);
    if (stored.size() < len) stored.resize(len);
    std::memcpy(stored.data(), data, len);
    storedTime = Util::getTimeSeconds();
    ++storedGeneration;
    storedConnection = connection;
    storedLength.exchange(static_cast<uint32_t>(len));
}

}  // namespace

namespace TCP {

bool peerOwnedBy(const char* const* tables, size_t tableCount, Endpoint peer, Endpoint local, unsigned self) {
    constexpr unsigned kEstablished = 1;
    for (size_t t = 0; t < tableCount; ++t) {
        FILE* table = std::fopen(tables[t], "re");
        if (!table) continue;
        bool owned = false;
        char line[512];
        while (!owned && std::fgets(line, sizeof line, table)) {
            char localHex[33], remoteHex[33];
            unsigned localPort = 0, remotePort = 0, state = 0, uid = 0;
            // "sl: local rem st tx:rx tr:when retrnsmt uid ..." in hex.
            if (std::sscanf(line, " %*u: %32[0-9A-Fa-f]:%4X %32[0-9A-Fa-f]:%4X %2X %*X:%*X %*X:%*X %*X %u", localHex,
                            &localPort, remoteHex, &remotePort, &state, &uid) != 6)
                continue;
            uint32_t localAddr = 0, remoteAddr = 0;
            if (!tableIpv4(localHex, localAddr) || !tableIpv4(remoteHex, remoteAddr)) continue;
            owned = localAddr == peer.address && localPort == peer.port && remoteAddr == local.address &&
                    remotePort == local.port && state == kEstablished && uid == self;
        }
        std::fclose(table);
        if (owned) return true;
    }
    return false;
}

Framer::Framer(uint64_t connection) : connection_(connection) { pending_.reserve(8192); }

void Framer::drop(const char* p, size_t n) {
    pending_.clear();
    if (n) skipping_ = p[n - 1] != '\0';
}

void Framer::feed(const char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        if (skipping_) {
            const void* nul = std::memchr(p + i, 0, n - i);
            if (!nul) return;
            i = static_cast<size_t>(static_cast<const char*>(nul) - p) + 1;
            skipping_ = false;
            continue;
        }
        if (pending_.empty()) {
            while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n')) ++i;
            if (i == n) return;
            if (p[i] != '{') {
                skipping_ = true;
                continue;
            }
        }
        const void* nul = std::memchr(p + i, 0, n - i);
        size_t end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) + 1 : n;
        if (pending_.size() + (end - i) > TCP::kMaxMessage) {
            pending_.clear();
            skipping_ = nul == nullptr;
            i = end;
            continue;
        }
        pending_.insert(pending_.end(), p + i, p + end);
        i = end;
        if (nul) {
            storeMessage(pending_.data(), pending_.size(), connection_);
            pending_.clear();
        }
    }
}

}  // namespace TCP

namespace {

// Clients are served side by side, so one that sends nothing, or many, never
// hold up another. A new client must send within two seconds; when all places
// are taken, one gives its place to a new one (see evictsBefore).
constexpr size_t kMaxClients = 16;
constexpr double kFirstDataSeconds = 2.0;

struct Client {
    int fd = -1;
    uint64_t connection = 0;
    bool sent = false;
    double lastData = 0.0;
    TCP::Framer framer{0};
};

// When a client that has not sent yet is closed; none for the others.
double deadlineOf(const Client& c) { return c.sent ? -1.0 : c.lastData + kFirstDataSeconds; }

// Which of two clients gives its place first when all places are taken.
bool evictsBefore(const Client& a, const Client& b) {
    if (a.sent != b.sent) return !a.sent;
    return a.lastData < b.lastData;
}

// Receives what the client has; false once it is gone.
bool receive(Client& c, double now) {
    char chunk[4096];
    for (;;) {
        const ssize_t r = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (r == 0) return false;
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            logPrintf("ERROR: TCP: WSA ERROR: %d\n", errno);
            return false;
        }
        c.sent = true;
        c.lastData = now;
        // Pushed data is ignored while a War Thunder window is known.
        if (appState.gameKind.load(std::memory_order_relaxed) == GameWarThunder)
            c.framer.drop(chunk, static_cast<size_t>(r));
        else
            c.framer.feed(chunk, static_cast<size_t>(r));
        if (static_cast<size_t>(r) < sizeof chunk) return true;
    }
}

// Closes a client; the message it pushed goes with it.
void drop(std::vector<Client>& clients, size_t i) {
    ::close(clients[i].fd);
    const uint64_t gone = clients[i].connection;
    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    {
        // The message of a client gone goes with it; the last one gone
        // leaves the game kind to be found again.
        std::lock_guard lock(storedMutex);
        if (storedConnection == gone || clients.empty()) storedLength.exchange(0);
        if (clients.empty()) appState.gameKind.store(GameNone);
    }
    connectionLog.print("INFO: TCP: Client disconnected", "INFO: TCP: Client disconnected\n");
}

}  // namespace

namespace TCP {

void startListener() {
    std::lock_guard control(controlMutex);
    const int port = settings().tcp_server_port;
    logPrintf("INFO: TCP: Listener Port: %d\n", port);
    listenPort = port;
    if (running.load()) return;

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        logPrintf("ERROR: TCP: Could not create socket\n");
        return;
    }
    int one = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        logPrintf("ERROR: TCP: Can't set TCP_NODELAY\n");
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    logPrintf("INFO: TCP: Socket created\n");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (port < 0 || port > 65535 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        logPrintf("ERROR: TCP: Bind failed\n");
        ::close(fd);
        return;
    }
    // Room for a flood of connects (another user's too) without delaying ours.
    if (::listen(fd, SOMAXCONN) != 0) {
        logPrintf("ERROR: TCP: Listen failed\n");
        ::close(fd);
        return;
    }
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        logPrintf("ERROR: TCP: Listen failed\n");
        ::close(fd);
        return;
    }
    listenFd = fd;
    running.store(true);
    acceptWorker = std::thread(acceptThread);
}

void stop() {
    std::lock_guard control(controlMutex);
    running.store(false);
    if (wakePipe[1] >= 0) {
        char b = 1;
        [[maybe_unused]] ssize_t w = ::write(wakePipe[1], &b, 1);
    }
    if (acceptWorker.joinable()) acceptWorker.join();
    if (listenFd >= 0) {
        closeFd(listenFd);
        logPrintf("INFO: TCP: Socket closed\n");
    }
    closeFd(wakePipe[0]);
    closeFd(wakePipe[1]);
    std::lock_guard lock(storedMutex);
    storedLength.exchange(0);
    cache.type.clear();
}

void restart() {
    stop();
    if (settings().tcp_server_enable) startListener();
}

void watchSettings(settingsdoor::Watch& watch) {
    watch.listen<&Settings::tcp_server_enable, &Settings::tcp_server_port>(
        [](const Settings&, const Settings&) { restart(); });
}

void forgetLoggedLines() { connectionLog.reset(); }

void acceptThread() {
    uint64_t connection = 0;
    std::vector<Client> clients;
    clients.reserve(kMaxClients + 1);
    std::vector<pollfd> fds;
    fds.reserve(kMaxClients + 2);
    {
        std::lock_guard lock(storedMutex);
        appState.gameKind.store(GameNone);
        storedLength.exchange(0);
    }
    while (running.load()) {
        double now = Util::getTimeSeconds();
        fds.clear();
        fds.push_back({wakePipe[0], POLLIN, 0});
        fds.push_back({listenFd, POLLIN, 0});
        double next = -1.0;
        for (const Client& c : clients) {
            fds.push_back({c.fd, POLLIN, 0});
            const double d = deadlineOf(c);
            if (d >= 0.0 && (next < 0.0 || d < next)) next = d;
        }
        const int timeoutMs = next < 0.0 ? -1 : static_cast<int>(std::max(0.0, next - now) * 1000.0) + 1;
        const int r = ::poll(fds.data(), fds.size(), timeoutMs);
        if (r < 0 && errno != EINTR) break;
        if (!running.load() || fds[0].revents) break;
        now = Util::getTimeSeconds();
        for (size_t i = clients.size(); i-- > 0;) {
            const short ev = fds[i + 2].revents;
            const double d = deadlineOf(clients[i]);
            if ((ev && !receive(clients[i], now)) || (!ev && d >= 0.0 && now >= d)) drop(clients, i);
        }
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
                connectionLog.print("ERROR: TCP: Client accept failed",
                                    "ERROR: TCP: Client accept: %d\nERROR: TCP: WSA ERROR: %d\n", client, errno);
                waitReadable(-1, 500);
                continue;
            }
            const Peer peer = peerOf(client);
            if (peer != Peer::Owned) {
                // A client that already left is closed without a word.
                if (peer == Peer::Other)
                    connectionLog.print("WARNING: TCP: Client of another user refused",
                                        "WARNING: TCP: Client of another user refused\n");
                ::close(client);
                continue;
            }
            connectionLog.print("INFO: TCP: Client connected", "INFO: TCP: Client connected\n");
            // Full: the oldest client that never sent gives its place, so a
            // flood of connects cannot push out a client that sends; when all
            // have sent, the one silent the longest.
            if (clients.size() >= kMaxClients) {
                size_t oldest = 0;
                for (size_t i = 1; i < clients.size(); ++i)
                    if (evictsBefore(clients[i], clients[oldest])) oldest = i;
                drop(clients, oldest);
            }
            Client& c = clients.emplace_back();
            c.fd = client;
            c.connection = ++connection;
            c.lastData = now;
            c.framer = TCP::Framer(c.connection);
        }
    }
    for (size_t i = clients.size(); i-- > 0;) drop(clients, i);
    std::lock_guard lock(storedMutex);
    storedLength.exchange(0);
}

double storedMessageAge(double now) {
    std::lock_guard lock(storedMutex);
    if (storedLength.load() == 0) return -1.0;
    return now - storedTime;
}

namespace {

// A stored message that did not parse, copied out for the log.
struct ParseFailure {
    char what[kLoggedTextMax + 1];
    char shown[kLoggedTextMax];
    int shownLength;
    uint32_t length;
    bool cut;
};

// convertPushed under storedMutex; true when failure is to be logged.
bool convertStored(StateMap& map, ParseFailure& failure) {
    uint32_t len = storedLength.load();
    if (len == 0) return false;
    if (cache.generation != storedGeneration) {
        cache.generation = storedGeneration;
        cache.entries.clear();
        // Up to the first NUL: the stored message ends with one.
        const char* text = stored.data();
        size_t textLen = strnlen(text, len);
        nlohmann::json doc;
        try {
            doc = nlohmann::json::parse(text, text + textLen);
        } catch (const nlohmann::json::exception& e) {
            if (cache.loggedConnection == storedConnection) return false;
            cache.loggedConnection = storedConnection;
            std::snprintf(failure.what, sizeof failure.what, "%s", e.what());
            failure.shownLength =
                static_cast<int>(textLen < static_cast<size_t>(kLoggedTextMax) ? textLen : kLoggedTextMax);
            std::memcpy(failure.shown, text, static_cast<size_t>(failure.shownLength));
            failure.length = len;
            failure.cut = textLen > static_cast<size_t>(failure.shownLength);
            return true;
        }
        if (!doc.is_object()) return false;
        auto valid = doc.find("valid");
        if (valid == doc.end() || !valid->is_boolean() || !valid->get<bool>()) return false;
        // Object members come in ascending byte order of their names.
        for (auto it = doc.begin(); it != doc.end() && cache.entries.size() < kMaxEntries; ++it) {
            if (it->is_number()) {
                char buf[512];
                int n = std::snprintf(buf, sizeof buf, "%f", it->get<double>());
                if (n < 0) continue;
                if (static_cast<size_t>(n) >= sizeof buf) n = sizeof buf - 1;
                cache.entries.emplace_back(it.key(), std::string(buf, static_cast<size_t>(n)));
            } else if (it->is_string()) {
                const std::string& text = it->get_ref<const std::string&>();
                if (it.key() == "type")
                    cache.entries.emplace_back(it.key(), pacedType(text, Util::getTimeSeconds()));
                else
                    cache.entries.emplace_back(it.key(), text);
            }
        }
    }
    for (const auto& [key, value] : cache.entries) stateInsertIfAbsent(map, key, value);
    return false;
}

}  // namespace

void convertPushed(StateMap& map) {
    ParseFailure failure;
    {
        std::lock_guard lock(storedMutex);
        if (!convertStored(map, failure)) return;
    }
    connectionLog.print("ERROR: TCP: JSON", "ERROR: TCP: JSON: %s\ndata[%u]:\n%.*s%s\n", failure.what, failure.length,
                        failure.shownLength, failure.shown, failure.cut ? "..." : "");
}

}  // namespace TCP
