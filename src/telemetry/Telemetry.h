#pragma once
// Game telemetry: the HTTP clients, the game address and the worker thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Response buffer of one telemetry request, owned by the caller and reused
// across cycles. A NUL byte always follows the body (at index length); the
// buffer's size is its capacity for the body plus that NUL.
struct NETUserDataVec {
    std::vector<char> buffer;
    uint32_t length = 0;  // body bytes; 0 = no body

    NETUserDataVec() = default;
    explicit NETUserDataVec(size_t initialSize) : buffer(initialSize, 0) {}
    const char* data() const { return buffer.empty() ? "" : buffer.data(); }
    char* data() { return buffer.data(); }
};

// Request paths on the game's local web interface.
namespace GamePaths {
inline constexpr const char* kState = "/state";
inline constexpr const char* kIndicators = "/indicators";
inline constexpr const char* kMass = "/mass.json";
inline constexpr const char* kMapObjects = "/map_obj.json";
inline constexpr const char* kProbe = "/map_info.json";
// Poller URLs built by setGameAddress.
inline constexpr const char* kPollerProbe = "/mission.json";
inline constexpr const char* kChat = "/gamechat?lastId=";
inline constexpr const char* kHudMessages = "/hudmsg?lastEvt=0&lastDmg=";
}  // namespace GamePaths

namespace settingsdoor {
class Watch;
}

namespace NETBase {

// Per-request limits of the telemetry batch. The timeout stays well under
// the no-vehicle wait so a hung game cannot stall the cycle.
inline constexpr long kTelemetryTimeoutMs = 500;
inline constexpr long kTelemetryConnectTimeoutMs = 250;
// Test programs only: limits for the clients made from the next init(), so
// that a loaded test machine cannot fail a request the test expects whole.
void setTelemetryTimeoutsForTests(long totalMs, long connectMs);
// A telemetry answer larger than this is dropped (its length stays 0).
inline constexpr size_t kTelemetryMaxBody = 32u << 20;
// Downloads: the connect phase; the whole transfer of a small document.
inline constexpr long kDownloadConnectTimeoutMs = 2000;
inline constexpr long kDocumentTimeoutMs = 5000;
// A file transfer has no total limit: it ends when it runs slower than this
// many bytes a second for this many seconds (or by its size cap, or at
// shutdown), so a slow but steady link still gets it.
inline constexpr long kFileLowSpeedBytes = 1024;
inline constexpr long kFileLowSpeedSeconds = 15;

// (Re)creates the telemetry and the general client. Never waits: a client
// busy with a batch or a download is replaced when that one has ended.
// Main thread.
void init();
// Destroys both clients.
void shutdown();
// Sends the requests whose buffer is given (r1 and r2 together or neither)
// concurrently and returns when every one has completed (answer, error or
// timeout). False only when the telemetry client does not exist.
bool requestAll(NETUserDataVec* r1, NETUserDataVec* r2, NETUserDataVec* r3, NETUserDataVec* r4,
                NETUserDataVec* r5);

}  // namespace NETBase

// Called after every stored body chunk with the bytes so far and the
// announced total (0 when unknown); false cancels the transfer.
using DownloadProgressFn = std::function<bool(uint64_t received, uint64_t total)>;

// What a download fetches: a small document (a feed, a version file, a
// reply) ends after kDocumentTimeoutMs in all; a file (a release, the
// flight-model tables, a font) only when it stalls.
enum class DownloadKind { Document, File };

// The time limits a transfer of each kind runs under (0: none).
struct DownloadLimits {
    long totalMs = 0;
    long connectMs = 0;
    long lowSpeedBytes = 0;
    long lowSpeedSeconds = 0;
    bool operator==(const DownloadLimits&) const = default;
};
DownloadLimits downloadLimits(DownloadKind kind);

// One synchronous GET of a full http(s) URL on the general client. Returns
// the body length with out holding the body and a NUL after it; 0 on any
// failure, an HTTP error status, a cancelled transfer or an empty body, out
// then empty. A transfer ends within a second once appState.running is clear. Redirects are followed only where isAllowedRedirect allows.
// Never call from the telemetry worker.
int downloadFileURL(std::vector<char>& out, const char* url, const DownloadProgressFn& progress = nullptr,
                    DownloadKind kind = DownloadKind::Document);
// https, or plain http to a loopback host only (local test servers); never
// with user information before the host.
bool isAllowedDownloadUrl(const std::string& url);
// A redirect from `from` to `to`: to https, or plain http from a loopback
// host to a loopback host; never with user information.
bool isAllowedRedirect(const std::string& from, const std::string& to);
// An https address that curl can parse.
bool isHttpsUrl(const std::string& url);

// Validates and stores the game address ("a.b.c.d:port"), replacing an
// invalid one by "127.0.0.1:8111", in the settings too, and rebuilds the
// poller URLs. Null does nothing.
void setGameAddress(const char* address);
// The stored game address text.
std::string getGameAddress();
// The game address' owner: a committed "wt_server" is validated and stored
// as setGameAddress does, and the clients are renewed.
void watchGameAddress(settingsdoor::Watch& watch);
// The poller URLs setGameAddress built from the game address.
struct PollerAddresses {
    std::string probe;
    std::string chat;
    std::string battleLog;
};
PollerAddresses getPollerAddresses();

// True while the game answers for a ground vehicle whose data is not used
// because "handle_data_in_every_mode" is off. Any thread.
bool groundVehicleWithoutData();

// Body of the telemetry worker thread; returns once appState.running is clear.
void telemetryThread();
// Clears appState.running and wakes the worker from its wait at once.
void requestTelemetryStop();
// Test programs only: the probe's period and the wait of a cycle without a
// vehicle (1 s; 2 s while the game is silent) become `period` (twice it
// while silent); zero or less restores them.
void setProbePeriodForTests(std::chrono::milliseconds period);
