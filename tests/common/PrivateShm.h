#pragma once
#include <string>

namespace testsupport {

// Moves this process (and every program it starts) into a mount namespace
// of its own with a fresh tmpfs on /dev/shm, so the shared-memory segment
// the tests create never meets another test, another run or a real reader.
// Must run before any thread starts. False, with the reason, when the system
// allows no such namespace.
bool enterPrivateShm(std::string& why);

// Installs a test environment that enters the private /dev/shm before the
// first test, or skips every test of the program with the reason.
void requirePrivateShm();

}  // namespace testsupport
