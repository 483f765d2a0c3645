// The standard locomotion module 'NPSD' (`CNpcStandardBehavior`): it moves an NPC on foot. It stands, turns
// on the spot, starts, walks or runs in the direction and at the speed of the NPC's move request, gets
// tired, weighs its directional walk animations, brakes at the end of a path and hands over to three
// character actions ('CCCL', 'CHSM', 'COPN'). Its rows are the NPC's locomotion configurations; the one in
// force is the top of the NPC's configuration stack, which this module owns while it runs.
//
// States: 0 idle, 1 stand, 2 turn on the spot, 3 turn then move, 4 move, 5 climb, 6 step moves, 7 open a
// door, 8 held still. Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/characters/character/character.h"
#include "game/npc/base/npc_config_stack.h"
#include "game/npc/behaviors/npc_locomotion_config.h"

class CNpc;
class oxPhysController;

// The configuration stack's operations on the rows of its owner's set.
int32_t PushConfig(CNpcConfigStack& stack, int32_t id);
void PopConfig(CNpcConfigStack& stack, int32_t handle);
// The same owner again does nothing; a change clears the stack (the next handle kept) and a new owner
// pushes configuration 0.
void SetOwner(CNpcConfigStack& stack, CNpcStandardBehavior* owner);

// The walk blend's weights for a node of `children` children (at most kMaxBlendChildren are weighed; the
// rest keep 0): the stand child first with "UseStandAnimInXas", then one child per step of each direction.
// Returns the number of weights written.
constexpr int32_t kMaxBlendChildren = 32;
int32_t ComputeWalkBlendWeights(const CNpcLocomotionConfig& row, const CNpcMoveState& blendMove,
                                const Mat44& frame, int32_t children, float* weights);
// The turn blend's two weights for a turn of |angle| radians.
void ComputeTurnBlendWeights(const CNpcLocomotionConfig& row, float angle, float* weights);
// One weight per step of the direction, advanced past them: none without steps, x * scale for one, and
// scale * clamp(1 - |x - i/(n-1)| (n-1), 0, 1) for step i of n.
float* StepWeights(const CNpcLocomotionConfig& row, float x, float scale, int32_t dir, float* out);

class CNpcStandardBehavior : public CCharacterBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPSD'
    enum EState : int32_t {
        kIdle = 0,
        kStand,
        kTurn,
        kTurnThenMove,
        kMove,
        kClimb,
        kStepMoves,
        kOpenDoor,
        kHeld,
        kStateCount
    };
    // Animation codes, to which the configuration in force adds "ConfigID" x 1000.
    static constexpr int64_t kAnimStand = 1000, kAnimWalk = 1001, kAnimStart = 1002, kAnimTurnSide = 1004,
                             kAnimTurnOther = 1005, kAnimTurn3 = 1006, kAnimTurn4 = 1007, kAnimTired = 1011,
                             kAnimConfigTransition = 1012;
    // The smallest deceleration of an arrival's braking, m/s².
    static constexpr float kMinBrakingDeceleration = 0.5f;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    void SetStateWithAnim(int32_t state, int64_t id, int64_t overrideId) override;
    void PlayAnimById(int64_t id, int32_t layer) override;

    // ---- Configurations
    const CNpcLocomotionConfig* Config() const;
    int32_t PushConfigById(int32_t id);
    void PopConfigByHandle(int32_t handle);
    void ReevaluateConfig();
    // The configuration in force's animation of the code, else the plain code's.
    const CAnimRef* GetConfigAnim(int64_t code) const;

    // ---- The move
    void SetUsePhysics(bool on);
    // speed -1 keeps the speed, turnSpeed -1 the turn speed; a null direction keeps the direction.
    void SetMove(float speed, float turnSpeed, const Vec4* direction);
    void FollowMoveRequest(const Vec4& moveDirection, const Vec4& faceDirection, float speed);
    void UpdateSpeeds(bool keepMove, bool turn);
    void UpdateTurn();
    // Drives the body with the move of this frame; creatures on a free rigid body drive it their way.
    virtual void ApplyPhysics(bool keepMove, bool turn);
    float TurnAngleToFace() const;
    void ClassifyDirection();
    void UpdateTiredness();
    void UpdateDirectionalBlend();
    void StandStep();
    void TurnStep();
    void MoveStep();
    // The climb test ahead with the NPC's climb behaviour ('CCCL', as the NPC translates it) for the gait's
    // kind; the first level's largest distance for that kind out. 0 without a climb behaviour or a climb.
    int32_t TestClimbAhead(float& maxDistance);
    int32_t NextStateAfterTurn() const { return IsMovingFast() ? kMove : kStand; }
    bool IsMovingFast() const;
    bool IsMovingSlow() const;
    int32_t CurrentGait() const;
    float FrontStepPosition() const;
    float WalkFootPhase() const;
    float BlendedSpeedAt(float x) const;
    float BlendedMinSpeed() const;
    float BlendedMaxSpeed() const;
    float TurnAngleWithin(float seconds) const;
    static float BrakingDeceleration(float u, float w, float d);
    static Vec4 FlattenDirection(const Vec4& in);

    CNpc* Npc() const;
    Vec4 Front() const;
    Mat44 Frame() const;

    // What the AI action object asks of the move, taken from it each frame (an NPC without one keeps what
    // is set here: a test may set it).
    struct MoveTarget {
        uint8_t active = 0;
        uint8_t stopFlag = 0;
        float distance = -1.0f;  // still to go
        float stopRadius = 0.5f;
        Vec4 point = {0, 0, 0, 1};
    };
    MoveTarget moveTarget;
    void TakeMoveTarget();

    oxPhysController* m_UsePhysics = nullptr;
    uint8_t m_MoveJustSet = 0;
    // A turn whose animation ended before the body faced its way: the stand turns the rest in place.
    uint8_t m_FinishTurn = 0;
    const CAnimRef* m_StandAnim = nullptr;
    CNpcMoveState m_Move;
    float m_LinearLimits[4] = {};
    float m_AngularLimits[4] = {};
    CNpcMoveState m_BlendMove;
    CNpcMoveState m_Request;
    Vec4 m_FaceDirection = {0, 0, 1, 0};
    float m_TurnSpeed = 0.0f;
    Vec4 m_TurnStartFront = {0, 0, 1, 0};
    int32_t m_DirectionSector = 1;
    float m_TurnAngle = 0.0f;
    uint8_t m_HasStartAnim = 0, m_HasTurnAnims = 0, m_HasMultiTurnAnims = 0, m_FollowTargetDirection = 0,
            m_TirednessOn = 0;
    float m_Fatigue = 0.0f, m_TiredTimer = 0.0f, m_SpeedFactor = 1.0f;
    CNpcLocomotionConfigSet m_ConfigSet;
    // The walk or turn blend as last weighed: its children's weights, the dominant child and the seconds
    // since it became dominant.
    int32_t m_BlendKind = 0;  // 0 none, 1001 walk, 1004 turn
    int32_t m_BlendCount = 0;
    float m_BlendWeights[kMaxBlendChildren] = {};
    int32_t m_BlendChild = -1;
    float m_BlendChildTime = 0.0f;
    float m_SavedFriction[2] = {1.0f, 1.0f};
    uint32_t m_SavedBodyFlags = 0;
    // The animation code last played through PlayAnimById with its configuration (-1: none).
    int64_t playingCode = -1;
    int32_t playingConfig = -1;
    float playingTime = 0.0f;  // seconds since it started
    float playingLength = 0.0f;
    bool playingOnce = false;
};

CNpcStandardBehavior* NpcLocomotion(const CNpc& npc);
