/*
 * Gives the telemetry tests real loopback peers and ways to observe the result. ScriptedServer
 * accepts on one thread and serves each connection on another, looking up answers in a table that
 * tests may change while it runs. FakeGame starts a separate program and learns its port from the
 * first line it prints; httpGet and fakeGameLog can then query it over that port. LogCapture and
 * waitFor let a test check logged text and wait for work done on other threads.
 */
#pragma once
// Helpers for the telemetry tests: a scripted HTTP server, the fake game as
// a child process, and capture of log lines.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "common/TestSupport.h"

namespace telemetrytest {

// Port 0 lets the kernel choose a free port, and getsockname then reports which one it was. On
// failure the result is -1 and boundPort is left as it was; otherwise the caller must close the
// descriptor.
inline int listenLoopback(int port, int& boundPort) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    boundPort = ntohs(a.sin_port);
    return fd;
}

// A loopback port nobody listens on (bound, then released).
inline int unusedPort() {
    int port = 0;
    int fd = listenLoopback(0, port);
    ::close(fd);
    return port;
}

inline int connectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const void* p, size_t n) {
    auto* c = static_cast<const char*>(p);
    while (n) {
        // send may take only part of the data, so the loop moves on by what was taken.
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise
        // SIGPIPE could end the whole test process.
        ssize_t w = ::send(fd, c, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        c += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Answers each request with the raw response bytes registered for its path
// (404 otherwise). A response is a list of pieces sent with a pause between
// them; "close" after the last piece closes the connection.
class ScriptedServer {
public:
    struct Response {
        // Raw bytes, status line and headers included, so a test can split an answer anywhere or
        // send a malformed one.
        std::vector<std::string> pieces;
        // Applied before each piece except the first.
        int pauseMs = 0;
        // When false, the connection stays open and the next request on it is served.
        bool close = false;
        int delayMs = 0;
        // Held until this many held requests have come (delayMs bounds the
        // wait): proves they were in flight at once, whatever the machine's speed.
        int gather = 0;
    };

    ScriptedServer() {
        // Done before the thread starts, so port() and base() are usable as soon as the
        // constructor returns.
        fd_ = listenLoopback(0, port_);
        thread_ = std::thread([this] { run(); });
    }
    // stop_ is set first, since each wake-up below only helps if the woken thread then sees it. A
    // worker in a plain delay or pause finishes that sleep before it can end, so long delays also
    // lengthen destruction.
    ~ScriptedServer() {
        stop_ = true;
        {
            // Taking the mutex keeps the notification from falling between a gathering worker's
            // check of stop_ and its going to sleep, where it would be lost.
            std::lock_guard lock(mutex_);
            gatheredChanged_.notify_all();
        }
        ::shutdown(fd_, SHUT_RDWR);
        // Once the accepting thread has ended, nothing adds to workers_, so the loop below can
        // walk it without the lock. The listening descriptor is closed only after that thread has
        // stopped using it.
        thread_.join();
        ::close(fd_);
        for (auto& t : workers_) t.join();
    }
    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_.load(); }
    // Pieces sent in full, and answers the client closed before their end.
    int piecesSent() const { return piecesSent_.load(); }
    int cutShort() const { return cutShort_.load(); }

    // Replaces an earlier answer for the path. A request already being served keeps its own copy
    // of the old one.
    void set(const std::string& path, Response r) {
        std::lock_guard lock(mutex_);
        responses_[path] = std::move(r);
    }
    // A complete 200 answer with Content-Length.
    void setBody(const std::string& path, const std::string& body, int delayMs = 0) {
        Response r;
        r.pieces = {ok(body)};
        r.delayMs = delayMs;
        set(path, r);
    }
    // For "hi" this gives Content-Length: 2, a blank line and the two bytes.
    static std::string ok(const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

private:
    void run() {
        while (!stop_) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            // Shutting down the listening socket makes accept fail, which leads back to the stop_
            // check and ends the loop.
            if (c < 0) continue;
            ++connections_;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, c] { serve(c); });
        }
    }
    // Serves requests on one connection in turn. Bytes received beyond a request's head stay in
    // the buffer for the next round, so requests must come without a body, or it would be taken
    // for the next head.
    void serve(int c) {
        std::string in;
        char buf[4096];
        for (;;) {
            size_t end;
            while ((end = in.find("\r\n\r\n")) == std::string::npos) {
                pollfd p{c, POLLIN, 0};
                // The 100 ms limit lets an idle connection notice stop_. A plain recv would block
                // for as long as the client kept the connection open, and the destructor's join
                // with it.
                if (::poll(&p, 1, 100) == 0) {
                    if (stop_) {
                        ::close(c);
                        return;
                    }
                    continue;
                }
                ssize_t r = ::recv(c, buf, sizeof buf, 0);
                if (r <= 0) {
                    ::close(c);
                    return;
                }
                in.append(buf, static_cast<size_t>(r));
            }
            std::string head = in.substr(0, end);
            in.erase(0, end + 4);
            // For "GET /state HTTP/1.1" the spaces are at 3 and 10, so the path is the 6
            // characters from 4, "/state". A query string would be part of the key.
            size_t s1 = head.find(' '), s2 = head.find(' ', s1 + 1);
            std::string path = head.substr(s1 + 1, s2 - s1 - 1);
            // A copy, so the lock is not held during delays and sending, and other connections can
            // be served meanwhile.
            Response r;
            {
                std::lock_guard lock(mutex_);
                auto it = responses_.find(path);
                if (it == responses_.end())
                    r.pieces = {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"};
                else
                    r = it->second;
            }
            if (r.gather) {
                std::unique_lock lock(mutex_);
                // The count is never reset. With gather 2 the first request waits and the second
                // releases both; a third finds the count already reached and passes at once. After
                // a timeout the answer is sent anyway.
                ++gathered_;
                gatheredChanged_.notify_all();
                gatheredChanged_.wait_for(lock, std::chrono::milliseconds(r.delayMs),
                                          [&] { return gathered_ >= r.gather || stop_; });
            } else if (r.delayMs) {
                std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
            }
            for (size_t i = 0; i < r.pieces.size(); ++i) {
                if (i && r.pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(r.pauseMs));
                if (!sendAll(c, r.pieces[i].data(), r.pieces[i].size())) {
                    ++cutShort_;
                    break;
                }
                ++piecesSent_;
            }
            if (r.close) break;
        }
        ::close(c);
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> piecesSent_{0};
    std::atomic<int> cutShort_{0};
    std::thread thread_;
    // Guards responses_ and gathered_, and the adding of threads to workers_.
    std::mutex mutex_;
    std::condition_variable gatheredChanged_;
    int gathered_ = 0;
    std::vector<std::thread> workers_;
    std::map<std::string, Response> responses_;
};

// Runs tools/fake-game with a scenario; stops it on destruction.
class FakeGame {
public:
    explicit FakeGame(const std::string& scenario) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::string dir = std::string(VORKA_SOURCE_DIR) + "/tools/fake-game/scenarios/" + scenario;
            ::execl(FAKE_GAME_BINARY, FAKE_GAME_BINARY, dir.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent's write end is closed by now, so if the child exits without printing, read
        // reports the end and the loop stops instead of waiting forever.
        std::string line;
        char ch;
        while (::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
        ::close(out[0]);
        // "PORT 40123" gives 40123, as the number starts after five characters. With any other
        // first line port_ stays 0.
        if (line.rfind("PORT ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
    }
    ~FakeGame() { kill(); }
    void kill() {
        // A test may stop the game early, and the destructor's call then does nothing. The check
        // also matters after a failed fork: signalling pid -1 would reach every process the user
        // may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Plain GET over a fresh connection; the body, empty on failure.
inline std::string httpGet(int port, const std::string& path) {
    int fd = connectLoopback(port);
    if (fd < 0) return {};
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    sendAll(fd, req.data(), req.size());
    std::string in;
    char buf[4096];
    // npos means the length is not known yet; without a Content-Length header the loop reads until
    // the connection closes.
    size_t need = std::string::npos;
    while (in.size() < need) {
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) break;
        in.append(buf, static_cast<size_t>(r));
        size_t end = in.find("\r\n\r\n");
        if (need == std::string::npos && end != std::string::npos) {
            size_t cl = in.find("Content-Length: ");
            // With "HTTP/1.1 200 OK" and a length of 2, the head ends at 34, so need is 34 + 4 + 2
            // = 40. Requiring cl < end keeps the same text inside a body from being taken for the
            // header.
            if (cl != std::string::npos && cl < end) need = end + 4 + std::stoul(in.substr(cl + 16));
        }
    }
    ::close(fd);
    size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) return {};
    return in.substr(end + 4, need == std::string::npos ? std::string::npos : need - end - 4);
}

// Request log of the fake game: (ms, path) pairs.
inline std::vector<std::pair<long, std::string>> fakeGameLog(int port) {
    std::vector<std::pair<long, std::string>> out;
    std::string text = httpGet(port, "/__log");
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without its newline is dropped, as it may be incomplete.
        if (nl == std::string::npos) break;
        std::string line = text.substr(pos, nl - pos);
        size_t sp = line.find(' ');
        // "120 /state" becomes (120, "/state"), since atol stops at the space. Lines without a
        // space are skipped.
        if (sp != std::string::npos) out.emplace_back(std::atol(line.c_str()), line.substr(sp + 1));
        pos = nl + 1;
    }
    return out;
}

// Sends log lines to a temporary file for the life of the object.
class LogCapture {
public:
    LogCapture() {
        dir_ = testsupport::makeTempDir("telemetry-log");
        path_ = dir_ + "/log.txt";
        logOpenFile(path_.c_str());
    }
    // The order matters: the log is closed before its file is removed, and rmdir works only on an
    // empty directory.
    ~LogCapture() {
        logCloseFile();
        std::remove(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    std::string text() const { return testsupport::readText(path_); }
    size_t count(const std::string& needle) const {
        std::string t = text();
        size_t n = 0;
        // Moving on by one character counts overlapping matches too: "aa" occurs twice in "aaa".
        for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) ++n;
        return n;
    }

private:
    std::string dir_, path_;
};

// Polls cond every 5 ms until it holds or timeoutMs passed.
inline bool waitFor(const std::function<bool()>& cond, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A last check after the deadline catches a condition that became true during the final sleep,
    // and gives a timeout of 0 one try.
    return cond();
}

}  // namespace telemetrytest
