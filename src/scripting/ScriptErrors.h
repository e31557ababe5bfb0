#pragma once
#include <string>

// The first script error not shown to the user yet; written by the script
// engine when empty, taken by the main window. Under globalMutex.
extern std::string pendingScriptError;
