// The player's hero ("AHRO", `VoskarEntity`): a character with a table of named bone links and tuning
// values, four layer-behaviour slots beside the running behaviour, sixty state timers, attack-level and
// guard-stamina gauges and the objects held in his hands. The first hero loaded is `g_Hero`. Main thread
// only: everything runs inside the manager passes.
#pragma once

#include <cstdint>

#include "game/characters/character/character.h"
#include "game/hero/base/fight_lock.h"
#include "game/hero/base/hero_behavior.h"
#include "game/hero/base/hero_queries.h"
#include "game/hero/constraint_surfaces.h"
#include "game/objects/weak_ref.h"

class CAnimPlayer;
class CInputConfig;

// ---- Bone links and tuning values read from the hero's node.
enum EHeroBone : int32_t {
    kHeroBoneHandLeft,
    kHeroBoneHandRight,
    kHeroBoneLamp,
    kHeroBonePelvis,
    kHeroBoneStomach,
    kHeroBoneTrunk,
    kHeroBoneShoulders,
    kHeroBoneNeck,
    kHeroBoneHead,
    kHeroBoneSubjHead,
    kHeroBoneClavicleLeft,
    kHeroBoneClavicleRight,
    kHeroBoneWristLeft,
    kHeroBoneWristRight,
    kHeroBoneFootLeft,
    kHeroBoneFootRight,
    kHeroBoneIndex3Left,
    kHeroBoneCount
};

// The key and the default bone name of each link, in the order above.
struct CHeroBoneKey {
    const char* key;
    const char* defaultBone;
};
extern const CHeroBoneKey kHeroBoneKeys[kHeroBoneCount];

// A bone id: the low word of HashName64 of the bone's name.
uint32_t HeroBoneId(const char* bone);

// The angular-velocity tuning of the first-person view, as read (degrees), and once resolved.
struct CAngularVelocitySetup {
    float maximum = 0.0f;  // "AngularVelocityMax"; radians after Init
    float fadeIn = 0.0f;
    uint64_t fadeInCurveId = 0;
    float percentMinOutside = 0.0f;
    float percentMaxOutside = 0.0f;
    float quickMovementMaxAngle = 0.0f;  // degrees as read; its cosine after Init
    float quickMovementRestartingPercent = 0.0f;
    int32_t modes[2] = {0, 0};

    void Read(const oxXMBNode& node);
};

struct CHeroSetup {
    uint32_t bones[kHeroBoneCount] = {};
    uint64_t actorInventoryId = 0;
    CEntity* actorInventory = nullptr;
    uint64_t camNoiseId = 0;
    CEntity* camNoise = nullptr;
    float noiseIntensityWalking = 0.4f;
    float noiseIntensityRunning = 0.6f;
    CAngularVelocitySetup angularHorizontal;
    CAngularVelocitySetup angularVertical;
    uint64_t curveTestIds[2] = {0, 0};
    float effortMin = 4.0f;
    float effortMax = 10.0f;
    float effortDurationToMax = 4.0f;
    float effortDurationToReset = 2.0f;
    float effort = 0.0f;
    float effortGainPerSecond = 0.0f;
    float effortLossPerSecond = 0.0f;

    // The 17 links (their defaults for absent keys) and the other keys.
    void Read(const oxXMBNode& node);
    // Gain = maximum / duration to maximum, loss = maximum / duration to reset (0 for a duration of 0).
    void ComputeEffortRates();
    void Clear();
};

// The objects in the hero's hands: entry 0 with the left-hand layer, entries 1 and 2 with the right.
struct CHeroHeldObjects {
    CEntity* owner = nullptr;
    CWeakRef entries[3];
    CWeakRef further[3];
    uint32_t dropped = 0;
    int32_t rememberedCodes[4] = {-1, -1, -1, -1};
    CWeakRef rememberedObject;
    uint32_t rememberedWord = 0;
    uint8_t rememberedByte = 0;

    ~CHeroHeldObjects() { Unlink(); }
    void Reset();
    void Unlink();
    CEntity* Entry(int32_t i) const;
};

// The hero's control-input record: the eight values refreshed from `g_Hero`'s input configuration.
class CHeroControlInput : public CCharacterControlInput {
  public:
    void Refresh() override;
};

// A behaviour request the hero waits to start (all codes -1: none).
struct CHeroBehaviorRequest {
    int32_t behaviorCode = -1;
    int32_t codes[3] = {-1, -1, -1};
    uint8_t sendActionMessages = 0;
    CEntity* target = nullptr;
    uint8_t carryByte = 0;
    void* handling = nullptr;
};

enum EHeroFlags : uint32_t {
    kHeroSubjectiveView = 1u << 0,
    kHeroGroundReference = 1u << 6,
    kHeroUnbalanced = 1u << 7,
    kHeroContextAnim = 1u << 8,
    kHeroInventoryStarted = 1u << 30,
};

class VoskarEntity : public CCharacter {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AHRO"
    static constexpr int32_t kLayerSlots = 4;
    static constexpr int32_t kStateCount = 60;
    static constexpr uint32_t kBodyLayer = 21;
    static constexpr uint32_t kRagdollLayer = 19;
    static constexpr uint32_t kMoveFilter = 0x10000;

    VoskarEntity();
    ~VoskarEntity() override;
    static CEntity* Create(void* memory);

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Enable() override;
    void Disable() override;
    void Reset() override;
    // The run-time reset shared by Init and the disabling with the body.
    void ResetRuntime();
    void ClearPendingBehaviorRequest();
    // The bone links the skeleton (a skeleton block; none for null) does not hold become 0.
    void ResolveBoneLinks(const uint8_t* skeleton);

    // ---- Frame passes (passes 2 and 4 are the entity base's: the running behaviour, then the layers)
    void Manage() override;
    void UpdateLayers() override;
    void UpdateLayersPaused() override;
    void ManageLayers() override;
    void PostUpdateLayers() override;
    int32_t HandleMessage(CEntity* sender, CMsg& message, EntityMsgThunk entityHandler,
                          BehaviorMsgThunk behaviorHandler) override;
    void OnBehaviorChanged(CBehavior* previous, CBehavior* next) override;
    // The eye point in the hero's frame; always true.
    bool GetEyePoint(Vec4& out) const;

    // ---- Layer slots
    bool SetLayerBehavior(int32_t slot, CHeroLayerBehavior* behavior, int32_t state, CEntity* object);
    bool SetLayerBehaviorByClass(int32_t slot, int32_t classId, int32_t state, CEntity* object);
    CHeroLayerBehavior* GetLayerBehavior(int32_t slot) const;
    CBehavior* GetMainBehavior() const;
    CHeroLayerBehavior* GetHandLayerForEntry(int32_t entry) const;
    // The first instanciated behaviour of the class, null when none.
    CBehavior* FindInstanciatedBehavior(uint32_t classCode) const;

    // ---- State timers and queries
    bool IsStateActiveFor(int32_t state, float duration) const override;
    bool IsStateInactiveFor(int32_t state, float duration) const;
    int32_t ClearStateTimers();
    void UpdateStateTimers();
    bool EvaluateState(int32_t state) const;
    void SetModeUnbalanced(bool on);
    bool IsMainLayerReady() const;
    bool IsInCheatFlyBehaviour() const;
    // The right-hand layer is a handled-object behaviour ("HHDL") holding the object (any with null).
    bool IsHandlingObject(const CEntity* object) const;
    bool IsStrikingWithObject(const CEntity* object) const;
    bool IsUsingHandObject(const CEntity* object) const;

    // ---- Other operations
    // True (and the hero moved) when the body fits at the matrix.
    bool TryMoveTo(const Mat44& matrix);
    void SetMatrixWithBody(const Mat44& matrix) override;
    bool RecordsHitDetails() const override { return true; }
    void CreateControlInput() override;
    // Leaving the world box still ends the hero; falling for long does not (his behaviours judge falls).
    void OutOfWorldCheck() override;
    CAnimPlayer* Player() const;

    CHeroSetup setup;
    CInputConfig* inputConfig = nullptr;
    CInputConfig* defaultInputConfig = nullptr;
    uint32_t heroFlags = 0;
    uint32_t heroFlags2 = 0;
    CHeroHeldObjects* heldObjects = nullptr;
    CHeroLayerBehavior* layerBehaviors[kLayerSlots] = {};
    CHeroLayerBehavior* previousLayerBehaviors[kLayerSlots] = {};
    float stateTimers[kStateCount] = {};
    CHeroBehaviorRequest pendingBehaviorRequest;
    float frameTimers[3] = {};
    Vec4 eyeOffset = {0.0f, 1.65f, 0.0f, 1.0f};
    float groundReference = 0.0f;
    float groundReferenceSmoothed = 0.0f;
    Mat44 savedMatrix = kMat44Identity;
    int32_t lookAtLevel = 0;

    float attackLevelMaximum = -1.0f;
    float attackLevelConsideredHard = -1.0f;
    float attackLevelToAddPerBlow = -1.0f;
    float attackLevelDecreaseSpeed = -1.0f;
    float guardStaminaMaximum = -1.0f;
    float guardStaminaToRemovePerHit = -1.0f;
    float guardStaminaRestoredPerSecond = -1.0f;
    float attackLevel = 0.0f;
    float guardStamina = 0.0f;
    uint64_t camDefaultTargetId = 0;
    CEntity* camDefaultTarget = nullptr;
    float maxLockTime = 5.0f;
    float maxLockTimeNoVisibility = 1.0f;
    float maxLockTimeAfterCollision = 1.0f;
    float maxExtraCameraTime = 1.0f;
    float lockCameraTimer = 0.0f;
    float invincibleDelayBetweenHits = 0.0f;
    uint8_t invincibleAfterHit = 0;
    float invincibleTimer = 0.0f;
    float hitPeakA = -1.0f;
    float hitPeakB = -1.0f;
    uint8_t hitBytes[2] = {};
    int32_t nbMotolovToMake = 50;
    int32_t nbBleedingWoundsToStop = 5;
    int32_t nbRatzToKick = 10;
    uint64_t videoSetupIds[3] = {};
    uint64_t handlingConstraintSurfacesId = 0;
    CConstraintSurfaceSet* constraintSurfaces = nullptr;
    uint8_t handlingObject = 0;
    float contextAnimTime = 0.0f;
    float contextAnimDuration = 0.0f;
    uint32_t pelvisBone = 0;
    uint32_t stomachBone = 0;

    // ---- Behaviour base, state queries and fight lock
    // The look target (hero frame) and its blend time; with the camera flag it follows the camera.
    void AimAtCameraTarget(float blend);
    void SetLookTarget(float x, float y, float z, float blend);
    // Plays again, through the behaviour, the node its layer has queued, else the layer's current one.
    void ReplayLayerNode(CHeroBehavior* behavior);
    // The player's intentions, vetoed by the blocked actions, the status bits and any running state.
    bool HasUTurnGesture() const;
    float GetMoveMagnitude() const;
    void UpdateMoveInput();
    Vec4 GetPrimaryMoveDirection() const;
    Vec4 GetSecondaryMoveDirection() const;
    float GetPrimaryMoveMagnitude() const;
    int32_t GetMoveSector() const;
    bool IsRunInputActive() const;
    bool WantsWalk() const;
    bool WantsRun(uint8_t* outHeldOnly) const;
    bool WantsJump() const;
    bool WantsLeftSwitch(uint8_t* outHeldShort);
    bool WantsRightSwitch(uint8_t* outHeldShort);
    bool IsUTurnHeld() const;
    bool HasActivity() const;
    Vec4 GetMoveDirection() const;
    float GetForwardInput();
    float GetSideInput();
    float GetLookAxisX() const;
    float GetLookAxisY() const;
    float GetAimAxisX() const;
    float GetAimAxisY() const;
    float GetHandleStickY() const;
    float GetHandleStickX() const;
    Vec4 GetCameraMoveDirection() const;
    int32_t GetCameraMoveSector() const;
    float GetStickX() const;
    float GetStickY() const;
    bool WantsKick() const;
    bool WantsEjectFromVehicle() const;
    bool WantsExitVehicle() const;
    bool WantsReload() const;
    bool WantsInventory();
    bool WantsHealingMode() const;
    bool WantsSubjectiveView() const;
    bool IsInSubjectiveViewRequest() const;
    bool WantsHandUseStart(CEntity* object) const;
    bool WantsHandUseStop(CEntity* object) const;
    bool IsLaunchPressed() const;
    bool WantsRightUseStart(CEntity* object) const;
    bool WantsRightUseStop(CEntity* object) const;
    bool IsHandleHeld() const;
    bool WantsHandleStart(CEntity* object) const;
    bool WantsHandleStop(CEntity* object) const;
    bool IsEyesControlHeld();
    bool WantsLeaveFissure() const;
    bool WantsLeaveFissureLeft() const;
    bool WantsLeaveFissureRight() const;
    bool WantsLeaveFissureBack() const;
    // The inventory's busy byte (false while the hero has no inventory).
    bool IsInventoryBusy() const;
    // Any occupied layer slot's state has a flag of the mask; every occupied one has one.
    bool AnyLayerHas(uint64_t mask) const;
    bool EveryLayerHas(uint64_t mask) const;
    bool IsActionBlocked(int32_t index) const;
    // The hand record of the object held in both hands (entry 2); the default for none.
    const CHeroObjectHandRecord& BothHandsRecord() const;
    // Armed: the left or the right layer behaviour holds a weapon.
    bool IsArmed() const;

    Vec4 velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    CEntity* stateCamera = nullptr;
    Vec4 lookTarget = {0.0f, 1.65f, 0.0f, 1.0f};
    float lookTargetBlend = -1.0f;
    uint8_t lookTargetFollowsCamera = 0;
    CWeakRef lockTarget;
    CFightLock fightLock;
    float resetDelay = 2.0f;  // seconds the death trigger gives before the hero is reset
    uint8_t blockedActions[kHeroBlockedActions] = {};
    CHeroMoveBlock moveBlocks[2];       // primary (camera-relative), secondary (hero-relative)
    int32_t moveSectorHistory[4] = {};  // newest first
    uint8_t switchHeld[2] = {};  // left, right
    float switchHeldTime[2] = {};
    float runHeldTime = 0.0f;

  private:
    void FillStandingSlots();
    void FollowGround();
    void ReleaseConstraintSurfaces();
    void WriteConstraintSurfacesDump() const;
};

// `g_Hero` (declared with the actor behaviours, which ask for it below the hero's library) is the first
// hero loaded, null until then and after his destruction; `g_HeroRef` is a weak reference to him.
extern CWeakRef g_HeroRef;
// `g_Hero` as the hero he is; null when none (or when a test put another actor there).
inline VoskarEntity* HeroEntity() {
    return dynamic_cast<VoskarEntity*>(g_Hero);
}

// What the game installs when the first hero initialises (the camera's, the scripts' and the physics
// queries' view of him) and removes at his Term.
struct CHeroHooks {
    void (*install)(VoskarEntity& hero) = nullptr;
    void (*remove)(VoskarEntity& hero) = nullptr;
};
void SetHeroHooks(const CHeroHooks& hooks);

// Registers "AHRO" and the hero behaviour bases; the first call only.
void RegisterHeroClasses();
