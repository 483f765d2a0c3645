// Audio controllers: the mixing groups (music, ambience, voices, the kinds of effects). Each has its
// volume, its parent group, the share of its pitch that the game's time scale leaves alone and the pause
// reasons that pause it; a source linked to a controller takes the products of gains and pitches along
// the controller's parent chain. Active controllers are listed by the audio manager.
#pragma once

#include <cstdint>

#include "game/audio/records/audio_resource.h"

class CAudioFader;

inline constexpr int32_t kAudioGroupCount = 18;
// The pipeline name of a group index: "MASTER", "MUSIC", ... "SFX_FRONT_END"; "UNDEFINED" outside
// 0 .. 17.
const char* AudioGroupName(int32_t group);

class CAudioController final : public CAudioResource {
  public:
    CAudioController() = default;

    // Every property's reset, then the audio manager lists the controller.
    void Activate() override;
    // The audio manager drops it from its list.
    void Deactivate() override;

    // Multiplies the gain and pitch given (1 and 1 for a plain source) by every controller from this one
    // up its parent chain: a muted controller anywhere makes the gain 0, the pitch still takes every
    // factor. An unresolved parent ends the chain, and so does a controller met a second time.
    void ComputeGainAndPitch(float& gain, float& pitch) const;
    const CAudioController* ParentController() const {
        return static_cast<const CAudioController*>(parent.resolved);
    }

    CAudioPropInt group{properties, "Group", -1};
    CAudioPropControllerRef parent{properties, "Parent"};
    CAudioPropFloat volume{properties, "Volume", 0.0f};  // decibels
    CAudioPropFloat motionPitchFactorShare{properties, "MotionPitchFactor", 1.0f};
    CAudioPropBool isMusic{properties, "IsMusic", false};
    CAudioPropMask pauseFilter{properties, "PauseFilter"};

    CAudioFader* fader = nullptr;  // the fader acting on the controller
    float faderGain = 1.0f;
    float pitchFactorA = 1.0f;
    float gainFactorB = 1.0f;
    float gainFactorC = 1.0f;
    float motionPitchFactor = 1.0f;
    bool mute = false;
};
