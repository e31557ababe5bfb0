#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
int lockFileHandle = -1;

void closeLockFile() {
    if (lockFileHandle >= 0) close(lockFileHandle);
    lockFileHandle = -1;
}
}  // namespace

std::string instanceLockPath(const std::string& tempDir) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && *runtime == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        return std::string(runtime) + "/VORKA.lock";
    std::string dir = tempDir.empty() ? std::string("/tmp/") : tempDir;
    if (dir.back() != '/') dir += '/';
    return dir + "VORKA-" + std::to_string(static_cast<unsigned long>(getuid())) + ".lock";
}

InstanceLockResult acquireInstanceLock(const std::string& path, std::string* reason) {
    if (lockFileHandle >= 0) return InstanceLockResult::Acquired;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (reason) *reason = std::strerror(errno);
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
