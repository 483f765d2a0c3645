// The player's hero ("AHRO", `VoskarEntity`): a character with a table of named bone links and tuning
// values, four layer-behaviour slots beside the running behaviour, sixty state timers, attack-level and
// guard-stamina gauges and the objects held in his hands. The first hero loaded is `g_Hero`. Main thread
// only: everything runs inside the manager passes.
#pragma once

#include <cstdint>

#include "game/camera/game/follow_config.h"
#include "game/characters/character/character.h"
#include "game/characters/character/fight_state.h"
#include "game/characters/character/stimuli_generator.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/base/fight_lock.h"
#include "game/hero/base/hero_behavior.h"
#include "game/hero/base/hero_queries.h"
#include "game/hero/entity/hero_services.h"
#include "game/hero/entity/hero_views.h"
#include "game/hero/hands/constraint_surfaces.h"
#include "game/objects/motions/motions.h"
#include "game/objects/weak_ref.h"
#include "game/postfx/spectral/spectral_view.h"

class CAiEntity;
class CAnimPath;
struct CHeroWalkSpeeds;
class CAnimPlayer;
class CChapter;
class CHeroHandicapManager;
class CHeroLifeSystem;
class CInputConfig;
struct CQTEHud;
class CSubjectiveViewParams;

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

// The hero's hand entries: what the left hand (entry 0), the right hand (1) and both hands (2) hold, each
// with its previous occupant, and the object held for a hero action. Entry 0 is the left-hand layer's,
// entries 1 and 2 the right one's. Setting an entry links the object to the hand's bone.
struct CHeroHands {
    CEntity* owner = nullptr;  // the hero
    CWeakRef entries[3];
    CWeakRef further[3];   // the previous occupant of each entry
    uint32_t dropped = 0;  // the hand state: cleared whenever the left or right entry changes
    int32_t rememberedCodes[4] = {-1, -1, -1, -1};  // the held action: code and three arguments
    CWeakRef rememberedObject;                      // the object held for that action
    uint32_t rememberedWord = 0;                    // the hand state saved while it is held
    uint8_t rememberedByte = 0;  // the held action is a carry ("HHMC", "HHMH", "HHML", "HHMR")
    // The entry's object has heard that the hand grips it (HandGrabObject answered true).
    uint8_t gripped[3] = {0, 0, 0};

    ~CHeroHands() { Unlink(); }
    void Reset();
    void Unlink();
    CEntity* Entry(int32_t i) const;

    // Entries 0, 1, 2 (null otherwise) and their previous occupants.
    CEntity* GetHandEntryObject(int32_t i) const { return Entry(i); }
    CEntity* GetPreviousHandObject(int32_t i) const;
    bool HasHandObject() const;
    // The entry holding the object: 0, 1, 2, or -1.
    int32_t FindHandOf(const CEntity* object) const;
    // Mode 0 tests entries 0, 1, 2 in turn, modes 1, 2, 3 only entry 0, 1, 2; an entry matches when it
    // holds an inventory object of the key's type (16-bit type low, sub-type high; sub-type 0xFFFF: any).
    CEntity* GetObjectInHands(int32_t mode, uint32_t typeKey) const;
    bool HasObjectOfTypeInHands(int32_t mode, uint32_t typeKey) const {
        return GetObjectInHands(mode, typeKey) != nullptr;
    }
    // The entry takes the object (null clears it); the object is linked at the hand's bone (both hands:
    // the right hand's; mirrored, at neither). With notify a cleared entry keeps its object as the
    // previous occupant.
    // An object that leaves an entry after it heard the grip hears the hand let go (HandReleaseObject)
    // before the entry changes; the new object hears the grip as soon as it is in its taken state.
    void SetHandEntry(int32_t i, CEntity* object, bool mirrored, bool notify);
    // Every frame: an entry's object that came into the hand before its taken state began hears the grip
    // once it has; one whose taken state has ended since is no longer gripped.
    void UpdateGrips();
    void ClearPreviousHandObject(int32_t i);
    // The inventory hears the entry's object leave (action 4 with the flag), the object hears action 16
    // from the hero, an inventory object goes back to its static behaviour with resetOwner, the entry is
    // cleared.
    void ReleaseHandEntry(int32_t i, uint8_t flag, bool resetOwner);
    void UpdateHandEntryFor(const CEntity* object, uint8_t flag, bool resetOwner);
    // Holds the both-hands object for the hero action (its code and arguments) and gives it back.
    void HoldForAction(int32_t code, int32_t arg1, int32_t arg2, int32_t arg3);
    void EndHoldForAction(int32_t& code, int32_t& arg1, int32_t& arg2, int32_t& arg3);
};
using CHeroHeldObjects = CHeroHands;

// The hero's control-input record: the eight values refreshed from `g_Hero`'s input configuration.
class CHeroControlInput : public CCharacterControlInput {
  public:
    void Refresh() override;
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

    // ---- Frame passes (passes 2 and 4 below)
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
    // The right-hand slot (1) emptied when a handled-object behaviour ("HHDL") holds it.
    void DropHandledObjectLayer();
    CBehavior* GetMainBehavior() const;
    CHeroLayerBehavior* GetHandLayerForEntry(int32_t entry) const;
    // The first instanciated behaviour of the class, null when none.
    CBehavior* FindInstanciatedBehavior(uint32_t classCode) const;
    // ---- Life system ("LifeSystem"): his wounds; his life percentage is its health.
    float GetLifePercent() const override;
    CEntity* LockedTarget() const override { return static_cast<CEntity*>(lockTarget.value); }
    void SaveContext(CChunkWriter& stream) override;
    void RestoreContext(CChunkWriter& stream) override;
    // The hit, at its point (his own position when it has none), to the life system.
    void ApplyHitToLifeSystem(const CMsgEntHit& hit);
    // Built in the bank's arena from the node's "LifeSystem" (its first element), read, owned by him.
    void LoadLifeSystem(CResourceBank* owner, const oxXMBNode& node);
    void ReleaseLifeSystem();
    CHeroLifeSystem* lifeSystem = nullptr;
    // The behaviour of the class the hero runs: a system behaviour, else an instanciated one (the demo's
    // hero owns his behaviours as instanciated ones); null when none.
    CBehavior* FindOwnBehavior(uint32_t classCode) const;
    // By the class: his own behaviour of it, as FindOwnBehavior finds it.
    bool SetBehaviorByCode(uint32_t classCode, int32_t startState) override;
    bool SetBehaviorByCodeWithArgs(uint32_t classCode, const int32_t* arguments) override;
    // ---- Handicaps ("HandicapManager", hero_handicap_link.cpp): built like the life system, which tells it
    // of his health once both are initialised.
    void LoadHandicapManager(CResourceBank* owner, const oxXMBNode& node);
    void InitHandicapManager(CResourceBank* owner);
    void ReleaseHandicapManager();
    CHeroHandicapManager* handicapManager = nullptr;
    // ---- Hands (hands/hero_hand.cpp)
    // The inventory puts the object into the layer of its hand entry, in the take state asked for.
    void GiveObjectToHand(CEntity* object, bool viaOtherHand, bool immediate, bool quick, bool putAwayAfter);
    // The object the running main-layer behaviour chooses for the hand entry; null when it chooses none.
    CEntity* GetObjectForHandEntry(int32_t entry) const;

    // ---- State timers and queries
    bool IsStateActiveFor(int32_t state, float duration) const override;
    bool IsStateInactiveFor(int32_t state, float duration) const;
    // The situations the hit reactions ask for are his state timers: on once the state has held for more
    // than minTime, off once it has failed for more than minTime (a state outside 0..59 is neither).
    bool IsSituationOn(int32_t id, float minTime) const override;
    bool IsSituationOff(int32_t id, float minTime) const override;
    int32_t ClearStateTimers();
    void UpdateStateTimers();
    bool EvaluateState(int32_t state) const;
    void SetModeUnbalanced(bool on);
    bool IsMainLayerReady() const;
    bool IsInCheatFlyBehaviour() const;
    // The right-hand layer is a handled-object behaviour ("HHDL") holding the object (any with null).
    bool IsHandlingObject(const CEntity* object) const;
    // The hero handles that body of a physics object: the handled entity's body is the object and the
    // given key is its reference body (0) or the key that object gives its reference body.
    bool IsHandlingObjectMatching(const oxPhysController* object, uint64_t key) const;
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
    // His hand, torso and inventory layers' variables, which name his animation layers 1 to 4.
    const char* const* GraphLayerVariables() const override;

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
    // The hits his blows are about to deal, and the box his kick strikes (his hit-zone component; null
    // when he has none, and then his kick adds no hit).
    CFightInfoList hitGauge;
    // The kind of the blow he swings a held object with (0x400, 0x800, 0x1000; 0 none): it turns the push
    // of the object's hit.
    uint32_t heldStrikeKind = 0;
    const Obb* kickHitRecord = nullptr;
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
    CHandlingConstraintSurfaces* constraintSurfaces = nullptr;
    uint8_t handlingObject = 0;
    float contextAnimTime = 0.0f;
    float contextAnimDuration = 0.0f;
    uint32_t pelvisBone = 0;
    uint32_t stomachBone = 0;

    // ---- Frame helpers, sub-system objects, own messages and AI presence
    // The sub-system objects and stimuli read from the hero's node (at the end of Load), their release (at
    // ClearRuntime and destruction) and their part of Reset.
    void LoadServices(CResourceBank* owner, const oxXMBNode& node);
    void ReleaseServices();
    void ResetServices();
    // Per-frame helpers of pass 3.
    void UpdateHitPeaks();
    void UpdateSwitchHold();
    void UpdateStatusBytes();
    // The handled object's world box when the right hand's "HHDL" holds an object on a pure dynamic body.
    bool ProbeHandledObject(Obb& out) const;
    void ResetHandledObjectBox();
    void UpdateHandledVibration();
    // The entity operations replaced.
    // The entity base's first; an activation in a current chapter then takes the chapter chain's start-up.
    // One with no chapter current (his bank enables him before the game's start makes one current) owes
    // it: the next forced activation (a checkpoint reached afresh) or update with a chapter current pays it.
    void UpdateActivation(bool force) override;
    void TakeStartUp(const CChapter& chapter);
    void PayOwedStartUp();
    bool startUpOwed = false;
    bool inReset = false;
    void ServiceLayers() override;
    oxPhysController* CreatePhysicsController(uint32_t kind) override;
    // "KICK" in state 23, else "STRIKE" in state 34, for an attack; else the actor's own name id.
    uint64_t GetActorNameId(bool forAttack) const;
    void* GetAiAgent() const;
    // The instanciated behaviour of the class started from the request code (its GetStartState turns the
    // code into a state); false when the hero has none.
    bool RequestBehavior(uint32_t classCode, int32_t requestCode);
    // The instanciated behaviour of the class in the state (-1: its default); kNoClassCode ends the
    // running one; false when the hero has none.
    bool SwitchBehavior(uint32_t classCode, int32_t state);
    // Own message handlers.
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;
    int32_t OnMsgEntDie(CEntity* sender, CMsgEntDie& message) override;
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    int32_t OnMsgAINV(CEntity* sender, CMsgAINV& message) override;
    int32_t OnMsgEnterCinematic(CEntity* sender, CMsgEntEnterCinematic& message) override;
    int32_t OnMsgLeaveCinematic(CEntity* sender, CMsgEntLeaveCinematic& message) override;
    int32_t OnMsgExitShaderZZone(CEntity* sender, CMsgEntExitShaderZZone& message) override;
    int32_t OnMsgUnTouchShaderZ(CEntity* sender, CMsgEntUnTouchShaderZ& message) override;
    int32_t OnMsgTouchShaderZ(CEntity* sender, CMsgEntTouchShaderZ& message) override;
    int32_t OnMsgFissureCatch(CEntity* sender, CMsgEntFissureCatch& message) override;
    int32_t OnMsgActProjected(CEntity* sender, CMsgActProjected& message) override;
    bool CanReactToHits() const override { return true; }
    int32_t OnMsgActVampireZCatch(CEntity* sender, CMsgActVampireZCatch& message) override;
    // The pad's rumble of a hit kind (1 to 6).
    void Rumble(int32_t kind);
    // AI presence.
    void CreateAiEntity();
    void DestroyAiEntity();
    void ActivateAiEntity();
    void DeactivateAiEntity();
    bool PublishToAi(void* aiObject);
    // Where the AI world has him: the middle of his body, half his height above his feet (the AI's
    // positions, goals and queue points all sit at the body's mid-height).
    Vec4 GetAiPosition() const;
    // The hand-shake's exchange with his AI entity (main thread only).
    bool SyncWithAi(void* aiObject) override { return PublishToAi(aiObject); }
    CAiEntity* GetAiProxy(int32_t) const override { return aiEntity; }
    void* GetAiEntity(int32_t) const override { return GetAiAgent(); }
    void CreateAiGoals();
    virtual float GetRadius() const { return 0.8f; }
    virtual float GetHeight() const { return 1.8f; }
    // His body's height is the AI world's figure of him: what an attacker's blow aims at.
    float GetEntityHeight() const override { return GetHeight(); }
    virtual float GetSecondRadius() const { return 0.8f; }
    Vec4 GetTopPoint(const Vec4& point) const;
    Vec4 GetBottomPoint(const Vec4& point) const;

    float switchHoldTime = 0.0f;
    uint8_t switchLeftHeld = 0;
    float switchLeftTime = 0.0f;
    uint8_t switchRightHeld = 0;
    float switchRightTime = 0.0f;
    uint8_t statusBytes[7] = {};
    Obb handledObjectBox = {kMat44Identity, {0, 0, 0, 0}};
    uint8_t handledObjectProbe = 0;
    uint8_t shaderZoneFlags[2] = {};
    int32_t lastDeathKind = 0;
    int32_t audioActionId = 0;
    float audioStimulusTimer = -1.0f;
    // The audio action whose stimulus his AI entity last raised (0 none), for the log of each new one.
    int32_t audioActionSounding = 0;
    CStimuliGenerator visualStimuli;
    CStimuliGenerator odorStimuli;
    CAudioActionTable audioActions;
    CHeroDynamicCtrl* heroDynamicCtrl = nullptr;
    // "HeroQTE": the quick-time prompt display every prompt of his goes through (the bank's memory); null
    // without the node.
    CQTEHud* qteHud = nullptr;
    // Closes his quick-time prompt: the display hides, and the gauge stops counting presses.
    void CloseQtePrompt();
    CAiEntity* aiEntity = nullptr;
    float aiBirthTime = 0.0f;  // game time of the AI entity's creation: the hero's age for the AI world

    // ---- Subjective view, eye point, launch camera and action offers (hero_views.cpp, hero_actions.cpp)
    void ReadViewSetup(const oxXMBNode& node);
    // The run-time reset of the views, the launch camera and the offers.
    void ResetViewsAndActions();
    void SetEyeOffset(float x, float y, float z, float speed);
    void EyeOffsetFromNeck(float speed);
    void UpdateGroundReference();
    void EnterSubjectiveView(float blend);
    bool LeaveSubjectiveView(float blend);
    void SubjectiveLayerOn();
    void SubjectiveLayerOff();
    void ApplySubjectiveViewContext(const CSubjectiveViewParams* params);
    bool AllowsCameraActivation() const;
    bool IsInCinematicContext() const;
    void SetLaunchCameraTarget(CEntity* entity, bool slowMotion);
    void UpdateLaunchCamera();
    void JoinCameraListeners();
    void LeaveCameraListeners();
    bool StartHeroAction(CHeroActionRequest& request, bool testOnly);
    void ProcessActions();
    void MapActionToBehavior(CHeroBehaviorRequest& out);
    void StartBehaviorRequest(const CHeroBehaviorRequest& request);
    void UpdateActionLook();
    bool StartHmblFromOffer();

    Vec4 eyeOffsetTarget = {0.0f, 1.65f, 0.0f, 1.0f};
    float eyeOffsetSpeed = 0.0f;
    CWeakRef previousCamera;
    CHeroCameraListener cameraListener;
    CCamFollowConfig cameraConfigWhenLaunch;
    CWeakRef lockTarget;
    uint8_t lockSlowMotion = 0;
    uint8_t lockEnding = 0;
    float lockHiddenTime = 0.0f;
    float lockExtraTime = 0.0f;
    CHeroActionRequest bestActionOffer;
    CHeroActionRequest activeAction;
    CWeakRef pressedActionTarget;
    float actionLookTime = 0.0f;
    int32_t actionLookMode = 0;  // 3 while the hero looks at the action's target
    uint8_t takeBlocked = 0;     // set by main-layer behaviours that forbid taking objects
    // The handling record of the object carried in both hands, and the request being started (which the
    // started behaviour reads beside its request code).
    void* heldHandling = nullptr;
    CHeroBehaviorRequest startedBehaviorRequest;
    // How long a pending request has kept the player's input off, and whether that was logged.
    float pendingRequestTime = 0.0f;
    uint8_t pendingRequestLogged = 0;
    // Set once the standing hero's eye point has been reported.
    uint8_t eyePointReported = 0;
    // ---- Pass 2 (forced turn, alignment, vehicle path), the camera noise of pass 3, pass 4, the disabling
    // with the body, cinematics and views
    static constexpr float kForcedTurnTolerance = 0.01745f;
    static constexpr int32_t kDebugBalls = 16;
    // The running behaviour's and the layers' Update, then the forced turn, the alignment and the path of
    // the vehicle he drives.
    void MidUpdate() override;
    // The running behaviour's and the layers' PostUpdate, then the debug balls' poses.
    void PostUpdate() override;
    // The paused manage of the entity, then the head-up display's exit button shown or hidden.
    void ManagePaused() override;
    void UpdateForcedTurn();
    // True on the frame the alignment ends.
    bool StepAlignTransition();
    void AddVehiclePathShapes();
    // The disabling with the body: the actor's, then the hands emptied and the run-time reset.
    void Respawn() override;
    void EnterMainCinematic(CCinematicView& cinematic) override;
    void LeaveMainCinematic(CCinematicView& cinematic) override;
    // A held object goes to the cinematic or comes back from it; null is ignored.
    virtual void HandObjectToCinematic(CEntity* object);
    virtual void TakeObjectFromCinematic(CEntity* object);
    // With hand entry 2 holding an object: a cinematic that asks for it (flag 0x2000) has the right hand's
    // set-up remembered and the hand emptied; otherwise the hands drop their objects. The argument is not
    // used.
    void StowOrDropHeldObject(int32_t unused);
    // Whether the hero counts for the view: not while in its cinematic, not when dead.
    bool IsActiveForView(uint32_t view) const;
    // The right-hand layer is a handled-object behaviour holding an object.
    bool IsHandlingAnyObject() const;
    void ResetDebugBalls();
    // What the debug balls are thrown from: the current camera's frame; false without one.
    static void SetThrowingFrameSource(bool (*source)(Mat44& frame));
    // The walking and running noise camera: on with the walking intensity while walking, the running one
    // while running; off otherwise.
    void UpdateCameraNoise();
    // How the camera code switches a noise camera: on (activated, given the intensity), or off (when in its
    // stack: deactivated, intensity 0).
    static void SetNoiseCameraSwitch(void (*toggle)(CEntity& camera, bool on, float intensity));

    // The target facing (w 0 while pending, -1 when none) and the rate in radians per second (-1: at once).
    Vec4 forcedFacing = {0.0f, 0.0f, 0.0f, -1.0f};
    float forcedTurnRate = -1.0f;
    CTransformDrive alignTransition;
    struct CDebugBall {
        Mat44 matrix = kMat44Identity;
        uint8_t released = 0;
    };
    float debugThrowValues[3] = {};
    CDebugBall debugBalls[kDebugBalls];
    oxPhysController* debugBallBodies[kDebugBalls] = {};
    int32_t debugBallSelected = -1;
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
    // The active action's input: with the inventory free and an action kind set, true for a kind that
    // starts without a press; else mode 0 asks for its input just pressed, mode 2 just released.
    bool IsHeroActionInputActive(int32_t mode) const;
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
    CWeakRef fightLockTarget;  // the creature the fight lock chose
    // How long creatures that fight him hold back from moving and from attacking after an action that left
    // him open (-1: not at all); raised by such actions, never lowered by them.
    float dontMoveDuration = -1.0f;
    float dontAttackDuration = -1.0f;
    // Raises both to entry `entry` of the game data's "Fight_Temporization" (nothing beyond the list).
    void RaiseFightTemporization(int32_t entry);
    CFightLock fightLock;
    float resetDelay = 2.0f;  // seconds the death trigger gives before the hero is reset
    uint8_t blockedActions[kHeroBlockedActions] = {};
    CHeroMoveBlock moveBlocks[2];       // primary (camera-relative), secondary (hero-relative)
    int32_t moveSectorHistory[4] = {};  // newest first
    float runHeldTime = 0.0f;

    // ---- Ledge grip
    // While set the grip searches find no ledge; the main-layer behaviours that forbid gripping set it.
    uint8_t gripForbidden = 0;

    // ---- Look-at requests (hero_look_at.cpp)
    // While he has a look-at chain, is not in the subjective view and no request above level 3 holds it:
    // the chain looks at the point, or follows the entity, with a 0.4 s fade, turned from the animated pose
    // (flag bit 0 cleared), and the level becomes 3. False when refused.
    bool RequestLookAtPoint(const Vec4& point);
    bool RequestLookAtEntity(CEntity* entity);
    // Fades the chain out over 0.4 s and gives the level back.
    void ReleaseLookAt();

    // ---- Script controls, hand queries and the death wait (hero_controls.cpp)
    // Only while a main-layer behaviour runs. Starts the "$Context" animation (the camera-mode message 2
    // to his layers, "$Context" 1 on layer 0) for the duration; while one runs, 0 stops it and another
    // duration only replaces the duration.
    void PlayContextLayerAnim(float duration);
    // Turns him toward the horizontal direction (his facing for a null one) over the duration (at once for
    // 0 or less); ignored while a turn is pending, without a body in the world or a character controller,
    // or in the cheat fly.
    void ForceOrientation(const Vec4& direction, float duration);
    // Grips the ledge path at its point nearest to him, kept 0.4 from both ends: turned toward the ledge,
    // the grip behaviour probes it 2.2 below and starts the grip. Nothing in state 5, in the cheat fly,
    // without a controller or on a path shorter than 0.8 (twice its length for back-and-forth paths).
    void ForceGrip(const CAnimPath* path);
    // The locomotion's walking speed block; null without one.
    CHeroWalkSpeeds* GetWalkSpeedBlock() const;
    void PatchWalkVelocity(float speed);
    void RestoreDefaultWalkVelocity();
    bool IsLeftHandLampInState11() const;
    bool IsRightHandWeaponInState15() const;
    // The object of the hand entry the running main-layer behaviour or the held objects name; no
    // inventory holds objects yet, so none.
    CEntity* GetHandObject(int32_t entry) const;
    // The re-equip request after a use; no inventory takes requests yet, so nothing.
    void QueueReequip();
    // The hand slot whose behaviour holds the removed object is emptied.
    void OnObjectRemoved(CEntity* object);
    // Moves the two handled-object blends toward what the handling input asks, by rate x frame time.
    void UpdateHandleBlends(float rate);
    // Pass 3: the death wait. Dead, he takes no input; DeathDelay after his death the game's death
    // handling runs once.
    void UpdateDeath();

    float handleBlendUpDown = 0.0f;
    float handleBlendLeftRight = 0.0f;
    float deathTime = 0.0f;
    float deathDelay = 2.0f;
    uint8_t deathHandled = 0;  // the death handling has run (its own byte: HeroFlags bit 9 is another's)
    // The last forced grip asked for: the ledge point and the facing toward it.
    Vec4 forcedGripPoint = {0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 forcedGripFacing = {0.0f, 0.0f, 0.0f, 0.0f};

    // ---- The spectral view (the first "EyesControl" element; null without one)
    // The eye-closing test: (subjective view on, or slot 3's occupant in neither state 10 nor 11) and
    // state 51 not active.
    bool IsEyesControlAllowed() const;
    // A layer slot's behaviour class carries category bit 0x100000, which forbids the view.
    bool LayerForbidsSpectralView() const;
    class SpectralViewHero final : public ISpectralViewHero {
      public:
        explicit SpectralViewHero(VoskarEntity* owner) : hero(owner) {}
        bool SpectralViewHeld() override { return hero->IsEyesControlHeld(); }
        bool EyesMayClose() override { return hero->IsEyesControlAllowed(); }
        bool SlotForbidsSpectralView() override { return hero->LayerForbidsSpectralView(); }
        bool InitialSpectralViewQuery() override { return hero->IsEyesControlAllowed(); }
        VoskarEntity* hero;
    };
    CSpectralView* spectralView = nullptr;
    SpectralViewHero spectralViewHero{this};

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
    // Told of the hero's data as he loads (his sub-systems outside this library read their blocks).
    void (*load)(VoskarEntity& hero, const oxXMBNode& node) = nullptr;
};
void SetHeroHooks(const CHeroHooks& hooks);

// Registers "AHRO" and the hero behaviour bases; the first call only.
void RegisterHeroClasses();
