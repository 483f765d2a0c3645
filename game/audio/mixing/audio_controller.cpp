/*
 * Registers a controller with the audio manager while it is active, and folds its gain and pitch
 * factors together with those of its parents.
 */
#include "game/audio/mixing/audio_controller.h"

#include <cmath>

#include "game/audio/audio_manager_services.h"

namespace {

// Indexed by group number, so the order is binding: 5 gives SFX.
constexpr const char* kGroupNames[kAudioGroupCount] = {
    "MASTER",    "MUSIC",       "AMBIANCE",     "AMBIANCE_SFX",  "VOICE",           "SFX",
    "SFX_VOICE", "SFX_PHYSIC",  "SFX_SCENARIC", "SFX_CINEMATIC", "SFX_MONSTER",     "SFX_FISSURE",
    "SFX_FIRE",  "SFX_VEHICLE", "SFX_VOSKAR",   "SFX_INVENTORY", "SFX_LIFE_SYSTEM", "SFX_FRONT_END"};

// A parent chain longer than this has looped back on itself.
constexpr int kChainLimit = 64;

}  // namespace

const char* AudioGroupName(int32_t group) {
    return group >= 0 && group < kAudioGroupCount ? kGroupNames[group] : "UNDEFINED";
}

void CAudioController::Activate() {
    ResetProperties();
    if (IAudioManagerServices* manager = AudioManagerServices()) manager->RegisterController(this);
}

void CAudioController::Deactivate() {
    if (IAudioManagerServices* manager = AudioManagerServices()) manager->UnregisterController(this);
}

// Multiplies into the caller's values, which must be set beforehand. With volumes of -6 here and
// on a parent, and the other factors at 1, a gain of 1 becomes about 0.5, then 0.25; a muted link
// makes it 0.
void CAudioController::ComputeGainAndPitch(float& gain, float& pitch) const {
    const CAudioController* seen[kChainLimit];
    int links = 0;
    for (const CAudioController* c = this; c && links < kChainLimit; c = c->ParentController()) {
        // A controller met twice ends the walk, so each counts once.
        for (int i = 0; i < links; ++i)
            if (seen[i] == c) return;
        seen[links++] = c;
        if (c->mute)
            gain = 0.0f;
        else
            gain *= std::pow(10.0f, 0.05f * c->volume.value) * c->faderGain * c->gainFactorB * c->gainFactorC;
        pitch *= c->pitchFactorA * c->motionPitchFactor;
    }
}
