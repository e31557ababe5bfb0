/*
 * Gives the test process its own /dev/shm by unsharing the mount namespace, cutting mount
 * propagation and mounting a tmpfs, in that order. Without the privilege it first needs a user
 * namespace with its ids mapped. A failure travels as a text to a gtest environment, which skips
 * the tests with it.
 */
#include "PrivateShm.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace testsupport {
namespace {

// The text goes out in a single write, as the kernel takes an id map only once; a short write
// counts as failure.
bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

class PrivateShmEnvironment : public ::testing::Environment {
public:
    explicit PrivateShmEnvironment(std::string why) : why_(std::move(why)) {}
    void SetUp() override {
        if (!why_.empty()) GTEST_SKIP() << "no private /dev/shm for this test run (" << why_ << ")";
    }

private:
    std::string why_;
};

}  // namespace

bool enterPrivateShm(std::string& why) {
    // Started programs inherit this variable and the mount; a second tmpfs would hide the segment
    // they share with their parent.
    if (const char* inside = std::getenv("VORKA_PRIVATE_SHM"); inside && std::strcmp(inside, "1") == 0) return true;
    // Read before unshare: in a new user namespace the ids show as the overflow id until mapped.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (errno != EPERM) {
            why = failure("unshare");
            return false;
        }
        // Not privileged: a user namespace of our own grants the mount.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            why = failure("unshare of a user namespace");
            return false;
        }
        // The kernel refuses an unprivileged gid_map write until setgroups is denied.
        writeProcFile("/proc/self/setgroups", "deny");
        if (!writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
            why = failure("user namespace id map");
            return false;
        }
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = failure("private mount propagation");
        return false;
    }
    if (::mount("vorka-test-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=256m") != 0) {
        why = failure("tmpfs on /dev/shm");
        return false;
    }
    ::setenv("VORKA_PRIVATE_SHM", "1", 1);
    return true;
}

// The namespace is entered during this call; the environment, owned by gtest from here on, only
// reports the outcome in SetUp.
void requirePrivateShm() {
    std::string why;
    if (!enterPrivateShm(why)) why = why.empty() ? "unknown reason" : why;
    ::testing::AddGlobalTestEnvironment(new PrivateShmEnvironment(why));
}

}  // namespace testsupport
