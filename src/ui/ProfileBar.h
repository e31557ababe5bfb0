#pragma once
#include <string>

// Offers to save the modified profile. False when the user wanted it saved
// and it was not (a failed write, or a cancelled save dialog): the switch
// or open that asked must not go on. Main thread.
bool saveProfile();
// True when the path names the main configuration file (links, "." and
// repeated separators resolved).
bool isMainConfiguration(const std::string& path);
