/*
 * Builds a folder of files with set times and checks which of them are listed as recent logs, in
 * what order, and when a refresh picks up a new one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "plot/RecentLogs.h"

namespace {

namespace fs = std::filesystem;

TEST(RecentLogs, NewestCsvLogsFirstWithoutStateExports) {
    const std::string dir = testsupport::makeTempDir("recent");
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Sets each file's time explicitly, since files written within the same moment would have no
    // reliable order.
    auto make = [&](const std::string& name, int minute) {
        const std::string path = dir + "/" + name;
        testsupport::writeText(path, "a,b\r\n1,2\r\n");
        fs::last_write_time(path, base + std::chrono::minutes(minute));
    };
    for (int i = 0; i < 12; ++i) make("log" + std::to_string(i) + ".csv", i);
    make("state_p-51d-2026.csv", 30);
    make("LOG.CSV", 31);
    make("notes.txt", 32);

    std::vector<std::string> list;
    listRecentCsvLogs(dir, list);
    // The state export, LOG.CSV and notes.txt are all newer than log11.csv, yet none is listed.
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list[0], dir + "/log11.csv");
    EXPECT_EQ(list[11], dir + "/log0.csv");

    RecentLogs recent(dir);
    EXPECT_EQ(recent.refresh().front(), dir + "/log11.csv");
    // A growing log keeps its place; a new file comes first once the folder changes.
    testsupport::writeText(dir + "/log3.csv", "a,b\r\n1,2\r\n3,4\r\n");
    EXPECT_EQ(recent.refresh().front(), dir + "/log11.csv");
    make("new.csv", 120);
    // Moves the folder's own time ahead, so the change shows even where file times are coarse.
    fs::last_write_time(dir, fs::file_time_type::clock::now() + std::chrono::seconds(5));
    EXPECT_EQ(recent.refresh().front(), dir + "/new.csv");

    // A folder that does not exist gives an empty list.
    RecentLogs missing(dir + "/none");
    EXPECT_TRUE(missing.refresh().empty());
    fs::remove_all(dir);
}

}  // namespace
