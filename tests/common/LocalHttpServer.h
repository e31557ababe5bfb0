/*
 * Serves bodies held in memory from one background thread, which the constructor starts and the
 * destructor joins. A test fills the table with set, points its client at url and reads the
 * request counts afterwards. One mutex guards the table and the counts, which the test and the
 * serving thread share; the delay and the stop flag are atomics.
 */
#pragma once
// A plain-HTTP file server on the loopback address for tests: one request
// per connection, paths not in its table answer 404.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class LocalServer {
public:
    LocalServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays zero, so the kernel picks a free one; getsockname below reads it back for
        // url.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LocalServer() {
        // Shutting the socket down makes a blocked accept fail, which ends serve; the join still
        // waits for a response in progress, its delay included.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void set(const std::string& path, const std::string& body) {
        std::lock_guard l(m_);
        files_[path] = body;
    }
    void remove(const std::string& path) {
        std::lock_guard l(m_);
        files_.erase(path);
    }
    void setDelayMs(int ms) { delayMs_ = ms; }
    int requests(const std::string& path) {
        std::lock_guard l(m_);
        return hits_[path];
    }
    int totalRequests() {
        std::lock_guard l(m_);
        int n = 0;
        for (auto& [k, v] : hits_) n += v;
        return n;
    }

private:
    void serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) break;
            std::string req;
            char buf[4096];
            while (req.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            const size_t sp = req.find(' ');
            // For "GET /a.txt HTTP/1.1" the spaces sit at 3 and 10, so the six characters from 4
            // give "/a.txt"; a query string stays part of the key.
            const std::string path = sp == std::string::npos ? "" : req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
            std::string body;
            bool found = false;
            {
                // Unknown paths count too, and before the delay, so a test can see a request still
                // waiting. Copying the body keeps the lock free during the sleep and the send.
                std::lock_guard l(m_);
                ++hits_[path];
                auto it = files_.find(path);
                if (it != files_.end()) {
                    body = it->second;
                    found = true;
                }
            }
            if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_.load()));
            std::string head = found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
            head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
            std::string resp = head + body;
            // send may take only part of the response; with MSG_NOSIGNAL a client that has left
            // gives an error here, not a SIGPIPE.
            for (size_t off = 0; off < resp.size();) {
                ssize_t n = ::send(c, resp.data() + off, resp.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += static_cast<size_t>(n);
            }
            ::close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> delayMs_{0};
    std::thread thread_;
    std::mutex m_;
    std::map<std::string, std::string> files_;
    std::map<std::string, int> hits_;
};

}  // namespace testsupport
