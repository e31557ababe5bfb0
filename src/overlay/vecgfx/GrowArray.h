#pragma once
// Growth of the engine's C arrays: they keep their capacity across frames and
// only grow, so a steady frame allocates nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace vg {

// Makes room for `need` elements, growing to `newCapacity` when short. On
// failure the array stays as it was and false is returned.
template <typename T>
bool growArray(T*& data, int32_t& capacity, int need, int newCapacity) {
    if (need <= capacity) return true;
    auto* grown = static_cast<T*>(realloc(data, sizeof(T) * size_t(newCapacity)));
    if (!grown) return false;
    data = grown;
    capacity = newCapacity;
    return true;
}

}  // namespace vg
