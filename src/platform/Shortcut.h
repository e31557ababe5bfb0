#pragma once
// Desktop shortcuts as ".desktop" files.
#include <string>
#include <vector>

namespace Win32 {

// Writes "<name>.desktop" into the target's folder: a launcher entry that
// runs the target with the arguments. False when a text holds a line break
// or the file cannot be written.
bool createShortcut(const std::string& name, const std::string& target, const std::vector<std::string>& args,
                    const std::string& icon, const std::string& description);

// The Exec line of a desktop entry: every argument quoted and escaped.
std::string desktopExecLine(const std::string& target, const std::vector<std::string>& args);

}  // namespace Win32
