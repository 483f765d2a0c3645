#include "game/audio/manager/audio_effect_voice.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/audio/spatial.h"
#include "engine/fx/effects/fx_node.h"

void CAudioEffectVoice::SetSoundData(const void* data, uint32_t size) {
    if (!data) size = 0;
    if (data && size == 0) {
        g_oxAudio.Error("Sound %s: the size of its data is not known; it plays nothing\n", name);
        data = nullptr;
    }
    // A sound file whose header claims more than its entry holds plays what is there, and says so.
    if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0) {
        uint64_t claimed = 0;
        const uint32_t bytes = oxAudioSoundLength(static_cast<const uint8_t*>(data), size, &claimed);
        if (claimed > 0)
            g_oxAudio.Error(
                "Sound %s: its header claims %llu bytes, its entry holds %u; the %u there are played\n", name,
                static_cast<unsigned long long>(claimed), size, bytes);
        size = bytes;
    }
    entry_->SetSoundData(data, size);
    // A damaged sound (its format unknown, its header torn) would leave its effect silent without a word.
    if (data && g_oxAudio.codecManager && entry_->codecName[0] == '\0')
        g_oxAudio.Error("Sound %s: no codec reads its %u bytes of data; it plays nothing\n", name, size);
    std::lock_guard<oxAudioMutexPC> guard(entry_->lock);
    // The node works out its end from the length and the loop; a sound no codec reads has none.
    rate = uint32_t(std::max(entry_->sampleRate, 1));
    length = uint32_t(std::max(entry_->frameCount, 0));
    loopStart = uint32_t(std::max(entry_->loopStart, 0));
    loopEnd = uint32_t(std::max(entry_->loopEnd, 0));
    loopRegion = loopEnd > loopStart ? 1u : 0u;
    if (entry_->codecName[0] == '\0' && data) length = 0;
}

void CAudioEffectVoice::Play(float fadeIn) {
    // A node is started before its carrier places it (a linked effect is placed after its start, and one
    // outside the display list waits hidden). The source starts at the manager's next pass, which hands
    // over the placement the frame gave the node: no block sounds from where the node was before.
    TakeValues();
    startPending_ = true;
    startFade_ = std::max(fadeIn, 0.0f);
    state = uint32_t(oxAudioPipeEntry::kPlaying);
}

void CAudioEffectVoice::StopVoice(float fadeOut) {
    startPending_ = false;
    entry_->Stop(std::max(fadeOut, 0.0f));
    state = uint32_t(entry_->State());
}

void CAudioEffectVoice::Seek(uint32_t sample, uint32_t loops) {
    entry_->SetPosition(int32_t(std::min<uint32_t>(sample, INT32_MAX)),
                        int32_t(std::min<uint32_t>(loops, INT32_MAX)));
}

void CAudioEffectVoice::ResetFade() {
    std::lock_guard<oxAudioMutexPC> guard(entry_->lock);
    entry_->fade = oxAudioFade();
}

void CAudioEffectVoice::Detach() {
    if (holder && *holder == this) *holder = nullptr;
    holder = nullptr;
    driven = false;
}

void CAudioEffectVoice::Mirror(bool holdPositional) {
    if (!driven) return;
    if (release) {
        startPending_ = false;
        entry_->release.store(1, std::memory_order_release);
        driven = false;
        return;
    }
    TakeValues();
    if (startPending_) {
        if (state == kPauseRequest) {
            // Paused before it started: the source stays unstarted, and the node's resume plays it anew.
            startPending_ = false;
            state = uint32_t(oxAudioPipeEntry::kPaused);
            return;
        }
        // Still waiting for its start, the sound plays as the node sees it (a stopped voice ends its node).
        if (holdPositional && spatial_) {
            state = uint32_t(oxAudioPipeEntry::kPlaying);
            return;
        }
        startPending_ = false;
        entry_->Play(startFade_);
    }
    std::lock_guard<oxAudioMutexPC> guard(entry_->lock);
    // The node asks for a pause by writing its paused state over a playing one.
    if (state == kPauseRequest && entry_->State() == oxAudioPipeEntry::kPlaying)
        entry_->state = oxAudioPipeEntry::kPausing;
    state = uint32_t(entry_->State());
}

void CAudioEffectVoice::TakeValues() {
    entry_->loopCount = loopCount == kFxEndless ? -1 : int32_t(std::min<uint32_t>(loopCount, INT32_MAX));
    if (!spatial_) {
        entry_->gain = volume;
        entry_->pitch = pitch;
        return;
    }
    std::lock_guard<oxAudioMutexPC> guard(spatial_->lock);
    oxAudioSetupSpatial& setup = spatial_->gameSetup;
    setup.gain = volume;
    setup.pitch = pitch;
    setup.listenerRelative = 0;
    setup.position = {position[0], position[1], position[2], 0.0f};
    setup.velocity = {vector[0], vector[1], vector[2], 0.0f};
    setup.minimumDistance = nearDistance;
    setup.secondDistance = farDistance[1];
    setup.maximumDistance = std::max(farDistance[0], nearDistance);
    setup.coneDirection = {direction[0], direction[1], direction[2], 0.0f};
    setup.innerConeAngle = cone[0] > 0.0f ? cone[0] : 360.0f;
    setup.outerConeAngle = cone[1] > 0.0f ? cone[1] : 360.0f;
    setup.outerConeGain = cone[2];
    setup.distanceCurve = factor;
}
