#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace {

// The range a thread is touching under guarded(), and where it first found
// the object gone.
struct Guard {
    uintptr_t begin = 0, end = 0;
    volatile sig_atomic_t faulted = 0;
    uintptr_t faultAt = 0;
};
thread_local Guard* activeGuard = nullptr;
struct sigaction previousBusAction {};
uintptr_t pageSize = 4096;

// A bus error inside a guarded range: the pages from the one touched to the
// end of the mapping become private zero pages, and the access is retried.
// Any other bus error goes to the handler that was there before.
void onBusError(int sig, siginfo_t* info, void* context) {
    Guard* g = activeGuard;
    const uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
    if (g && addr >= g->begin && addr < g->end) {
        const uintptr_t page = addr & ~(pageSize - 1);
        // The system call itself: it is safe here, a library wrapper may not be.
        const long mapped = syscall(SYS_mmap, page, g->end - page, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (mapped != -1) {
            if (!g->faulted) g->faultAt = page;
            g->faulted = 1;
            return;
        }
    }
    if (previousBusAction.sa_flags & SA_SIGINFO) {
        if (previousBusAction.sa_sigaction) previousBusAction.sa_sigaction(sig, info, context);
        return;
    }
    if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(sig);
        return;
    }
    // The default action: the fault repeats on return and ends the process.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &dfl, nullptr);
}

void installBusHandler() {
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) pageSize = static_cast<uintptr_t>(page);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousBusAction);
}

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

bool SharedMemoryMapping::runGuarded(void (*fn)(void*), void* arg) {
    if (!data_) return false;
    static std::once_flag installed;
    std::call_once(installed, installBusHandler);
    Guard guard;
    guard.begin = reinterpret_cast<uintptr_t>(data_);
    guard.end = guard.begin + ((size_ + pageSize - 1) & ~(pageSize - 1));
    Guard* const outer = activeGuard;
    activeGuard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    fn(arg);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    activeGuard = outer;
    if (!guard.faulted) return true;
    // The object ended before the page touched; it may have grown since.
    struct stat st {};
    const int64_t faultOffset = int64_t(guard.faultAt - guard.begin);
    shrunkFrom_ = size_;
    shrunkTo_ = fstat(fd_, &st) == 0 && st.st_size < faultOffset ? int64_t(st.st_size) : faultOffset;
    return false;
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
