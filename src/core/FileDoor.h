#pragma once
// The one door for every file the program writes, and the only code that
// opens a file for writing.
//
// A path below a root (the base folder, the program folder) is reached from
// that root's descriptor without following a link at any step; any other path
// (a file the user chose) from its own folder, the last name never through a
// link. A planted link is left alone and logged with its path and why.
// Whole files are replaced atomically: a temporary file made with O_EXCL
// beside the target, synced, renamed over it; on any failure, and at
// shutdown, the temporary file is removed.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace FileDoor {

// Replaces the whole file at `path`; the old file stays on any failure.
bool replace(const std::string& path, const void* data, size_t length);
inline bool replace(const std::string& path, std::string_view data) {
    return replace(path, data.data(), data.size());
}

// The streaming form of replace: write in pieces, then commit. A file never
// committed leaves nothing behind. `mode` 0 keeps the old file's mode (0666
// less the umask for a new one).
class NewFile {
public:
    explicit NewFile(const std::string& path, unsigned mode = 0);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    bool isOpen() const { return fd_ >= 0; }
    bool write(const void* data, size_t length);
    bool commit();

private:
    void discard();
    std::string path_, name_, temp_;
    int dir_ = -1, fd_ = -1;
    unsigned mode_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

// A file kept open for writing where a whole-file replace cannot be used
// (logs that grow, the instance lock). Opens or creates a regular file, never
// through a link or a special file; `truncate` empties it, otherwise writes
// append. Null (logged) on failure.
std::FILE* openLog(const std::string& path, bool truncate);
// Read-write descriptor of the lock file, created when missing, never
// through a link and without blocking; the caller checks what kind of file it
// is. -1 (errno set, not logged) on failure.
int openLockFile(const std::string& path);

// Folder and name operations below the same roots, never through a link.
bool makeFolder(const std::string& path);  // one level; false when it already exists
bool makeFolders(const std::string& path);  // every missing level; true when it is there
bool rename(const std::string& from, const std::string& to);  // both in one folder tree
bool remove(const std::string& path);  // one file or empty folder; a link is left alone
// A file or a whole folder tree; links inside are removed, never followed.
// True when something was there and is gone.
bool removeTree(const std::string& path);

// Removes the temporary files of saves still running (at shutdown).
void removeTemporaries();

}  // namespace FileDoor
