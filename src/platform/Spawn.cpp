#include "platform/Spawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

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
    std::thread([pid, onExit = std::move(onExit)] {
        int status = 0;
        pid_t done = -1;
        while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (onExit && done == pid) onExit(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }).detach();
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
