#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

// Null when only this user may change the object, else why not.
const char* notOursAlone(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "not a regular object";
    if (st.st_uid != ::geteuid()) return "owned by another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "writable by other users";
    return nullptr;
}

}  // namespace

SharedMemoryMapping::~SharedMemoryMapping() { close(); }

SharedMemoryMapping::SharedMemoryMapping(SharedMemoryMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      fd_(std::exchange(other.fd_, -1)),
      device_(std::exchange(other.device_, 0)),
      inode_(std::exchange(other.inode_, 0)),
      refusal_(other.refusal_),
      shrunkTo_(std::exchange(other.shrunkTo_, -1)),
      shrunkFrom_(std::exchange(other.shrunkFrom_, 0)) {}

SharedMemoryMapping& SharedMemoryMapping::operator=(SharedMemoryMapping&& other) noexcept {
    if (this != &other) {
        close();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        fd_ = std::exchange(other.fd_, -1);
        device_ = std::exchange(other.device_, 0);
        inode_ = std::exchange(other.inode_, 0);
        refusal_ = other.refusal_;
        shrunkTo_ = std::exchange(other.shrunkTo_, -1);
        shrunkFrom_ = std::exchange(other.shrunkFrom_, 0);
    }
    return *this;
}

SharedMemoryMapping::Open SharedMemoryMapping::openExisting(const char* name) {
    shrunkTo_ = -1;
    // No O_CREAT: the object belongs to the server that publishes it.
    // O_NONBLOCK: whatever sits under the name, opening it must not wait.
    int fd = shm_open(name, O_RDWR | O_NONBLOCK, 0);
    if (fd < 0) {
        close();
        return Open::Missing;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        close();
        return Open::Missing;
    }
    if (data_ && device_ == uint64_t(st.st_dev) && inode_ == uint64_t(st.st_ino) && st.st_size >= 0 &&
        size_t(st.st_size) < size_) {
        shrunkFrom_ = size_;
        shrunkTo_ = int64_t(st.st_size);
    }
    if (const char* why = notOursAlone(st)) {
        ::close(fd);
        close();
        refusal_ = {why, uint64_t(st.st_dev), uint64_t(st.st_ino)};
        return Open::Refused;
    }
    if (st.st_size <= 0) {
        ::close(fd);
        close();
        return Open::Missing;
    }
    if (data_ && device_ == uint64_t(st.st_dev) && inode_ == uint64_t(st.st_ino) && size_ == size_t(st.st_size)) {
        ::close(fd);
        return Open::Mapped;
    }
    close();
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        ::close(fd);
        refusal_ = {"cannot be mapped", uint64_t(st.st_dev), uint64_t(st.st_ino)};
        return Open::Refused;
    }
    data_ = static_cast<uint8_t*>(p);
    size_ = static_cast<size_t>(st.st_size);
    fd_ = fd;
    device_ = uint64_t(st.st_dev);
    inode_ = uint64_t(st.st_ino);
    return Open::Mapped;
}

bool SharedMemoryMapping::intact() {
    shrunkTo_ = -1;
    if (!data_) return false;
    struct stat st {};
    if (fstat(fd_, &st) != 0) {
        refusal_ = {"cannot be checked", device_, inode_};
        return false;
    }
    if (const char* why = notOursAlone(st)) {
        refusal_ = {why, device_, inode_};
        return false;
    }
    if (st.st_size < 0 || size_t(st.st_size) < size_) {
        shrunkFrom_ = size_;
        shrunkTo_ = int64_t(st.st_size);
        return false;
    }
    return true;
}

void SharedMemoryMapping::close() {
    if (data_) munmap(data_, size_);
    if (fd_ >= 0) ::close(fd_);
    data_ = nullptr;
    size_ = 0;
    fd_ = -1;
    device_ = 0;
    inode_ = 0;
}
