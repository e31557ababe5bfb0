#pragma once
#include <string>

// The per-user lock file: $XDG_RUNTIME_DIR/VORKA.lock, else VORKA.lock in
// the folder "VORKA-<uid>" of the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache), and only when neither is known in that folder of the temporary
// folder. The place depends on the environment alone, never on what another
// user did to a shared folder, so two starts of one user meet on one lock.
std::string instanceLockPath(const std::string& tempDir);

enum class InstanceLockResult { Acquired, HeldElsewhere, Failed };

// Opens the lock file (no link followed, never truncated, closed on exec)
// and takes an exclusive flock without waiting. Outside $XDG_RUNTIME_DIR
// its folder is made (mode 0700) when missing and must be a folder, not a
// link, of this user with mode 0700; the opened file must be a regular file
// of this user. Acquired: this process now
// holds the lock until it ends. HeldElsewhere: another process holds it.
// Failed: the file cannot be opened or locked; *reason (may be null) says why.
InstanceLockResult acquireInstanceLock(const std::string& path, std::string* reason = nullptr);
// True while this process holds the lock.
bool instanceLockHeld();
