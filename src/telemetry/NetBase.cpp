/*
 * Fetches HTTP answers through libcurl in two ways: a parallel batch of five game requests on one
 * multi handle, and single blocking downloads whose redirects are checked one by one. Each way has
 * its own client and mutex, so a long download does not hold up a batch. init makes both clients
 * and has to run first, since without a client the requests report failure; when a client is busy,
 * init sets a flag and the next user renews it. A new game address raises a generation number,
 * which tells the next batch to rebuild its URLs.
 */
#include <curl/curl.h>
#include <strings.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/Lock.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "core/LogOnce.h"
#include "core/LogLimit.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "telemetry/NetInternal.h"
#include "telemetry/Telemetry.h"

namespace {

constexpr int kRequests = 5;
// The order is that of requestAll's parameters and of the handle indexes, so the third buffer
// receives the mass answer. Change all of them together.
const char* const kPaths[kRequests] = {GamePaths::kState, GamePaths::kIndicators, GamePaths::kMass,
                                        GamePaths::kMapObjects, GamePaths::kProbe};

// init runs again after an address change, while the library's global setup must happen once.
std::once_flag curlGlobalOnce;

// The game address used for telemetry URLs, changed by setGameAddress.
Mutex<LockRank::GameAddress> addressMutex;
std::string gameAddress = "127.0.0.1:8111";
// Rebuilt together with gameAddress under one lock, so a reader gets URLs that all belong to the
// same address.
PollerAddresses pollerAddresses;  // addressMutex
// Starts at 1 while a new client starts at 0, so the first batch of each client sets its URLs.
std::atomic<uint32_t> addressGeneration{1};
// The batch's per-request limits, taken when the clients are made.
std::atomic<long> telemetryTimeoutMs{NETBase::kTelemetryTimeoutMs};
std::atomic<long> telemetryConnectTimeoutMs{NETBase::kTelemetryConnectTimeoutMs};

LogOnce tooLargeLog;
std::atomic<NETBase::DownloadObserver> downloadObserver{nullptr};

// One persistent easy handle per telemetry request on one multi handle: the
// multi handle's connection cache keeps the game's connections alive.
struct TelemetryClient {
    CURLM* multi = nullptr;
    CURL* easy[kRequests] = {};
    // The buffer of each request still in flight; null when it was not asked for, could not be
    // added or has finished. The clean-up at the end of a batch relies on this.
    NETUserDataVec* target[kRequests] = {};
    uint32_t urlGeneration = 0;

    // The easy handles go before the multi handle. None is attached by then, because requestAll
    // takes them all off before it unlocks.
    ~TelemetryClient() {
        for (CURL* e : easy)
            if (e) curl_easy_cleanup(e);
        if (multi) curl_multi_cleanup(multi);
    }
};

struct GeneralClient {
    CURL* easy = nullptr;
    ~GeneralClient() {
        if (easy) curl_easy_cleanup(easy);
    }
};

// A poller refused or failing on every poll writes its lines once, then counts.
LogLimit requestLog;

// Where both are held, this one is locked before generalMutex, as shutdown does.
Mutex<LockRank::TelemetryClient> telemetryMutex;
Mutex<LockRank::GeneralClient> generalMutex;
std::shared_ptr<TelemetryClient> telemetryClient;
std::shared_ptr<GeneralClient> generalClient;
// Set by init while a batch or a download holds its client: the next one
// starts with a new client.
std::atomic<bool> telemetryRenew{false};
std::atomic<bool> generalRenew{false};

// Returning fewer bytes than were offered makes curl end the transfer with an error, and
// requestAll then empties the buffer.
size_t telemetryWrite(char* ptr, size_t size, size_t nmemb, void* user) {
    auto* buf = static_cast<NETUserDataVec*>(user);
    size_t n = size * nmemb;
    if (!NETBase::appendBody(*buf, ptr, n)) {
        if (tooLargeLog.first())
            logPrintf("ERROR: Network: Telemetry answer larger than %zu bytes dropped\n",
                      NETBase::kTelemetryMaxBody);
        return 0;  // aborts the transfer
    }
    return n;
}

// Each handle is stored in the client as soon as it exists, so returning null halfway frees those
// already made.
std::shared_ptr<TelemetryClient> makeTelemetryClient() {
    auto client = std::make_shared<TelemetryClient>();
    client->multi = curl_multi_init();
    if (!client->multi) return nullptr;
    // Leaves room for one kept connection per request.
    curl_multi_setopt(client->multi, CURLMOPT_MAXCONNECTS, 8L);
    for (int i = 0; i < kRequests; ++i) {
        CURL* e = curl_easy_init();
        if (!e) return nullptr;
        client->easy[i] = e;
        // Keeps curl from using signals for its timeouts, which a program with several threads
        // needs.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, telemetryTimeoutMs.load());
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, telemetryConnectTimeoutMs.load());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, telemetryWrite);
        // The index travels with the handle, so a finished transfer leads straight to its buffer.
        curl_easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    }
    return client;
}

// Points the handles at the current game address when it changed.
void refreshUrls(TelemetryClient& client) {
    // The usual case, an unchanged address, is settled without taking the mutex.
    uint32_t gen = addressGeneration.load(std::memory_order_acquire);
    if (gen == client.urlGeneration) return;
    std::string address;
    {
        std::lock_guard lock(addressMutex);
        address = gameAddress;
        // Read again under the lock, because setGameAddress changes both there: the number stored
        // below then belongs to the address just copied.
        gen = addressGeneration.load(std::memory_order_relaxed);
    }
    for (int i = 0; i < kRequests; ++i) {
        std::string url = "http://" + address + kPaths[i];
        curl_easy_setopt(client.easy[i], CURLOPT_URL, url.c_str());  // copied by the library
    }
    client.urlGeneration = gen;
}

// Lives on the stack of one downloadFileURL call, while the handle keeps a pointer to it. The next
// download resets the handle before using it.
struct DownloadState {
    CURL* easy = nullptr;
    std::vector<char>* out = nullptr;
    size_t received = 0;
    const DownloadProgressFn* progress = nullptr;
    bool cancelled = false;
    bool stopped = false;  // the program is ending
};

// Called by curl at least once a second, also while nothing arrives, so a
// trickling answer never holds up the shutdown.
int downloadStopCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* st = static_cast<DownloadState*>(user);
    if (appState.running.load(std::memory_order_relaxed)) return 0;
    // Recorded so that an ending program is logged as such and not as a failed request. The
    // non-zero result ends the transfer.
    st->stopped = true;
    return 1;
}

size_t downloadWrite(char* ptr, size_t size, size_t nmemb, void* user) {
    auto* st = static_cast<DownloadState*>(user);
    size_t n = size * nmemb;
    if (st->cancelled) return 0;
    if (n == 0) return 0;
    std::vector<char>& out = *st->out;
    // Keeps one byte free for the closing NUL: 100 bytes arriving first make the size 101.
    if (st->received + n >= out.size()) out.resize(st->received + n + 1);
    std::memcpy(out.data() + st->received, ptr, n);
    st->received += n;
    if (st->progress && *st->progress) {
        curl_off_t total = -1;
        curl_easy_getinfo(st->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        bool goOn = false;
        // An exception must not pass through curl's C code, so a throwing callback counts as a
        // cancellation.
        try {
            // Curl gives -1 for an unknown length; the callback sees 0 then.
            goOn = (*st->progress)(st->received, total > 0 ? static_cast<uint64_t>(total) : 0);
        } catch (...) {
            goOn = false;
        }
        if (!goOn) {
            requestLog.print("WARNING: Network: Request Canceled", "WARNING: Network: Request Canceled\n");
            st->cancelled = true;
            return 0;
        }
    }
    return n;
}

// telemetryMutex held.
void renewTelemetryClient() {
    // If this fails the pointer is null and batches return false until a later init succeeds.
    telemetryClient = makeTelemetryClient();
    if (!telemetryClient) logPrintf("ERROR: Network: Could not create the telemetry client\n");
}

// generalMutex held.
void renewGeneralClient() {
    auto general = std::make_shared<GeneralClient>();
    general->easy = curl_easy_init();
    // A client without a handle is not kept, so a non-null generalClient always has a usable one.
    generalClient = general->easy ? std::move(general) : nullptr;
    if (!generalClient) logPrintf("ERROR: Network: Could not create the download client\n");
}

}  // namespace

namespace NETBase {

// Reaches only clients made afterwards; an existing one keeps its limits until init renews it.
void setTelemetryTimeoutsForTests(long totalMs, long connectMs) {
    telemetryTimeoutMs.store(totalMs);
    telemetryConnectTimeoutMs.store(connectMs);
}

void setDownloadObserver(DownloadObserver observer) { downloadObserver.store(observer); }

void forgetLoggedFailures() { requestLog.reset(); }

// length does not count the closing NUL, and a refused chunk leaves the buffer as it was. With
// length 100 and 50 more bytes at least 151 are needed; a smaller buffer grows to 662, which
// leaves room for further chunks.
bool appendBody(NETUserDataVec& buf, const char* chunk, size_t n) {
    size_t newLength = static_cast<size_t>(buf.length) + n;
    if (newLength > kTelemetryMaxBody) return false;
    if (newLength + 1 > buf.buffer.size()) buf.buffer.resize(newLength + 512, 0);
    if (n) std::memcpy(buf.buffer.data() + buf.length, chunk, n);
    buf.length = static_cast<uint32_t>(newLength);
    buf.buffer[newLength] = 0;
    return true;
}

void init() {
    std::call_once(curlGlobalOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // Never waits for a transfer in flight: the main thread calls it.
    if (std::unique_lock lock(telemetryMutex, std::try_to_lock); lock.owns_lock()) {
        renewTelemetryClient();
        telemetryRenew = false;
    } else {
        // The present holder finishes with its old client; whoever takes the mutex next finds the
        // flag and renews.
        telemetryRenew = true;
    }
    if (std::unique_lock lock(generalMutex, std::try_to_lock); lock.owns_lock()) {
        renewGeneralClient();
        generalRenew = false;
    } else {
        generalRenew = true;
    }
}

// Unlike init, this waits for transfers in flight. Clearing the flags keeps a later request from
// making a new client; it reports failure instead.
void shutdown() {
    // In rank order.
    std::lock_guard telemetry(telemetryMutex);
    std::lock_guard general(generalMutex);
    telemetryRenew = false;
    generalRenew = false;
    telemetryClient.reset();
    generalClient.reset();
}

// True means that the batch was run, not that answers came: a failed request shows as length 0. A
// null buffer skips its request. The mutex is held for the whole batch.
bool requestAll(NETUserDataVec* r1, NETUserDataVec* r2, NETUserDataVec* r3, NETUserDataVec* r4,
                NETUserDataVec* r5) {
    std::lock_guard lock(telemetryMutex);
    if (telemetryRenew.exchange(false)) renewTelemetryClient();
    TelemetryClient* client = telemetryClient.get();
    if (!client) return false;
    refreshUrls(*client);

    NETUserDataVec* bufs[kRequests] = {r1, r2, r3, r4, r5};
    int pending = 0;
    for (int i = 0; i < kRequests; ++i) {
        client->target[i] = bufs[i];
        if (!bufs[i]) continue;
        // Emptied before the request is added, so an answer from the previous batch is never taken
        // for a new one.
        bufs[i]->length = 0;
        if (!bufs[i]->buffer.empty()) bufs[i]->buffer[0] = 0;
        curl_easy_setopt(client->easy[i], CURLOPT_WRITEDATA, bufs[i]);
        if (curl_multi_add_handle(client->multi, client->easy[i]) == CURLM_OK) ++pending;
        else client->target[i] = nullptr;
    }

    // pending counts the handles added and not yet removed, whether they succeed or fail.
    while (pending > 0) {
        int running = 0;
        if (curl_multi_perform(client->multi, &running) != CURLM_OK) break;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(client->multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            void* priv = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
            int i = static_cast<int>(reinterpret_cast<intptr_t>(priv));
            long status = 0;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            // Errors, timeouts, truncated and non-200 answers carry no document.
            if ((msg->data.result != CURLE_OK || status != 200) && client->target[i]) {
                client->target[i]->length = 0;
                if (!client->target[i]->buffer.empty()) client->target[i]->buffer[0] = 0;
            }
            // Comes after the last use of msg, which is no longer valid once its handle is
            // removed. The removal also allows the handle to be added again in the next batch.
            curl_multi_remove_handle(client->multi, msg->easy_handle);
            client->target[i] = nullptr;
            --pending;
        }
        // Waits up to 100 ms for network activity. It is skipped after the last answer, so a
        // finished batch returns at once.
        if (pending > 0 && curl_multi_poll(client->multi, nullptr, 0, 100, nullptr) != CURLM_OK) break;
    }
    // Only reached early on a multi-handle failure: take back what is left.
    for (int i = 0; i < kRequests; ++i) {
        if (!client->target[i]) continue;
        curl_multi_remove_handle(client->multi, client->easy[i]);
        client->target[i]->length = 0;
        client->target[i] = nullptr;
    }
    return true;
}

}  // namespace NETBase

namespace {

// An address as curl itself reads it: the host compared is the one it
// connects to, whatever a user-information part before it says.
struct UrlParts {
    // Stays false when curl cannot read the address or finds no scheme or host; the checks below
    // then refuse it.
    bool parsed = false;
    bool userInfo = false;
    std::string scheme, host;
};

UrlParts parseUrl(const std::string& url) {
    UrlParts p;
    CURLU* h = curl_url();
    if (!h) return p;
    // Without flags, curl rejects an address that has no scheme instead of guessing one.
    if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        auto get = [h](CURLUPart part, std::string* out) {
            char* v = nullptr;
            if (curl_url_get(h, part, &v, 0) != CURLUE_OK) return false;
            if (out) *out = v;
            // The string belongs to the caller, so it is copied first and then freed.
            curl_free(v);
            return true;
        };
        p.userInfo = get(CURLUPART_USER, nullptr) || get(CURLUPART_PASSWORD, nullptr);
        p.parsed = get(CURLUPART_SCHEME, &p.scheme) && get(CURLUPART_HOST, &p.host) && !p.host.empty();
    }
    curl_url_cleanup(h);
    return p;
}

// An exact comparison: other addresses of the loopback range do not count. Curl returns an IPv6
// host with its brackets.
bool loopbackHost(const std::string& host) {
    return host == "127.0.0.1" || host == "[::1]" || strcasecmp(host.c_str(), "localhost") == 0;
}

bool secureUrl(const UrlParts& p) { return p.parsed && !p.userInfo && p.scheme == "https"; }

bool loopbackHttpUrl(const UrlParts& p) {
    return p.parsed && !p.userInfo && p.scheme == "http" && loopbackHost(p.host);
}

}  // namespace

// The user part is checked as well as the scheme: an https address that carries a name or password
// is refused.
bool isAllowedDownloadUrl(const std::string& url) {
    const UrlParts p = parseUrl(url);
    return secureUrl(p) || loopbackHttpUrl(p);
}

// An https target is accepted from anywhere. A plain http target must be loopback and the
// redirecting host loopback too, so a remote server cannot lead a download to a service on this
// computer.
bool isAllowedRedirect(const std::string& from, const std::string& to) {
    const UrlParts target = parseUrl(to);
    if (secureUrl(target)) return true;
    const UrlParts origin = parseUrl(from);
    return loopbackHttpUrl(target) && origin.parsed && loopbackHost(origin.host);
}

bool isHttpsUrl(const std::string& url) { return secureUrl(parseUrl(url)); }

// A document gets a limit on its total time. A file may take long on a slow line, so it is bounded
// by a minimum speed over a number of seconds instead.
DownloadLimits downloadLimits(DownloadKind kind) {
    DownloadLimits limits;
    limits.connectMs = NETBase::kDownloadConnectTimeoutMs;
    if (kind == DownloadKind::Document) {
        limits.totalMs = NETBase::kDocumentTimeoutMs;
    } else {
        limits.lowSpeedBytes = NETBase::kFileLowSpeedBytes;
        limits.lowSpeedSeconds = NETBase::kFileLowSpeedSeconds;
    }
    return limits;
}

// Returns the body length; out then holds one byte more, a closing NUL. Any failure, and an empty
// body too, gives 0 and an empty out. The mutex is held throughout, so downloads run one after
// another.
int downloadFileURL(std::vector<char>& out, const char* url, const DownloadProgressFn& progress, DownloadKind kind) {
    std::lock_guard lock(generalMutex);
    if (generalRenew.exchange(false)) renewGeneralClient();
    if (!generalClient) {
        logPrintf("ERROR: Network: Not Initialized\n");
        out.clear();
        return 0;
    }
    CURL* e = generalClient->easy;
    // Drops all options of the previous download, so everything this one needs has to be set
    // below.
    curl_easy_reset(e);
    DownloadState st;
    st.easy = e;
    st.out = &out;
    st.progress = &progress;
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, one at a time, so each target is checked
    // before anything is sent to it.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Statuses from 400 up become errors, so an error page is not returned as a body.
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    const DownloadLimits limits = downloadLimits(kind);
    if (NETBase::DownloadObserver observer = downloadObserver.load()) observer(url ? url : "", limits);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, limits.totalMs);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMs);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "VORKA/" VORKA_VERSION_TEXT);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, downloadWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &st);
    // Curl calls the stop check only with its progress reports switched on.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, downloadStopCheck);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &st);
    // Eight redirects are followed; the ninth ends the download as an error.
    constexpr int kMaxRedirects = 8;
    std::string current = url ? url : "";
    CURLcode rc = CURLE_OK;
    for (int redirects = 0;; ++redirects) {
        curl_easy_setopt(e, CURLOPT_URL, current.c_str());
        // Each hop writes from the start again, over the body of the redirect before it.
        st.received = 0;
        rc = curl_easy_perform(e);
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        if (rc != CURLE_OK || st.cancelled || st.stopped || status < 300 || status > 399 ||
            curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            break;
        // Copied now, because the string belongs to the handle and does not outlast the next
        // transfer.
        const std::string target = location;
        if (redirects == kMaxRedirects) {
            logPrintf("ERROR: Network: Too many redirects\n");
            rc = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        if (!isAllowedRedirect(current, target)) {
            logPrintf("ERROR: Network: Redirect refused: %s\n", target.c_str());
            rc = CURLE_UNSUPPORTED_PROTOCOL;
            break;
        }
        current = target;
    }
    if (st.stopped) {
        logPrintf("INFO: Network: Transfer stopped: the program is ending\n");
        st.received = 0;
    } else if (rc != CURLE_OK || st.cancelled) {
        requestLog.print("ERROR: Network: Request failed!", "ERROR: Network: Request failed!\n");
        st.received = 0;
    }
    if (st.received > 0) {
        // An earlier hop may have left the buffer larger: after a redirect body of 500 bytes and a
        // final one of 100, the size goes from 501 to 101.
        out.resize(st.received + 1);
        out[st.received] = 0;
    } else {
        out.clear();
    }
    return static_cast<int>(st.received);
}

// Null changes nothing. Other text that does not fit the pattern selects the default address,
// which is also what the settings then receive.
void setGameAddress(const char* address) {
    if (!address) return;
    unsigned a = 0, b = 0, c = 0, d = 0, port = 0;
    char text[128];
    // The address is rebuilt from the five numbers, so leading zeros and any text behind the port
    // drop out.
    if (std::sscanf(address, "%u.%u.%u.%u:%u", &a, &b, &c, &d, &port) == 5 && a <= 255 && b <= 255 &&
        c <= 255 && d <= 255 && port <= 65535) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", a, b, c, d, port);
        logPrintf("INFO: Set WT Address: %s\n", text);
    } else {
        logPrintf("ERROR: Invalid WT Address\n");
        std::snprintf(text, sizeof text, "%s", "127.0.0.1:8111");
    }
    {
        std::lock_guard lock(addressMutex);
        gameAddress = text;
        pollerAddresses.probe = std::string("http://") + text + GamePaths::kPollerProbe;
        pollerAddresses.chat = std::string("http://") + text + GamePaths::kChat;
        pollerAddresses.battleLog = std::string("http://") + text + GamePaths::kHudMessages;
        // Raised inside the lock, after the address is written, so refreshUrls copies a matching
        // pair.
        addressGeneration.fetch_add(1, std::memory_order_release);
    }
    // Done after the lock is released, since the listener below takes addressMutex itself through
    // getGameAddress.
    settingsdoor::commit(&Settings::wt_server, text, settingsdoor::Mark::Quiet);
}

void watchGameAddress(settingsdoor::Watch& watch) {
    watch.listen<&Settings::wt_server>([](const Settings&, const Settings& now) {
        // setGameAddress commits this same setting; the comparison stops that commit from starting
        // another round.
        if (now.wt_server == getGameAddress()) return;
        setGameAddress(now.wt_server.c_str());
        // New clients drop the connections kept open to the old address.
        NETBase::init();
    });
}

PollerAddresses getPollerAddresses() {
    std::lock_guard lock(addressMutex);
    return pollerAddresses;
}

std::string getGameAddress() {
    std::lock_guard lock(addressMutex);
    return gameAddress;
}
