/*
 * Lists a folder's CSV logs by modification time and caches the paths, so a repeated refresh only
 * checks the folder itself until it changes.
 */
#include "plot/RecentLogs.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

void listRecentCsvLogs(const std::string& folder, std::vector<std::string>& out) {
    out.clear();
    struct Entry {
        std::string path;
        fs::file_time_type time;
    };
    std::vector<Entry> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        // "state_" is matched anywhere in the name: "old_state_1.csv" is skipped too.
        if (name.find("state_") != std::string::npos || p.extension().string() != ".csv") continue;
        std::error_code tec;
        const auto time = fs::last_write_time(p, tec);
        // A file whose time can't be read sorts last instead of being dropped.
        found.push_back(Entry{p.string(), tec ? fs::file_time_type::min() : time});
    }
    std::stable_sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.time > b.time; });
    out.reserve(found.size());
    for (Entry& e : found) out.push_back(std::move(e.path));
}

void RecentLogs::setFolder(const std::string& folder) {
    if (folder == folder_) return;
    folder_ = folder;
    // Without this, refresh would return the old folder's paths while the new one is unreadable.
    files_.clear();
    listed_ = false;
}

const std::vector<std::string>& RecentLogs::refresh() {
    std::error_code ec;
    if (folder_.empty() || !fs::is_directory(folder_, ec)) return files_;
    // Taken before the scan, so a file added during it can still trigger the next listing.
    const auto time = fs::last_write_time(folder_, ec);
    if (ec) return files_;
    // The first listing can't rely on the times: a default listedAt_ is the clock's epoch, which
    // may lie in the future.
    if (!listed_ || time > listedAt_) {
        listRecentCsvLogs(folder_, files_);
        listedAt_ = time;
        listed_ = true;
    }
    return files_;
}
