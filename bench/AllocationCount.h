#pragma once
// Counts heap allocations of the whole program through the global operator
// new. Include from exactly one file of a benchmark program.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace bench {
inline std::atomic<size_t> allocations{0};
inline std::atomic<size_t> allocatedBytes{0};
}  // namespace bench

// Kept out of line: inlined, GCC pairs malloc and free with the operator
// new and delete it sees at the call and warns (-Wmismatched-new-delete).
[[gnu::noinline]] void* operator new(size_t n) {
    bench::allocations.fetch_add(1, std::memory_order_relaxed);
    bench::allocatedBytes.fetch_add(n, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](size_t n) { return operator new(n); }
[[gnu::noinline]] void* operator new(size_t n, const std::nothrow_t&) noexcept {
    bench::allocations.fetch_add(1, std::memory_order_relaxed);
    bench::allocatedBytes.fetch_add(n, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
[[gnu::noinline]] void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, size_t) noexcept { std::free(p); }
