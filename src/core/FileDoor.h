#pragma once
// The one door for every file the program writes, and the only code that
// opens a file for writing.
//
// A path below a root (the base folder, the program folder) is reached from
// that root's descriptor without following a link at any step; any other path
// (a file the user chose) from its own folder, the last name never through a
// link. A planted link is left alone and logged with its path and why.
// Whole files are replaced atomically: a temporary file made with O_EXCL
// ("<name>.tmp-<pid>-<random>", the name shortened to stay within the name
// limit, locked while it is written), synced, renamed over it; on any
// failure, and at shutdown, the temporary file is removed. Temporaries lie
// in the door's own folder "<base>/.cache/saving" when the target is on its
// mount, else beside the target. A file of another user is never replaced.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace FileDoor {

// Replaces the whole file at `path`; the old file stays on any failure, and
// a file that belongs to another user is left as it is.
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
    std::string path_, name_, temp_, tempFolder_;
    int dir_ = -1, tempDir_ = -1, fd_ = -1;
    unsigned mode_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

// A file kept open for writing where a whole-file replace cannot be used
// (logs that grow, the instance lock). Never through a link or a special
// file. Appending takes an existing file only when it is a regular file of
// this user with no other name (no hard link); `fresh` puts a new empty file
// in the name's place instead, never emptying the old one. Null on failure,
// logged once per path and reason.
std::FILE* openLog(const std::string& path, bool fresh);
// Creates a new log file for appending with O_EXCL: when `path` exists, the
// first free of "<stem>-2<ext>" to "<stem>-99<ext>" is taken and `path` set
// to it. Null (logged) when none can be made.
std::FILE* createLog(std::string& path);
// Read-write descriptor of the lock file, created when missing, never
// through a link and without blocking; the caller checks what kind of file it
// is. -1 (errno set, not logged) on failure.
int openLockFile(const std::string& path);

// Folder and name operations below the same roots, never through a link.
bool makeFolder(const std::string& path);  // one level; false when it already exists
bool makeFolders(const std::string& path);  // every missing level; true when it is there
bool rename(const std::string& from, const std::string& to);  // both in one folder tree
bool remove(const std::string& path);  // one file or empty folder; a link is left alone
// Lets a regular file of this user be run by whoever may read it.
bool allowExecute(const std::string& path);
// A file or a whole folder tree; links inside are removed, never followed.
// True when something was there and is gone.
bool removeTree(const std::string& path);

// Why the door would not reach the folder holding `path` (a link on the way,
// a name that leads out); empty when it would, or when the folder is only
// missing. Readers of files the program saves ask first, so what is read
// can be saved.
std::string folderRefusal(const std::string& path);

// Why replace would leave the file at `path` as it is (a link on the way or
// at it, another user's file, a folder this user cannot write); empty when
// it would write it, or when only folders are missing.
std::string replaceRefusal(const std::string& path);

// Removes the temporary files of saves still running (at shutdown).
void removeTemporaries();
// Removes the temporary files that saves of earlier runs left in the door's
// own folder: those of this user no running process holds locked. Nothing
// elsewhere is removed by its name. Returns how many were removed.
size_t removeStaleTemporaries();

}  // namespace FileDoor
