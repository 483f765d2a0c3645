// The character ("ACHR"): the actor with a body of its own, base of the hero and of the non-player
// characters. It owns the optional body components its descriptor names; of them, the ragdoll ("RagDoll")
// is made here. The character drives it each frame: the ragdoll's hits and hit-zone boxes in the update,
// its step and blend back on the pose in the pose hook, and its activation when the character is enabled
// (with "ActiveByDefault"). The limb rig ("IK_Limb"), the look-at chain ("LookAt") and the head watch
// ("Eye") are made here too and run on the frame's pose before the ragdoll's step (character_body_ik.cpp).
// The cloth ("Cloth") is made here too (character_cloth.cpp). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/platform/math/geometry.h"
#include "game/characters/body/ik/bone_chain.h"
#include "game/characters/character/fight_state.h"
#include "game/characters/character/reaction_body.h"
#include "game/effects/ribbons/ribbons.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/world/scene/position.h"

class CCharacter;
class CCharacterCloth;
class CClimbLevelSet;
class CEscortFollowed;
class CEscortLeader;
class CFireHit;
class CHoldPositionSeats;
struct CClimbProbe;
struct CClimbTestResult;
class CCharacterClothOwner;
class CCharacterHairBlend;
class CHeadJiggle;
class CCharacterLightRecord;
class CCharacterRagDoll;
class CLimbRig;
class CLookAtChain;
struct CEyeWatch;

// One of a character's own look-at requests: with a target the chain looks at its point (fading in over
// fadeIn, the distance check off); without one it is released (over fadeOut, the check on). Unused slots
// are skipped.
struct CLookAtRequest {
    uint8_t used = 0;
    uint8_t hasTarget = 0;
    Vec4 point = {0, 0, 0, 1};
    float fadeIn = 0.4f;
    float fadeOut = 0.4f;
};

// One avoidance shape of a character's list: where it lies, its direction, radius and kind.
struct CAvoidanceShape {
    Mat44 matrix = kMat44Identity;
    Vec4 vector = {0, 0, 0, 0};
    float radius = 0.0f;
    int32_t kind = 0;
};

// A vehicle as the characters see it, kept by the vehicle code: its entity (matrix and body), who drives it
// and its velocity (four floats).
class CVehicleView {
  public:
    virtual ~CVehicleView() = default;
    virtual CEntity* VehicleEntity() = 0;
    virtual CEntity* Driver() const = 0;
    virtual Vec4 Velocity() const = 0;
    // Its seats (null: it takes no passengers).
    virtual const CHoldPositionSeats* HoldPositions() const { return nullptr; }
    // Its body-parts record: whether it has one, the percentage it reports and the limit above which no one
    // boards (in the same unit).
    virtual bool HasBodyParts() const { return false; }
    virtual float BodyPartsPercent() const { return 0.0f; }
    virtual float BoardingLimit() const { return 0.0f; }
    // Its articulated parts: whether it has them and whether one is still moving.
    virtual bool HasArticulatedParts() const { return false; }
    virtual bool ArticulatedPartMoving() const { return false; }
};

// The holder a character sits in: the vehicle of its seat (null when none).
struct CVehicleHolder {
    CVehicleView* vehicle = nullptr;
};

// A character's control-input record: eight values that a player-driven character refreshes from the
// player's input each frame. The base's record keeps them at 0: its Refresh does nothing.
class CCharacterControlInput {
  public:
    static constexpr int32_t kValues = 8;
    virtual ~CCharacterControlInput() = default;
    virtual void Refresh() {}
    float values[kValues] = {};
};

// The ground probe the leg rigs (limbs 2 and 3) follow while ground adaptation is on: each update casts
// a short ray from just above the animated foot along the foot's third axis and, on ground, plants the
// foot on it (raised 0.05 along the ground's normal, the ground's normal as its up axis).
class CLimbGroundProbe : public CIKLimbCallback {
  public:
    static constexpr float kRayRaise = 0.1f;
    static constexpr float kRayLength = 0.15f;
    static constexpr float kFootLift = 0.05f;
    // The limb's target in model space from the foot the ground holds (legs only; others untouched).
    void Target(CIKLimb& limb, const Mat44& root) override;
    // The world frame of the foot `foot` (world) planted on the ground below it; `foot` when none is hit.
    void CastFoot(const CIKLimb& limb, const Mat44& foot, Mat44& out) const;
    // The ground ray in the world's collision layer 3; false when nothing is hit.
    virtual bool CastGround(const Vec4& start, const Vec4& direction, float length, Vec4& point,
                            Vec4& normal) const;
    CCharacter* owner = nullptr;
};

// A character's blood trails ("BloodTrails"): one entry per element, its ribbon description
// ("BloodRibbonDesc": a ribbon's keys, or an array whose first element holds them) and its decal type
// ("DecalType") kept. The ribbon's material is bound at Init and let go at Release.
struct CBloodTrail {
    CRibbonDesc ribbon;
    uint8_t hasRibbon = 0;
    int32_t decalType = 0;
    CResourceBank* bank = nullptr;
};
struct CBloodTrailSet {
    // An array node's elements (any other node: none), in the bank's arena; no room gives none.
    void Read(CResourceBank* owner, const oxXMBNode& node);
    void Init(CResourceBank* owner);
    // The materials bound at Init are let go; the entries stay.
    void Term();
    void Release();
    int32_t count = 0;
    int32_t capacity = 0;
    CBloodTrail* entries = nullptr;
};

// The block a character's pass 2 calls once per frame when it has one (`CreateAuxBlock`).
class CCharacterAuxBlock {
  public:
    virtual ~CCharacterAuxBlock() = default;
    virtual void Run() {}
    uint32_t words[8] = {};
};

// The running state's action flags the character tests.
enum ECharacterStateFlags : uint64_t {
    kCharacterStateHold = 0x2,
    kCharacterStateDead = 0x4,
};

class CCharacter : public CActorEntity, public IScriptCloth, public IScriptFighter {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ACHR"

    CCharacter();
    ~CCharacter() override;

    // The actor's keys, then "RagDoll" (its first element); then the control-input record is made.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The ragdoll and the control-input record released and destroyed, then the actor's runtime.
    void ClearRuntime() override;
    // The actor's Init, then the ragdoll tied to the character's physics system and skeleton.
    void Init() override;
    void Term() override;
    // With "ActiveByDefault" the ragdoll starts with the character.
    void Enable() override;
    // Activates the ragdoll when its description says so (auto-tuning keeps ragdolls as they are): on
    // enabling, so that its bodies follow the pose rather than lie where they were made.
    void ActivateRagDollByDefault();
    // While one of its zones strikes and its own or its fight target's ragdoll is out of the world (where no
    // contact reports a touch), the blow meets the target's zones on the two poses; the hit goes out with
    // the ragdoll's other hits.
    void StrikeFightTargetByPose();
    void Disable() override;
    void Reset() override;
    // The actor's management, then the ragdoll's hits, its hit-zone boxes and its pose step.
    void Manage() override;
    oxPhysController* GetRagdollBody() const override;

    // True when the running behaviour is in the state and has been for more than the duration.
    virtual bool IsStateActiveFor(int32_t stateId, float duration) const;
    // The character's attitude towards the other entity: -1 (none) here; 1 and 2 are hostile.
    virtual int32_t GetAttitude(const CEntity* other) const {
        (void)other;
        return -1;
    }
    // A hold timer above 0, or the running state has action flag 0x2.
    bool IsStateFlag2Active() const;
    // The running state has action flag 0x4.
    bool IsDead() const;
    // The running behaviour's state has the flag of the dying and dead states.
    bool IsDying() const;
    // The busy timer has not run out.
    bool IsBusy() const { return holdTimer > 0.0f; }
    // The hit type a reaction to the hit goes by.
    int32_t GetEffectiveHitType(int32_t hitType) const;
    // When true, the character's hit handler records the hit's details first; the base does not.
    virtual bool RecordsHitDetails() const { return false; }
    // Appends a shape to a character's avoidance list.
    static void AddAvoidanceShape(std::vector<CAvoidanceShape>& list, const Mat44& matrix, const Vec4& vector,
                                  int32_t kind, float radius);

    // Makes the character's control-input record in its bank's arena (null when the arena has no room).
    virtual void CreateControlInput();

    // ---- Climb test (climb/climb_behavior.cpp)
    // The climb ahead of him for the gait (kind 0 walk, 1 run, 2 jogging, 3 strafe) on the levels: the climb
    // type, 0 when none, with the result filled; the debug draw marks the target (green) or him (red).
    int32_t TestClimb(const CClimbLevelSet& levels, int32_t kind, CClimbTestResult& result, bool debugDraw);
    // The probe along the direction the test runs; false when it finds nothing to climb.
    bool ProbeClimb(const CClimbLevelSet& levels, const Vec4& direction, int32_t kind, CClimbProbe& probe,
                    bool debug);

    // Brings a saved ragdoll state back after the delay (an id below 0 cancels a pending one).
    void RestoreRagDollStateIn(int32_t stateId, float delay);

    CCharacterRagDoll* ragDoll = nullptr;
    CCharacterControlInput* controlInput = nullptr;
    int32_t ragDollRestoreId = -1;
    float ragDollRestoreTimer = 0.0f;
    float holdTimer = 0.0f;
    oxAnmSkeleton skeletonView;  // the skeleton the ragdoll is tied to
    std::vector<CAvoidanceShape> avoidanceShapes;
    // The vehicle holder the character sits in (set by the vehicle code; null when in none).
    CVehicleHolder* vehicleHolder = nullptr;
    CVehicleHolder* GetVehicleHolder() const { return vehicleHolder; }

    // ---- Reactions (thrown, lying, getting up)
    // The side the body lies on as the projection behaviour decided it: 0 undecided, 1 or 2.
    int32_t lyingSide = 0;
    // The lying time a projection uses instead of its own when >= 0.
    float lyingTimeOverride = -1.0f;
    // The hit the next projection applies to its ragdoll is the last reaction's impulse, point and bone
    // (`m_ReactionImpulse`, `m_ReactionPoint`, `m_ReactionBoneId`; bone 0: none).
    // The lying side the drawn pose was last logged for (0: none since the character got up).
    int32_t loggedLyingSide_ = 0;
    // ---- end of reactions
    // ---- Limb IK, look-at chain and head watch
    static constexpr int32_t kLookAtRequests = 3;
    CLimbRig* limbRig = nullptr;
    CLookAtChain* lookAtChain = nullptr;
    CEyeWatch* eyeWatch = nullptr;
    CLookAtRequest lookAtRequests[kLookAtRequests];
    // Starts the chain on an entity (null: nothing), which is then followed each frame; an entity that goes
    // leaves the chain on its stored point.
    void LookAtEntity(CEntity* entity);
    // The world point the chain looks at: the followed entity's "BoneToTarget" bone when it is an animated
    // actor, else its position; without one the chain's own point.
    Vec4 LookAtTargetWorld() const;
    CWeakRef lookAtTarget;
    // One frame of an alignment from one matrix to another at progress p (growing to 1 over the frames
    // gameplay code calls it): the controller moved and turned along it (AlignCharacterToMatrix), the step
    // written into the limb rig for its next body pass.
    void StartAlignment(const Mat44& from, const Mat44& to, float progress, float weight);
    // The watched point for the head watch's mode (false: none): the current camera's position for mode 0,
    // the hero raised by 1 for mode 2.
    bool EyeWatchTarget(Vec4& point) const;

    // ---- Character lights (character_lights.cpp)
    // On every "INST" and "ROPI" instance of the model: the animated flag set, the static flag cleared, and
    // a character-light record ("CULP", both slots off) hung on it. Records come from the bank's arena and
    // are hung again by the next Init.
    void InitEyeBones();
    // Takes the records off the instances again.
    void RemovePoseBlocks();
    CCharacterLightRecord** eyeRecords = nullptr;  // in the bank's arena, one per instance of the model
    uint32_t eyeRecordCount = 0;

    // ---- Cloth (character_cloth.cpp)
    CCharacterCloth* cloth = nullptr;
    CCharacterClothOwner* clothOwner = nullptr;
    CHeadJiggle* hair = nullptr;  // "Hair": the head flesh motion, the script's second cloth
    CCharacterHairBlend* hairBlend = nullptr;
    bool HasCloth() const override { return cloth != nullptr; }
    bool ClothEnabled() const override;
    bool ClothLocked() const override;
    void EnableCloth() override;
    void DisableCloth() override;
    void RequestClothReset() override;
    bool HasSecondCloth() const override { return hair != nullptr; }
    bool SecondClothRunning() const override;
    void StopSecondCloth() override;
    void RestartSecondCloth() override;
    void SetClothWindForce(const Vec4& force) override;
    // ---- end of cloth
    // ---- Head flesh (character_hair.cpp)
    // The "HEAD" bone's world matrix: from the ragdoll's bodies while it is active, else the animated one.
    Mat44 HeadFleshMatrix() const;
    // The weights the blend animation last received and their number (its clip's value count); null
    // without a clip with values.
    const uint32_t* HairBlendValues(uint32_t& count) const;
    void ReportGameEnd() const override;
    // ---- end of head flesh

    // ---- Hit reactions and fight state (character_reactions.cpp)
    // The hit's flag bits as the reactions read them.
    static constexpr uint32_t kHitExplosionLike = 0x2;
    static constexpr uint32_t kHitReactionDecided = CMsgEntHit::kNoPhysicalReaction;  // 0x4
    // With `CanReactToHits`: the fight rules, the reaction and the fight state's record of the hit; then the
    // actor's own hit handling.
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;
    int32_t OnMsgFissureAskCatch(CEntity* sender, CMsgEntFissureAskCatch& message) override;
    int32_t OnMsgEntDie(CEntity* sender, CMsgEntDie& message) override;
    int32_t OnMsgActProjected(CEntity* sender, CMsgActProjected& message) override;
    // Nothing in the character; the hero and the NPCs keep their situations.
    virtual bool IsSituationOn(int32_t id, float minTime) const;
    virtual bool IsSituationOff(int32_t id, float minTime) const;
    virtual void ClearSituations() {}
    // False for the base; the hero and the NPCs react.
    virtual bool CanReactToHits() const { return false; }
    // A partial reaction is running, or the running state has flag 0x2.
    bool IsReacting() const;
    // The running behaviour's current state has flag 0x4 (out of action).
    bool IsStateFlag4() const;
    // The look-at chain's orientation, else the identity; always true.
    virtual bool GetHeadOrientation(Quat& out) const;
    virtual void AdjustTargetPosition(const Vec4& in, Vec4& out) const { out = in; }
    virtual void AdjustTargetPosition2(const Vec4& in, Vec4& out) const { out = in; }
    virtual float GetEntityWidth() const { return 1.0f; }
    virtual float GetEntityHeight() const { return 1.0f; }
    virtual float GetEntityLength() const { return 1.0f; }
    void ReactToHit(CMsgEntHit& message, CEntity* sender);
    int32_t GetHitReactionKind(const CMsgEntHit& message) const;
    // The contacts of the character controller (0 for any other body).
    virtual int32_t ControllerContactCount() const;
    void LogReaction(int32_t kind, float strength) const;
    void PartialRagDollReaction(CMsgEntHit& message, float strength);
    void FullRagDollReaction(CMsgEntHit& message, CEntity* sender, float strength);
    // The reaction state, the gauge and the fight state back to their start.
    void ResetBody();
    // The ragdoll the reactions act on; null without a ragdoll.
    virtual CReactionBody* ReactionBody();
    // 1 and 2 a blow is playing, 0 none: the fight state's blow mode.
    int32_t FightState() const override { return m_Fight.m_BlowMode; }
    void SaveContext(CChunkWriter& stream) override;
    void RestoreContext(CChunkWriter& stream) override;
    void MidUpdate() override;

    int32_t m_HitReactionKind = 0;
    int32_t m_Category = 1;
    float m_Dangerosity = 100.0f;
    float m_FightTicketCost = 0.0f;
    CFissureCatchGauge* m_FissureCatch = nullptr;
    // Its fire hits and burn-out ("FireHit"); null without the record.
    CFireHit* m_FireHit = nullptr;
    // The escort roles ("CompLeader", "CompFollowed"); null without them.
    CEscortLeader* m_EscortLeader = nullptr;
    CEscortFollowed* m_EscortFollowed = nullptr;
    float m_HitReactionDuration = 0.0f;
    float m_HitReactionTimer = 0.0f;
    int32_t m_PendingCollisionBone = -1;
    Vec4 m_ReactionImpulse = {0, 0, 0, 0};
    Vec4 m_ReactionPoint = {0, 0, 0, 1};
    uint64_t m_ReactionBoneId = 0;
    float m_ReactionStrength = -1.0f;
    int32_t m_HeadBone = -1;
    CFightState m_Fight;
    CCharacterReactionBody reactionBody_{ragDoll};

    // The leg rigs (2 and 3) follow the ground probe, or stop following it.
    void SetupLimbGroundAdaptation();
    void ClearLimbGroundAdaptation();
    // The AI record's body points: the world positions of the ragdoll's bodies that have a hit zone (none
    // without a ragdoll); nothing without a record.
    void SyncAiBodyPoints();
    // 0 head, 1 body, 2 shoulders: the translation row of that position; any other leaves `out` alone.
    void GetReferencePoint(int32_t which, Vec4& out) const;
    // The block pass 2 runs: eight zero words in the bank's arena (null when there is no room).
    virtual void CreateAuxBlock();
    // The body out of the physics world: unless ragdolls are being tuned, the ragdoll reset, the head flesh
    // stopped and the cloth enabled; into it: a ragdoll blending out stopped, the head flesh restarted,
    // the cloth on when it is off and not locked.
    void RemoveBodyFromWorld() override;
    void AddBodyToWorld() override;
    // [Cheat] "FlyEyes": the eye bones turned 0.8 rad about their Y axis (outwards) and made ten times
    // larger, on the frame's final pose.
    void ApplyFlyEyes();
    static void ApplyFlyEyesToPose(const oxAnmSkeleton& skeleton, Mat44* pose, uint32_t count);
    void PostUpdate() override;

    CPositionChoice m_HeadPosition;
    CPositionChoice m_BodyPosition;
    CPositionChoice m_ShouldersPosition;
    CBloodTrailSet m_BloodTrails;
    CCharacterAuxBlock* m_AuxBlock = nullptr;
    CLimbGroundProbe m_GroundProbe;
    // ---- end of hit reactions and fight state

  private:
    void ReadBodyIk(const oxXMBNode& node);
    void InitBodyIk();
    void ResetBodyIk();
    void TermBodyIk();
    void ReleaseBodyIk();
    // The watch's step, then the pose hook: the look-at requests, the chain's solve, the body pass.
    void UpdateBodyIk();
    void ReportHeadTurn(const Mat44& before, int32_t headBone, int32_t left, int32_t right);
    bool eyeWatchLogged_ = false;
    // The head's turn is said once per watch, when the watch holds its angles (they reached their targets).
    bool eyeWatchHeadLogged_ = false;
    float eyeWatchLastYaw_ = 0.0f;
    float eyeWatchLastPitch_ = 0.0f;
    // ---- end of limb IK, look-at chain and head watch
    // ---- Cloth (character_cloth.cpp)
    void ReadCloth(const oxXMBNode& node);
    // The grid is built and started on the first frame with a pose after every Init and Reset.
    void ResetCloth();
    // The start when pending, the world entry or exit with the ragdoll, the bones written after the pose.
    void UpdateCloth();
    void TermCloth();
    void ReleaseCloth();
    bool clothStartPending_ = false;
    bool clothSettledLogged_ = false;
    // ---- end of cloth
    // ---- Head flesh (character_hair.cpp)
    void UpdateHair();
    // The jitter box around the force; the mean of the log starts again.
    void SetHairForce(const Vec4& force);
    float hairNeutralSum_ = 0.0f;
    int32_t hairFrames_ = 0;
    // ---- end of head flesh
    void ReleaseRagDoll();
    void ReleaseControlInput();
    // The pose hook: the ragdoll's step on the frame's pose.
    void UpdatePose();
    // Once per lying side the projection decides: how the drawn trunk lies (the line from the "TRUNK" bone
    // up to "HEAD", against the vertical), for a skeleton that has both.
    void LogDrawnLying(const Mat44* pose, uint32_t count);
};

// The character behaviours' base ("_CHR").
class CCharacterBehavior : public CActorBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    // A running character sub-behaviour answers; else the current state must have flag 0x8, and with flag
    // 0x10 only action kinds 0 and 27 are accepted.
    virtual bool AcceptsHeroAction(int32_t actionKind) const;
    // Whether the hero may open his inventory, enter the subjective view, and accept it (already in it
    // when the argument is true) while this behaviour runs; all true by default.
    virtual bool AllowsInventory() const { return true; }
    virtual bool AllowsSubjectiveView() const { return true; }
    virtual bool AcceptsSubjectiveView(bool inSubjectiveView) const {
        (void)inSubjectiveView;
        return true;
    }
};

void RegisterCharacterClasses();
// Full hit reactions whose projection is being dispatched (raised for the dispatch).
int32_t ProjectionsInProgress();

// Moves a character controller (kind 2; nothing for other bodies) towards the point a share p of the way
// from `from`'s translation to `to`'s within the frame time, placed exactly on `to` once p reaches 1 and it
// arrives (or hardly moves); and turns it towards the forward axis blended from `from`'s to `to`'s.
void AlignCharacterToMatrix(CCharacter& character, const Mat44& from, const Mat44& to, float progress);
