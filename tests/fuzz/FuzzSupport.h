#pragma once
// Set-up shared by the fuzz harnesses.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/Log.h"

namespace fuzzsupport {

// Log lines go nowhere: a harness runs millions of inputs.
inline bool quietLog() { return logOpenFile("/dev/null"); }

// A private folder below /tmp, removed when the process exits (the name is
// never freed, so the exit handler can still read it).
inline const std::string& scratchFolder() {
    static const std::string* folder = [] {
        char pattern[] = "/tmp/vorka-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        auto* name = new std::string(pattern);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchFolder(), ec);
        });
        return name;
    }();
    return *folder;
}

}  // namespace fuzzsupport
