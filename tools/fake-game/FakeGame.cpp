// A local stand-in for the game's telemetry web interface.
//
//   fake-game [--port N] [--log] SCENARIO
//
// SCENARIO is a folder (or a folder name under scenarios/) holding one file
// per answered path: "state", "indicators", "map_info.json", "map_obj.json",
// "mass.json", "mission.json", "gamechat", "hudmsg". A missing file answers
// 404. "gamechat" (a JSON array) and "hudmsg" (an object with a "damage"
// array) hold every message of the scenario: an answer carries the items
// whose "id" is above the request's "lastId" / "lastDmg", and an item with
// "at_ms" only once that many milliseconds have passed since the scenario
// was loaded ("at_ms" itself is not sent). A "translations" file (lines
// "source<TAB>translation") makes the scenario a translation instance:
// "/api/v1/auto/LANG/TEXT" answers {"translation": ...} and
// "/api/translate?...&text=TEXT" answers {"translated-text": ...}, an unknown
// text giving 404. An optional "scenario.cfg" holds
// key=value lines:
//   delay_ms=N         every answer waits N ms
//   pad_bytes=N        the state document gets a string member of N bytes
//   truncate=PATH      that answer announces its full length, sends half, closes
//   base=NAME          files missing here come from the scenario NAME beside it
//   then=NAME          once a delayed request's client gives up (or its
//                      answer is sent), the scenario NAME beside it takes
//                      over: one cycle's answers late, whatever the load
//   only=PATH          the delay and "then" apply to that answer alone
// Control paths: "/__scenario/NAME" switches to another scenario folder next
// to the current one, "/__log" returns "ms path" lines of the answered
// requests, "/__given_up" the number of delayed answers ("then") whose client
// hung up first, "/__reset" empties both. Prints "PORT n" once listening.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

struct Scenario {
    std::string dir;
    std::map<std::string, std::string> files;  // path without '/' -> body
    int delayMs = 0;
    std::string truncatePath;
    std::string thenDir;
    std::string onlyPath;
    std::chrono::steady_clock::time_point loaded = std::chrono::steady_clock::now();
};

std::mutex scenarioMutex;
std::shared_ptr<const Scenario> current;
std::string requestLog;
int givenUp = 0;
bool echoLog = false;
const auto startTime = std::chrono::steady_clock::now();

bool isDir(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readAll(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return true;
}

const char* const kAnsweredFiles[] = {"state",    "indicators", "map_info.json", "map_obj.json", "mass.json",
                                      "mission.json", "gamechat", "hudmsg",     "translations"};

std::shared_ptr<Scenario> loadScenario(const std::string& dir) {
    if (!isDir(dir)) return nullptr;
    auto sc = std::make_shared<Scenario>();
    sc->dir = dir;
    for (const char* name : kAnsweredFiles) {
        std::string body;
        if (readAll(dir + "/" + name, body)) sc->files[name] = body;
    }
    std::string cfg;
    size_t padBytes = 0;
    if (readAll(dir + "/scenario.cfg", cfg)) {
        std::istringstream in(cfg);
        std::string line;
        while (std::getline(in, line)) {
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = line.substr(0, eq), val = line.substr(eq + 1);
            while (!val.empty() && (val.back() == '\r' || val.back() == ' ')) val.pop_back();
            if (key == "delay_ms") sc->delayMs = std::atoi(val.c_str());
            else if (key == "pad_bytes") padBytes = std::strtoull(val.c_str(), nullptr, 10);
            else if (key == "truncate") sc->truncatePath = val;
            else if (key == "only") sc->onlyPath = val;
            else if (key == "then" && val.find('/') == std::string::npos)
                sc->thenDir = dir.substr(0, dir.rfind('/')) + "/" + val;
            else if (key == "base" && val.find('/') == std::string::npos) {
                const std::string baseDir = dir.substr(0, dir.rfind('/')) + "/" + val;
                for (const char* name : kAnsweredFiles) {
                    std::string body;
                    if (!sc->files.count(name) && readAll(baseDir + "/" + name, body)) sc->files[name] = body;
                }
            }
        }
    }
    auto st = sc->files.find("state");
    if (padBytes && st != sc->files.end()) {
        size_t brace = st->second.find('{');
        if (brace != std::string::npos)
            st->second.insert(brace + 1, "\"padding\": \"" + std::string(padBytes, 'x') + "\", ");
    }
    return sc;
}

std::string resolveScenario(const std::string& arg) {
    if (isDir(arg)) return arg;
    std::string candidates[3];
    if (const char* src = std::getenv("VORKA_SOURCE_DIR")) candidates[0] = std::string(src) + "/tools/fake-game/scenarios/" + arg;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        std::string d(exe);
        d = d.substr(0, d.rfind('/'));
        candidates[1] = d + "/../tools/fake-game/scenarios/" + arg;
        candidates[2] = d + "/scenarios/" + arg;
    }
    for (auto& c : candidates)
        if (!c.empty() && isDir(c)) return c;
    return arg;
}

// Value of `name` in the query of `path`; fallback when absent.
long queryNumber(const std::string& path, const char* name, long fallback) {
    const std::string key = std::string(name) + "=";
    size_t q = path.find('?');
    while (q != std::string::npos) {
        if (path.compare(q + 1, key.size(), key) == 0) return std::strtol(path.c_str() + q + 1 + key.size(), nullptr, 10);
        q = path.find('&', q + 1);
    }
    return fallback;
}

// The messages of `list` after `lastId` that are due; null on a broken file.
nlohmann::json dueMessages(const nlohmann::json& list, long lastId, long elapsedMs) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : list) {
        if (!item.is_object()) continue;
        auto id = item.find("id");
        if (id != item.end() && id->is_number() && id->get<long>() <= lastId) continue;
        auto at = item.find("at_ms");
        if (at != item.end() && at->is_number() && at->get<long>() > elapsedMs) continue;
        nlohmann::json copy = item;
        copy.erase("at_ms");
        out.push_back(std::move(copy));
    }
    return out;
}

// Answer of "gamechat" or "hudmsg" for one request; the file as it is when
// it is no JSON (scenarios of broken answers).
std::string messageAnswer(const Scenario& sc, const std::string& key, const std::string& body, const std::string& path) {
    const long elapsedMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sc.loaded).count());
    nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded()) return body;
    if (key == "gamechat" && doc.is_array())
        return dueMessages(doc, queryNumber(path, "lastId", -1), elapsedMs).dump(-1, ' ', true);
    if (key == "hudmsg" && doc.is_object() && doc.contains("damage") && doc["damage"].is_array())
        doc["damage"] = dueMessages(doc["damage"], queryNumber(path, "lastDmg", -1), elapsedMs);
    return doc.dump(-1, ' ', true);
}

std::string urlDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// The translation of the request's text; false when the path is no
// translation request or the text is unknown.
bool translationAnswer(const Scenario& sc, const std::string& path, std::string& answer) {
    auto table = sc.files.find("translations");
    if (table == sc.files.end()) return false;
    std::string text;
    const char* member = nullptr;
    if (path.rfind("/api/v1/", 0) == 0) {
        text = path.substr(path.rfind('/') + 1);
        member = "translation";
    } else if (path.rfind("/api/translate?", 0) == 0) {
        const size_t at = path.find("&text=");
        if (at == std::string::npos) return false;
        text = path.substr(at + 6);
        member = "translated-text";
    } else {
        return false;
    }
    text = urlDecode(text);
    std::istringstream lines(table->second);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.compare(0, tab, text) != 0 || tab != text.size()) continue;
        answer = nlohmann::json{{member, line.substr(tab + 1)}}.dump();
        return true;
    }
    return false;
}

bool sendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool respond(int fd, int status, const std::string& body, size_t sendBytes, bool close) {
    char head[256];
    int h = std::snprintf(head, sizeof head,
                          "HTTP/1.1 %d %s\r\nContent-Type: application/json\r\nContent-Length: %zu\r\n"
                          "Connection: %s\r\n\r\n",
                          status, status == 200 ? "OK" : "Not Found", body.size(), close ? "close" : "keep-alive");
    return sendAll(fd, head, static_cast<size_t>(h)) && sendAll(fd, body.data(), sendBytes);
}

// Waits up to ms for the client to close its end; true when it did.
bool waitForHangUp(int fd, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // One last look after the end: a process kept from running still sees a hang-up.
        const bool last = std::chrono::steady_clock::now() >= end;
        pollfd p{fd, POLLRDHUP, 0};
        if (poll(&p, 1, last ? 0 : 10) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return true;
        if (last) return false;
    }
}

// Answers one request; false when the connection is to be closed.
bool handle(int fd, const std::string& path) {
    if (path.rfind("/__scenario/", 0) == 0) {
        std::shared_ptr<const Scenario> cur;
        {
            std::lock_guard lock(scenarioMutex);
            cur = current;
        }
        std::string base = cur->dir.substr(0, cur->dir.rfind('/'));
        auto sc = loadScenario(base + "/" + path.substr(12));
        if (!sc) return respond(fd, 404, "no such scenario", 16, false);
        std::lock_guard lock(scenarioMutex);
        current = sc;
        return respond(fd, 200, "ok", 2, false);
    }
    if (path == "/__log") {
        std::string copy;
        {
            std::lock_guard lock(scenarioMutex);
            copy = requestLog;
        }
        return respond(fd, 200, copy, copy.size(), false);
    }
    if (path == "/__given_up") {
        std::string count;
        {
            std::lock_guard lock(scenarioMutex);
            count = std::to_string(givenUp);
        }
        return respond(fd, 200, count, count.size(), false);
    }
    if (path == "/__reset") {
        std::lock_guard lock(scenarioMutex);
        requestLog.clear();
        givenUp = 0;
        return respond(fd, 200, "ok", 2, false);
    }

    std::shared_ptr<const Scenario> sc;
    {
        std::lock_guard lock(scenarioMutex);
        sc = current;
        long ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime).count());
        char line[512];
        std::snprintf(line, sizeof line, "%ld %s\n", ms, path.c_str());
        requestLog += line;
        if (echoLog) {
            std::fputs(line, stdout);
            std::fflush(stdout);
        }
    }
    std::string key = path.substr(1);
    auto q = key.find('?');
    if (q != std::string::npos) key.resize(q);
    const bool delayed = sc->onlyPath.empty() || key == sc->onlyPath;
    if (delayed && !sc->thenDir.empty()) {
        const bool clientGone = waitForHangUp(fd, sc->delayMs);
        auto next = loadScenario(sc->thenDir);
        {
            std::lock_guard lock(scenarioMutex);
            if (next && current == sc) current = next;
            if (clientGone) ++givenUp;
        }
        if (clientGone) return false;
    } else if (delayed && sc->delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(sc->delayMs));
    }
    std::string translation;
    if (translationAnswer(*sc, path, translation)) return respond(fd, 200, translation, translation.size(), false);
    auto it = sc->files.find(key);
    if (it == sc->files.end()) return respond(fd, 404, "", 0, false);
    if (key == sc->truncatePath) {
        respond(fd, 200, it->second, it->second.size() / 2, true);
        return false;
    }
    if (key == "gamechat" || key == "hudmsg") {
        const std::string answer = messageAnswer(*sc, key, it->second, path);
        return respond(fd, 200, answer, answer.size(), false);
    }
    return respond(fd, 200, it->second, it->second.size(), false);
}

void serve(int fd) {
    std::string in;
    char buf[4096];
    for (;;) {
        size_t end;
        while ((end = in.find("\r\n\r\n")) == std::string::npos) {
            ssize_t r = recv(fd, buf, sizeof buf, 0);
            if (r <= 0 || in.size() > (1u << 20)) {
                close(fd);
                return;
            }
            in.append(buf, static_cast<size_t>(r));
        }
        std::string head = in.substr(0, end);
        in.erase(0, end + 4);
        std::istringstream line(head);
        std::string method, path;
        line >> method >> path;
        if (path.empty() || !handle(fd, path)) break;
    }
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string scenarioArg;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) port = std::atoi(argv[++i]);
        else if (a == "--log") echoLog = true;
        else scenarioArg = a;
    }
    if (scenarioArg.empty()) {
        std::fprintf(stderr, "usage: fake-game [--port N] [--log] SCENARIO\n");
        return 2;
    }
    auto sc = loadScenario(resolveScenario(scenarioArg));
    if (!sc) {
        std::fprintf(stderr, "fake-game: no scenario folder %s\n", scenarioArg.c_str());
        return 2;
    }
    current = sc;

    int ls = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, 64) != 0) {
        std::perror("fake-game: bind");
        return 1;
    }
    socklen_t len = sizeof addr;
    getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("PORT %d\n", ntohs(addr.sin_port));
    std::fflush(stdout);

    for (;;) {
        int fd = accept(ls, nullptr, nullptr);
        if (fd < 0) continue;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread(serve, fd).detach();
    }
}
