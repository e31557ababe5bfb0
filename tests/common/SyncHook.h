#pragma once
// Include in one file of a test program only: it stands in for fsync in the
// whole program. Once armed, the next fsync (a save's data written, not yet
// synced) runs the hook on the saving thread, then the real fsync.
#include <dlfcn.h>

#include <atomic>

namespace testsupport {
inline std::atomic<void (*)()> syncHook{nullptr};
}  // namespace testsupport

extern "C" int fsync(int fd) {
    if (void (*hook)() = testsupport::syncHook.exchange(nullptr)) hook();
    using Fsync = int (*)(int);
    static const Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}
