#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "TestSupport.h"
#include "core/Log.h"

TEST(Log, CutsLongLinesAndKeepsThreadsApart) {
    std::string dir = testsupport::makeTempDir("log");
    std::string path = dir + "/VORKA.log";
    ASSERT_TRUE(logOpenFile(path.c_str()));
    std::string big(5000, 'x');
    logPrintf("%s", big.c_str());
    logCloseFile();
    EXPECT_EQ(testsupport::readText(path).size(), 4095u);

    ASSERT_TRUE(logOpenFile(path.c_str()));
    auto worker = [](char c) {
        std::string line(100, c);
        for (int i = 0; i < 200; ++i) logPrintf("INFO: %s\n", line.c_str());
    };
    std::thread a(worker, 'a'), b(worker, 'b');
    a.join();
    b.join();
    logCloseFile();
    std::string text = testsupport::readText(path);
    size_t pos = 0, lines = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(pos, end - pos);
        EXPECT_EQ(line.size(), 106u);
        EXPECT_TRUE(line.find_first_not_of(line[6], 6) == std::string::npos) << line;
        pos = end + 1;
        ++lines;
    }
    EXPECT_EQ(lines, 400u);
    logPrintf("INFO: after close goes to stderr\n");
}
