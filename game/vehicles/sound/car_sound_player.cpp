/*
 * Turns the physical state of one car into running voices, once per step. UpdateCarSound leads:
 * the player refills its block, the edge flags are taken from it, and only then do the slots read
 * it, so that order is fixed. Events and volume tests leave a request in each instance's state,
 * and UpdateVoice acts on it and sets it back to idle. Smoothed values and the previous gear live
 * on in the block between steps, the voice handles in the samples.
 */
#include "game/vehicles/sound/car_sound_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/fx/effects/fx_library.h"
#include "engine/fx/effects/fx_node.h"
#include "engine/fx/effects/fx_types.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/audio/audio_manager_services.h"
#include "game/objects/registry/object_host.h"
#include "game/vehicles/controller/vehicle_phys_controller.h"

namespace {

bool s_logCarSound = false;

// The audio group of the car sounds ("SFX_VEHICLE").
constexpr uint32_t kVehicleGroup = 13;
// The slots the events start and stop, and the one the update leaves alone.
constexpr int32_t kSlotStateA = 37, kSlotStateB = 39, kSlotGearUp = 32, kSlotGearDown = 33, kSlotSkipped = 38;
constexpr float kMinVolume = 0.01f;
constexpr float kMinPitch = 0.001f;

// Moves p by the fraction k of its distance to target. The share is per call and ignores the
// step's length: from 1000 towards 2000 with k 0.13 gives 1130, then 1243.1.
float Smooth(float p, float target, float k) {
    return p + (target - p) * k;
}

// Row-vector product: p[3] weighs the translation in rows[3]. With p {1, 0, 0, 1} the result is
// rows[0] plus rows[3], while a p[3] of 0 would drop the car's place.
kit::Vector4 ToWorld(const kit::Transform& t, const float p[4]) {
    kit::Vector4 out;
    out.x = p[0] * t.rows[0].x + p[1] * t.rows[1].x + p[2] * t.rows[2].x + p[3] * t.rows[3].x;
    out.y = p[0] * t.rows[0].y + p[1] * t.rows[1].y + p[2] * t.rows[2].y + p[3] * t.rows[3].y;
    out.z = p[0] * t.rows[0].z + p[1] * t.rows[1].z + p[2] * t.rows[2].z + p[3] * t.rows[3].z;
    out.w = 1;
    return out;
}

bool Playing(const oxFxVoice* voice) {
    return voice && voice->state != 0;
}

// A start request of an event (a start with fade is kept).
void RequestStart(CCarSoundSample& s) {
    // Slots the configuration does not fill are skipped, so an event may address its fixed slot
    // without knowing whether this car has it.
    if (!s.configured) return;
    for (int32_t i = 0; i < s.instanceCount; ++i)
        if (s.states[i] != CCarSoundSample::kStartWithFade) s.states[i] = CCarSoundSample::kStartRequested;
}

void RequestStop(CCarSoundSample& s) {
    if (!s.configured) return;
    for (int32_t i = 0; i < s.instanceCount; ++i)
        s.states[i] = CCarSoundSample::kStopRequested;
}

// Takes the handle by reference so that the caller's entry is null afterwards and a second call
// does nothing. The voice's holder is cleared before the handle is given up, as it points back at
// that entry.
void ReleaseVoice(oxFxVoice*& voice) {
    if (!voice) return;
    voice->StopVoice(0);
    voice->holder = nullptr;
    voice->release = 1;
    voice = nullptr;
}

// The voice of instance i takes the slot's values and its state.
void UpdateVoice(CCarSoundConfig& config, int32_t slot, int32_t i, const kit::Vector4& position,
                 const kit::Vector4& listener) {
    CCarSoundSample& s = config.samples[slot];
    oxFxVoice*& voice = s.voices[i];
    const int32_t state = s.states[i];
    const bool start = state == CCarSoundSample::kStartRequested || state == CCarSoundSample::kStartWithFade;
    bool fresh = false;
    // A voice is only asked for on a start request. If none is had, the request is dropped below:
    // a slot that is no trigger asks again next update, a trigger waits for its next event.
    if (start && !voice && config.player) {
        voice = config.player->AllocateVoice();
        if (voice) {
            fresh = true;
            // The voice keeps the address of the handle inside the sample, so the sample must not
            // move in memory while it holds a voice.
            voice->holder = &voice;
            // Copies the full size of the voice's name, so sampleName must be at least that large.
            std::memcpy(voice->name, s.sampleName, sizeof(voice->name));
            voice->loopCount = s.mustBeLooped ? kFxEndless : 0;
            voice->SetSoundData(s.wave, s.waveSize);
            // The playable part is the loop region if there is one, else the whole sound. A length
            // of 48000 with a loop from 12000 to 36000 gives 24000 and a ratio of 0.5; a length of
            // 0 gives 1 and avoids the division.
            const uint32_t playable = voice->loopRegion ? voice->loopEnd - voice->loopStart : voice->length;
            s.ratio = voice->length > 0 ? float(playable) / float(voice->length) : 1.0f;
            if (s_logCarSound) ObjectLog().Message("Car sound %s: slot %d start\n", config.who, slot);
        }
    }
    if (!voice) {
        s.states[i] = CCarSoundSample::kIdle;
        return;
    }
    // These values are written on every update, also without a request, so a voice that is already
    // sounding follows the car.
    voice->volume = s.volume;
    voice->pitch = s.pitch;
    voice->nearDistance = s.currentClipNear;
    voice->farDistance[0] = s.currentClipFar;
    voice->farDistance[1] = s.currentClipFar;
    voice->factor = std::clamp(s.currentRefraction, 0.0f, 0.999f);
    // A sound that is not three-dimensional is heard where the listener is.
    const kit::Vector4& at = s.threeD != 0 ? position : listener;
    voice->position[0] = at.x;
    voice->position[1] = at.y;
    voice->position[2] = at.z;
    voice->position[3] = 1;
    std::fill(voice->vector, voice->vector + 4, 0.0f);
    if (state == CCarSoundSample::kStartRequested || state == CCarSoundSample::kStartWithFade) {
        // A voice that plays already goes on: a start request repeated each update does not restart it.
        if (fresh || !Playing(voice)) {
            voice->Play(state == CCarSoundSample::kStartWithFade ? 0.1f : 0.0f);
            if (s.mustBeLooped && s.instanceCount > 0) {
                // Spreads looped instances evenly over the playable part, so they do not sound in
                // unison. With length 48000, ratio 0.5 and two instances, instance 0 starts at 0
                // and instance 1 at 12000.
                const double at = double(i) * s.ratio / double(s.instanceCount) * double(voice->length);
                const uint32_t playable = uint32_t(double(voice->length) * s.ratio);
                voice->Seek(uint32_t(std::min<double>(at, playable)), 0);
            }
        }
    } else if (state == CCarSoundSample::kStopRequested) {
        voice->StopVoice(0);
    }
    // Catches stopped voices and those that ran out by themselves, so that a finished one does not
    // stay bound to its instance.
    if (!Playing(voice)) ReleaseVoice(voice);
    // A request lasts for one update. What should go on playing is requested again by
    // UpdateCarSoundSample.
    s.states[i] = CCarSoundSample::kIdle;
}

}  // namespace

void SetCarSoundLogging(bool on) {
    s_logCarSound = on;
}

// The createVoice hook may be unset, in which case the answer is null and UpdateVoice goes on
// without a voice.
oxFxVoice* CCarSoundPlayer::AllocateVoice() {
    oxFxVoiceRequest request;
    request.word = kVehicleGroup;
    request.spatial = 1;
    oxFxLib::SoundContext& context = oxFxLib::DefaultSoundContext();
    return context.createVoice ? context.createVoice(request, 0) : nullptr;
}

void CCarSoundPlayer::UpdateParameters(const CVehiclePhysController& controller) {
    CCarSoundBlock& b = block;
    // The smoothed values must be saved before the block is zeroed below, or each step would
    // smooth from 0 again.
    const float previousRpm = b.values[0], previousTorque = b.values[3];
    float previousRims[4], previousSlips[4];
    for (int w = 0; w < 4; ++w) {
        previousRims[w] = b.values[14 + w];
        previousSlips[w] = b.values[22 + w];
    }
    std::fill(b.values, b.values + CCarSoundBlock::kValueCount, 0.0f);
    const CVehicleInstance* car = controller.GetInstance();
    const kit::Body* chassis = controller.GetChassis();
    b.active = 1;
    b.constantState = 1;
    b.stateA = 0;  // the wipers and head-lights parts: no vehicle has them yet
    b.stateB = 0;
    b.velocity = controller.GetChassisVelocity();
    if (chassis) b.transform = chassis->GetTransform();
    b.engineRunning = car ? 1.0f : 0.0f;
    // Without a car instance the values stay 0 and the gear keeps its last value, so no gear event
    // arises from the loss.
    if (!car) return;
    b.gear = car->transmissionOutput.currentGear;
    b.values[0] = Smooth(previousRpm, car->rpm, 0.13f);
    // The factor 3.6 turns metres per second into km/h: 10 becomes 36. The absolute value makes
    // reversing sound like driving forward.
    b.values[1] = std::fabs(controller.GetChassisSpeed() * 3.6f);
    b.values[3] = Smooth(previousTorque, car->torque, 0.15f);
    // Divisor of the slip values below; 1 stands in when no top speed is given, to avoid dividing
    // by zero.
    const float top = car->topSpeed > 0 ? car->topSpeed : 1.0f;
    // The block has room for four wheels per group. Entries of wheels the car lacks keep the 0 of
    // the fill.
    for (int w = 0; w < 4 && w < car->wheelCount; ++w) {
        const kit::WheelInfo& wheel = car->wheelsInfo[w];
        const float radius = car->data ? car->data->wheelParams[w].radius : 0.4f;
        b.values[14 + w] = Smooth(previousRims[w], std::fabs(wheel.spinVelocity * radius * 3.6f), 0.15f);
        b.values[18 + w] = controller.chassisMass * 0.25f;
        // Slip is taken relative to the top speed: 2 at a top speed of 60 gives a target of 0.6
        // before smoothing. The sign is kept here, while the side slip below loses it.
        b.values[22 + w] = Smooth(previousSlips[w], wheel.forwardSlipVelocity / top * 18.0f, 0.15f);
        b.values[26 + w] = std::fabs(wheel.sideSlipVelocity) / top * 18.0f;
        b.values[30 + w] = std::fabs(wheel.sideSlipVelocity) * 3.6f;
    }
}

// Must run exactly once after each refill, since it overwrites the previous values: a change from
// gear 2 to 3 sets gearUp on this call, and a second call would clear it again.
void DetectCarSoundEvents(CCarSoundBlock& b) {
    b.stateARose = b.stateA && !b.previousA;
    b.stateAFell = !b.stateA && b.previousA;
    b.stateBRose = b.stateB && !b.previousB;
    b.stateBFell = !b.stateB && b.previousB;
    b.gearUp = b.gear > b.previousGear;
    b.gearDown = b.gear < b.previousGear;
    b.previousA = b.stateA;
    b.previousB = b.stateB;
    b.previousGear = b.gear;
}

void UpdateCarSoundSample(CCarSoundConfig& config, int32_t slot, const kit::Vector4& listener) {
    CCarSoundSample& s = config.samples[slot];
    const CCarSoundBlock* b = config.block;
    if (!b || !s.configured || !s.hasPlaybackStateVolumes || s.instanceCount < 1) return;
    const float panel = s.panelId < 4 && config.player ? config.player->panelVolumes[s.panelId] : 0.0f;
    for (int32_t i = 0; i < s.instanceCount; ++i) {
        const kit::Vector4 position = ToWorld(b->transform, s.positions[i]);
        // Chooses the distances for this update. With threeD 0 the voice is placed at the
        // listener, yet the range test below still uses the instance's own place.
        if (!b->active || b->viewMode == 6) {
            s.currentClipNear = s.clipNear;
            s.currentClipFar = s.clipFar;
            s.currentRefraction = s.refractionFactor;
            s.threeD = 1;
        } else {
            s.currentClipNear = s.trackingClipNear;
            s.currentClipFar = s.trackingClipFar;
            s.currentRefraction = s.trackingRefractionFactor;
            s.threeD = 0;
        }
        const float dx = position.x - listener.x, dy = position.y - listener.y, dz = position.z - listener.z;
        // Compares squares to save the root: with a far distance of 50, a squared distance of 2500
        // or more is out of reach.
        if (dx * dx + dy * dy + dz * dz >= s.currentClipFar * s.currentClipFar) {
            // Out of reach: stopped now, and started again once the listener is back within range.
            const int32_t before = s.states[i];
            // Read before UpdateVoice, which may release the voice and clear the handle.
            const bool wasPlaying = Playing(s.voices[i]);
            s.states[i] = CCarSoundSample::kStopRequested;
            if (i == 0) s.heard = 0;
            UpdateVoice(config, slot, i, position, listener);
            // A sound cut off by distance is left with a start request, unless it was to stop
            // anyway. An instance that was silent gets its earlier request back, so a trigger's
            // pending start waits for the listener.
            s.states[i] = wasPlaying && before != CCarSoundSample::kStopRequested
                              ? CCarSoundSample::kStartRequested
                              : before;
            continue;
        }
        float volume = s.baseVolume * panel;
        // Each set bit k applies the state volume k: a word of 5 multiplies by entries 0 and 2.
        for (int32_t k = 0; k < CCarSoundSample::kPlaybackStates; ++k)
            if (b->playbackWord[i] & (1u << k)) volume *= s.playbackStateVolumes[k];
        float pitch = 1;
        // A volume already at or under the threshold skips the link curves; pitch then stays 1.
        if (volume > kMinVolume) {
            for (int32_t l = 0; l < s.linkCount; ++l) {
                const CCarSoundLink& link = s.links[l];
                // Each instance names its own parameter, so four instances of one slot can follow
                // the four wheels through 14 to 17. The index must be below kValueCount.
                const float y = link.Evaluate(b->values[link.physic[i]]);
                if (link.audio == 0)
                    pitch *= y;
                else
                    volume *= y;
            }
            volume *= b->masterVolume;
        }
        // Volume and pitch are stored per slot, not per instance, so UpdateVoice has to read them
        // before the next round overwrites them.
        s.volume = volume;
        s.pitch = pitch;
        if (i == 0) s.heard = 1;
        // Slots that are no triggers are steered by loudness alone, and a start with fade is not
        // downgraded to a plain one. Triggers keep whatever state their event left.
        if (!s.isTrigger) {
            if (volume <= kMinVolume || pitch < kMinPitch)
                s.states[i] = CCarSoundSample::kStopRequested;
            else if (s.states[i] != CCarSoundSample::kStartWithFade)
                s.states[i] = CCarSoundSample::kStartRequested;
        }
        UpdateVoice(config, slot, i, position, listener);
    }
    if (!b->active && s.instanceCount > 1)
        for (int32_t i = 1; i < s.instanceCount; ++i)
            ReleaseVoice(s.voices[i]);
}

void UpdateCarSoundReverb(CCarSoundConfig& config) {
    const CCarSoundBlock* b = config.block;
    if (!b) return;
    if (b->constantState != config.lastConstantState) {
        config.reverbWetMuted = 1;
        config.lastConstantState = b->constantState;
    }
    const float x = b->constantState ? std::max(b->values[5], b->values[43]) : 1.0f;
    // Moves a tenth of the way to x per update: from 0 towards 1 it goes 0.1, then 0.19.
    config.reverbWeight = config.reverbWeight * 0.9f + x * 0.1f;
    const float w = config.reverbWeight;
    const float dry = XmbReadFloat(config.reverbPreset, "DryGain", 1.0f);
    const float wet = XmbReadFloat(config.reverbPreset, "WetGain", 0.0f);
    // Blends from the unchanged signal to the preset's gain: a DryGain of 0.6 at weight 0.5 gives
    // 0.8.
    config.dryGain = 1 - w + dry * w;
    config.wetGain = config.reverbWetMuted ? 0.0f : wet * w;
}

void UpdateCarSoundSamples(CCarSoundConfig& config, const kit::Vector4& listener) {
    ZORVA_ASSERT_MAIN_THREAD();
    const CCarSoundBlock* b = config.block;
    if (!b) return;
    // Event requests come before the slot loop, so they are acted on in the same update.
    if (b->stateARose) RequestStart(config.samples[kSlotStateA]);
    if (b->stateAFell) RequestStop(config.samples[kSlotStateA]);
    if (b->stateBRose) RequestStart(config.samples[kSlotStateB]);
    if (b->stateBFell) RequestStop(config.samples[kSlotStateB]);
    if (b->gearUp) RequestStart(config.samples[kSlotGearUp]);
    if (b->gearDown) RequestStart(config.samples[kSlotGearDown]);
    for (int32_t slot = 0; slot < CCarSoundConfig::kSlotCount; ++slot)
        if (slot != kSlotSkipped) UpdateCarSoundSample(config, slot, listener);
    if (b->active) UpdateCarSoundReverb(config);
}

void StopCarSoundSample(CCarSoundConfig& config, int32_t slot) {
    if (slot < 0 || slot >= CCarSoundConfig::kSlotCount) return;
    CCarSoundSample& s = config.samples[slot];
    if (!s.configured) return;
    // Goes over the whole array instead of instanceCount, so no voice is left behind whatever the
    // count is.
    for (oxFxVoice*& voice : s.voices)
        ReleaseVoice(voice);
    // Pending requests are dropped too; otherwise a waiting trigger would take a new voice at the
    // next update.
    for (int32_t& state : s.states)
        state = CCarSoundSample::kIdle;
}

void UpdateCarSound(CVehiclePhysController& controller, float deltaTime) {
    ZORVA_ASSERT_MAIN_THREAD();
    CCarSoundConfig& config = controller.carSoundConfig;
    if (!config.player || config.muted) return;
    config.player->UpdateParameters(controller);
    DetectCarSoundEvents(config.player->block);
    // The configuration only points at the player's block, so the player must outlive every use of
    // it.
    config.block = &config.player->block;
    kit::Vector4 listener;
    if (IAudioManagerServices* audio = AudioManagerServices()) {
        const oxAudioListener& l = audio->Listener();
        listener = {l.position.x, l.position.y, l.position.z, 1};
    }
    UpdateCarSoundSamples(config, listener);
    if (!s_logCarSound) return;
    CCarSoundPlayer& player = *config.player;
    player.logTimer += deltaTime;
    if (player.logTimer < 0.5f) return;
    // Subtracting keeps the remainder, so the lines hold their average pace: 0.52 leaves 0.02.
    player.logTimer -= 0.5f;
    const CCarSoundSample& engine = config.samples[0];
    if (engine.configured && engine.heard)
        ObjectLog().Message("Car sound %s: slot 0 pitch %.3f at %.0f\n", config.who,
                            static_cast<double>(engine.pitch), static_cast<double>(player.block.values[0]));
}
