#pragma once
// Installed fonts through fontconfig.
#include <string>
#include <vector>

namespace Win32 {

// Path of the installed font whose full name (or family) begins with
// `name`, ignoring case; the shortest such name wins, so a family's regular
// face comes before its bold one. Empty when none matches.
std::string findFontFile(const std::string& name);

// Full names of the installed regular-style fonts whose file is a ".ttf"
// file, in no particular order (duplicates removed).
std::vector<std::string> listTrueTypeFonts();

}  // namespace Win32
