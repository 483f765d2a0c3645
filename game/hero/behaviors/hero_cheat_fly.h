// "HCHE" (`CHeroCheatFlyBehavior`): the debugging fly mode of the hero, a main-layer behaviour with one
// state. While it runs the hero floats (his controller keeps the puzzle's movement flags, without the
// gravity curve), turns with the movement stick, rises and sinks with the two fly inputs, goes up to ten
// times faster with the turbo input, and steps through a wall, floor or ceiling he has pressed against
// for more than a second. [Cheat] UseCommandCheats lets the fly toggle switch him into it and back to his
// locomotion. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/hero/base/hero_behavior.h"

class VoskarEntity;

// One frame's fly inputs.
struct CCheatFlyInput {
    float turbo = 0.0f;           // analog, 0 to 1
    float stickMagnitude = 0.0f;  // the movement stick, 0 to 1
    Vec4 stickDirection{0, 0, 0, 0};
    bool up = false;
    bool down = false;
};

class CHeroCheatFlyBehavior : public CHeroMainBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr int64_t kFlyNode = 1000;
    static constexpr uint32_t kFlyMovementFlags = 0xa8;
    static constexpr uint32_t kWalkMovementFlags = 0x2b1;
    static constexpr float kVerticalSpeed = 8.0f;
    static constexpr float kPushDelay = 1.0f;
    static constexpr float kWallStep = 0.4f;
    static constexpr float kFloorStep = 1.8f;

    // The script event, then both push timers and the spare word cleared.
    void Reset() override;
    // The actor behaviour's Begin; the controller on the fly flags and stood upright on the hero's facing;
    // HeroFlags bit 13 cleared and HeroFlags2 bit 0 set.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // HeroFlags2 bit 0 cleared, the walking flags back, then the actor behaviour's End.
    void End(CBehavior* next) override;
    void Manage() override;
    int32_t OnMsgExitDeathZone(CEntity* sender, CMsgEntExitDeathZone& message) override;

    // The fly step of one frame.
    void Step(const CCheatFlyInput& input, float dt);

    uint32_t spare[2] = {};
    float wallPushTime = 0.0f;
    float verticalPushTime = 0.0f;
    uint32_t spareAfter = 0;
};

// The fly toggle of the frame: with [Cheat] UseCommandCheats and the toggle just pressed, the hero flies
// ("HCHE") or, flying, goes back to his locomotion ("HMOV", its default state), else to no behaviour.
void UpdateHeroCheatFlyToggle(VoskarEntity& hero);
void RegisterHeroCheatFlyBehavior();
