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

// From here on no onExit runs: a child that ends later is only reaped. Waits
// for an onExit running now. The shutdown calls it before it tears down
// what the callbacks reach.
void closeSpawnCallbacks();
void reopenSpawnCallbacksForTests();
// Children started and not yet reaped.
int spawnWaiters();

// Opens a URL or file with the desktop's default handler. False when no
// opener could be started; when one starts but fails, onFailed (when given)
// runs on a background thread.
bool openUrl(const char* url, std::function<void()> onFailed = {});
