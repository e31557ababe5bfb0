#pragma once
// The newest CSV logs of the "Logs" folder for the chart window's menu.
#include <filesystem>
#include <string>
#include <vector>

// Full paths of the folder's ".csv" files (case-sensitive extension, State
// exports "state_*" left out), newest first; equal times keep folder order.
// An unreadable folder or file gives a shorter list, never an exception.
void listRecentCsvLogs(const std::string& folder, std::vector<std::string>& out);

// The list, refreshed only when the folder's own modification time moves on
// (files added, removed or renamed; not a log that grows).
class RecentLogs {
public:
    explicit RecentLogs(std::string folder = {}) : folder_(std::move(folder)) {}
    void setFolder(const std::string& folder);
    const std::vector<std::string>& refresh();

private:
    std::string folder_;
    std::vector<std::string> files_;
    std::filesystem::file_time_type listedAt_{};
    bool listed_ = false;
};
