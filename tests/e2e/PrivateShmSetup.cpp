#include "PrivateShm.h"

// Runs before main and before any thread: every test of this program works
// on a /dev/shm of its own.
namespace {
const bool kPrivateShm = (testsupport::requirePrivateShm(), true);
}
