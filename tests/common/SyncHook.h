#pragma once
// Include in one file of a test program only: it stands in for fsync,
// fdatasync and the renames in the whole program. Once armed, the next fsync
// (a save's data written, not yet synced) runs the hook on the saving thread,
// then the real fsync. While a SyncOrder lives, every sync and rename is
// noted in the order it happened.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"

namespace testsupport {
inline std::atomic<void (*)()> syncHook{nullptr};

// Whether another thread could take globalMutex during the sync the hook
// armed by armGlobalLockFreeCheck ran in: 1 yes, 0 no, -1 no sync yet.
inline std::atomic<int> globalLockFreeAtSync{-1};
inline void armGlobalLockFreeCheck() {
    globalLockFreeAtSync = -1;
    syncHook = [] {
        std::thread other([] {
            const bool got = globalMutex.try_lock();
            if (got) globalMutex.unlock();
            globalLockFreeAtSync = got;
        });
        other.join();
    };
}

namespace syncorder {
inline std::atomic<bool> recording{false};
inline std::mutex mutex;
inline std::vector<std::string> events;

// The path a descriptor stands for ("." for AT_FDCWD).
inline std::string pathOf(int fd) {
    if (fd == AT_FDCWD) return ".";
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "?";
}
inline std::string at(int dir, const char* name) {
    return name && name[0] == '/' ? std::string(name) : pathOf(dir) + "/" + (name ? name : "");
}
inline void note(std::string event) {
    if (!recording.load()) return;
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
}
template <class Fn>
Fn real(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}
}  // namespace syncorder

// Notes "sync <path>" for each fsync or fdatasync and "rename <from> <to>"
// for each rename (paths as the kernel names them) while it lives.
class SyncOrder {
public:
    SyncOrder() {
        std::lock_guard lock(syncorder::mutex);
        syncorder::events.clear();
        syncorder::recording = true;
    }
    ~SyncOrder() { syncorder::recording = false; }
    SyncOrder(const SyncOrder&) = delete;
    SyncOrder& operator=(const SyncOrder&) = delete;
    std::vector<std::string> events() const {
        std::lock_guard lock(syncorder::mutex);
        return syncorder::events;
    }
};

}  // namespace testsupport

extern "C" int fsync(int fd) {
    if (void (*hook)() = testsupport::syncHook.exchange(nullptr)) hook();
    using namespace testsupport::syncorder;
    if (recording.load()) note("sync " + pathOf(fd));
    static const auto realFsync = real<int (*)(int)>("fsync");
    return realFsync(fd);
}

extern "C" int fdatasync(int fd) {
    using namespace testsupport::syncorder;
    if (recording.load()) note("sync " + pathOf(fd));
    static const auto realSync = real<int (*)(int)>("fdatasync");
    return realSync(fd);
}

extern "C" int renameat(int olddir, const char* oldname, int newdir, const char* newname) noexcept {
    using namespace testsupport::syncorder;
    if (recording.load()) note("rename " + at(olddir, oldname) + " " + at(newdir, newname));
    static const auto realRename = real<int (*)(int, const char*, int, const char*)>("renameat");
    return realRename(olddir, oldname, newdir, newname);
}

extern "C" int renameat2(int olddir, const char* oldname, int newdir, const char* newname, unsigned flags) noexcept {
    using namespace testsupport::syncorder;
    if (recording.load()) note("rename " + at(olddir, oldname) + " " + at(newdir, newname));
    static const auto realRename = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return realRename(olddir, oldname, newdir, newname, flags);
}

extern "C" int rename(const char* oldname, const char* newname) noexcept {
    using namespace testsupport::syncorder;
    if (recording.load()) note("rename " + at(AT_FDCWD, oldname) + " " + at(AT_FDCWD, newname));
    static const auto realRename = real<int (*)(const char*, const char*)>("rename");
    return realRename(oldname, newname);
}
