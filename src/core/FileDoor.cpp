#include "core/FileDoor.h"
#include "core/Lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/LogLimit.h"

namespace FileDoor {
namespace {

std::atomic<bool> noOpenat2{false};

// Refusals of files kept open, which a writer may meet once a line or a row.
LogLimit refusals;

// The longest file name the file systems take.
constexpr size_t kNameMax = 255;
constexpr char kTempMark[] = ".tmp-";

// "<name>.tmp-<pid>-<16 hex digits>", the name cut (on a character) so the
// whole stays within the name limit.
std::string tempName(const std::string& name) {
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
        static std::atomic<uint64_t> counter{0};
        random = (static_cast<uint64_t>(::time(nullptr)) << 20) ^ counter.fetch_add(0x9E3779B97F4A7C15ull);
    }
    char tail[48];
    std::snprintf(tail, sizeof tail, "%s%d-%016llx", kTempMark, static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(random));
    size_t keep = name.size();
    if (keep + std::strlen(tail) > kNameMax) {
        keep = kNameMax - std::strlen(tail);
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    }
    return name.substr(0, keep) + tail;
}

// Makes a new temporary file for `name` in `dir`, locked while this process
// holds it; -1 with errno set on failure.
int makeTemp(int dir, const std::string& name, std::string& temp) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = tempName(name);
        const int fd = ::openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Temporary files of saves in progress, as full paths, for shutdown.
Mutex<LockRank::FileTemps> tempsMutex;
std::vector<std::string> liveTemps;

void trackTemp(const std::string& temp, bool add) {
    std::lock_guard lock(tempsMutex);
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
    bool refused = false;  // a link or a ".." stood in the way, not a missing folder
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
            out.refused = true;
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
            out.refused = isLinkAt(dir.get(), part);
            why = out.refused ? walked + " is a link, not followed" : walked + ": " + std::strerror(err);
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

// The refusal of a file kept open: once per path and reason.
void logRefusedOnce(const char* what, const std::string& path, const std::string& why) {
    const std::string reason = std::string("ERROR: FS: ") + what + " " + path + " refused: " + why;
    refusals.print(reason, "ERROR: FS: %s %s refused: %s; left as it is\n", what, path.c_str(), why.c_str());
}

// Why a file met on the way may not be written: another user's, or one that
// has another name too. Empty when it may.
std::string notOwnFile(const struct stat& st, bool oneName) {
    if (st.st_uid != ::geteuid()) return "it belongs to another user";
    if (oneName && st.st_nlink != 1) return "it has another name (a hard link)";
    return {};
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

// The folder below the base folder where only the door puts files.
constexpr char kTempFolder[] = ".cache/saving";

std::string tempFolderPath() {
    const std::string root = trimmed(baseDir);
    return root.empty() ? std::string() : (root == "/" ? "" : root) + "/" + kTempFolder;
}

// Mount of an open file; 0 when the system does not say.
uint64_t mountOf(int fd) {
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) != 0 || !(st.stx_mask & STATX_MNT_ID)) return 0;
    return st.stx_mnt_id;
}

// Why the door's own folder may not be used: a folder's leftovers are known
// by where they lie and a save's temporary is renamed from there, so only a
// folder this user alone can change, on its parent's mount, and one this
// user can write. Empty when it may.
std::string ownFolderRefusal(int folder, int parent) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) return std::strerror(errno);
    if (st.st_uid != ::geteuid()) return "it belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "other users may change it";
    if (mountOf(folder) != mountOf(parent)) return "another file system is mounted there";
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) return std::strerror(errno);
    return {};
}

void logOwnFolderUnused(const std::string& path, const std::string& why) {
    const std::string reason = "WARNING: FS: Own folder " + path + " not used: " + why;
    refusals.print(reason, "WARNING: FS: %s is not used (%s): saves are made beside their files\n", path.c_str(),
                   why.c_str());
}

// Opens the door's own folder (made when `create`), never through a link and
// only when it may be used (ownFolderRefusal, logged once per reason); -1
// when it cannot be had.
int openTempFolder(bool create) {
    const std::string path = tempFolderPath();
    if (path.empty()) return -1;
    Place place;
    std::string why;
    if (!locate(path, create, place, why)) return -1;
    if (create) ::mkdirat(place.dir.get(), place.name.c_str(), 0700);
    Fd fd(::openat(place.dir.get(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno != ENOENT) {
            why = isLinkAt(place.dir.get(), place.name) ? "it is a link, not followed" : std::strerror(errno);
            logOwnFolderUnused(path, why);
        }
        return -1;
    }
    if (why = ownFolderRefusal(fd.get(), place.dir.get()); !why.empty()) {
        logOwnFolderUnused(path, why);
        return -1;
    }
    return fd.release();
}

// Where a temporary file for a file in `targetDir` is made: the door's own
// folder when a rename from it reaches `targetDir` (one mount), so a
// leftover is known by where it lies; else beside the target, where nothing
// is ever removed by its name. `folder` is -1 for beside, `folderPath` the
// folder's path for the shutdown's list.
void chooseTempFolder(int targetDir, const std::string& targetPath, Fd& folder, std::string& folderPath) {
    Fd own(openTempFolder(true));
    const uint64_t mount = own.get() >= 0 ? mountOf(own.get()) : 0;
    if (mount != 0 && mount == mountOf(targetDir)) {
        folder.reset(own.release());
        folderPath = tempFolderPath() + "/";
        return;
    }
    folder.reset();
    const size_t slash = targetPath.find_last_of('/');
    folderPath = slash == std::string::npos ? std::string() : targetPath.substr(0, slash + 1);
}

// A temporary for `name` (in `targetDir`) where chooseTempFolder says; when
// the door's own folder takes none (full, or a file system gone read-only),
// beside the target.
int makeTempFor(int targetDir, const std::string& targetPath, const std::string& name, Fd& folder,
                std::string& folderPath, std::string& temp) {
    chooseTempFolder(targetDir, targetPath, folder, folderPath);
    if (folder.get() < 0) return makeTemp(targetDir, name, temp);
    const int fd = makeTemp(folder.get(), name, temp);
    if (fd >= 0) return fd;
    logPrintf("WARNING: FS: %s: no temporary file in %s: %s; made beside it\n", targetPath.c_str(),
              folderPath.c_str(), std::strerror(errno));
    folder.reset();
    const size_t slash = targetPath.find_last_of('/');
    folderPath = slash == std::string::npos ? std::string() : targetPath.substr(0, slash + 1);
    return makeTemp(targetDir, name, temp);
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
    if (const std::string why = exists ? notOwnFile(old, false) : std::string(); !why.empty()) {
        logRefused("Write to", path, why);
        failed_ = true;
        return;
    }
    Fd folder;
    fd_ = makeTempFor(place.dir.get(), path, name_, folder, tempFolder_, temp_);
    if (fd_ < 0) {
        temp_.clear();
        logPrintf("ERROR: Util: Write to File: %s : %s\n", path.c_str(), std::strerror(errno));
        failed_ = true;
        return;
    }
    tempDir_ = folder.release();
    trackTemp(tempFolder_ + temp_, true);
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
    if (tempDir_ >= 0) ::close(tempDir_);
}

void NewFile::discard() {
    if (temp_.empty() || dir_ < 0) return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlinkat(tempDir_ >= 0 ? tempDir_ : dir_, temp_.c_str(), 0);
    trackTemp(tempFolder_ + temp_, false);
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
    if (ok && ::renameat(tempDir_ >= 0 ? tempDir_ : dir_, temp_.c_str(), dir_, name_.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        discard();
        logPrintf("ERROR: Util: Write to File: %s : %s\n", path_.c_str(), std::strerror(err));
        failed_ = true;
        return false;
    }
    trackTemp(tempFolder_ + temp_, false);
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

std::FILE* openLog(const std::string& path, bool fresh) {
    const char* what = fresh ? "New log" : "Log";
    Place place;
    std::string why;
    if (!locate(path, false, place, why)) {
        logRefusedOnce(what, path, why);
        return nullptr;
    }
    const int dir = place.dir.get();
    const std::string& name = place.name;
    int fd = -1;
    if (fresh) {
        // A new file renamed into the name's place: the old one, which may
        // have another name elsewhere, is never emptied or written.
        struct stat old {};
        if (::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(old.st_mode)) why = "it is a link, not followed";
            else if (!S_ISREG(old.st_mode)) why = "not a regular file";
            else why = notOwnFile(old, false);
        }
        std::string temp, tempFolder;
        Fd folder;
        if (why.empty()) {
            fd = makeTempFor(dir, path, name, folder, tempFolder, temp);
            if (fd < 0) why = std::strerror(errno);
        }
        const int from = folder.get() >= 0 ? folder.get() : dir;
        if (fd >= 0 && ::renameat(from, temp.c_str(), dir, name.c_str()) != 0) {
            why = std::strerror(errno);
            ::unlinkat(from, temp.c_str(), 0);
            ::close(fd);
            fd = -1;
        }
    } else {
        fd = openRegular(dir, name, O_RDWR | O_CREAT | O_APPEND, why);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0) why = notOwnFile(st, true);
        if (fd >= 0 && !why.empty()) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        logRefusedOnce(what, path, why);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "ab+");
    if (!f) ::close(fd);
    return f;
}

std::FILE* createLog(std::string& path) {
    Place place;
    std::string why;
    if (!locate(path, false, place, why)) {
        logRefusedOnce("New log", path, why);
        return nullptr;
    }
    const std::string folder = path.substr(0, path.size() - place.name.size());
    const size_t dot = place.name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? place.name : place.name.substr(0, dot);
    const std::string ext = stem.size() == place.name.size() ? std::string() : place.name.substr(dot);
    for (int n = 1; n <= 99; ++n) {
        const std::string name = n == 1 ? place.name : stem + "-" + std::to_string(n) + ext;
        const int fd = ::openat(place.dir.get(), name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            logRefusedOnce("New log", folder + name, std::strerror(errno));
            return nullptr;
        }
        std::FILE* f = ::fdopen(fd, "ab+");
        if (!f) {
            ::close(fd);
            return nullptr;
        }
        path = folder + name;
        return f;
    }
    logRefusedOnce("New log", path, "every name for it is taken");
    return nullptr;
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

bool allowExecute(const std::string& path) {
    Place place;
    if (!locateOrLog(path, "Mode change of", place)) return false;
    struct stat st {};
    std::string why;
    if (::fstatat(place.dir.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) why = std::strerror(errno);
    else if (S_ISLNK(st.st_mode)) why = "it is a link, not followed";
    else if (!S_ISREG(st.st_mode)) why = "not a regular file";
    else why = notOwnFile(st, false);
    const mode_t mode = (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2);
    if (why.empty() && ::fchmodat(place.dir.get(), place.name.c_str(), mode, 0) != 0) why = std::strerror(errno);
    if (why.empty()) return true;
    logRefused("Mode change of", path, why);
    return false;
}

namespace {

// A removal is bounded, so no tree planted below the base folder holds up
// its caller; what lies past a bound stays.
constexpr int kMaxRemoveDepth = 64;
constexpr size_t kMaxRemoveEntries = 100000;

struct Removal {
    size_t entries = 0;
    bool bounded = false;  // a bound was met
    bool foreign = false;  // another user's entry was met and left
};

// Removes `name` in `dir` and, for a folder, all below it, up to the bounds;
// a link is removed itself, never followed; another user's entry stays.
bool removeBelow(int dir, const char* name, int depth, Removal& removal) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (++removal.entries > kMaxRemoveEntries || (S_ISDIR(st.st_mode) && depth >= kMaxRemoveDepth)) {
        removal.bounded = true;
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        removal.foreign = true;
        return false;
    }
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
        ok = removeBelow(fd, e->d_name, depth + 1, removal) && ok;
        if (removal.bounded) break;
    }
    ::closedir(d);
    return ok && ::unlinkat(dir, name, AT_REMOVEDIR) == 0;
}

}  // namespace

bool removeTree(const std::string& path) {
    if (absent(path)) return false;
    Place place;
    if (!locateOrLog(path, "Removal of", place)) return false;
    struct stat st {};
    if (::fstatat(place.dir.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    Removal removal;
    if (removeBelow(place.dir.get(), place.name.c_str(), 0, removal)) return true;
    if (removal.bounded)
        logPrintf("ERROR: FS: %s : more than %d levels or %zu entries; the rest is left as it is\n", path.c_str(),
                  kMaxRemoveDepth, kMaxRemoveEntries);
    else if (removal.foreign)
        logPrintf("ERROR: FS: %s : files of another user are left as they are\n", path.c_str());
    else
        logPrintf("ERROR: FS: %s : %s\n", path.c_str(), std::strerror(errno));
    return false;
}

std::string folderRefusal(const std::string& path) {
    Place place;
    std::string why;
    return locate(path, false, place, why) || !place.refused ? std::string() : why;
}

std::string replaceRefusal(const std::string& path) {
    Place place;
    std::string why;
    if (!locate(path, false, place, why)) return place.refused ? why : std::string();
    struct stat st {};
    if (::fstatat(place.dir.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return "it is a link, not followed";
        if (const std::string theirs = notOwnFile(st, false); !theirs.empty()) return theirs;
    }
    if (::faccessat(place.dir.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return std::string("its folder cannot be written: ") + std::strerror(errno);
    return {};
}

void removeTemporaries() {
    std::lock_guard lock(tempsMutex);
    for (const auto& temp : liveTemps) ::unlink(temp.c_str());
    liveTemps.clear();
}

size_t removeStaleTemporaries() {
    const int dir = openTempFolder(false);
    if (dir < 0) return 0;
    DIR* d = ::fdopendir(dir);
    if (!d) {
        ::close(dir);
        return 0;
    }
    // Only the door writes there: every file no running save holds locked is
    // a leftover. A lock ends with its process, whatever id a later run gets.
    constexpr size_t kMaxLooked = 100000;  // a folder of many files costs a bounded scan
    size_t removed = 0, looked = 0;
    while (const dirent* e = ::readdir(d)) {
        if (++looked > kMaxLooked) break;
        struct stat st {};
        if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        const int file = ::openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) continue;
        if (::flock(file, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dir, e->d_name, 0) == 0) ++removed;
        ::close(file);
    }
    ::closedir(d);
    if (removed > 0) logPrintf("INFO: FS: %zu temporary files of earlier saves removed\n", removed);
    return removed;
}

}  // namespace FileDoor
