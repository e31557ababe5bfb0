#pragma once
// The program's version, set once by the build (project version in
// CMakeLists.txt): VORKA_VERSION_TEXT is "major.minor.patch",
// VORKA_BUILD_TEXT the four-number build.
#include <array>
#include <cstdint>

#ifndef VORKA_VERSION_TEXT
#error "VORKA_VERSION_TEXT must be set by the build"
#endif
#ifndef VORKA_BUILD_TEXT
#error "VORKA_BUILD_TEXT must be set by the build"
#endif

namespace version_detail {
constexpr std::array<uint32_t, 4> parseBuild(const char* text) {
    std::array<uint32_t, 4> out{};
    size_t part = 0;
    for (const char* p = text; *p && part < out.size(); ++p) {
        if (*p == '.')
            ++part;
        else
            out[part] = out[part] * 10 + static_cast<uint32_t>(*p - '0');
    }
    return out;
}
}  // namespace version_detail

inline constexpr const char* kVersionText = VORKA_VERSION_TEXT;
inline constexpr const char* kBuildText = VORKA_BUILD_TEXT;
inline constexpr std::array<uint32_t, 4> kProgramVersion = version_detail::parseBuild(VORKA_BUILD_TEXT);
