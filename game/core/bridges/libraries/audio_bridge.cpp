#include "game/core/bridges/libraries/audio_bridge.h"

#include <atomic>

#include "engine/audio/oxaudio.h"

// The frame says whether the application is active (the output writes nothing while it is not, unless
// sticky focus is on), and the frame timer reads the library's clock.
void SetAudioFrameFlag(bool advanced) {
    g_oxAudio.applicationActive.store(advanced, std::memory_order_relaxed);
}

float AudioClockSeconds() {
    return g_oxAudio.frameTime.load(std::memory_order_relaxed);
}
