#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/FileDoor.h"

namespace {
int lockFileHandle = -1;

void closeLockFile() {
    if (lockFileHandle >= 0) close(lockFileHandle);
    lockFileHandle = -1;
}

std::string runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && *runtime == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return runtime;
    return {};
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// The lock's own folder outside the runtime folder: made here when missing,
// and trusted only as a folder (not a link) of this user that nobody else
// may enter or change.
bool privateFolder(const std::string& dir, std::string* reason) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        if (reason) *reason = dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    const char* fault = nullptr;
    if (lstat(dir.c_str(), &st) != 0)
        fault = std::strerror(errno);
    else if (S_ISLNK(st.st_mode))
        fault = "a link, not a folder of this user";
    else if (!S_ISDIR(st.st_mode))
        fault = "not a folder";
    else if (st.st_uid != getuid())
        fault = "the folder belongs to another user";
    else if ((st.st_mode & 07777) != 0700)
        fault = "the folder is open to other users (its mode is not 0700)";
    if (fault && reason) *reason = dir + ": " + fault;
    return fault == nullptr;
}

// The user's own cache folder: $XDG_CACHE_HOME when it is a full path, else
// ~/.cache; empty when neither is known.
std::string cacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache == '/') return cache;
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.cache";
    return {};
}

}  // namespace

std::string instanceLockPath(const std::string& tempDir) {
    const std::string runtime = runtimeFolder();
    if (!runtime.empty()) return runtime + "/VORKA.lock";
    const std::string uid = std::to_string(static_cast<unsigned long>(getuid()));
    // The cache folder is the user's own: no other user can make or remove
    // a name there, so every start of this user meets on the same lock.
    const std::string cache = cacheFolder();
    if (!cache.empty()) {
        // A cache folder that cannot be made shows when the lock is taken.
        mkdir(cache.c_str(), 0700);
        return cache + "/VORKA-" + uid + "/VORKA.lock";
    }
    std::string dir = tempDir.empty() ? std::string("/tmp/") : tempDir;
    if (dir.back() != '/') dir += '/';
    return dir + "VORKA-" + uid + "/VORKA.lock";
}

InstanceLockResult acquireInstanceLock(const std::string& path, std::string* reason) {
    if (lockFileHandle >= 0) return InstanceLockResult::Acquired;
    const std::string folder = folderOf(path);
    if (folder != runtimeFolder() && !privateFolder(folder, reason)) return InstanceLockResult::Failed;
    const int fd = FileDoor::openLockFile(path);
    if (fd < 0) {
        if (reason) *reason = std::strerror(errno);
        return InstanceLockResult::Failed;
    }
    // Only a plain file of this user is a lock that means anything.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        if (reason) *reason = "not a regular file of this user";
        return InstanceLockResult::Failed;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return InstanceLockResult::HeldElsewhere;
        if (reason) *reason = std::strerror(err);
        return InstanceLockResult::Failed;
    }
    static bool exitHandlerRegistered = false;
    if (!exitHandlerRegistered) {
        std::atexit(closeLockFile);
        exitHandlerRegistered = true;
    }
    lockFileHandle = fd;
    return InstanceLockResult::Acquired;
}

bool instanceLockHeld() { return lockFileHandle >= 0; }
