// "CCPR" (`CCharProjectionBehavior`): a character thrown, blown away or knocked over. Its body flies as a
// ragdoll, may fall from a height, lands, lies and then stands up (or, in die mode, stays down) and hands
// over to its exit behaviour. The behaviour owns no physics: it switches the character's ragdoll between
// modes, probes the ground with rays, measures the body's velocities and sets the animation's directional
// blend-out weights. Main thread only.
//
// States: 0 projected, 1/2 landed, 3/4 lying, 5/6 falling (the two of a pair differ by the lying side).
#pragma once

#include <cstdint>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/geometry.h"
#include "game/characters/character/character.h"

class CCharacterRagDoll;

// The seven blend-out weights in the order of their names below.
inline constexpr int32_t kBlendOutCount = 7;
enum EBlendOut : int32_t {
    kBlendNeutral = 0,
    kBlendLeft = 1,
    kBlendRight = 2,
    kBlendDown = 3,
    kBlendUp = 4,
    kBlendBack = 5,
    kBlendFront = 6,
};
extern const char* const kBlendOutNames[kBlendOutCount];

// The directional blend-out of a direction seen through a frame (row-vector product), at a gain (the
// speed at which the directional share is full). With a positive rate and current weights, each of the
// six directional weights moves towards its target by at most rate x dt and Neutral is 1 minus their sum.
void ComputeBlendOut(const Vec4& direction, const Mat44& frame, float gain, float rate, float dt,
                     const float* current, float out[kBlendOutCount]);

// The measured velocity after a raw one: on a turn of more than the 0.85 cosine (raw faster than 0.001)
// it moves a third of the way to the raw velocity; a raw speed lower than the measured one is taken as
// it is, so that a body sliding to rest, or stopping dead, is measured at rest.
Vec4 FilterMeasuredVelocity(const Vec4& measured, const Vec4& raw);

// The rotation part of a rigid matrix, inverted (its transpose): the frame a world direction is seen in
// from the body.
Mat44 InverseRotation(const Mat44& m);

// The weights pushed into the owner's animation variables (the seven names), and 501 (or the caller's
// id) played on the behaviour's layer when the owner has no graph.
void ApplyBlendOut(CActorBehavior& behavior, const float weights[kBlendOutCount], int64_t fallbackAnim);

class CCharProjectionBehavior : public CCharacterBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void OnStateChanged(int32_t previous, int32_t current) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;

    // The states' own operations; a pair's A and B forward to the shared one.
    virtual void UpdateProjected();
    virtual void UpdateLandedA() { UpdateLanded(); }
    virtual void UpdateLandedB() { UpdateLanded(); }
    virtual void UpdateLanded();
    virtual void UpdateLyingA() { UpdateLying(); }
    virtual void UpdateLyingB() { UpdateLying(); }
    virtual void UpdateLying();
    virtual void UpdateFallingA() { UpdateFalling(); }
    virtual void UpdateFallingB() { UpdateFalling(); }
    virtual void UpdateFalling();
    virtual void TryStandUp();
    virtual void Finish(int32_t argument);

    // The steps of a frame, reachable for derived behaviours.
    void StartRagdoll();
    void CaptureBody();
    void MeasureVelocities();
    void ProbeGround();
    bool GroundWithin(float height);
    bool LyingSideIsOne();
    void Land();
    void UpdateBlendOut();
    void SetBlendOut(const Vec4& direction, const Mat44& frame, float gain, float rate);
    void SafeStandUp();

    CCharacter* OwnerCharacter() const;
    // The owner's ragdoll when it has bodies; null otherwise.
    CCharacterRagDoll* RagDoll() const;

    // Data.
    Vec4 inertiaScale = {2.0f, 2.0f, 1000.0f, 0.0f};  // "InertiaScale": read, not used here
    uint8_t receptionEnabled = 1;                     // "ReceptionEnabled"
    uint64_t exitBehaviorId = 0;                      // "ExitBehavior"
    CBehavior* exitBehavior = nullptr;                // from Init to Term
    uint64_t boneRef = 0;                             // "BoneRef"
    uint64_t boneLeft = 0;                            // "BoneLeft"
    uint64_t boneRight = 0;                           // "BoneRight"
    float heightToFall = 5.0f;                        // "HeightToFall"
    float heightToProject = 3.0f;                     // "HeightToProject"
    float heightToHitGround = 0.5f;                   // "HeightToHitGround"
    float lyingVelocityThreshold = 2.5f;              // "LyingVelocityThreshold"
    float lyingTime = 0.25f;                          // "LyingTime" is read, then 0.25 stands
    uint8_t dieMode = 0;                              // "DieMode"
    uint8_t standUpTestDisabled = 0;                  // "DisableStandUpTest"
    float safeStandUpTime = 5.0f;                     // "SafeStandUpTime"
    float safeCameraTime = 10.0f;                     // "SafeCameraTime"

    // Run time.
    Vec4 measuredLinear = {0, 0, 0, 0};
    Vec4 measuredAngular = {0, 0, 0, 0};
    Vec4 groundNormal = {0, 1, 0, 0};
    Vec4 groundPoint = {0, 0, 0, 1};
    uint8_t groundFound = 0;
    Mat44 bodyMatrix = kMat44Identity;
    float lyingTimer = 0.0f;
    float blendOut[kBlendOutCount] = {1, 0, 0, 0, 0, 0, 0};
    int32_t savedRagdollState = -1;
    uint8_t hold = 0;     // set by derived behaviours: no stand-up while set
    uint8_t exiting = 0;  // the behaviour has finished
    float lyingTimeInForce = 0.25f;
    float settleTimer = 0.0f;
    float fallingController = 0.0f;  // 1 in the falling states
    uint8_t pendingPush = 0;
    float safeStandUpTimer = 0.0f;
    float safeCameraTimer = 0.0f;
    CPhysicsExceptFilter groundFilter;

  protected:
    // The physics and camera questions, one seam each.
    // A ray from the origin straight down over the length on layer 4, the owner left out.
    virtual bool CastDown(const Vec4& origin, float length, CQueryResult& hit) const;
    // The shape overlap query around the owner's world matrix: true when it may stand up there.
    virtual bool StandUpSpaceFree() const;
    virtual bool OwnerInCameraView() const;
    // Moves the owner to the nearest position where its volume is free.
    virtual void MoveOwnerToFreePosition();
    virtual float FrameTime() const;

  private:
    void ResetRuntime();
    void RestoreControllerLayer();
    void ScaleMotors(CCharacterRagDoll& ragdoll);
    void ApplyPendingHit(CCharacterRagDoll& ragdoll);
    void LogState(int32_t entered) const;
};

// The hero's part of a projection's end (his hit peaks raised); installed by the start-up.
using ProjectionHeroFinish = void (*)(CEntity& hero);
void SetProjectionHeroFinish(ProjectionHeroFinish finish);

// Registers "CCPR".
void RegisterCharProjectionBehaviorClass();
