#pragma once
// Listener for game state pushed as NUL-terminated JSON objects over TCP on
// 127.0.0.1. One client at a time; the newest complete message is kept for
// the telemetry worker.
#include <cstddef>
#include <cstdint>

#include "core/StateMap.h"

namespace TCP {

// Largest accepted message, its terminating NUL included.
inline constexpr size_t kMaxMessage = 125951;
// At most this many members of a message become entries.
inline constexpr size_t kMaxEntries = 32;
// Bytes of an unparseable message quoted in the log.
inline constexpr int kLoggedTextMax = 256;

// Opens the listener on "tcp_server_port" and starts the accept thread.
// Failures are logged and leave the listener closed. Main thread.
void startListener();
// Stops the accept thread (waking a blocked accept or receive), closes the
// sockets and forgets the stored message. Main thread; globalMutex may be held.
void stop();
// stop, then startListener when "tcp_server_enable" is on.
void restart();
// Body of the accept thread.
void acceptThread();

// Worker side (globalMutex held by the worker; the stored message has a lock
// of its own).
// Seconds since the newest stored message arrived; negative when none.
double storedMessageAge(double now);
// Inserts the entries of the stored message into map (members whose values
// are numbers, as "%f", or strings, in ascending name order, at most
// kMaxEntries). Nothing when the message is not an object with "valid" true.
// An unparseable message is logged once per connection. Parses only when a
// new message arrived; later cycles reuse the entries.
void convertPushed(StateMap& map);

}  // namespace TCP
