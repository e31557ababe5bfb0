#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// A mapping of an existing POSIX shared-memory object, read and write.
// Movable, unmapped and closed by the destructor.
class SharedMemoryMapping {
public:
    enum class Open {
        Mapped,   // mapped, or kept: the same object at the same size
        Missing,  // no such object, or still empty
        Refused,  // exists but is not ours alone or cannot be mapped; see refusal()
    };

    SharedMemoryMapping() = default;
    ~SharedMemoryMapping();
    SharedMemoryMapping(SharedMemoryMapping&& other) noexcept;
    SharedMemoryMapping& operator=(SharedMemoryMapping&& other) noexcept;
    SharedMemoryMapping(const SharedMemoryMapping&) = delete;
    SharedMemoryMapping& operator=(const SharedMemoryMapping&) = delete;

    // Opens and maps the whole object named `name` ("/Name"). Never creates
    // it. Only a regular object owned by this user that no other user may
    // write is mapped. When this mapping already shows that very object at
    // the same size, it is kept, so a caller polling every cycle does not map
    // it anew each time.
    Open openExisting(const char* name);
    // True while the mapped object is still at least as large as the mapping
    // and still ours alone: touching a page past its end would raise SIGBUS.
    // Call before every access that may follow a change by another process;
    // access through guarded() covers a change between the check and the use.
    bool intact();
    // Runs fn() on the mapping, guarded against the object shrinking under
    // it meanwhile: a touch of a page past the object's new end then finds a
    // private zero page instead of raising SIGBUS, and fn runs to its end.
    // False when that happened (shrunkTo() and shrunkFrom() say so); what fn
    // wrote may then have gone nowhere, and the mapping should be closed.
    template <class F>
    bool guarded(F&& fn) {
        using Fn = std::remove_reference_t<F>;
        return runGuarded([](void* f) { (*static_cast<Fn*>(f))(); }, &fn);
    }
    void close();

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool isOpen() const { return data_ != nullptr; }
    // Why the last open or check refused an object, and which object.
    struct Refusal {
        const char* why = "";  // static text
        uint64_t device = 0, inode = 0;
        bool operator==(const Refusal&) const = default;
    };
    const Refusal& refusal() const { return refusal_; }
    // When the last open or check found the mapped object smaller than the
    // mapping: its size then (else -1) and the mapping's size.
    int64_t shrunkTo() const { return shrunkTo_; }
    size_t shrunkFrom() const { return shrunkFrom_; }

private:
    bool runGuarded(void (*fn)(void*), void* arg);

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int fd_ = -1;  // kept for the size check before each access
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
    Refusal refusal_;
    int64_t shrunkTo_ = -1;
    size_t shrunkFrom_ = 0;
};
