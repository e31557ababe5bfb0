// Test programs below the whole program: no main window for the overlay to
// wait for, and an output controller of its own for each test, so no test
// meets the outputs, window or output thread another left.
#include <gtest/gtest.h>

#include "overlay/OutputController.h"
#include "overlay/OverlayPorts.h"

namespace {

class FreshOutputs : public testing::EmptyTestEventListener {
public:
    FreshOutputs() { renew(); }
    void OnTestStart(const testing::TestInfo&) override { renew(); }
    void OnTestEnd(const testing::TestInfo&) override { renew(); }

private:
    // The one between tests is kept to the end of the process.
    void renew() {
        OSD::OutputController* next = new OSD::OutputController;
        OSD::installOutputs(next);
        delete current_;
        current_ = next;
    }
    OSD::OutputController* current_ = nullptr;
};

const bool filled = [] {
    overlayPorts = {.mainWindowShown = [] { return true; }};
    testing::UnitTest::GetInstance()->listeners().Append(new FreshOutputs);
    return true;
}();

}  // namespace
