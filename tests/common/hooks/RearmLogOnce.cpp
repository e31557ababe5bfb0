// Every test starts with the once-per-process log lines armed, as in a
// program of its own: a second pass (--gtest_repeat) or another order sees
// the lines it checks for.
#include <gtest/gtest.h>

#include "core/LogOnce.h"

namespace {

class Rearm : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { logOnceRearmAllForTests(); }
};

const bool installed = (::testing::UnitTest::GetInstance()->listeners().Append(new Rearm), true);

}  // namespace
