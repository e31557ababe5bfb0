// Starting other programs: never through a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "core/Util.h"
#include "platform/Spawn.h"

namespace fs = std::filesystem;

TEST(Spawn, OpenUrlPassesTheTextAsOneArgument) {
    const std::string dir = testsupport::makeTempDir("spawn");
    ASSERT_TRUE(testsupport::writeText(dir + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/arg.tmp\"\n"
                                                          "mv \"$(dirname \"$0\")/arg.tmp\" \"$(dirname \"$0\")/arg\"\n"));
    ::chmod((dir + "/xdg-open").c_str(), 0755);
    std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
    const std::string url = "https://example.org/?q=a b&x=$(touch " + dir + "/pwned);`id`";
    openUrl(url.c_str());
    setenv("PATH", savedPath.c_str(), 1);
    for (int i = 0; i < 200 && !fs::exists(dir + "/arg"); ++i) Util::sleepMs(10);
    EXPECT_EQ(testsupport::readText(dir + "/arg"), url);
    EXPECT_FALSE(fs::exists(dir + "/pwned"));
    fs::remove_all(dir);
}
