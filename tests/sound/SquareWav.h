/*
 * Builds a whole WAV file in memory, header and samples, as one string.
 */
#pragma once
#include <cstdint>
#include <string>

namespace soundtest {

// A 16-bit mono 44.1 kHz square wave that never crosses zero at a sample.
inline std::string squareWav(int ms, float amplitude = 0.25f) {
    const uint32_t frames = 44100u * static_cast<uint32_t>(ms) / 1000u;
    std::string pcm;
    for (uint32_t i = 0; i < frames; ++i) {
        // The sign flips every 50 samples, which gives 441 Hz; at amplitude 0.25 the samples are
        // 8191 and -8191.
        const int16_t v = static_cast<int16_t>(((i / 50) % 2 ? -1 : 1) * amplitude * 32767);
        pcm.push_back(static_cast<char>(v & 0xFF));
        pcm.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // 36 counts the header bytes after the size field: 4 for WAVE, 24 for the format chunk, 8
    // before the samples.
    return "RIFF" + u32(36 + static_cast<uint32_t>(pcm.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
           u32(44100) + u32(88200) + u16(2) + u16(16) + "data" + u32(static_cast<uint32_t>(pcm.size())) + pcm;
}

}  // namespace soundtest
