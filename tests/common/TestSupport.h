#pragma once
#include <string>

namespace testsupport {
// A fresh empty folder under the temporary folder, removed by the caller.
std::string makeTempDir(const std::string& tag);
// Whole file as text; empty when it cannot be read.
std::string readText(const std::string& path);
// Writes text, creating parent folders.
bool writeText(const std::string& path, const std::string& text);
// Rounds of a stress test: `quick`, enough to catch what it guards, unless
// VORKA_STRESS_ROUNDS names another number (the long form).
int stressRounds(int quick);
}  // namespace testsupport
