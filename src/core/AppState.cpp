#include "core/AppState.h"

#include <cstdlib>

AppState appState;
std::recursive_mutex globalMutex;

std::string exeDir;
std::string currentDir;
std::string tempDir;
std::string baseDir;
std::string logsDir;
std::string profilesDir;
std::string indicatorsDir;
std::string fontsDir;
std::string soundsDir;

const std::string& getTempDirectory() { return tempDir; }
float getUpdateTime() { return appState.updateTime.load(std::memory_order_relaxed); }

StateMap& getStateValues() { return stateMap; }

bool getStateValueFloat(float& out, std::string_view key) {
    const auto* entry = findStateValue(key);
    if (!entry) return false;
    out = static_cast<float>(std::strtod(entry->second.c_str(), nullptr));
    return true;
}
