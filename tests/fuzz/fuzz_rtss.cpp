// The overlay server's shared-memory segment is written by another process:
// a random segment image must never make the writer touch memory outside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "overlay/rtss/RTSS.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = fuzzsupport::quietLog();
    (void)quiet;
    // Exactly the input's size, so ASan sees any overrun; malloc keeps the
    // alignment the header words need.
    uint8_t* segment = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(segment, data, size);
    RTSS::writeSegment(segment, size, "<C0>text<C>");
    RTSS::writeSegment(segment, size, "second");
    RTSS::releaseSegment(segment, size);
    std::free(segment);
    return 0;
}
