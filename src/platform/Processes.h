#pragma once
// Running processes, from /proc.
#include <string>

namespace Win32 {

// True when a running process has that executable file name (the name of
// its executable, its command name or its first argument, '\\' paths of
// Windows programs included), compared without regard to case.
bool isProcessRunning(const std::string& exeName);

}  // namespace Win32
