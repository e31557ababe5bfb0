#include "core/AppState.h"
#include "core/Lock.h"

#include "core/DerivedValues.h"

#include <charconv>
#include <cmath>

AppState appState;
Mutex<LockRank::Global> globalMutex;

std::string exeDir;
std::string currentDir;
std::string tempDir;
std::string baseDir;
std::string logsDir;
std::string profilesDir;
std::string indicatorsDir;
std::string fontsDir;
std::string soundsDir;

const std::string& getTempDirectory() { return tempDir; }
float getUpdateTime() { return appState.updateTime.load(std::memory_order_relaxed); }

StateMap& getStateValues() { return stateMap; }

namespace {
// As strtod: blanks and a '+' before the number are skipped, the longest
// number is read, no number gives 0; infinities and NaN are read too.
float leadingFloat(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < text.size() && text[i] == '+' && (i + 1 >= text.size() || text[i + 1] != '-')) ++i;
    double v = 0.0;
    const auto res = std::from_chars(text.data() + i, text.data() + text.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // strtod gives +-HUGE_VAL on overflow and 0 on underflow.
        const bool negative = text[i] == '-';
        size_t e = text.find_first_of("eE", i);
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        return tiny ? 0.0f : (negative ? -INFINITY : INFINITY);
    }
    return res.ec == std::errc() ? static_cast<float>(v) : 0.0f;
}
}  // namespace

bool getStateValueFloat(float& out, std::string_view key) {
    const LiveValue value = findLiveValue(key);
    if (!value) return false;
    char buf[kDerivedTextMax];
    out = leadingFloat(liveValueText(value, buf));
    return true;
}
