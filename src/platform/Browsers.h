#pragma once
// Installed web browsers, from the desktop entries of the system and the user.
#include <map>
#include <string>
#include <vector>

namespace Win32 {

// Display name -> start command (field codes and double quotes removed).
// System entries come first; a name found again keeps its first command.
void listBrowsers(std::map<std::string, std::string>& out);

// The folders searched, system ones first: $XDG_DATA_DIRS (or /usr/local/share
// and /usr/share), then $XDG_DATA_HOME (or ~/.local/share), each + "/applications".
std::vector<std::string> browserEntryFolders();

// Reads one desktop entry; true when it is a web browser, with its name and
// command.
bool readBrowserEntry(const std::string& text, std::string& name, std::string& command);

}  // namespace Win32
