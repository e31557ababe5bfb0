#pragma once
// Listener for game state pushed as NUL-terminated JSON objects over TCP on
// 127.0.0.1. Clients are served side by side (at most 16; one that sends
// nothing within two seconds is closed); the newest complete message is kept for
// the telemetry worker.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/StateMap.h"

namespace settingsdoor {
class Watch;
}

namespace TCP {

// Largest accepted message, its terminating NUL included.
inline constexpr size_t kMaxMessage = 125951;
// At most this many members of a message become entries.
inline constexpr size_t kMaxEntries = 32;
// Bytes of an unparseable message quoted in the log.
inline constexpr int kLoggedTextMax = 256;
// A pushed message may change the vehicle type at most this often; within
// the interval the earlier type is kept.
inline constexpr double kTypeChangeSeconds = 2.0;

// Splits a connection's byte stream into messages at every NUL and stores
// each complete one as the newest message. A message must start with '{'
// (blanks before it are skipped); anything else, and any message over the
// size limit, is skipped up to its NUL.
class Framer {
public:
    explicit Framer(uint64_t connection);
    // Bytes received while pushed data is ignored: nothing is stored.
    void drop(const char* p, size_t n);
    void feed(const char* p, size_t n);

private:
    std::vector<char> pending_;
    bool skipping_ = false;
    uint64_t connection_;
};

// One end of an IPv4 connection: the address as it lies in memory (network
// byte order), the port in host order.
struct Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
};
// Whether the kernel's socket tables (files in the format of /proc/net/tcp
// and /proc/net/tcp6, an IPv4 end there as an IPv4-mapped address) hold the
// peer's end of the connection from `peer` to `local` as established and
// owned by user `self`. A closed end shows user 0 and is never taken.
bool peerOwnedBy(const char* const* tables, size_t tableCount, Endpoint peer, Endpoint local, unsigned self);

// Opens the listener on "tcp_server_port" and starts the accept thread.
// Failures are logged and leave the listener closed. Main thread.
void startListener();
// Stops the accept thread (waking a blocked accept or receive), closes the
// sockets and forgets the stored message. Main thread.
void stop();
// stop, then startListener when "tcp_server_enable" is on.
void restart();
// The listener section's owner: a commit of "tcp_server_enable" or
// "tcp_server_port" restarts the listener.
void watchSettings(settingsdoor::Watch& watch);
// Forgets the connection lines already written, so each is written again at
// its next occurrence (tests).
void forgetLoggedLines();
// Body of the accept thread.
void acceptThread();

// Worker side (the state map is the worker's own; the stored message has a
// lock of its own).
// Seconds since the newest stored message arrived; negative when none.
double storedMessageAge(double now);
// Inserts the entries of the stored message into map (members whose values
// are numbers, as "%f", or strings, in ascending name order, at most
// kMaxEntries). Nothing when the message is not an object with "valid" true.
// An unparseable message is logged once per connection. Parses only when a
// new message arrived; later cycles reuse the entries.
void convertPushed(StateMap& map);

}  // namespace TCP
