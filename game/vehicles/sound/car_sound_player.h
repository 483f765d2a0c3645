// The car sound player: each step before the physics runs it samples the car's physical state into a
// parameter block, detects the step's events (gear changes, the two part states), and every configured
// slot of the car sound configuration computes its volume and pitch from the block through its link curves,
// decides whether each of its instances plays and drives one voice of the "SFX_VEHICLE" group per playing
// instance. Main thread only.
#pragma once

#include <cstdint>

#include "compat/physics/kit.h"
#include "game/vehicles/sound/car_sound_config.h"

class CVehiclePhysController;
class oxFxVoice;

// What the player samples of the car, indexed by the links' physical parameter indices.
struct CCarSoundBlock {
    static constexpr int32_t kValueCount = 44;
    // Index 0 the smoothed RPM, 1 the speed in km/h, 3 the smoothed torque, 14-17 the wheels' rim speeds,
    // 18-21 a quarter of the chassis mass, 22-25 forward slip, 26-29 and 30-33 side slip, 38 the entity's
    // ratio; all others 0.
    float values[kValueCount] = {};
    int32_t gear = 0;
    kit::Vector4 velocity;
    kit::Transform transform;
    uint8_t active = 0;
    uint8_t stateA = 0, stateB = 0;
    uint8_t constantState = 0;
    // The step's events, each set for one update on its edge.
    uint8_t stateARose = 0, stateAFell = 0, stateBRose = 0, stateBFell = 0, gearUp = 0, gearDown = 0;
    // The previous values the edges are taken against.
    int32_t previousGear = 0;
    uint8_t previousA = 0, previousB = 0;
    float engineRunning = 0;
    // Per instance index, the bits of the playback state volumes that apply.
    uint32_t playbackWord[CCarSoundSample::kMaxInstances] = {};
    float masterVolume = 1;
    // The camera's view mode: 6 is the outside view, whose clipping distances the slots use; the game has no
    // tracking camera mode, so it stays 6.
    int32_t viewMode = 6;
};

class CCarSoundPlayer {
  public:
    virtual ~CCarSoundPlayer() = default;
    // A free voice of the "SFX_VEHICLE" group (13) through the audio system; null when none can be had.
    virtual oxFxVoice* AllocateVoice();
    // The block refilled from the car (its instance, chassis and entity).
    virtual void UpdateParameters(const CVehiclePhysController& controller);

    CCarSoundBlock block;
    // The player's four volume panels; a slot's "PanelID" picks one (other ids give 0).
    float panelVolumes[4] = {1, 1, 1, 1};
    // The slot-0 pitch line's timer (LogVehicles).
    float logTimer = 0;
};

// The car's sound for one step: with a player and not muted, the parameters, the events and the block,
// then the samples against the audio system's listener.
void UpdateCarSound(CVehiclePhysController& controller, float deltaTime);
// Sets the block's event flags from the edges since the last update and keeps the values.
void DetectCarSoundEvents(CCarSoundBlock& block);
// The events start or stop their slots (37, 39, 32, 33), every slot but 38 is updated, then the reverb.
void UpdateCarSoundSamples(CCarSoundConfig& config, const kit::Vector4& listener);
// One slot's instances: place, distances, volume and pitch from the links, and their voices.
void UpdateCarSoundSample(CCarSoundConfig& config, int32_t slot, const kit::Vector4& listener);
// The reverb weight and the dry and wet gains from the block.
void UpdateCarSoundReverb(CCarSoundConfig& config);
// The slot's voices released to the audio system and its handles cleared.
void StopCarSoundSample(CCarSoundConfig& config, int32_t slot);
// The LogVehicles switch of the car sound lines.
void SetCarSoundLogging(bool on);
