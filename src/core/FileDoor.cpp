#include "core/FileDoor.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/AppState.h"
#include "core/Log.h"

namespace FileDoor {
namespace {

std::atomic<unsigned> tempCounter{0};
std::atomic<bool> noOpenat2{false};

// Temporary files of saves in progress, as full paths, for shutdown.
std::mutex tempsMutex;
std::vector<std::string> liveTemps;

void trackTemp(const std::string& temp, bool add) {
    std::lock_guard<std::mutex> lock(tempsMutex);
    if (add) {
        liveTemps.push_back(temp);
        return;
    }
    for (auto it = liveTemps.begin(); it != liveTemps.end(); ++it)
        if (*it == temp) {
            liveTemps.erase(it);
            return;
        }
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The folder that holds a path's last name, reached without links.
struct Place {
    Fd dir;
    std::string name;
};

std::string trimmed(std::string root) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

// The longest root the path lies below; empty when none.
std::string rootOf(const std::string& path) {
    std::string best;
    for (const std::string* r : {&baseDir, &exeDir}) {
        const std::string root = trimmed(*r);
        if (root.empty() || root.size() <= best.size()) continue;
        if (path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
            (path[root.size()] == '/' || root == "/"))
            best = root;
    }
    return best;
}

bool isLinkAt(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

int openat2Beneath(int dir, const std::string& rel) {
    if (noOpenat2.load()) return -2;
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == ENOSYS || errno == EPERM || errno == E2BIG || errno == EINVAL) {
        noOpenat2 = true;
        return -2;
    }
    return -1;
}

// Opens the folder holding `path`'s last name. Below a root the walk starts
// at the root; elsewhere at the path's own folder. `create` makes missing
// folders on the way. On failure `why` says what stood in the way.
bool locate(const std::string& given, bool create, Place& out, std::string& why) {
    std::string path = given;
    if (!path.empty() && path[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        why = "not a file name";
        return false;
    }
    std::string root = rootOf(path);
    std::string rel;
    if (!root.empty()) {
        const size_t start = root.size() == 1 ? 1 : root.size() + 1;
        if (slash > start) rel = path.substr(start, slash - start);
    } else {
        root = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        // Folders to be made start below the deepest one that is there.
        struct stat st {};
        while (create && root.size() > 1 && ::stat(root.c_str(), &st) != 0 && errno == ENOENT) {
            const size_t up = root.find_last_of('/');
            if (up == std::string::npos) break;
            rel = root.substr(up + 1) + (rel.empty() ? "" : "/" + rel);
            root = up == 0 ? "/" : root.substr(0, up);
        }
    }
    Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        why = root + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> parts;
    for (size_t start = 0; start <= rel.size() && !rel.empty();) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        std::string part = rel.substr(start, end - start);
        if (part == "..") {
            why = "it leads out of its folder";
            return false;
        }
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    if (!parts.empty()) {
        std::string joined;
        for (const auto& p : parts) joined += (joined.empty() ? "" : "/") + p;
        const int fd = openat2Beneath(dir.get(), joined);
        if (fd >= 0) {
            out.dir.reset(fd);
            out.name = name;
            return true;
        }
    }
    std::string walked = root;
    for (const auto& part : parts) {
        walked += "/" + part;
        int fd = ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(dir.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
                why = walked + ": " + std::strerror(errno);
                return false;
            }
            fd = ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            const int err = errno;
            why = isLinkAt(dir.get(), part) ? walked + " is a link, not followed"
                                            : walked + ": " + std::strerror(err);
            return false;
        }
        dir.reset(fd);
    }
    out.dir.reset(dir.release());
    out.name = name;
    return true;
}

void logRefused(const char* what, const std::string& path, const std::string& why) {
    if (std::strcmp(what, "Write to") == 0)
        logPrintf("ERROR: Util: Write to File: %s : %s; left as it is\n", path.c_str(), why.c_str());
    else
        logPrintf("ERROR: FS: %s %s refused: %s; left as it is\n", what, path.c_str(), why.c_str());
}

bool writeFully(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Opens an existing or new regular file by name in `dir`; never a link, and a
// special file is refused without blocking on it.
int openRegular(int dir, const std::string& name, int flags, std::string& why) {
    const int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        why = isLinkAt(dir, name) ? "it is a link, not followed" : std::strerror(err);
        errno = err;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "not a regular file";
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

// ---------------------------------------------------------------------------
// Whole-file replace

NewFile::NewFile(const std::string& path, unsigned mode) : path_(path), mode_(mode) {
    Place place;
    std::string why;
    if (!locate(path, false, place, why)) {
        logRefused("Write to", path, why);
        failed_ = true;
        return;
    }
    name_ = place.name;
    struct stat old {};
    const bool exists = ::fstatat(place.dir.get(), name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(old.st_mode)) {
        logRefused("Write to", path, "it is a link, not followed");
        failed_ = true;
        return;
    }
    temp_ = name_ + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(tempCounter.fetch_add(1));
    fd_ = ::openat(place.dir.get(), temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) {
        logPrintf("ERROR: Util: Write to File: %s : %s\n", path.c_str(), std::strerror(errno));
        failed_ = true;
        return;
    }
    const size_t slash = path.find_last_of('/');
    trackTemp(slash == std::string::npos ? temp_ : path.substr(0, slash + 1) + temp_, true);
    if (mode_) {
        ::fchmod(fd_, mode_ & 07777);
    } else if (exists && S_ISREG(old.st_mode)) {
        ::fchmod(fd_, old.st_mode & 07777);
    }
    dir_ = place.dir.release();
}

NewFile::~NewFile() {
    discard();
    if (dir_ >= 0) ::close(dir_);
}

void NewFile::discard() {
    if (temp_.empty() || dir_ < 0) return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlinkat(dir_, temp_.c_str(), 0);
    const size_t slash = path_.find_last_of('/');
    trackTemp(slash == std::string::npos ? temp_ : path_.substr(0, slash + 1) + temp_, false);
    temp_.clear();
}

bool NewFile::write(const void* data, size_t length) {
    if (failed_ || fd_ < 0) return false;
    if (length > 0 && !writeFully(fd_, static_cast<const char*>(data), length)) {
        error_ = errno;
        failed_ = true;
    }
    return !failed_;
}

bool NewFile::commit() {
    if (fd_ < 0) return false;
    bool ok = !failed_ && ::fsync(fd_) == 0;
    int err = ok ? 0 : (error_ ? error_ : errno);
    if (::close(fd_) != 0 && ok) {
        ok = false;
        err = errno;
    }
    fd_ = -1;
    if (ok && ::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        discard();
        logPrintf("ERROR: Util: Write to File: %s : %s\n", path_.c_str(), std::strerror(err));
        failed_ = true;
        return false;
    }
    const size_t slash = path_.find_last_of('/');
    trackTemp(slash == std::string::npos ? temp_ : path_.substr(0, slash + 1) + temp_, false);
    temp_.clear();
    ::fsync(dir_);  // the rename itself made durable
    return true;
}

bool replace(const std::string& path, const void* data, size_t length) {
    if (path.empty() || (!data && length > 0)) {
        logPrintf("ERROR: Util: Write to File: %s : %s\n", path.c_str(), "invalid arguments");
        return false;
    }
    NewFile file(path);
    file.write(data, length);
    return file.commit();
}

// ---------------------------------------------------------------------------
// Files kept open

std::FILE* openLog(const std::string& path, bool truncate) {
    Place place;
    std::string why;
    int fd = -1;
    if (locate(path, false, place, why))
        fd = openRegular(place.dir.get(), place.name, O_RDWR | O_CREAT | (truncate ? O_TRUNC : O_APPEND), why);
    if (fd < 0) {
        logRefused("Log", path, why);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, truncate ? "wb+" : "ab+");
    if (!f) ::close(fd);
    return f;
}

int openLockFile(const std::string& path) {
    Place place;
    std::string why;
    if (!locate(path, false, place, why)) {
        errno = ENOTDIR;
        return -1;
    }
    // The caller checks what it opened: any kind of file, never blocking.
    return ::openat(place.dir.get(), place.name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
}

// ---------------------------------------------------------------------------
// Folders and names

// Finds `path`'s folder through the door, or logs why it cannot.
static bool locateOrLog(const std::string& path, const char* what, Place& place) {
    std::string why;
    if (locate(path, false, place, why)) return true;
    logRefused(what, path, why);
    return false;
}

bool makeFolder(const std::string& path) {
    Place place;
    if (!locateOrLog(path, "Folder", place)) return false;
    if (::mkdirat(place.dir.get(), place.name.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) logPrintf("ERROR: FS: %s : %s\n", path.c_str(), std::strerror(errno));
    return false;
}

bool makeFolders(const std::string& path) {
    Place place;
    std::string why;
    if (!locate(path, true, place, why)) {
        logRefused("Folder", path, why);
        return false;
    }
    struct stat st {};
    if (::mkdirat(place.dir.get(), place.name.c_str(), 0777) == 0 ||
        (errno == EEXIST && ::fstatat(place.dir.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode)))
        return true;
    logRefused("Folder", path, isLinkAt(place.dir.get(), place.name) ? "it is a link, not followed"
                                                                       : std::strerror(errno));
    return false;
}

bool rename(const std::string& from, const std::string& to) {
    Place a, b;
    std::string why;
    if (!locate(from, false, a, why) || !locate(to, false, b, why)) {
        logRefused("Rename of", from + " to " + to, why);
        return false;
    }
    if (::renameat(a.dir.get(), a.name.c_str(), b.dir.get(), b.name.c_str()) != 0) {
        logPrintf("ERROR: FS: %s -> %s : %s\n", from.c_str(), to.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

namespace {

// Nothing to remove: no log line.
bool absent(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

bool remove(const std::string& path) {
    if (absent(path)) return false;
    Place place;
    if (!locateOrLog(path, "Removal of", place)) return false;
    if (isLinkAt(place.dir.get(), place.name)) {
        logRefused("Removal of", path, "it is a link, left alone");
        return false;
    }
    if (::unlinkat(place.dir.get(), place.name.c_str(), 0) == 0) return true;
    if (errno == EISDIR && ::unlinkat(place.dir.get(), place.name.c_str(), AT_REMOVEDIR) == 0) return true;
    if (errno != ENOENT) logPrintf("ERROR: FS: %s : %s\n", path.c_str(), std::strerror(errno));
    return false;
}

namespace {

// Removes `name` in `dir` and, for a folder, all below it; a link is removed
// itself, never followed.
bool removeBelow(int dir, const char* name) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir, name, 0) == 0;
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        ok = removeBelow(fd, e->d_name) && ok;
    }
    ::closedir(d);
    return ::unlinkat(dir, name, AT_REMOVEDIR) == 0 && ok;
}

}  // namespace

bool removeTree(const std::string& path) {
    if (absent(path)) return false;
    Place place;
    if (!locateOrLog(path, "Removal of", place)) return false;
    struct stat st {};
    if (::fstatat(place.dir.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (removeBelow(place.dir.get(), place.name.c_str())) return true;
    logPrintf("ERROR: FS: %s : %s\n", path.c_str(), std::strerror(errno));
    return false;
}

void removeTemporaries() {
    std::lock_guard<std::mutex> lock(tempsMutex);
    for (const auto& temp : liveTemps) ::unlink(temp.c_str());
    liveTemps.clear();
}

}  // namespace FileDoor
