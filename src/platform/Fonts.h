#pragma once
// Installed fonts through fontconfig.
#include <string>

namespace Win32 {

// Path of the installed font whose full name (or family) begins with
// `name`, ignoring case; the shortest such name wins, so a family's regular
// face comes before its bold one. Empty when none matches.
std::string findFontFile(const std::string& name);

}  // namespace Win32
