#pragma once
// A loopback server that takes one connection and never answers: a request
// to it waits until its client gives up or is stopped.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace testsupport {

class SilentServer {
public:
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { taken_ = ::accept(listener_, nullptr, nullptr); });
    }
    ~SilentServer() {
        if (thread_.joinable()) {
            ::shutdown(listener_, SHUT_RDWR);
            thread_.join();
        }
        if (taken_.load() >= 0) ::close(taken_.load());
        if (listener_ >= 0) ::close(listener_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // 0 when the server could not be set up.
    int port() const { return port_; }
    // True once the connection was taken.
    bool taken() const { return taken_.load() >= 0; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> taken_{-1};
    std::thread thread_;
};

}  // namespace testsupport
