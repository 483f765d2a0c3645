// The voice an effect's Sound node drives, as the second base of a game source: the node writes the
// voice's fields on the game thread and calls its operations; once a frame the manager takes the volume,
// pitch, placement, distances and cone into the source, starts it when the node has asked it to play,
// mirrors the source's state back, and hands the node's release on to the pipeline, which frees the source
// on its next block.
#pragma once

#include <cstdint>

#include "engine/fx/effects/fx_types.h"

class oxAudioSourceBase;
class oxAudioSourceSpatial;

class CAudioEffectVoice : public oxFxVoice {
  public:
    // The state the node writes to have a playing sound paused.
    static constexpr uint32_t kPauseRequest = 4;

    explicit CAudioEffectVoice(oxAudioSourceBase* source, oxAudioSourceSpatial* spatial)
        : entry_(source), spatial_(spatial) {}
    // A source that goes while a node still holds it (its pipeline destroyed: the group's last holder let
    // go, the manager ends) first takes itself out of the node, which then plays on with no voice.
    ~CAudioEffectVoice() override { Detach(); }
    CAudioEffectVoice(const CAudioEffectVoice&) = delete;
    CAudioEffectVoice& operator=(const CAudioEffectVoice&) = delete;

    // Game thread: the node holding the voice no longer reaches it, and the voice no longer follows it.
    void Detach();

    void SetSoundData(const void* data, uint32_t size) override;
    void Play(float fadeIn) override;
    void StopVoice(float fadeOut) override;
    void Seek(uint32_t sample, uint32_t loops) override;
    void ResetFade() override;

    // Game thread, under the pipeline's lock: the node's values into the source (positional ones into its
    // pending setup), a start the node asked for since the last pass, the source's state back into the
    // voice, and the node's release into the source's release flag. Nothing for a source no node drives.
    // With holdPositional a positional source the node asked to play is not started yet.
    void Mirror(bool holdPositional = false);

    // Set when an effect takes the source as its voice.
    bool driven = false;

  private:
    // The node's volume, pitch, loops, placement, distances and cone into the source.
    void TakeValues();

    oxAudioSourceBase* entry_;
    oxAudioSourceSpatial* spatial_;  // null for a stereo source
    // Play was asked for: the source starts, with this fade-in, at the manager's next pass.
    bool startPending_ = false;
    float startFade_ = 0.0f;
};
