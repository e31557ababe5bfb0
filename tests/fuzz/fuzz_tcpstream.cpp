// The TCP listener's byte stream: framing at NULs, the size limit and the
// conversion of the stored message, with the stream cut at random points
// (the first four bytes seed the cuts).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "FuzzSupport.h"
#include "core/AppState.h"
#include "core/StateMap.h"
#include "telemetry/TcpListener.h"
#include "vehicle/Vehicle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = fuzzsupport::quietLog();
    (void)quiet;
    if (size < 4) return 0;
    uint32_t seed;
    std::memcpy(&seed, data, 4);
    const char* p = reinterpret_cast<const char*>(data + 4);
    size_t left = size - 4;

    static uint64_t connection = 0;
    TCP::Framer framer(++connection);
    StateMap map;
    while (left > 0) {
        seed = seed * 1664525u + 1013904223u;
        size_t n = 1 + (seed >> 8) % 4096;
        if (n > left) n = left;
        if (seed & 0x80000000u)
            framer.drop(p, n);
        else
            framer.feed(p, n);
        p += n;
        left -= n;
        if (seed & 0x40000000u) {
            map.clear();
            TCP::convertPushed(map);
            if (map.size() > TCP::kMaxEntries) std::abort();
            auto type = map.find(std::string_view("type"));
            if (type != map.end() && type->second.size() > Vehicle::kMaxTypeBytes) std::abort();
        }
    }
    map.clear();
    TCP::convertPushed(map);
    if (map.size() > TCP::kMaxEntries) std::abort();
    return 0;
}
