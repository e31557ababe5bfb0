/*
 * Defines the state, mutex and directory paths the program shares; the update time is an atomic,
 * read without the mutex.
 */
#include "app/AppState.h"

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
