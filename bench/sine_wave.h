// A benchmark's sound: a second of a mono sine as a 16-bit PCM WAVE file, as a bank would hold it.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

inline void PutLittle32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// `step` is the phase step of a sample, in radians.
inline std::vector<uint8_t> MonoSineWave(uint32_t rate, double step) {
    const uint32_t frames = rate;
    std::vector<uint8_t> out;
    for (char c : std::string("RIFF"))
        out.push_back(uint8_t(c));
    PutLittle32(out, 36 + frames * 2);
    for (char c : std::string("WAVEfmt "))
        out.push_back(uint8_t(c));
    PutLittle32(out, 16);
    PutLittle32(out, 1 | 1 << 16);
    PutLittle32(out, rate);
    PutLittle32(out, rate * 2);
    PutLittle32(out, 2 | 16 << 16);
    for (char c : std::string("data"))
        out.push_back(uint8_t(c));
    PutLittle32(out, frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t s = int16_t(std::lround(std::sin(double(i) * step) * 12000.0));
        out.push_back(uint8_t(s));
        out.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return out;
}

}  // namespace bench
