/*
 * Answers questions about paths, lists folders, moves folder trees, unpacks zip archives and cuts
 * path text into its parts. Reading goes straight to the system, while whatever is created,
 * renamed, removed or written goes through FileDoor and so keeps its rules on links and atomic
 * replacement. The pattern listings share wildcardSearch, which hands matches to a callback; the
 * recursive listings and the tree move walk with filesystem iterators. unzipFile drives two passes
 * over an archive, one that checks and one that writes. Failures come back as false, zero, an
 * error code or an empty or partial result.
 */
#include "core/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/FileDoor.h"
#include "core/Log.h"
#include "core/Util.h"

namespace fs = std::filesystem;

namespace {

void logFsError(const std::error_code& ec) { logPrintf("ERROR: FS: %s\n", ec.message().c_str()); }

// The second code covers a path like "a/b" where "a" is a plain file: nothing can exist there, so
// it counts as missing and not as a fault.
bool isMissing(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Status with links followed; a missing path is not an error.
fs::file_status statusOf(const std::string& path, bool& ok) {
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    ok = true;
    // Other errors, such as a parent folder that may not be searched, leave the question open. The
    // callers then answer false, so false from fileExists can also mean that the status could not
    // be read.
    if (ec && !isMissing(ec)) {
        logFsError(ec);
        ok = false;
    }
    return st;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Takes both slash kinds, for narrow and UTF-16 strings alike. The index runs one past the
// character it tests, so the unsigned count stops at 0 without wrapping: for "a/b\c" the test at i
// = 4 finds the backslash and returns 3.
template <class Str>
typename Str::size_type lastSeparator(const Str& path) {
    for (auto i = path.size(); i > 0; --i)
        if (path[i - 1] == '/' || path[i - 1] == '\\') return i - 1;
    return Str::npos;
}

// Entry type as the walk reports it; links are resolved to their target.
bool entryIsDirectory(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_directory(ec);
}

// Any error reads as "not a regular file", and so does a link whose target is gone; the walk then
// passes over the entry without stopping.
bool entryIsRegular(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_regular_file(ec);
}

// Wildcard search over one folder. Returns whether anything matched; each
// match is handed to `fn` with its name and whether it is a folder.
template <class Fn>
bool wildcardSearch(const std::string& pattern, Fn&& fn, int* openError = nullptr) {
    auto sep = lastSeparator(pattern);
    std::string dir = sep == std::string::npos ? std::string(".") : pattern.substr(0, sep + 1);
    std::string mask = sep == std::string::npos ? pattern : pattern.substr(sep + 1);
    // A pattern that ends in a separator matches nothing and leaves openError untouched, so
    // callers don't take it for an unreadable folder.
    if (mask.empty()) return false;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        if (openError) *openError = errno;
        return false;
    }
    bool found = false;
    // Without FNM_PERIOD a "*" also matches hidden names and the entries "." and "..", so a
    // callback that does not want those has to drop them itself.
    while (struct dirent* e = ::readdir(d)) {
        // Names match without regard to case, as on the systems profiles come from.
        if (::fnmatch(mask.c_str(), e->d_name, FNM_CASEFOLD) != 0) continue;
        found = true;
        bool folder = e->d_type == DT_DIR;
        // Some file systems report no type, and a link reports only that it is one; both need a
        // stat of the target. A link to a folder counts as a folder, a dangling one does not.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            std::string full = dir + (isSeparator(dir.back()) ? "" : "/") + e->d_name;
            folder = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        // The name lies in readdir's buffer and may be overwritten by the next read, so callbacks
        // must copy it, as the listings below do.
        fn(e->d_name, folder);
    }
    ::closedir(d);
    return found;
}

}  // namespace

// ---------------------------------------------------------------------------
// Status, create, rename and remove

bool fileExists(const std::string& path) {
    bool ok;
    fs::file_status st = statusOf(path, ok);
    return ok && fs::exists(st);
}

bool isRegularFile(const std::string& path) {
    bool ok;
    fs::file_status st = statusOf(path, ok);
    return ok && fs::is_regular_file(st);
}

bool isDirectory(const std::string& path) {
    bool ok;
    fs::file_status st = statusOf(path, ok);
    return ok && fs::is_directory(st);
}

// Makes one level only and returns false for a folder that already exists, so false alone does not
// mean that the folder is absent.
bool createDirectory(const std::string& path) { return FileDoor::makeFolder(path); }

bool renamePath(const std::string& from, const std::string& to) { return FileDoor::rename(from, to); }

bool removePath(const std::string& path) { return FileDoor::remove(path); }

bool removeAll(const std::string& path) { return FileDoor::removeTree(path); }

// ---------------------------------------------------------------------------
// Platform queries

bool pathAccessible(const std::u16string& path) {
    // F_OK asks only whether the path exists, with links followed; it says nothing about the right
    // to read or write it.
    return !path.empty() && ::access(Util::wideToUtf8(path).c_str(), F_OK) == 0;
}

bool hasDirectoryAttribute(const std::u16string& path) {
    struct stat st {};
    return !path.empty() && ::stat(Util::wideToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createDirectoryWide(const std::u16string& path) {
    return !path.empty() && FileDoor::makeFolder(Util::wideToUtf8(path));
}

std::string getCurrentDirectory() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

std::string getDocumentsFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG base directory rules require, and HOME is tried
    // next. With neither usable the result is empty, which callers must handle before joining a
    // name to it.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.config";
    return std::string();
}

// Returns the folder that holds the program, not the program's own path: "/opt/app/run" gives
// "/opt/app", and "/run" gives "/". The lookup runs once, even with several threads calling; a
// failed one is not repeated, and the result then stays empty.
std::string getExecutablePath() {
    static std::once_flag once;
    static std::string folder;
    std::call_once(once, [] {
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec) return;
        std::string text = exe.string();
        auto sep = text.find_last_of('/');
        folder = sep == std::string::npos ? text : text.substr(0, sep == 0 ? 1 : sep);
    });
    return folder;
}

// Returns the length without the NUL when the text fits, else the buffer size needed with it, and
// 0 on failure. For "/tmp/a", six characters, a length of 7 copies and returns 6, while a length
// of 6 copies nothing and returns 7. A null buffer just asks for the size. The path is tidied as
// text only, so it need not exist and links stay unresolved.
size_t getFullPath(char* buffer, size_t length, const char* name) {
    if (!name || !*name) return 0;
    std::error_code ec;
    fs::path p = fs::absolute(name, ec);
    if (ec) return 0;
    std::string full = p.lexically_normal().string();
    if (!buffer || length <= full.size()) return full.size() + 1;
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    return full.size();
}

// ---------------------------------------------------------------------------
// Listings

namespace {
// An empty folder is no fault (a first start has several); one that cannot
// be read is.
void reportUnreadFolder(const std::string& pattern, int openError) {
    // Zero means that no open failed and there was simply no match, which is not logged.
    if (openError != 0)
        logPrintf("WARNING: FS: Cannot read the folder of %s: %s\n", pattern.c_str(), std::strerror(openError));
}
}  // namespace

// Gives bare names without their folder, in the order the system returns them, folders included.
void listDirectory(std::vector<std::string>& out, const std::string& pattern) {
    out.clear();
    int openError = 0;
    if (!wildcardSearch(pattern, [&](const char* name, bool) { out.emplace_back(name); }, &openError))
        reportUnreadFolder(pattern, openError);
}

void listDirectoryWide(std::vector<std::u16string>& out, const std::u16string& pattern) {
    out.clear();
    // No openError is passed here, so a folder that cannot be read and one without a match log the
    // same line.
    if (!wildcardSearch(Util::wideToUtf8(pattern),
                        [&](const char* name, bool) { out.push_back(Util::utf8ToWide(name)); }))
        logPrintf("ERROR: files not found\n");
}

// Replaces `out` only when the pattern matched something; otherwise the caller's old list stays.
// With "*" on a readable folder "." already matches, so a folder without subfolders still yields
// an empty list.
void listSubdirectories(std::vector<std::string>& out, const std::string& pattern) {
    std::vector<std::string> found;
    int openError = 0;
    bool any = wildcardSearch(
        pattern,
        [&](const char* name, bool folder) {
            if (folder && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) found.emplace_back(name);
        },
        &openError);
    if (!any) {
        reportUnreadFolder(pattern, openError);
        return;
    }
    out = std::move(found);
}

// Collects folders only, as paths that begin with `root`. A link to a folder is listed but not
// entered, since the iterator does not follow links by default. After an error, what was found so
// far stays in `out`.
void listDirectoryRecursive(std::vector<std::string>& out, const std::string& root) {
    out.clear();
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (entryIsDirectory(*it)) out.push_back(it->path().string());
    }
    if (ec) logFsError(ec);
}

void findFilesByExtension(std::vector<std::string>& out, const std::string& pattern, const std::string& base) {
    out.clear();
    std::string folder = pattern;
    std::string ext;
    bool filter = false;
    auto star = pattern.find("*.");
    if (star != std::string::npos) {
        folder = pattern.substr(0, star);
        ext = pattern.substr(star + 1);
        filter = true;
    }
    const fs::path extension(ext);
    std::error_code ec;
    fs::path canonicalBase = fs::canonical(base, ec);
    if (!ec) {
        fs::recursive_directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (!entryIsRegular(*it)) continue;
            if (filter && it->path().extension() != extension) continue;
            // Links are resolved on both sides before the relative path is formed, so a linked
            // file is listed by where its target lies. With base "/data", "/data/maps/a.dat"
            // becomes "maps/a.dat".
            fs::path full = fs::canonical(it->path(), ec);
            // Leaves before the loop's increment, which would overwrite ec and lose the error that
            // is logged below.
            if (ec) break;
            out.push_back(full.lexically_relative(canonicalBase).string());
        }
    }
    if (ec) logFsError(ec);
    // The walk's order is unspecified; sorting makes the result the same from run to run.
    std::sort(out.begin(), out.end());
}

// ---------------------------------------------------------------------------
// Tree move

bool moveDirectory(const std::string& from, const std::string& to) {
    // Both folders must exist already, since canonical fails on a missing path.
    std::error_code ec;
    fs::path src = fs::canonical(from, ec);
    fs::path dst;
    if (!ec) dst = fs::canonical(to, ec);
    if (!ec) {
        fs::recursive_directory_iterator it(src, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            fs::path target = dst / it->path().lexically_relative(src);
            if (entryIsDirectory(*it)) {
                std::error_code xec;
                if (fs::exists(target, xec)) continue;  // merge: walk into it
                // The target has no such folder, so one rename moves the whole subtree. The
                // iterator must not descend afterwards, because the folder is no longer at its old
                // path.
                it.disable_recursion_pending();
            }
            std::string a = it->path().string(), b = target.string();
            logPrintf("INFO: FS: Move: %s -> %s\n", a.c_str(), b.c_str());
            // Stops at the first failure without undoing earlier renames, so a false result can
            // leave the tree split between both places.
            if (!FileDoor::rename(it->path().string(), target.string())) return false;
        }
    }
    if (ec) {
        logFsError(ec);
        return false;
    }
    // Source folders that were merged into existing ones are still there; removing them is left to
    // the caller.
    return true;
}

// ---------------------------------------------------------------------------
// Zip extraction

namespace {

// An entry name is extracted only when it stays inside the target folder:
// relative, no ".." component, no drive prefix, no NUL.
bool safeEntryName(const std::string& name) {
    if (name.empty() || isSeparator(name[0])) return false;
    if (name.find('\0') != std::string::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t start = 0;
    // Checks each component between separators of either kind, since extractCurrent later turns
    // backslashes into slashes. "a\..\b" is refused at its second component, while "a..b" and
    // "..." pass as ordinary names.
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// Writes the entry the reader stands on. The name must not be empty, as its last character decides
// between folder and file.
int extractCurrent(unzFile zip, const std::string& folder, const std::string& name, unsigned mode) {
    const bool isFolder = isSeparator(name.back());
    const std::string path = folder + "/" + toSlashPath(isFolder ? name.substr(0, name.size() - 1) : name);
    // The path always holds the slash put after `folder`, so the search cannot fail. Parents are
    // made for each file because an archive need not list its folders.
    const std::string parent = path.substr(0, path.find_last_of('/'));
    if (!FileDoor::makeFolders(isFolder ? path : parent)) return UNZ_ERRNO;
    if (isFolder) return UNZ_OK;
    int rc = unzOpenCurrentFile(zip);
    if (rc != UNZ_OK) return rc;
    // The data goes to a temporary file until commit, so each early way out below leaves an
    // existing file at this path untouched.
    FileDoor::NewFile file(path, mode);
    if (!file.isOpen()) {
        unzCloseCurrentFile(zip);
        return UNZ_ERRNO;
    }
    char buf[65536];
    for (;;) {
        int n = unzReadCurrentFile(zip, buf, sizeof buf);
        if (n < 0) {
            rc = n;
            break;
        }
        if (n == 0) break;
        if (!file.write(buf, static_cast<size_t>(n))) {
            rc = UNZ_ERRNO;
            break;
        }
    }
    // The close has to come before the commit: only then is the checksum known, and a damaged
    // entry must not replace a good file. An earlier read or write error takes precedence in the
    // returned code.
    int crc = unzCloseCurrentFile(zip);  // reports a CRC mismatch
    if (rc == UNZ_OK && crc == UNZ_OK && !file.commit()) rc = UNZ_ERRNO;
    return rc != UNZ_OK ? rc : crc;
}

// Asks twice, first for the name's length, then for the name itself. A NUL inside the name stays
// in the string, where safeEntryName can see it. Empty on failure; `info` also serves entryMode
// and isLinkEntry.
std::string currentName(unzFile zip, unz_file_info64& info) {
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return {};
    std::string name(info.size_filename, '\0');
    if (name.empty() ||
        unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
            UNZ_OK)
        return {};
    return name;
}

// The process's file mode mask; 022 when it cannot be read.
unsigned processUmask() {
    // Read from /proc because umask() can report the mask only by setting a new one, which other
    // threads creating files would feel for a moment.
    std::FILE* f = std::fopen("/proc/self/status", "re");
    unsigned mask = 022;
    if (!f) return mask;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    std::fclose(f);
    return mask & 0777u;
}

// Mode of an entry made on a Unix system, without set-id bits, under the
// umask as any file made here; else 0666 under the umask.
unsigned entryMode(const unz_file_info64& info, unsigned umask) {
    unsigned mode = (info.version >> 8) == 3 ? static_cast<unsigned>(info.external_fa >> 16) & 0777u : 0;
    // Under umask 022 a stored 0755 stays 0755, 0444 becomes 0644 and no mode gives 0644. The
    // owner's read and write bits are always set, so the result is never 0, which NewFile would
    // take as "keep the old file's mode".
    return ((mode ? mode : 0666u) & ~umask) | 0600u;
}

// An entry stored as a symbolic link: the Unix file type in the upper
// attribute bits, whatever host system made it.
bool isLinkEntry(const unz_file_info64& info) { return S_ISLNK(static_cast<mode_t>(info.external_fa >> 16)); }

// Checks every name first, so a bad archive extracts nothing at all.
int extractAll(unzFile zip, const std::string& folder) {
    int rc = unzGoToFirstFile(zip);
    if (rc != UNZ_OK) return rc;
    unz_file_info64 info{};
    do {
        std::string name = currentName(zip, info);
        // currentName gives an empty name when the header cannot be read; that is refused here as
        // well.
        if (!safeEntryName(name)) {
            logPrintf("ERROR: ZIP: Entry outside the target folder: %s\n", name.c_str());
            return UNZ_BADZIPFILE;
        }
        // Its bytes are the link's target: written out, they would stand as
        // a file of a few bytes in place of the one it names.
        if (isLinkEntry(info)) {
            logPrintf("ERROR: ZIP: Entry is a link, not extracted: %s\n", name.c_str());
            return UNZ_BADZIPFILE;
        }
    } while ((rc = unzGoToNextFile(zip)) == UNZ_OK);
    if (rc != UNZ_END_OF_LIST_OF_FILE) return rc;

    const unsigned umask = processUmask();
    // The first pass ended at the last entry, so the reader must go back. From here on files are
    // written, and a failure keeps those already committed.
    rc = unzGoToFirstFile(zip);
    while (rc == UNZ_OK) {
        std::string name = currentName(zip, info);
        rc = extractCurrent(zip, folder, name, entryMode(info, umask));
        if (rc != UNZ_OK) return rc;
        rc = unzGoToNextFile(zip);
    }
    return rc == UNZ_END_OF_LIST_OF_FILE ? UNZ_OK : rc;
}

// The zip reader cannot open an archive without entries (its end record sits
// at offset 0); recognise that case by the record itself.
bool isEmptyArchive(const std::string& archive) {
    unsigned char rec[22];
    int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // 22 bytes is the length of a zip end record without a comment, and bytes 10 and 11 hold its
    // total entry count. A short read ends the test before the unfilled buffer is looked at.
    bool empty = ::read(fd, rec, sizeof rec) == static_cast<ssize_t>(sizeof rec) &&
                 std::memcmp(rec, "PK\x05\x06", 4) == 0 && rec[10] == 0 && rec[11] == 0;
    ::close(fd);
    return empty;
}

}  // namespace

bool unzipFile(const std::string& archive, const std::string& folder) {
    logPrintf("INFO: ZIP: Unzip: %s\n", archive.c_str());
    unzFile zip = unzOpen64(archive.c_str());
    // An archive without entries counts as success, although it is logged as an error; the same
    // holds below for one that opens but reports zero entries.
    if (!zip && isEmptyArchive(archive)) {
        logPrintf("ERROR: ZIP: No files in archive\n");
        return true;
    }
    if (!zip) {
        logPrintf("ERROR: ZIP: %d opening archive %s\n", UNZ_ERRNO, archive.c_str());
        return false;
    }
    int result = 0;
    unz_global_info64 global{};
    int rc = unzGetGlobalInfo64(zip, &global);
    if (rc == UNZ_OK && global.number_entry == 0) rc = UNZ_END_OF_LIST_OF_FILE;
    if (rc == UNZ_OK) rc = extractAll(zip, folder);
    if (rc == UNZ_END_OF_LIST_OF_FILE) {
        logPrintf("ERROR: ZIP: No files in archive\n");
    } else if (rc != UNZ_OK) {
        logPrintf("ERROR: ZIP: %d saving entries to disk %s\n", rc, archive.c_str());
        result = rc;
    }
    // Runs after success and failure alike, so the handle is released. rc is reused here, which is
    // why an extraction error was put into `result` first.
    rc = unzClose(zip);
    if (rc != UNZ_OK) {
        logPrintf("ERROR: ZIP: %d closing archive for reading\n", rc);
        result = rc;
    }
    return result == 0;
}

// ---------------------------------------------------------------------------
// Path text helpers

std::string toSlashPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string toBackslashPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

namespace {

// The folder is cut off before the dot is sought, so "v1.2/readme" gives "readme". Only the last
// suffix goes: "b.tar.gz" gives "b.tar", and ".profile" gives an empty stem.
template <class Str>
Str fileStem(const Str& path) {
    auto sep = lastSeparator(path);
    Str name = sep == Str::npos ? path : path.substr(sep + 1);
    auto dot = name.find_last_of(typename Str::value_type('.'));
    return dot == Str::npos ? name : name.substr(0, dot);
}

// Keeps the final separator, so a name can be appended directly: "a/b.txt" gives "a/", "b.txt"
// gives an empty string.
template <class Str>
Str parentFolder(const Str& path) {
    auto sep = lastSeparator(path);
    return sep == Str::npos ? Str() : path.substr(0, sep + 1);
}

}  // namespace

std::string getFileStem(const std::string& path) { return fileStem(path); }
std::u16string getFileStemWide(const std::u16string& path) { return fileStem(path); }

// Complements getParentFolder: the two results joined give the path back. A path ending in a
// separator has an empty file name.
std::string getPathFileName(const std::string& path) {
    auto sep = lastSeparator(path);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string getParentFolder(const std::string& path) { return parentFolder(path); }
std::u16string getParentFolderWide(const std::u16string& path) { return parentFolder(path); }
