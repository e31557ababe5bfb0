#pragma once
#include <string>
#include <vector>

// Starts a program with an argument vector (never through a shell), in
// workDir when not empty. The child is reaped in the background. False when
// the program could not be started.
bool spawnProcess(const std::vector<std::string>& argv, const std::string& workDir = {});

// Opens a URL or file with the desktop's default handler; not checked.
void openUrl(const char* url);
