/*
 * Decides whether a program is running by walking the numbered entries of /proc and comparing up
 * to three names per process with the wanted one: the executable link, the first argument and the
 * command name. The first match ends the walk; an entry that can't be read merely yields no match.
 */
#include "platform/Processes.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>

namespace Win32 {

namespace {

bool equalsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string firstLine(const std::string& path, char end) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) std::getline(in, text, end);
    return text;
}

}  // namespace

bool isProcessRunning(const std::string& exeName) {
    // Processes without a command line, such as kernel threads, read as an empty name, which an
    // empty exeName would match.
    if (exeName.empty()) return false;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
        const std::string dir = it->path().string();
        char target[4096];
        const ssize_t n = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
        if (n > 0 && equalsNoCase(baseName(std::string(target, static_cast<size_t>(n))), exeName)) return true;
        if (equalsNoCase(baseName(firstLine(dir + "/cmdline", '\0')), exeName)) return true;
        // The kernel keeps at most 15 characters of the command name.
        const std::string comm = firstLine(dir + "/comm", '\n');
        // A 15-character name may be cut short: "averylongprogram" shows as "averylongprogra", so
        // only shorter names count as complete.
        if (comm.size() < 15 && equalsNoCase(comm, exeName)) return true;
    }
    return false;
}

}  // namespace Win32
