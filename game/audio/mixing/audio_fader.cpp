/*
 * Moves a controller's gain towards a target: Start fixes both ends of the move, and Advance,
 * called with each time step, leaves the value reached in current.
 */
#include "game/audio/mixing/audio_fader.h"

#include <cmath>
#include <cstring>

#include "game/audio/mixing/audio_controller.h"

namespace {

const char* s_FaderKinds[1] = {};
int32_t s_FaderKindCount = 0;

}  // namespace

int32_t AudioFaderKindIndex(const char* kind) {
    for (int32_t i = 0; i < s_FaderKindCount; ++i)
        if (std::strcmp(s_FaderKinds[i], kind) == 0) return i;
    if (s_FaderKindCount != 0) return -1;
    // The pointer itself is kept, so the text must outlive the table.
    s_FaderKinds[s_FaderKindCount] = kind;
    return s_FaderKindCount++;
}

void CAudioVolumeFader::Start(int32_t mode) {
    const CAudioController* c = Controller();
    start = current = c ? c->faderGain : 1.0f;
    // Decibels to a linear gain: 0 dB gives 1, -20 dB gives 0.1.
    const float gain = std::pow(10.0f, 0.05f * volume.value);
    if (mode == 0)
        target = gain;
    else if (mode == 1)
        target = gain * start;
    elapsed = 0.0f;
}

void CAudioVolumeFader::Advance(float dt) {
    const float time = timeout.value > 0.0f ? timeout.value : 0.0f;
    if (!(elapsed <= time)) return;
    elapsed += dt;
    if (elapsed < time) {
        // With time 2, start 1 and target 0, an elapsed 0.5 gives k = 0.75 and current = 0.75.
        const float k = (time - elapsed) / time;
        current = (1.0f - k) * target + k * start;
    } else {
        current = target;
    }
}
