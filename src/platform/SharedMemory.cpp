#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

SharedMemoryMapping::~SharedMemoryMapping() { close(); }

SharedMemoryMapping::SharedMemoryMapping(SharedMemoryMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      device_(std::exchange(other.device_, 0)),
      inode_(std::exchange(other.inode_, 0)) {}

SharedMemoryMapping& SharedMemoryMapping::operator=(SharedMemoryMapping&& other) noexcept {
    if (this != &other) {
        close();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        device_ = std::exchange(other.device_, 0);
        inode_ = std::exchange(other.inode_, 0);
    }
    return *this;
}

bool SharedMemoryMapping::openExisting(const char* name) {
    // No O_CREAT: the object belongs to the server that publishes it.
    int fd = shm_open(name, O_RDWR, 0);
    if (fd < 0) {
        close();
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        close();
        return false;
    }
    if (data_ && device_ == uint64_t(st.st_dev) && inode_ == uint64_t(st.st_ino) && size_ == size_t(st.st_size)) {
        ::close(fd);
        return true;
    }
    close();
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);  // the mapping stays valid without the descriptor
    if (p == MAP_FAILED) return false;
    data_ = static_cast<uint8_t*>(p);
    size_ = static_cast<size_t>(st.st_size);
    device_ = uint64_t(st.st_dev);
    inode_ = uint64_t(st.st_ino);
    return true;
}

void SharedMemoryMapping::close() {
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    device_ = 0;
    inode_ = 0;
}
