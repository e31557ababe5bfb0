#pragma once
#include <cstdint>

// The sound and play mode of an active alert range of a displayed indicator.
struct ActiveAlert {
    uint32_t sound = 0xFFFFFFFFu;  // kNoSound
    int32_t mode = 0;
};
