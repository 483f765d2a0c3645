// "HBPL" (`CHeroPlayAnimBehavior`): a main-layer behaviour of one state that plays its clip (node 2300)
// with root motion: the hero's body goes where the clip's root takes him, on collision layer 7, for at
// most ten seconds of game time, after which he returns to his locomotion ("HMOV"). Scripts switch him
// into it. Main thread only.
#pragma once

#include <cstdint>

#include "game/hero/base/hero_behavior.h"

class CHeroPlayAnimBehavior : public CHeroMainBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr int64_t kPlayNode = 2300;
    static constexpr uint32_t kPlayLayer = 7;
    static constexpr float kMaxDuration = 10.0f;

    // View flag 0x10, the controller's collision layer saved and set to 7, the start time; then the main
    // layer's Begin.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The subjective view left, view flag 0x10 cleared, the saved layer back; then the main layer's End.
    void End(CBehavior* next) override;
    // The clip's root motion carries the body; past ten seconds the hero goes back to "HMOV".
    void Manage() override;

    float startTime = 0.0f;
    int32_t savedCollisionLayer = -1;  // -1: no controller was there to save it from
};

// Registers "HBPL".
void RegisterHeroPlayAnimBehavior();
