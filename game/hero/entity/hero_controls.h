// What scripts, props and the hand behaviours steer the hero with beside his behaviours: the walking
// speed block his locomotion owns, the camera-mode message a context animation sends to his layers, the
// look sensitivity of the aim layer, and the hooks through which the grip behaviour takes a forced grip
// and the game flow takes his death.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/messages/message.h"

class VoskarEntity;

// The walking speed block of the locomotion behaviour: the defaults, two words this code leaves alone,
// then the speeds in force.
struct CHeroWalkSpeeds {
    float defaultWalkSpeed = 0.0f;
    float defaultWalkAngularSpeed = 0.0f;
    uint32_t reserved[2] = {};
    float walkSpeed = 0.0f;
    float walkAngularSpeed = 0.0f;
};

// Implemented by the locomotion behaviour ("HMOV") that owns a walking speed block.
class IHeroWalkSpeeds {
  public:
    virtual CHeroWalkSpeeds* WalkSpeeds() = 0;

  protected:
    ~IHeroWalkSpeeds() = default;
};

// Implemented by the hero's layer behaviours that follow the camera mode.
class IHeroCameraModeHandler {
  public:
    virtual int32_t OnMsgCameraMode(CEntity* sender, int32_t mode, int32_t value) = 0;

  protected:
    ~IHeroCameraModeHandler() = default;
};

// "MACH": the camera mode the hero's layers are to take (2 at the start of a context animation). Offered
// to the hero's layer behaviours that handle it; nobody else answers.
class CMsgCameraMode final : public TMsg<CMsgCameraMode> {
  public:
    static CMsgClassInfo s_ClassInfo;
    CMsgCameraMode(int32_t mode, int32_t value) : mode(mode), value(value) {}
    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message);
    static int32_t BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message);
    int32_t mode;
    int32_t value;
};

// The grip behaviour's part of a forced grip: probes the ledge from the point (below the ledge, facing
// it) and starts the grip; false when it does not.
using ForcedGripHandler = bool (*)(VoskarEntity& hero, const Vec4& probePoint, const Vec4& facing);
void SetForcedGripHandler(ForcedGripHandler handler);
// The game flow's death handling, run once DeathDelay seconds after the hero died.
using HeroDeathHandler = void (*)(float duration);
void SetHeroDeathHandler(HeroDeathHandler handler);
