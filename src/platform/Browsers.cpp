/*
 * Finds web browsers through desktop entry files and collects them as name and start command.
 * listBrowsers walks the folders from browserEntryFolders and hands the text of each .desktop file
 * to readBrowserEntry, which decides whether it describes a browser. Folder order and file order
 * both matter, because the map keeps the first command stored under a name. Folders and files that
 * cannot be read are skipped without an error to the caller.
 */
#include "platform/Browsers.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/Log.h"
#include "core/Util.h"

namespace Win32 {

namespace {

constexpr size_t kMaxEntrySize = 256 * 1024;

// An unset and an empty variable both take the fallback. Empty parts are dropped, so "/a::/b"
// gives "/a" and "/b".
std::vector<std::string> splitPaths(const char* value, const char* fallback) {
    std::string text = value && *value ? value : fallback;
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The command without field codes ("%u", "%F", ...) and without quotes.
std::string plainCommand(const std::string& exec) {
    std::string out;
    for (size_t i = 0; i < exec.size(); ++i) {
        // Both characters of a code are consumed: "app %u" leaves "app ", and the trim below makes
        // it "app". "%%" yields one percent sign, and a lone one at the very end is kept.
        if (exec[i] == '%' && i + 1 < exec.size()) {
            if (exec[i + 1] == '%') out += '%';
            ++i;
            continue;
        }
        if (exec[i] != '"') out += exec[i];
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

std::vector<std::string> browserEntryFolders() {
    std::vector<std::string> folders;
    for (const std::string& d : splitPaths(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        folders.push_back(d + "/applications");
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome)
        folders.push_back(std::string(dataHome) + "/applications");
    else if (home && *home)
        folders.push_back(std::string(home) + "/.local/share/applications");
    return folders;
}

bool readBrowserEntry(const std::string& text, std::string& name, std::string& command) {
    bool inEntry = false, browser = false, hidden = false;
    std::string exec;
    name.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        Util::rtrim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Other groups, such as "[Desktop Action new-window]", carry their own Name and Exec,
            // which must not replace the main ones.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        Util::rtrim(key);
        Util::ltrim(value);
        // Keys must match exactly, so a translated "Name[de]" is ignored. For Categories, the
        // added ";" lets "WebBrowser;" match in first place too.
        if (key == "Name") name = value;
        else if (key == "Exec") exec = value;
        else if (key == "Categories") browser = browser || (";" + value).find(";WebBrowser;") != std::string::npos ||
                                                   value.ends_with("WebBrowser");
        else if (key == "MimeType") browser = browser || value.find("x-scheme-handler/https") != std::string::npos;
        else if ((key == "NoDisplay" || key == "Hidden") && value == "true") hidden = true;
    }
    command = plainCommand(exec);
    // Both outputs are overwritten even when the result is false.
    return browser && !hidden && !name.empty() && !command.empty();
}

void listBrowsers(std::map<std::string, std::string>& out) {
    out.clear();
    for (const std::string& folder : browserEntryFolders()) {
        std::error_code ec;
        std::vector<std::string> files;
        // A missing folder sets ec and the loop never starts.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".desktop") files.push_back(it->path().string());
        // Directory order is unspecified; sorting makes the winner among equal names in a folder
        // predictable.
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            std::string text, name, command;
            if (!Util::readFile(text, file, kMaxEntrySize)) continue;
            if (!readBrowserEntry(text, name, command)) continue;
            out.emplace(name, command);
            logPrintf("INFO: Win32: Browser Name: %s\n", name.c_str());
            logPrintf("INFO: Win32: Browser Path: %s\n", command.c_str());
        }
    }
}

}  // namespace Win32
