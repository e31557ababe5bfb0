#include <gtest/gtest.h>

#include "GuiHarness.h"

// Runs before main: every test of this program finds the same private
// display, which stays up until the program ends.
namespace {
const bool kProcessDisplay = (guitest::processGuiDisplay(), true);
}

// Text drawn in this process loads fonts through fontconfig, whose caches
// live until exit; the programs under test get the same list.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libX11\n";
}
