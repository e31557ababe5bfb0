/*
 * Builds requests to online translation services, reads their JSON replies and finds out which
 * service hosts answer fast enough to use. A search runs checkInstances on its own thread: it
 * fetches a host list, splits it, times a known phrase on the valid hosts and hands the ranking to
 * the observer. A translation takes a finished address through fetch and parseReply on another
 * thread and ends in the caller's callback. Both paths share one fetch, which returns nothing
 * while the stopping flag is set; stop() raises that flag, then waits for the threads.
 */
#include "chat/Translate.h"
#include "core/Lock.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>

#include <nlohmann/json.hpp>

#include "chat/Poller.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "core/OwnedThread.h"
#include "core/Util.h"

namespace Translate {

namespace {

constexpr size_t kMaxReply = 64u << 10;
constexpr size_t kMaxList = 65535;
// Unprobed and failed entries both lie far above kKeepBelow, so the one comparison in rankedHosts
// drops them together.
constexpr float kUnset = 10000.0f;
constexpr float kFailed = 100000.0f;
constexpr float kKeepBelow = 10.0f;

const char* const kProbePhrase = "Привет мир";
// Compared exactly, case included: a host that answers "Hello world" ranks as failed.
const char* const kProbeAnswer = "Hello World";
// The position is the language index; languageCode repeats the length 10 as its bound, so the two
// change together.
const char* const kLanguageCodes[] = {"en", "fr", "de", "ja", "ko", "pl", "uk", "es", "zh", "ru"};

// Made on first use, so that it may be replaced from any static initialiser.
struct Config {
    Mutex<LockRank::TranslateConfig> mutex;
    FetchFn fetch;
    // Indexed by the service number, so setListAddress and checkInstances reject any other number
    // before they index.
    std::string listAddress[2] = {
        "https://vorka-app.org/translate/instances_lingva.txt",
        "https://vorka-app.org/translate/instances_simply.txt",
    };
};

Config& config() {
    static Config c;
    return c;
}

// Set while stop() runs: fetches return nothing and the search ends.
std::atomic<bool> stopping{false};

size_t fetch(std::vector<char>& out, const std::string& url) {
    if (stopping.load()) {
        out.clear();
        return 0;
    }
    FetchFn f;
    {
        std::lock_guard lock(config().mutex);
        // Copied under the lock and called after it is released, so a slow request does not hold
        // up setFetch or setListAddress.
        f = config().fetch;
    }
    // kMaxReply limits only the built-in network path; a replacement function is not given it.
    return f ? f(out, url) : Poller::fetch(out, url, kMaxReply);
}

bool isAlnum(char c) {
    // Plain ranges do not depend on the locale and are false for negative chars, which
    // std::isalnum must not be given.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The request of a service with its host and the encoded text, the target
// language in between when `code` is given, else English (the probe).
std::string requestUrl(int service, std::string_view host, std::string_view code, const std::string& encoded) {
    std::string url = "https://";
    url.append(host);
    if (service == Lingva) {
        url += "/api/v1/auto/";
        url.append(code);
        url += '/';
    } else {
        url += "/api/translate?engine=google&from=auto&to=";
        url.append(code);
        url += "&text=";
    }
    url += encoded;
    return url;
}

std::string stringMember(const nlohmann::json& doc, const char* name) {
    auto it = doc.find(name);
    // The type is checked first because get<std::string>() throws on a number or null member; such
    // a member counts as absent.
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The search and the translations in flight, joined by stop() (and, in a
// program that never called it, as the process ends).
OwnedThread searchThread;
// Guards the list only; nothing waits for a thread while holding it.
Mutex<LockRank::ChatWorkers> workersMutex;
std::list<OwnedThread> translations;  // workersMutex

}  // namespace

const std::vector<std::string>& builtinInstances(int service) {
    static const std::vector<std::string> lingva = {
        "lingva.ml", "lingva.lunar.icu", "translate.plausibility.cloud", "lingva.garudalinux.org"};
    static const std::vector<std::string> simply = {
        "simplytranslate.org",          "st.tokhmi.xyz",          "translate.bus-hit.me",
        "simplytranslate.pussthecat.org", "translate.northboot.xyz", "st.privacydev.net",
        "translate.tiekoetter.com",     "simplytranslate.leemoon.network", "translate.projectsegfau.lt",
        "st.manerakai.com"};
    static const std::vector<std::string> none;
    return service == Lingva ? lingva : service == SimplyTranslate ? simply : none;
}

bool validHost(std::string_view host) {
    const size_t colon = host.find(':');
    // Without a colon substr takes the whole host. With two, as in "a:80:1", the port becomes
    // "80:1" and fails the digit check.
    const std::string_view name = host.substr(0, colon);
    if (name.empty() || name.size() > 253) return false;
    for (char c : name)
        if (!isAlnum(c) && c != '.' && c != '-') return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view port = host.substr(colon + 1);
    // Five digits keep value at 99999 or less, so it cannot overflow before the range check:
    // "70000" gets past this line and is refused at the end.
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

bool validLanguageCode(std::string_view code) {
    size_t n = 0;
    while (n < code.size() && isAlpha(code[n])) ++n;
    // n counts the leading letters. "pt-BR" stops at 2 and leaves "BR" as region; "e1" stops at 1
    // and is refused here.
    if (n < 2 || n > 3) return false;
    if (n == code.size()) return true;
    if (code[n] != '-' && code[n] != '_') return false;
    const std::string_view region = code.substr(n + 1);
    if (region.size() < 2 || region.size() > 4) return false;
    return std::all_of(region.begin(), region.end(), isAlnum);
}

const char* languageCode(int index) {
    return index >= 0 && index < 10 ? kLanguageCodes[index] : nullptr;
}

bool buildRequestUrl(int service, std::string_view host, std::string_view code, std::string text, std::string& url) {
    if (service != Lingva && service != SimplyTranslate) {
        logPrintf("ERROR: Chat: the Translate Service Not Supported: %d\n", service);
        return false;
    }
    if (!validHost(host)) {
        logPrintf("ERROR: Chat: Translate: Invalid instance host\n");
        return false;
    }
    if (!validLanguageCode(code)) {
        logPrintf("ERROR: Chat: Translate: Invalid language code\n");
        return false;
    }
    // text is the function's own copy, so it is encoded in place. url is written only after the
    // checks pass, so a false return leaves it as it was.
    Util::urlEncode(text);
    url = requestUrl(service, host, code, text);
    return true;
}

bool buildPageUrl(int translator, int language, std::string text, std::string& url) {
    const char* code = languageCode(language);
    // Checked before url is touched, since code is null for an index outside the table. Language 1
    // then adds "fr/" before the text for translator 0 and "fr&text=" for translator 1.
    if (!code || (translator != 0 && translator != 1)) return false;
    Util::urlEncode(text);
    url = translator == 0 ? "https://translate.google.com/#auto/" : "https://www.bing.com/translator/?to=";
    url += code;
    url += translator == 0 ? "/" : "&text=";
    url += text;
    return true;
}

std::string parseReply(int service, std::string_view body) {
    // The last argument turns exceptions off: malformed text gives a discarded value, tested next,
    // instead of a throw.
    nlohmann::json doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return {};
    if (service == Lingva) return stringMember(doc, "translation");
    if (service != SimplyTranslate) return {};
    std::string text = stringMember(doc, "translated-text");
    // The underscore spelling is read when the hyphen one is missing, not a string or empty.
    return text.empty() ? stringMember(doc, "translated_text") : text;
}

void splitInstanceList(std::string_view body, std::vector<Instance>& out) {
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        // The last line may lack its line feed. "a\nb" gives two entries and "a\n" one, as start
        // then equals the size. A blank line in between gives an empty host, which validHost later
        // refuses.
        if (end == std::string_view::npos) end = body.size();
        out.push_back(Instance{std::string(body.substr(start, end - start)), kUnset});
        start = end + 1;
    }
}

std::vector<std::string> rankedHosts(std::vector<Instance> instances) {
    // Stable, so hosts with equal times stay in list order.
    std::stable_sort(instances.begin(), instances.end(),
                     [](const Instance& a, const Instance& b) { return a.time < b.time; });
    std::vector<std::string> hosts;
    // The limit itself is out: 9.9 seconds is kept and 10.0 dropped. The hosts can be moved
    // because instances is a copy of its own.
    for (Instance& i : instances)
        if (i.time < kKeepBelow) hosts.push_back(std::move(i.host));
    return hosts;
}

void setFetch(FetchFn f) {
    std::lock_guard lock(config().mutex);
    config().fetch = std::move(f);
}

void setListAddress(int service, std::string url) {
    if (service != Lingva && service != SimplyTranslate) return;
    std::lock_guard lock(config().mutex);
    config().listAddress[service] = std::move(url);
}

bool checkInstances(int service, const SearchObserver& observer) {
    if (service != Lingva && service != SimplyTranslate) {
        logPrintf("ERROR: Chat: the Translate Service Not Supported: %d\n", service);
        return false;
    }
    std::string phrase = kProbePhrase;
    Util::urlEncode(phrase);
    if (observer.show) observer.show("Downloading Instances");

    std::string address;
    {
        std::lock_guard lock(config().mutex);
        address = config().listAddress[service];
    }
    std::vector<char> body;
    std::vector<Instance> instances;
    // A body over kMaxList counts as a failed download and leads to the local file too, rather
    // than being cut in the middle of a host.
    if (const size_t n = fetch(body, address); n > 0 && n <= kMaxList) {
        splitInstanceList(std::string_view(body.data(), n), instances);
    } else {
        logPrintf("ERROR: Chat: Translate: Couldn't get Instances list online.\n");
        logPrintf("INFO: Chat: Translate: Trying local...\n");
        std::string local;
        const char* name = service == Lingva ? "/translate_instances_lingva.txt" : "/translate_instances_simply.txt";
        if (Util::readFile(local, baseDir + name, kMaxList)) splitInstanceList(local, instances);
        else logPrintf("ERROR: Chat: Translate: No local instances list.\n");
    }
    // Any body of at least one byte yields an entry, so this is reached only when the download
    // failed and the local file is unreadable or empty.
    if (instances.empty()) {
        logPrintf("ERROR: Chat: Translate: No Instances\n");
        if (observer.done) observer.done(false, {});
        return false;
    }
    if (observer.range) observer.range(static_cast<unsigned>(instances.size()));

    for (Instance& instance : instances) {
        // Tested before each probe. The times measured so far are discarded: done receives false
        // and no hosts.
        if (stopping.load()) {
            logPrintf("INFO: Chat: Translate: Instance search stopped\n");
            if (observer.done) observer.done(false, {});
            return false;
        }
        // Reported before the host is checked, so invalid entries count as steps too and the steps
        // add up to the total given to range.
        if (observer.step) observer.step("Checking: " + std::string(Util::utf8Prefix(instance.host, Poller::kMaxNameBytes)));
        const double t0 = Util::getTimeSeconds();
        // Set first, so each continue below leaves the entry failed; only a correct answer
        // overwrites it.
        instance.time = kFailed;
        // A list line goes straight into the request address, so one with a slash, a blank or a
        // carriage return must be stopped here.
        if (!validHost(instance.host)) {
            logPrintf("ERROR: Translate: Invalid instance host in the list\n");
            continue;
        }
        const size_t n = fetch(body, requestUrl(service, instance.host, "en", phrase));
        if (n == 0) {
            logPrintf("ERROR: Translate: Failed connection with the instance: %s\n", instance.host.c_str());
            continue;
        }
        // The time covers request and parsing: begun at 100.0 and done at 101.5 gives 1.5. A wrong
        // translation is not logged and keeps kFailed.
        if (parseReply(service, std::string_view(body.data(), n)) == kProbeAnswer)
            instance.time = static_cast<float>(Util::getTimeSeconds() - t0);
    }
    // True means that the search reached its end; the host list may still be empty when no host
    // qualified.
    if (observer.done) observer.done(true, rankedHosts(std::move(instances)));
    return true;
}

bool startSearch(int service, SearchObserver observer) {
    try {
        return searchThread.start([service, observer = std::move(observer)] {
            // The outer try covers only the start of the thread; what checkInstances throws has to
            // be caught here, on the thread that runs it.
            try {
                checkInstances(service, observer);
            } catch (const std::exception& e) {
                logPrintf("ERROR: Chat: Translate: %s\n", e.what());
            }
        });
    } catch (const std::system_error& e) {
        logPrintf("ERROR: Chat: Translate: %s\n", e.what());
        return false;
    }
}

bool searchRunning() {
    return searchThread.running();
}

void translateAsync(int service, std::string url, std::function<void(std::string, Outcome)> done) {
    // The lambda owns the address and the callback, because translateAsync returns while the
    // request is still under way.
    auto work = [service, url = std::move(url), done = std::move(done)] {
        std::string translation;
        // Stands until fetch delivers bytes, so an empty reply and an exception during the request
        // both report NoAnswer.
        Outcome why = Outcome::NoAnswer;
        try {
            std::vector<char> body;
            if (const size_t n = fetch(body, url)) {
                translation = parseReply(service, std::string_view(body.data(), n));
                why = translation.empty() ? Outcome::NoTranslation : Outcome::Translated;
            }
            Poller::cutText(translation, Poller::kMaxTextBytes);
        } catch (const std::exception& e) {
            logPrintf("ERROR: Chat: Translate: %s\n", e.what());
        }
        // A try of its own, so done is called even after a failure above, and an exception from
        // the callback ends in a log line.
        try {
            done(std::move(translation), why);
        } catch (...) {
            logPrintf("ERROR: Chat: Translate: result not delivered\n");
        }
    };
    std::lock_guard lock(workersMutex);
    // Finished threads are removed at each new request, which keeps the list from growing with
    // every translation.
    translations.remove_if([](const OwnedThread& t) { return !t.running(); });
    try {
        translations.emplace_back().start(std::move(work));
    } catch (const std::system_error& e) {
        // The entry was added before its start was tried, so the last one is the thread that
        // failed to start.
        translations.pop_back();
        logPrintf("ERROR: Chat: Translate: %s\n", e.what());
    }
}

void stop() {
    // Raised before any waiting, so that a worker which has not yet reached its fetch gets nothing
    // back at once.
    stopping = true;
    std::list<OwnedThread> ending;
    {
        std::lock_guard lock(workersMutex);
        // Takes the threads out under the lock but leaves the waiting for later, when workersMutex
        // is free again.
        ending.splice(ending.end(), translations);
    }
    const auto busy = std::count_if(ending.begin(), ending.end(), [](const OwnedThread& t) { return t.running(); }) +
                      (searchThread.running() ? 1 : 0);
    if (busy > 0) logPrintf("INFO: Chat: Translate: Waiting for %d requests to end\n", static_cast<int>(busy));
    searchThread.join();
    // Destroying the entries is what waits for the translation threads.
    ending.clear();
    // Lowered only after the waits; sooner, a thread still ending could begin a new request.
    stopping = false;
}

}  // namespace Translate
