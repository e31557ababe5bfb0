// The installed VR runtime and the absent one used when none exists.
#include "platform/VRRuntime.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <strings.h>

#include <cctype>
#include <cstring>

namespace vr {

namespace {

// No VR runtime library exists here: the process check works, every
// connection fails as "not installed".
class AbsentRuntime : public Runtime {
public:
    // The qualified name picks the free function below; unqualified, it would find this member,
    // which takes no argument.
    bool processRunning() override { return vr::processRunning("vrmonitor"); }
    uint32_t init(InitError* error, ApplicationType) override {
        if (error) *error = InitErrorInstallationNotFound;
        return 0;
    }
    void shutdown() override {}
    uint32_t initToken() override { return 0; }
    bool isInterfaceVersionValid(const char*) override { return false; }
    void* genericInterface(const char*, InitError* error) override {
        if (error) *error = InitErrorInterfaceNotFound;
        return nullptr;
    }
    const char* initErrorDescription(InitError error) override {
        switch (error) {
            case InitErrorNone: return "No Error (0)";
            case InitErrorInstallationNotFound: return "Installation not found (100)";
            case InitErrorInterfaceNotFound: return "Interface not found (105)";
            default: return "Unknown error";
        }
    }
};

AbsentRuntime absent;
std::atomic<Runtime*> installed{&absent};

}  // namespace

Runtime& runtime() { return *installed.load(); }

// The atomic covers the pointer alone: a reference already taken from runtime() still points to
// the previous object, so that one must outlive its users.
void setRuntime(Runtime* r) { installed = r ? r : &absent; }

bool processRunning(const char* name) {
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool found = false;
    char path[64];
    char comm[32];
    while (dirent* entry = readdir(proc)) {
        // Process directories are named by their pid; other entries of /proc start with a letter
        // or a dot.
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        // Bounds the copies below: 6 characters of "/proc/", at most 20 of the name, 5 of "/comm"
        // and the terminator make 32, within the 64 of path.
        if (std::strlen(entry->d_name) > 20) continue;
        std::strcpy(path, "/proc/");
        std::strcat(path, entry->d_name);
        std::strcat(path, "/comm");
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        // A process may end between the listing and this open; it is skipped and the search goes
        // on.
        if (fd < 0) continue;
        const ssize_t n = ::read(fd, comm, sizeof comm - 1);
        ::close(fd);
        if (n <= 0) continue;
        comm[n] = '\0';
        // The kernel ends comm with a newline, which would defeat the comparison. It also cuts a
        // process's name to 15 characters, so a longer `name` does not match one.
        if (char* newline = std::strchr(comm, '\n')) *newline = '\0';
        if (strcasecmp(comm, name) == 0) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

}  // namespace vr
