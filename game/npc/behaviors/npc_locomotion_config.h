// An NPC's locomotion configurations ("Configs" of its locomotion module): each row is one walking style,
// with its animations, speed and turn limits, its blends into other rows, its tiredness and, for each of
// ten movement directions, a step table tying the linear speed to the animation phase. The calculations on
// a row (which directions a movement blends, where a speed lies on a step table, the blended limits and the
// integration of a velocity towards a requested one) are pure functions of the row and their arguments.
//
// Arrays come from the arena of the bank that owns the behaviour, once, and are never grown.
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/actors/actor_entity.h"

class CResourceBank;
class CActorEntity;

// Direction indices, also the order of the row's direction children.
enum ENpcDirection : int32_t {
    kDirFront = 0,
    kDirFrontRight,
    kDirRight,
    kDirBackRight,
    kDirBack,
    kDirBackLeft,
    kDirLeft,
    kDirFrontLeft,
    kDirUp,
    kDirDown,
    kNpcDirectionCount
};
extern const char* const kNpcDirectionNames[kNpcDirectionCount];

struct CNpcStep {
    float m_LinearVelocity = 8.0f;
    float m_RightFootRatio = 0.0f;
    float m_EnterWalkRatio = 0.0f;
};

struct CNpcDirectionSteps {
    float m_MinSpeedFactor = 0.5f;
    float m_MaxSpeedFactor = 1.0f;
    int32_t capacity = 0;
    int32_t count = 0;
    CNpcStep* m_Steps = nullptr;
};

struct CNpcTiredness {
    uint8_t m_IsEnabled = 0;
    float m_StandMinDuration = 2.0f;
    float m_FactorWhenWalking = 0.25f;
    float m_FactorWhenJogging = 0.5f;
    float m_FactorWhenRunning = 1.0f;
    float m_MinDuration = 5.0f;
    float m_MaxDuration = 10.0f;
    float m_MinDurationSpeedFactor = 1.0f;
    float m_MaxDurationSpeedFactor = 0.7f;
    float m_MinDurationTired = 2.0f;
    float m_MaxDurationTired = 5.0f;
};

struct CNpcConfigTransition {
    int32_t m_ToConfig = 0;
    int32_t spare = 0;
    CAnimRef m_Animation;
};

struct CNpcDirectionBlend {
    float m_WeightA = 1.0f;
    float m_WeightB = 0.0f;
    float m_WeightVertical = 0.0f;
    int32_t m_DirA = 0;
    int32_t m_DirB = 1;
    int32_t m_DirVertical = kDirUp;
};

struct CNpcMoveState {
    float m_Speed = 0.0f;
    float spare[3] = {};
    Vec4 m_Velocity = {0, 0, 0, 0};
    Vec4 m_Direction = {0, 0, 1, 0};
};

struct CNpcLocomotionConfig {
    int32_t m_ConfigId = 0;
    uint8_t m_OnlyFront = 1;
    int32_t m_FacialFxMood = 666;
    float m_SmallTurnAngle = 10.0f;
    float m_BigTurnAngle = 90.0f;
    uint8_t m_UseStandAnimInXas = 0;
    float m_LinearAccel = 8.0f;
    float m_LinearDecel = 8.0f;
    float m_AngularAccel = 300.0f;
    float m_AngularDecel = 300.0f;
    float m_Angular = 300.0f;
    float m_StandMinDuration = 0.5f;
    float m_EnterTurnRatio = 0.0f;
    float m_WeightBlendSpeedFactor = 1.0f;
    float m_ToStand = 0.15f;
    float m_ToWalk = 0.15f;
    float m_ToTurn = 0.05f;
    int32_t transitionCount = 0;
    CNpcConfigTransition* m_TransAnimations = nullptr;
    CNpcTiredness m_Tired;
    uint32_t animCount = 0;
    CAnimRef* m_Anims = nullptr;
    CNpcDirectionSteps m_Directions[kNpcDirectionCount];
    // Init has turned the angles to radians and moved the animation keys (Read clears it).
    uint8_t initialised = 0;

    // Reads the row's keys from its node; false when the bank's arena had no room for one of its arrays
    // (logged, the array left empty).
    bool Read(CResourceBank* owner, const oxXMBNode& node);
    // Angular values to radians and animation keys moved by "ConfigID" x 1000, once per Read (a second Init
    // of the behaviour changes neither again); references bound to the actor (none: unbound), and whether
    // only the front direction has steps.
    void Init(CActorEntity* actor);
    // The first animation whose key is the code; null for none.
    const CAnimRef* FindAnim(int64_t key) const;
    // The first transition towards the configuration; null for none.
    const CNpcConfigTransition* FindTransition(int32_t toConfig) const;
    int32_t StepCount(int32_t dir) const {
        return dir >= 0 && dir < kNpcDirectionCount ? m_Directions[dir].count : 0;
    }

    // ---- The calculations on the row
    void ComputeDirectionBlend(const Vec4& direction, const Mat44& frame, CNpcDirectionBlend& out) const;
    float StepPositionForSpeed(int32_t dir, float speed) const;
    float StepValueAt(int32_t dir, float x, int32_t field) const;
    float BlendedFootPhase(const Vec4& direction, const Mat44& frame, float x) const;
    float BlendedSpeedAt(const Vec4& direction, const Mat44& frame, float x) const;
    float BlendedMinSpeed(const Vec4& direction, const Mat44& frame) const;
    float BlendedMaxSpeed(const Vec4& direction, const Mat44& frame) const;
    float BlendedMinSpeedFactor(const Vec4& direction, const Mat44& frame) const;
    float BlendedMaxSpeedFactor(const Vec4& direction, const Mat44& frame) const;
};

// The move-state records' two operations.
void SetMoveState(CNpcMoveState& state, const Vec4& velocity, const Vec4& fallbackDirection);
void UpdateMoveState(CNpcMoveState& state, const Vec4& target, const Vec4& fallbackDirection, float accel,
                     float decel, float maxSpeed, bool softStart, float dt);

class CNpcLocomotionConfigSet {
  public:
    virtual ~CNpcLocomotionConfigSet() = default;
    // "AirFriction_Factor", "GroundFriction_Factor", "InterConfigTransition" and the rows of "Configs"; a
    // set whose rows cannot be had from the arena is left without rows (logged).
    virtual void Load(CResourceBank* owner, const oxXMBNode& node);
    virtual void Init(CActorEntity* actor);
    // Every row's references released, last row first.
    virtual void Clear();
    // Every row emptied, then the row array forgotten (the arena keeps its memory).
    virtual void Release();

    int32_t capacity = 0;
    int32_t count = 0;
    CNpcLocomotionConfig* m_Configs = nullptr;
    float m_AirFriction = 10.0f;
    float m_GroundFriction = 20.0f;
    float m_InterConfigTransition = 0.25f;
};

// The first row with the id; null for none.
const CNpcLocomotionConfig* FindConfig(const CNpcLocomotionConfigSet& set, int32_t id);
