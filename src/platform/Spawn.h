#pragma once
#include <functional>
#include <string>
#include <vector>

// Starts a program with an argument vector (never through a shell), in
// workDir when not empty. The child is reaped in the background, where
// onExit (when given) gets its exit code (-1 when a signal ended it). False
// when the program could not be started.
bool spawnProcess(const std::vector<std::string>& argv, const std::string& workDir = {},
                  std::function<void(int)> onExit = {});

// Opens a URL or file with the desktop's default handler. False when no
// opener could be started; when one starts but fails, onFailed (when given)
// runs on a background thread.
bool openUrl(const char* url, std::function<void()> onFailed = {});
