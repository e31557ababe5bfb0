#include "core/FileDoor.h"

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

// Whether a file name is one of the door's temporary names (those of older
// runs, "<name>.tmp-<pid>-<decimal>", included).
bool isTempName(std::string_view name) {
    const size_t mark = name.rfind(kTempMark);
    if (mark == std::string_view::npos || mark == 0) return false;
    const std::string_view rest = name.substr(mark + std::strlen(kTempMark));
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return false;
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        const bool ok = i < dash ? (c >= '0' && c <= '9')
                                 : i == dash || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (!ok) return false;
    }
    return true;
}

// Makes a new temporary file beside `name` in `dir`, locked while this
// process holds it; -1 with errno set on failure.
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
    fd_ = makeTemp(place.dir.get(), name_, temp_);
    if (fd_ < 0) {
        temp_.clear();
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
        std::string temp;
        if (why.empty()) {
            fd = makeTemp(dir, name, temp);
            if (fd < 0) why = std::strerror(errno);
        }
        if (fd >= 0 && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
            why = std::strerror(errno);
            ::unlinkat(dir, temp.c_str(), 0);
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

std::string folderRefusal(const std::string& path) {
    Place place;
    std::string why;
    return locate(path, false, place, why) || !place.refused ? std::string() : why;
}

void removeTemporaries() {
    std::lock_guard<std::mutex> lock(tempsMutex);
    for (const auto& temp : liveTemps) ::unlink(temp.c_str());
    liveTemps.clear();
}

namespace {

// Removes the unlocked temporary files of this user in `dir` and, `depth`
// levels down, in its folders; links are never followed.
size_t removeStaleBelow(int dir, int depth, size_t& looked) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return 0;
    }
    constexpr size_t kMaxLooked = 100000;  // a folder of many files costs a bounded scan
    size_t removed = 0;
    while (const dirent* e = ::readdir(d)) {
        if (++looked > kMaxLooked) break;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth == 0) continue;
            const int sub = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            removed += removeStaleBelow(sub, depth - 1, looked);
            ::close(sub);
            continue;
        }
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !isTempName(e->d_name)) continue;
        // A save in progress holds its file locked; a lock ends with its
        // process, whatever process id a later run gets.
        const int file = ::openat(fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) continue;
        if (::flock(file, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(fd, e->d_name, 0) == 0) ++removed;
        ::close(file);
    }
    ::closedir(d);
    return removed;
}

}  // namespace

size_t removeStaleTemporaries() {
    const std::string root = trimmed(baseDir);
    if (root.empty()) return 0;
    const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    size_t looked = 0;
    // Saves write the base folder's files and those of its folders.
    const size_t removed = removeStaleBelow(dir, 3, looked);
    ::close(dir);
    if (removed > 0) logPrintf("INFO: FS: %zu temporary files of earlier saves removed\n", removed);
    return removed;
}

}  // namespace FileDoor
