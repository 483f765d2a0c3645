// The character reactions that hand the body to the ragdoll around the projection: getting up from the
// ground ("CCSU", `CCharSupportBehavior`), collapsing until the body rests ("CCDF",
// `CCharRagdollFallBehavior`) and drifting with the animation's blend-out following the body
// ("CCVC", `CCharDirectionalRagdollBehavior`). Each saves the ragdoll's state when it takes the ragdoll
// and restores it by its id when it ends. Main thread only.
#pragma once

#include <cstdint>

#include "game/characters/body/reactions/char_projection_behavior.h"

// "CCSU": states 0 and 2 get up from side 2, 1 and 3 from side 1; state 4 is only requested and becomes
// the alternative get-up (2 or 3) of the side.
class CCharSupportBehavior : public CCharacterBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void Manage() override;

    virtual void WaitAnimEndA();
    virtual void WaitAnimEndB() { WaitAnimEndA(); }
    // True when the body lies on side 1: the majority of three bone-pair votes.
    virtual bool DetermineSide();
    virtual bool TestBonePair(uint64_t rightKey, uint64_t leftKey);
    virtual void Finish();

    void HoldRagdoll();
    CCharacterRagDoll* RagDoll() const;

    uint64_t exitBehaviorId = 0;  // "ExitBehavior"
    CBehavior* exitBehavior = nullptr;
    int32_t savedRagdollState = -1;
    uint8_t finishedFlag = 0;
    uint64_t boneRef = 0;    // "BoneRef"
    uint64_t boneLeft = 0;   // "BoneLeft"
    uint64_t boneRight = 0;  // "BoneRight"
};

// The majority of three votes: the first when another agrees with it, else the second.
bool MajorityOfThree(bool first, bool second, bool third);

// "CCDF": state 0 falls in ragdoll mode 3, state 1 rests in mode 1.
class CCharRagdollFallBehavior : public CCharacterBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void Manage() override;

    virtual void UpdateFalling();
    virtual void UpdateAtRest() {}

    CCharacterRagDoll* RagDoll() const;

    int32_t savedRagdollState = -1;
    float stiffnessOffset = 0.0f;   // "StiffnessOffset": stored only
    float elasticityOffset = 0.0f;  // "ElasticityOffset": stored only
    float minLinearSpeed = 0.8f;    // "MinAirLinearVelocity"
    float minAngularSpeed = 0.8f;   // "MinAirAngularVelocity"
};

// "CCVC": one state for the whole run; the ragdoll drifts in mode 3.
class CCharDirectionalRagdollBehavior : public CCharacterBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void OnStateChanged(int32_t previous, int32_t current) override;
    void Manage() override;

    void StartDrift();
    CCharacterRagDoll* RagDoll() const;

    float blendOut[kBlendOutCount] = {1, 0, 0, 0, 0, 0, 0};
    Vec4 measuredDirection = {0, -1, 0, 0};
    Mat44 bodyMatrix = kMat44Identity;
    int32_t savedRagdollState = -1;
};

// The root body's local inertia while drifting.
inline constexpr float kDriftInertia[3] = {1.0f, 1000.0f, 5000.0f};

// Registers "CCSU", "CCDF" and "CCVC".
void RegisterRagdollReactionClasses();
