#pragma once
// Code under test keeps the display it first found (or that it found none)
// for the life of the process, so a check of the path without a display
// runs in a fresh copy of the test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace testsupport {

// Runs body with no DISPLAY in a new process running this test alone; its
// failures fail the test.
inline void expectWithoutDisplay(const std::function<void()>& body) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            body();
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace testsupport
