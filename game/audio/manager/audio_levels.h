// Levels in decibels as linear gains, as every mixing stage of the game's audio reads them.
#pragma once

#include <cmath>

// 10^(level / 20), in double precision: 0 dB is 1, -6.0206 dB one half.
inline float DecibelsToGain(float level) {
    return static_cast<float>(std::pow(10.0, double(level) * 0.05));
}
