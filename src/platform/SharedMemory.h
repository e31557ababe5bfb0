#pragma once
#include <cstddef>
#include <cstdint>

// A mapping of an existing POSIX shared-memory object, read and write.
// Movable, unmapped and closed by the destructor.
class SharedMemoryMapping {
public:
    SharedMemoryMapping() = default;
    ~SharedMemoryMapping();
    SharedMemoryMapping(SharedMemoryMapping&& other) noexcept;
    SharedMemoryMapping& operator=(SharedMemoryMapping&& other) noexcept;
    SharedMemoryMapping(const SharedMemoryMapping&) = delete;
    SharedMemoryMapping& operator=(const SharedMemoryMapping&) = delete;

    // Opens and maps the whole object named `name` ("/Name"); false when it
    // does not exist, is empty or cannot be mapped. Never creates it. When
    // this mapping already shows that very object at the same size, it is
    // kept, so a caller polling every cycle does not map it anew each time.
    bool openExisting(const char* name);
    void close();

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool isOpen() const { return data_ != nullptr; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
};
