#pragma once
// Online translation of chat lines: the service instances, their search and
// ranking, the request addresses and the replies.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Translate {

enum Service : int { Lingva = 0, SimplyTranslate = 1 };

// Built-in instance hosts of a service kind (empty for an unknown kind).
const std::vector<std::string>& builtinInstances(int service);

// "host" or "host:port" of letters, digits, '.' and '-' only.
bool validHost(std::string_view host);
// Two or three letters, optionally '-' or '_' and a region of 2 to 4
// letters or digits ("en", "pt-BR", "zh_Hant").
bool validLanguageCode(std::string_view code);
// Code of the target language table (0 English .. 9 Russian); null outside.
const char* languageCode(int index);

// The in-app request for `text` (not yet encoded) into `url`; false with a
// log line when the service, host or language code is not acceptable.
bool buildRequestUrl(int service, std::string_view host, std::string_view code, std::string text, std::string& url);
// The browser page for `text` (not yet encoded); false for an unknown
// translator or language index.
bool buildPageUrl(int translator, int language, std::string text, std::string& url);

// The translated text of a reply, empty when the reply is not JSON or lacks
// the member of the service.
std::string parseReply(int service, std::string_view body);

struct Instance {
    std::string host;
    float time = 10000.0f;  // seconds; 100000 when the probe failed
};

// One entry per line of a list body ('\n' separated, lines unchanged, a last
// line without '\n' included).
void splitInstanceList(std::string_view body, std::vector<Instance>& out);
// Sorted by time, the hosts that answered in under 10 seconds.
std::vector<std::string> rankedHosts(std::vector<Instance> instances);

// Network access of the search and the translation: GET into out, the body
// length (0 on failure). Replaceable for tests.
using FetchFn = std::function<size_t(std::vector<char>& out, const std::string& url)>;
void setFetch(FetchFn fetch);  // null restores the network
// Online list addresses per kind; replaceable for tests.
void setListAddress(int service, std::string url);

// What the search reports; called on the search thread.
struct SearchObserver {
    std::function<void(const std::string& text)> show;   // opens the progress
    std::function<void(unsigned total)> range;
    std::function<void(const std::string& text)> step;   // one per instance
    // completed: the search ran to its end and `hosts` is the new list.
    std::function<void(bool completed, std::vector<std::string> hosts)> done;
};

// The search body: fetches the list of `service` (the local file of the
// base folder when the online one fails), probes every entry and hands the
// ranked hosts to observer.done. False when nothing could be searched.
bool checkInstances(int service, const SearchObserver& observer);
// Runs checkInstances on a thread of its own; false (nothing started) while
// another search runs.
bool startSearch(int service, SearchObserver observer);
bool searchRunning();

// Whether a translation came back, and why not.
enum class Outcome { Translated, NoAnswer, NoTranslation };

// Requests `url` on a thread of its own and hands the parsed translation
// (empty on any failure, cut to Poller::kMaxTextBytes) and what went wrong
// to done, on that thread.
void translateAsync(int service, std::string url, std::function<void(std::string translation, Outcome why)> done);

// Ends the search and the translations started: fetches from now on return
// nothing (one in flight ends once appState.running is clear), a search
// stops before its next probe with done(false), and every one is waited for.
// Starts are taken again once it has returned. Main thread.
void stop();

}  // namespace Translate
