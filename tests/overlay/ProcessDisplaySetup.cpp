#include "XvfbDisplay.h"

// Runs before main: every test of this program finds the same private
// display, which stays up until the program ends.
namespace {
const bool kProcessDisplay = (testsupport::processDisplay(), true);
}
