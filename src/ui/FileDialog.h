#pragma once
// The system's open and save dialogs, and a guard that runs a clean-up
// function when it goes out of scope.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ScopeGuard {
    std::function<void()> cleanup;
    ScopeGuard() = default;
    explicit ScopeGuard(std::function<void()> fn) : cleanup(std::move(fn)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ~ScopeGuard() {
        if (cleanup) cleanup();
    }
};

// One use: fill, show once, read `path`. Main thread only.
class FileDialog {
public:
    int mode = 0;                 // 0 open, 1 save, 2 choose a folder
    uint8_t overwritePrompt = 0;  // save: ask before replacing a file (bit 0)
    std::string title;
    std::string folder;   // start folder; empty: the system's choice
    std::string filters;  // "description\tpattern;pattern" entries, one per line
    std::string path;     // proposed name on entry, the chosen path after 0

    // 0 a path was chosen, 1 cancelled (or an empty choice), -1 failure
    // (no display, an invalid mode, or the dialog could not be shown).
    int show();

    // The file types: (description, patterns) of each entry up to the first
    // whose pattern is shorter than 2 characters, then "All files" "*.*".
    std::vector<std::pair<std::string, std::string>> parseFilters() const;
    // The same list in the toolkit's filter form ("Text\t*.{txt,log}").
    std::string toolkitFilter() const;
};

// A dialog of the given mode (0 open, 1 save, 2 folder) filled for one use.
FileDialog makeFileDialog(int mode, const std::string& title, const std::string& filters,
                          const std::string& folder, const std::string& proposed = {});

// Shows the dialog and returns what show() returns; the test build answers
// from a script instead. Every caller uses this.
int runFileDialog(FileDialog& dialog);
