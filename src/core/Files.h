#pragma once
// File-system helpers. Paths are UTF-8 and passed to the system as given;
// failures of the wrapped helpers are logged as "ERROR: FS: ..." and give
// false (or a partial list). Nothing here shows anything to the user.
#include <cstddef>
#include <string>
#include <vector>

// Status, create, rename and remove.
bool fileExists(const std::string& path);     // links followed; a dangling link is false
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);
bool createDirectory(const std::string& path);  // one level; false when it already exists
bool renamePath(const std::string& from, const std::string& to);  // replaces an existing file at `to`
bool removePath(const std::string& path);       // one file or one empty folder
bool removeAll(const std::string& path);        // a file or a whole tree

// Platform queries (no logging). The wide forms take UTF-16 text.
bool pathAccessible(const std::u16string& path);
bool hasDirectoryAttribute(const std::u16string& path);
bool createDirectoryWide(const std::u16string& path);
std::string getCurrentDirectory();   // empty when the system cannot tell
std::string getDocumentsFolder();    // $XDG_CONFIG_HOME, else $HOME/.config; empty when unknown
std::string getExecutablePath();     // folder of the running executable, no trailing '/'
// Absolute form of `name` into `buffer`; returns the length written, or the
// size needed (terminator included) when the buffer is too small; 0 on failure.
size_t getFullPath(char* buffer, size_t length, const char* name);

// Listings. Each empties the list first (listSubdirectories only when the
// search finds something). Patterns are a folder followed by a wildcard name.
// A folder without a match logs nothing; one that cannot be read, a warning.
void listDirectory(std::vector<std::string>& out, const std::string& pattern);
void listDirectoryWide(std::vector<std::u16string>& out, const std::u16string& pattern);
void listSubdirectories(std::vector<std::string>& out, const std::string& pattern);
// Full paths of every folder below `root` (not the root, no files), pre-order.
void listDirectoryRecursive(std::vector<std::string>& out, const std::string& root);
// Files below the pattern's folder with the pattern's extension ("dir/*.wav"),
// as paths relative to `base`, sorted byte-wise.
void findFilesByExtension(std::vector<std::string>& out, const std::string& pattern, const std::string& base);

// Moves everything below `from` into the existing folder `to`, merging with
// folders already there. True when the walk completed.
bool moveDirectory(const std::string& from, const std::string& to);
// Extracts a zip archive into `folder`; every entry must stay inside it.
bool unzipFile(const std::string& archive, const std::string& folder);

// Path text helpers (no file-system access; '/' and '\\' are separators).
std::string toSlashPath(std::string path);
std::string toBackslashPath(std::string path);
std::string getFileStem(const std::string& path);
std::u16string getFileStemWide(const std::u16string& path);
std::string getPathFileName(const std::string& path);
std::string getParentFolder(const std::string& path);          // keeps the trailing separator
std::u16string getParentFolderWide(const std::u16string& path);
