#include "platform/Spawn.h"
#include "core/Lock.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/Log.h"

extern char** environ;

namespace {

// Kept from the start to the very end of the process (never destroyed): a
// waiter still blocked for a child that outlives the program takes it last.
struct ExitGate {
    Mutex<LockRank::SpawnGate> mutex;
    bool closed = false;  // mutex
};
ExitGate& exitGate = *new ExitGate;
std::atomic<int> waiters{0};

}  // namespace

bool spawnProcess(const std::vector<std::string>& args, const std::string& workDir, std::function<void(int)> onExit) {
    if (args.empty() || args[0].empty()) return false;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = 0;
    // A bare name is looked up in PATH; a path is used as given.
    const bool hasSlash = args[0].find('/') != std::string::npos;
    const int rc = hasSlash ? posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                            : posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // Detached: the child may outlive the program. Once the gate is closed
    // the waiter runs no callback; it touches only its own captures, the
    // gate and the count, none of which is ever destroyed.
    waiters.fetch_add(1);
    try {
        std::thread([pid, onExit = std::move(onExit)]() mutable {
            int status = 0;
            pid_t done = -1;
            while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            {
                std::lock_guard lock(exitGate.mutex);
                if (!exitGate.closed && onExit && done == pid) onExit(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
                onExit = nullptr;
            }
            waiters.fetch_sub(1);
        }).detach();
    } catch (const std::system_error& e) {
        // The child runs on unwatched: no onExit.
        waiters.fetch_sub(1);
        logPrintf("ERROR: Spawn: No thread to wait for %s: %s\n", args[0].c_str(), e.what());
    }
    return true;
}

bool openUrl(const char* url, std::function<void()> onFailed) {
    if (!url || !*url) return false;
    std::function<void(int)> onExit;
    if (onFailed)
        onExit = [onFailed = std::move(onFailed)](int code) {
            if (code != 0) onFailed();
        };
    // An argument vector, never a shell: the URL cannot become a command.
    return spawnProcess({"xdg-open", url}, {}, std::move(onExit));
}

void closeSpawnCallbacks() {
    std::lock_guard lock(exitGate.mutex);
    exitGate.closed = true;
}

void reopenSpawnCallbacksForTests() {
    std::lock_guard lock(exitGate.mutex);
    exitGate.closed = false;
}

int spawnWaiters() { return waiters.load(); }
