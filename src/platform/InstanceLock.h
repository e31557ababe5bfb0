#pragma once
#include <string>

// The per-user lock file: $XDG_RUNTIME_DIR/VORKA.lock, else a name with the
// user id in the temporary folder.
std::string instanceLockPath(const std::string& tempDir);

// Opens the lock file (no link followed, never truncated, closed on exec)
// and takes an exclusive flock without waiting. True when this process now
// holds the lock; it stays held until the process ends.
bool acquireInstanceLock(const std::string& path);
// True while this process holds the lock.
bool instanceLockHeld();
