#pragma once
#include <string>

// The per-user lock file: $XDG_RUNTIME_DIR/VORKA.lock, else VORKA.lock in
// the folder "VORKA-<uid>" of the temporary folder (made when missing). When
// that folder is not usable (a link, another user's, open to others) the
// same folder in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache)
// is named instead and *fallbackReason (may be null) says what was wrong.
std::string instanceLockPath(const std::string& tempDir, std::string* fallbackReason = nullptr);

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
