/*
 * Gives tests scratch files and a round count from the environment; file failures are reported as
 * an empty string or false.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace testsupport {
int stressRounds(int quick) {
    const char* text = std::getenv("VORKA_STRESS_ROUNDS");
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    // Unparsable text gives 0, so it falls back to `quick` just as -5 or 100001 does.
    return n > 0 && n <= 100000 ? static_cast<int>(n) : quick;
}
std::string makeTempDir(const std::string& tag) {
    namespace fs = std::filesystem;
    // mkdtemp rewrites the six X's in place, so it needs this writable string.
    std::string pattern = (fs::temp_directory_path() / ("vorka-" + tag + "-XXXXXX")).string();
    char* p = mkdtemp(pattern.data());
    return p ? std::string(p) : std::string();
}
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
bool writeText(const std::string& path, const std::string& text) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A failure here surfaces when the open below fails.
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}
}  // namespace testsupport
