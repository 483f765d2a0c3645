// The base of every object placed in the world (class "_ENT"): a resource of a bank, created by class
// code, read from its data node by Load, updated as a client of its class's manager, and handed
// messages through HandleMessage.
#pragma once

#include <cstdint>

#include "engine/platform/mathlib.h"
#include "game/objects/behavior_services.h"
#include "game/objects/class_registry.h"
#include "game/objects/entity_msg_handlers.h"
#include "game/objects/manager.h"
#include "game/objects/message.h"
#include "game/objects/resource.h"
#include "game/objects/weak_ref.h"

class CChunkWriter;

// Options bits read by the entity base.
enum EEntityOptions : uint32_t {
    kEntityOptionCinematicLists = 0x1,  // lists 2 and 3 only while its main-view cinematic is active
    kEntityOptionSaved = 0x2,           // saved with the game
    kEntityOptionKeepBodyOut = 0x20,    // joining list 3 leaves the body out of the physics world
    kEntityOptionNoLists = 0x80,        // joins no list after Init until the mask is set again
};

inline constexpr uint32_t kCollisionModeNone = 9;

// Entity state flags: where an entity stands.
enum EEntityState : uint32_t {
    kEntityGrouped = 0x1,            // its activation follows its parent group chain
    kEntityCinematicFrozen = 0x2,    // frozen by a cinematic
    kEntityAttachmentsDue = 0x4,     // the attachments need an update
    kEntityParked = 0x8,             // parked by its pool
    kEntityBodyInWorld = 0x10,       // the physics body is in the physics world
    kEntitySaved = 0x20,             // saved with the game
    kEntityEnabled = 0x40,           // required to join any list
    kEntityBankDisabled = 0x80,      // disabled by its bank: joins no list
    kEntityTellAiOnDisable = 0x200,  // the AI world hears of its disabling
    kEntityPooled = 0x400,           // clearing the runtime data leaves it in its bank's tables
    kEntityMoved = 0x800,            // transform changed this frame
    kEntityDead = 0x2000,
};

// Class kind bits the lifecycle tells apart.
enum EEntityKind : uint32_t {
    kEntityKindGroup = 0x2,
    kEntityKindActor = 0x10,
    kEntityKindLight = 0x40,
};

inline constexpr uint32_t kAllClientLists = (1u << kClientLists) - 1;

// A 64-bit id as read, replaced by the object it names when the entity is initialised.
template <class T>
union TIdSlot {
    uint64_t id;
    T* object;
};
template <class T>
struct TIdArray {
    TIdSlot<T>* items = nullptr;  // from the owning bank's arena
    uint32_t count = 0;
};

// "Camera": where a camera aims when it follows the entity, in the entity's frame.
struct CCameraAimOffsets {
    float targetOffsetLeft, targetOffsetUp, targetOffsetFront;
    float debugTargetOffsetLeft, debugTargetOffsetUp, debugTargetOffsetFront;
};

// "Validity": the chapters in which the entity may be active.
struct CEntityValidity {
    TIdArray<CEntity> validIn;                // "ValidInChapters": one must be active (none: any)
    TIdArray<CEntity> exceptIn;               // "ExceptInChapters": none may be active
    TIdSlot<CEntity> onlyWhenRestored = {0};  // "ValidOnlyWhenThisChapterRestored"
};

class CEntity : public CResource, public CManagerClient, public CEntityMsgHandlers {
  public:
    CEntity() = default;
    // Leaves every list still joined, lets go of its carrier and its script object.
    ~CEntity() override;

    // Reads the entity's keys after the resource's own, each with its default when absent.
    void Load(CResourceBank* owner, const oxXMBNode& node) override { ReadProperties(owner, node); }
    void ReadProperties(CResourceBank* owner, const oxXMBNode& node);

    // Who gets a message: nobody unless the message's target entity class is on this entity's class
    // chain; then the running behaviour when its class is of the target behaviour family, the primary
    // and secondary scripts for classes scripts see, and last the entity's own handler. The first
    // non-zero answer ends the walk.
    int32_t HandleMessage(CEntity* sender, CMsg& message, EntityMsgThunk entityHandler,
                          BehaviorMsgThunk behaviorHandler);

    // The handlers of the entity base; every other message is left to derived classes.
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;
    int32_t OnMsgEnterCinematic(CEntity* sender, CMsgEntEnterCinematic& message) override;
    int32_t OnMsgLeaveCinematic(CEntity* sender, CMsgEntLeaveCinematic& message) override;
    int32_t OnMsgCarriedBegin(CEntity* sender, CMsgEntCarriedBegin& message) override;
    int32_t OnMsgCarriedEnd(CEntity* sender, CMsgEntCarriedEnd& message) override;
    int32_t OnMsgEPAD(CEntity* sender, CMsgEPAD& message) override;
    int32_t OnMsgEPRM(CEntity* sender, CMsgEPRM& message) override;
    int32_t OnMsgEntDie(CEntity* sender, CMsgEntDie& message) override;

    bool IsKindOf(uint32_t classCode) const { return classDesc && classDesc->IsKindOf(classCode); }
    uint32_t KindMask() const { return classDesc ? classDesc->kindMask : 0; }

    // ---- Loading helpers -------------------------------------------------------------------------------
    // The first system behaviour (resolved at Init) whose class has the code; null for kNoClassCode.
    CBehavior* FindComponentByTag(uint32_t classCode) const;
    // The script side's record of this entity, made on first use; null when the script heap has no room.
    void* GetScriptObject();
    static uint32_t LiveScriptObjects();

    // ---- Lifecycle -------------------------------------------------------------------------------------
    // The bank's unload, init, deinit, quit and checkpoint steps are the entity's ClearRuntime, Init,
    // Term, Respawn, Reset and UpdateActivation. Its own Activate and Deactivate take the resource's
    // activation slots: the bank reaches Enable and Disable through the "Entity" type, which runs every
    // phase over its entities in manager order.
    void Clear() override { ClearRuntime(); }
    void Bind() override { Init(); }
    void Unbind() override { Term(); }
    void QuitPass1() override { Respawn(); }
    void QuitPass2() override { Reset(); }
    void OnCheckpoint(bool restarting) override { UpdateActivation(restarting); }

    // Lets go of what Load and the script side made.
    virtual void ClearRuntime();
    // Links the entity to its bank (validity, group, behaviours), binds its scripts, places it at its
    // start, sets its saved flag and list permissions and sends "Init".
    virtual void Init();
    // Sends "Term" and undoes Init.
    virtual void Term();
    // Attaches, joins its parent group and activates it as its chapter and group allow.
    virtual void Enable();
    // Stops its behaviour, deactivates it, leaves its group, detaches and tells the AI world when asked.
    virtual void Disable();
    // Back to its loaded state for a new life: behaviour stopped, lists allowed again, not dead.
    virtual void Respawn();
    // Sends "Reset" and enables it again.
    virtual void Reset();
    // Decides from the validity of its group chain and its chapter entry whether it is active and with
    // which behaviour; force also places it at its start and restarts its begin behaviour.
    virtual void UpdateActivation(bool force);
    // Sets the enabled flag, asks for list 0 and sends "Begin".
    void Activate() override;
    // Sends "End", clears the enabled flag and leaves its lists; a list whose pass is running keeps it
    // (list 3 until the end-of-frame flush).
    void Deactivate() override;
    // True when its saved flag is set and every group of its chain is saved.
    bool IsSaved() const;

    // The queries the entity forwards to its running behaviour.
    virtual bool ForwardedQuery(uint32_t argument);
    virtual bool ChainQuery(uint32_t argument);
    // The second query of the operation list, asked by Disable: non-zero hands the entity to the AI world.
    virtual int32_t AiNoticeQuery(int32_t argument);
    // Where a camera following the entity aims: the running behaviour's point when it has one, else the
    // aim offsets (w 0), else the zero vector. Always true.
    virtual bool GetCameraTarget(uint32_t argument, Vec4& position);
    virtual void GetCameraRotation(Quat& rotation);

    // ---- Behaviour switching -----------------------------------------------------------------------------
    // Ends the running behaviour and begins the new one (null stops it) in the start state (-1: the
    // class's default). False when the bank disabled the entity, a cinematic holds it, or ending the old
    // behaviour started another.
    virtual bool SetBehavior(CBehavior* next, int32_t startState);
    // The system behaviour of the class; kNoClassCode stops the running one. False when there is none.
    virtual bool SetBehaviorByCode(uint32_t classCode, int32_t startState);
    // In the start state the behaviour gives for the argument block.
    virtual bool SetBehaviorWithArgs(CBehavior* next, const int32_t* arguments);
    virtual bool SetBehaviorByCodeWithArgs(uint32_t classCode, const int32_t* arguments);
    virtual void OnBehaviorChanged(CBehavior* previous, CBehavior* next);
    // Turns an argument block into a behaviour and a start argument; the base keeps what the caller
    // preset.
    virtual void ReadBehaviorArgs(CBehavior*& behavior, int32_t& argument, const int32_t* arguments);

    // ---- Lists -----------------------------------------------------------------------------------------
    // Bit k in all three permission masks, enabled and not disabled by its bank.
    bool CanJoinList(uint32_t k) const override;
    // Joining or leaving list 3 also moves the body in or out of the physics world.
    bool JoinList(uint32_t k) override;
    bool LeaveList(uint32_t k) override;
    // Permission masks; list 0 changes go through the manager's list-0 check.
    void AllowListA(uint32_t k);
    virtual void AllowListB(uint32_t k);
    void AllowListC(uint32_t k);
    void SetPermissionsA(uint32_t mask);
    virtual void DisallowListB(uint32_t k);
    virtual void ClearListPermissions();
    // List 0, and lists 2 and 3 unless option 0x1 keeps it out of them outside its main-view cinematic.
    virtual void AllowDefaultLists();

    // ---- Update passes ---------------------------------------------------------------------------------
    void PreUpdate() override;
    void EarlyUpdate() override;
    void MidUpdate() override;
    void MidUpdatePaused() override;
    void Manage() override;
    void ManagePaused() override;
    void PostUpdate() override;

    // ---- Save and restore ------------------------------------------------------------------------------
    // The script state: each bound handler's data ("FBS", "SCS") and the script object's ("PXS").
    virtual void SaveContext(CChunkWriter& stream);
    virtual void RestoreContext(CChunkWriter& stream);
    virtual void PostRestoreContext(CChunkWriter& stream);

    // ---- Hooks of the derived classes (empty here) -----------------------------------------------------
    virtual void OnInitDone() {}
    virtual void OnDisableDone() {}
    virtual void OnTermStart() {}
    virtual void ManageFrame() {}
    virtual void ActorPass1() {}
    virtual void ActorPass2() {}
    virtual void ActorPass3() {}
    virtual void ActorPass4() {}
    // Whether the main-view cinematic properties are active (the cinematic views answer).
    virtual bool IsMainViewCinematicActive() const { return false; }
    // Whether a cinematic holds the entity: no behaviour may be set meanwhile.
    virtual bool IsHeldByCinematic() const { return false; }

    // ---- Attachments, transform and body as the lifecycle calls them (base steps) ------------------------
    // Updates the carried links and attached effects; the base only clears kEntityAttachmentsDue.
    virtual void UpdateAttachments();
    virtual void AttachAll() {}
    virtual void DetachAll() {}
    virtual void ReleaseWeatherFx() {}
    // The matrix of "Rot" and "Pos".
    virtual void GetStartMatrix(Mat44& out, bool forCollisionMode2);
    virtual void SetMatrix(const Mat44& matrix, bool withBody);
    virtual void SetMatrixWithBody(const Mat44& matrix) { SetMatrix(matrix, true); }
    virtual void AddBodyToWorld() {}
    virtual void RemoveBodyFromWorld() { stateFlags &= ~kEntityBodyInWorld; }
    virtual void ResetBodyQuality() {}
    virtual void OutOfWorldCheck() {}

    static CEntityClassDesc s_ClassDesc;  // "_ENT"

    uint8_t keepCollisionInCinematic = 0;         // "KeepCollisionInCinematic_HACK_NO_SUPPORT"
    uint8_t disableOutOfWorld = 0;                // "DisableOutOfWorld"
    const CEntityClassDesc* classDesc = nullptr;  // set by the creating resource type
    Quat rotation = kQuatIdentity;                // "Rot"
    Vec4 position = {0, 0, 0, 1};                 // "Pos"
    uint64_t parentGroupId = 0;                   // "ParentGroup"
    float priority = 0.5f;                        // "Priority"
    uint64_t beginBehaviorId = 0;                 // "BeginBehavior"
    uint32_t options = 0;                         // "Options"
    CScriptHandler primaryScript;                 // "FallBackScript"
    CScriptHandler secondaryScript;               // "SecondaryFallBackScript"
    uint32_t collisionMode = kCollisionModeNone;  // "CollisionNew" / "if"
    uint64_t standardHitFxOverload = 0;           // "MFTStandardOverload"
    uint64_t fightHitFxOverload = 0;              // "MFTFightOverload"
    float minTimeToAddAnotherHitFx = 0.7f;
    float intensityFactorToAddAnotherHitFx = 2.0f;
    float minTimeToPlayAnotherHitFxForEntity = 0.2f;
    uint32_t stateFlags = 0;
    CBehavior* runningBehavior = nullptr;
    CBehavior* previousBehavior = nullptr;

    // ---- Data of the lifecycle ---------------------------------------------------------------------------
    CEntityValidity validity;                       // "Validity"
    CEntity* parentGroup = nullptr;                 // "ParentGroup", resolved at Init
    CBehavior* beginBehavior = nullptr;             // "BeginBehavior", resolved at Init
    TIdArray<CBehavior> systemBehaviors;            // "SystemBehaviors"
    TIdArray<CBehavior> instanciatedBehaviors;      // "InstanciatedBehaviors"
    float fallingTimer = 0.0f;                      // seconds spent falling
    CCameraAimOffsets* cameraAimOffsets = nullptr;  // "Camera", in the bank's arena; null without data
    Mat44 worldMatrix = kMat44Identity;
    uint32_t permissionsA = kAllClientLists;  // bit k of A, B and C: may join list k
    uint32_t permissionsB = kAllClientLists;
    uint32_t permissionsC = 0;
    float behaviorTime = 0.0f;              // seconds since the running behaviour was set
    float genericFxTimer = 0.0f;            // seconds counted towards the generic FX
    void* scriptObject = nullptr;           // the script side's record, made on first use
    float timers[4] = {};                   // free for the derived classes
    CWeakRef carrier;                       // the entity carrying this one
    float scheduledBodyChangeTime = -1.0f;  // -1: nothing scheduled
    int32_t scheduledBodyChangeArgument = 1;

  private:
    void ResolveReferences();
    void ForgetReferences();
    void SendScriptEvent(EScriptEvent event);
    bool ValidityPasses();
    void QueueListZeroCheckIfAllowed();
    void ReleaseScriptObject();

    bool resolved_ = false;  // the id slots hold objects (between Init and Term)
};

// The manager id that groups an entity in its bank: its class's manager's, 0 without one.
uint32_t EntityManagerId(const CEntity& entity);
