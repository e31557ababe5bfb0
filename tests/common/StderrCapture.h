#pragma once
// Standard error captured for the life of the object. text() ends the
// capture and returns what was written; a test that stops early (a failed
// ASSERT) ends it in the destructor, so the next capture in the program works.
#include <gtest/gtest.h>

#include <string>

namespace testsupport {

class StderrCapture {
public:
    StderrCapture() { ::testing::internal::CaptureStderr(); }
    ~StderrCapture() {
        if (open_) ::testing::internal::GetCapturedStderr();
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written since the capture began; the capture ends.
    std::string text() {
        if (!open_) return {};
        open_ = false;
        return ::testing::internal::GetCapturedStderr();
    }

private:
    bool open_ = true;
};

}  // namespace testsupport
