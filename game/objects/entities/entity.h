// The base of every object placed in the world (class "_ENT"): a resource of a bank, created by class
// code, read from its data node by Load, updated as a client of its class's manager, and handed
// messages through HandleMessage.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/data/phys_desc.h"
#include "engine/platform/math/mathlib.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/messages/entity_msg_handlers.h"
#include "game/objects/messages/message.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/manager.h"
#include "game/objects/resource.h"
#include "game/objects/weak_ref.h"

class CChunkWriter;
class CCompHotPoint;
class CAiEntity;
struct CCustomSetup;

// Options bits read by the entity base.
enum EEntityOptions : uint32_t {
    kEntityOptionCinematicLists = 0x1,  // lists 2 and 3 only while its main-view cinematic is active
    kEntityOptionSaved = 0x2,           // saved with the game
    kEntityOptionKeepBodyOut = 0x20,    // joining list 3 leaves the body out of the physics world
    kEntityOptionNoLists = 0x80,        // joins no list after Init until the mask is set again
};

inline constexpr uint32_t kCollisionModeNone = 9;
inline constexpr uint32_t kCollisionModeBody = 0;
inline constexpr uint32_t kCollisionModeBreakableBody = 1;
inline constexpr uint32_t kCollisionModeCharacter = 2;

class CCinEntityState;
class IPathMotion;
class CCinematicView;
class CCinematicActorTracks;
struct CCinActorData;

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

// Class option bits (CEntityClassDesc::classOptions).
enum : uint32_t {
    kEntityClassManagesLayers = 0x2,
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
    virtual int32_t HandleMessage(CEntity* sender, CMsg& message, EntityMsgThunk entityHandler,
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
    // The chapter's start state for the entity, from UpdateActivation; the base ignores it.
    virtual void ApplyStartState(const CCustomSetup& state) { (void)state; }
    // Whether the entity and every group of its chain pass their chapter validity.
    bool IsValidInChapter();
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
    // ---- The AI world --------------------------------------------------------------------------------
    // The entity's object in the AI world (the middleware's); null for entities without one.
    virtual void* GetAiEntity(int32_t argument) const {
        (void)argument;
        return nullptr;
    }
    // The game-side proxy of that object; null for entities without one.
    virtual CAiEntity* GetAiProxy(int32_t argument) const {
        (void)argument;
        return nullptr;
    }
    // Called at the hand-shake (the AI thread idle, the AI lock held) with the AI object that mirrors the
    // entity: the entity fills its proxy and exchanges it. Entities without AI answer false.
    virtual bool SyncWithAi(void* aiObject) {
        (void)aiObject;
        return false;
    }
    // The entity's side in the AI's hostility table; -1 none.
    virtual int32_t GetAlignment() const { return -1; }
    // Told, as a removal listener of the AI manager, that an entity was removed.
    virtual void OnEntityRemoved(CEntity* removed) { (void)removed; }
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
    // Behaviours that run beside the running one (the hero's layer slots): each pass calls its layer
    // operation right after the running behaviour's call; Manage calls ManageLayers only for an actor
    // class whose options have bit 1.
    virtual void UpdateLayers() {}
    virtual void UpdateLayersPaused() {}
    virtual void ManageLayers() {}
    virtual void PostUpdateLayers() {}
    virtual void ServiceLayers() {}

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
    // Whether the main-view cinematic properties are active.
    virtual bool IsMainViewCinematicActive() const { return IsViewActive(0); }
    // Whether a cinematic holds the entity: no behaviour may be set meanwhile.
    virtual bool IsHeldByCinematic() const;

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
    // What "CollisionNew" / "then" describes: a body for kinds 0 and 1 (its "primitive" names the bank's
    // physics data the body drives, "controlled" the body of that data that is the root, 0: the data's
    // first), a character for kind 2; none for the other kinds. Their primitives are resolved by Init.
    std::unique_ptr<CPhysBodyDesc> physicsDesc;
    std::unique_ptr<CPhysCharacterDesc> characterDesc;
    uint64_t standardHitFxOverload = 0;  // "MFTStandardOverload"
    uint64_t fightHitFxOverload = 0;     // "MFTFightOverload"
    float minTimeToAddAnotherHitFx = 0.7f;
    float intensityFactorToAddAnotherHitFx = 2.0f;
    float minTimeToPlayAnotherHitFxForEntity = 0.2f;
    // Impact effects: the physics flag word (0x4: its contacts make no effects; 0x8 and 0x10 are passed
    // on with its contacts; 0x100: contacts between its own bodies make effects) and the physics time of
    // its last impact effect.
    uint32_t physicsFlags = 0;
    double lastImpactFxTime = -1.0e30;
    uint32_t stateFlags = 0;
    CBehavior* runningBehavior = nullptr;
    CBehavior* previousBehavior = nullptr;

    // ---- Transform and physics body (entity_transform.cpp) ------------------------------------------
    // The matrix of the read rotation and position; aligned, an orthonormal frame around its normalised
    // Z axis with the same translation.
    virtual void GetStartMatrix(Mat44& out, bool align);
    // Stores the world matrix; with body, moves the body too.
    virtual void SetMatrix(const Mat44& matrix, bool withBody);
    // A character body that is not frozen takes only the matrix's translation, kept upright; any other
    // body the whole matrix. The cameras aiming at the entity then start again from its new place.
    virtual void SetMatrixWithBody(const Mat44& matrix);
    void SetPosition(const Vec4& point, bool withBody);
    // Turns the entity to face the direction about its current up axis.
    void SetFrontDirection(const Vec4& direction);
    // Moves the entity and its body there when the physics world says it fits.
    virtual bool MoveBodyTo(const Mat44& matrix);
    // With a matrix: MoveBodyTo it. Without one the entity would be placed on the ground ahead of the
    // camera's view, which needs the camera manager: false.
    virtual bool PlaceSafely(const Mat44* matrix);
    // Re-applies a changed matrix to the body, or takes the body's matrix when the body moved.
    virtual void SyncMatrixFromBody();
    // The start matrix applied with the body, and the rigid body's quality of its motion type.
    virtual void ResetBodyQuality();
    // The body parameter becomes threshold^2; a positive one puts the impact effects' listener on the body,
    // 0 takes it off.
    void SetImpactThreshold(float threshold);
    // The thrown window: a rigid body's quality word (0 to 2, its `GetBodyQuality` code) goes back to
    // `argument` 10 s of game time from now; open while the change is scheduled.
    void ScheduleBodyChange(int32_t argument);
    bool HasScheduledBodyChange() const { return scheduledBodyChangeTime != -1.0f; }
    virtual void AddBodyToWorld();
    virtual void RemoveBodyFromWorld();
    // After the body entered the world: it takes the entity's matrix.
    virtual void SyncBodyFromEntity();
    // Stores the body.
    virtual void SetBody(oxPhysController* newBody) { body = newBody; }
    // The size below which the pieces of its broken links become debris (0: never); a body made from its
    // descriptor listens for broken links while it is above 0.
    void SetDebrisOptimThreshold(float threshold);
    float debrisOptimThreshold = 0.0f;
    // A new physics controller of the kind (0 pure dynamics), null for kinds the entity does not make.
    virtual oxPhysController* CreatePhysicsController(uint32_t kind);
    // The group (0 to 3) that decides which hits between entities go through; -1 for none.
    virtual int32_t GetHitGroup() const { return -1; }
    // Adds (removes) a pair exception when both bodies collide (are blocked) by the filter; true when
    // changed.
    bool IgnoreCollisionWith(CEntity& other, uint32_t flags);
    bool RestoreCollisionWith(CEntity& other, uint32_t flags);
    virtual void OnCollisionIgnored(CEntity& other) { (void)other; }
    virtual void OnCollisionRestored(CEntity& other) { (void)other; }
    Vec4 GetLinearVelocity() const;
    // Path driving of a rigid body. A non-zero part id puts that part of the body on the path.
    void SetBodyMotion(const IPathMotion& motion, uint64_t draggedBodyId);
    void SetBodyVelocity(uint64_t draggedBodyId);
    // Moves the body (or the dragged kit body) onto the path over the frame; without a rigid body the
    // entity is placed at once.
    void PlaceBody(const IPathMotion& motion, float angle, IPhysicsKitBody* dragged);
    void SnapBodyToPath(const IPathMotion& motion, IPhysicsKitBody* dragged);
    void FollowPathOrStop(const IPathMotion& motion, IPhysicsKitBody* dragged);
    // Kills the entity outside the world box, or after falling fast for more than 15 s.
    virtual void OutOfWorldCheck();
    virtual void OnOutOfWorld();

    Mat44 worldMatrix = kMat44Identity;  // rows X, Y, Z axes and translation
    oxPhysController* body = nullptr;
    float bodyParameter = 0.0f;             // the square of the impact threshold
    float fallingTimer = 0.0f;              // seconds spent falling fast, for the out-of-world check
    float scheduledBodyChangeTime = -1.0f;  // game time the change is due; -1 when none
    int32_t scheduledBodyChangeArgument = 1;

    // ---- Attachments (entity_attachments.cpp) --------------------------------------------------------
    // Carries the entity on a link from the pool with the carry flags, the local matrix (null: the
    // entity's placement at link time relative to the anchor), the anchor (bone, sub-object, animated
    // value) and a part of the carried entity's body (0: the whole entity); placed at once with placeNow.
    // False, doing nothing, while either is carried already or the pool is empty.
    bool CreateLink(CEntity& entity, uint32_t flags, const Mat44* local, uint32_t boneId,
                    uint64_t subObjectId, float anchorValue, uint64_t subPartId, bool placeNow);
    // A data link: flags 0x6 and the item's anchor and dragged body; the entity keeps its placement.
    bool CarryEntity(CEntity& entity, const CCarriedEntity* params);
    void UncarryEntity(CEntity& entity);
    // A suspended (hidden) link stops moving the entity; resuming shows it and places it at once.
    void SuspendCarry(CEntity& entity);
    void ResumeCarry(CEntity& entity);
    // Zones and paths: a null local keeps their placement at link time relative to the anchor.
    bool CarryZone(CCarriedPlacement& zone, const Mat44* local, const CCarriedObject* params);
    void UncarryZone(CCarriedPlacement& zone);
    bool CarryPath(CCarriedPlacement& path, const Mat44* local, const CCarriedObject* params);
    void UncarryPath(CCarriedPlacement& path);
    // What links ask of their carrier: its world matrix (flag unused here), its animated transform at a
    // value (identity here) and the one links follow (the world matrix here), whether it takes a matrix
    // from its carrier, and its say on a linked effect's matrix (none here).
    virtual void GetWorldMatrix(Mat44& out, uint32_t flag) const {
        (void)flag;
        out = worldMatrix;
    }
    // Stores the matrix; with apply, the body and dependants follow.
    virtual void SetWorldMatrix(const Mat44& matrix, bool apply) {
        if (apply)
            SetMatrixWithBody(matrix);
        else
            SetMatrix(matrix, false);
    }
    virtual void GetTransformAtValue(Mat44& out, float value) const {
        (void)value;
        out = kMat44Identity;
    }
    virtual void GetLinkTransformAtValue(Mat44& out, const Mat44* actorMatrix, float value) const {
        (void)actorMatrix, (void)value;
        out = worldMatrix;
    }
    virtual bool AcceptsMatrix(const Mat44& matrix) const {
        (void)matrix;
        return true;
    }
    virtual void AdjustFxMatrix(Mat44& out, const oxFxHandle& effect, const Mat44& matrix, uint32_t boneId,
                                uint64_t subObjectId, float value) {
        (void)effect, (void)boneId, (void)subObjectId, (void)value;
        out = matrix;
    }
    // Starts the effect on a linked-effect record that keeps it on this entity, hidden at once outside
    // list 3; the empty handle without an effect, a free record or an instance.
    virtual oxFxHandle LinkFxInstance(const CFxResource* effect, const CFxStartParams& params);
    // Stops the effect the handle designates and releases its record.
    void ReleaseFxLink(const oxFxHandle& handle);
    void StartFxLink(CCarriedFx& record, bool restart, bool detach, float scale);
    void RefreshFxLink(CCarriedFx& record);
    void FadeOutFxLink(CCarriedFx& record);
    // By index into the effect links; false, doing nothing, outside them.
    bool StartFxLinkAt(uint32_t index);
    bool RefreshFxLinkAt(uint32_t index);
    bool IsFxLinkRunning(uint32_t index) const;
    // Links every carried object and starts the effects that start with the entity; DetachAll undoes it.
    virtual void AttachAll();
    virtual void DetachAll();
    // Logs where each running effect of the entity's effect links stands, with its x axis and the entity's.
    void ReportLinkedEffects() const;
    // What the entity tells the log when the game ends (after its linked effects); nothing by default.
    virtual void ReportGameEnd() const {}
    // Every link follows its anchor; effect links whose instance has finished go.
    virtual void UpdateCarriedLinks();
    virtual void UpdateWeatherFx();
    virtual void ReleaseWeatherFx();
    // Appends this entity and, depth first, every entity it carries while there is room; the new count.
    uint32_t CollectCarriedTree(CEntity** array, uint32_t count, uint32_t capacity);
    virtual void AddAttachmentListener(CAttachmentListener& listener) {
        attachmentListeners.Append(&listener);
    }
    // Only a listener of this entity is removed.
    virtual void RemoveAttachmentListener(CAttachmentListener& listener) {
        attachmentListeners.Remove(&listener);
    }
    // Points the carrier reference at the carrier (anchored at its bank); null clears it.
    void SetCarrier(CEntity* newCarrier);
    // Releases every effect link that has a handle, and every resolved carried zone, last to first.
    void ReleaseFxLinks();
    // The effect links that start with the entity ("FxFlags" bit 0): started while the current chapter lets
    // the entity in, stopped while it does not.
    void StartEffectsWithEntity();
    void StopEffectsWithEntity();
    void UncarryZones();
    // Leaving list 3 hides every linked effect (paused and hidden); joining shows them again.
    void HoldAttachedFx(bool hold);
    // Joining list 3: every faded-out effect link is faded out again with its own fade time.
    void RefadeFxLinks();
    // Init: the carried entities, zones and paths and the effects of the effect links, by id through the
    // bank; Term clears them again (effect links, paths and zones last to first, then the entities).
    void ResolveCarriedObjects();
    void ForgetCarriedObjects();
    // The destructor's release: every attached effect stopped and returned to its pool, every carry link
    // released.
    void ReleaseAttachments();

    CCarriedEntity* carriedEntities = nullptr;  // "CarriedEntities"
    uint32_t carriedEntityCount = 0;
    CCarriedZone* carriedZones = nullptr;  // "CarriedZones"
    uint32_t carriedZoneCount = 0;
    CCarriedPath* carriedPaths = nullptr;  // "CarriedPaths"
    uint32_t carriedPathCount = 0;
    CCarriedFx* fxLinks = nullptr;  // "FXes"
    uint32_t fxLinkCount = 0;
    CLinkList<CEntityCarryLink> carriedEntityLinks;
    CLinkList<CPlacementCarryLink> carriedZoneLinks;
    CLinkList<CPlacementCarryLink> carriedPathLinks;
    CLinkList<CLinkedFxInstance> attachedFx;
    CWeakRef carrier;  // set while another entity carries this one
    CLinkList<CAttachmentListener> attachmentListeners;

    // ---- Cinematic views (entity_views.cpp) -----------------------------------------------------------
    static constexpr uint32_t kCinematicViews = 3;  // 0 is the main view

    // The cinematic's hooks, by view: 0 the main view, the others layers.
    void OnCinematicEnter(CCinematicView& cinematic, uint32_t view);
    void OnCinematicLeave(CCinematicView& cinematic, uint32_t view);
    void OnCinematicUpdate(CCinematicView& cinematic, const CCinActorData& data, uint32_t view);
    void OnCinematicPose(uint32_t view) { ApplyCinematicTransform(view, true); }
    // The main view stops the behaviour and freezes or keys the body; a layer only sends its messages.
    virtual void EnterMainCinematic(CCinematicView& cinematic);
    virtual void LeaveMainCinematic(CCinematicView& cinematic);
    virtual void UpdateMainCinematic(CCinematicView& cinematic, const CCinActorData& data);
    // Puts the entity where the view's properties say; not immediately, the body is driven there over
    // the frame.
    virtual void ApplyCinematicTransform(uint32_t view, bool immediately);
    virtual void EnterLayerCinematic(CCinematicView& cinematic, uint32_t index);
    virtual void LeaveLayerCinematic(CCinematicView& cinematic, uint32_t index);
    virtual void UpdateLayerCinematic(CCinematicView& cinematic, const CCinActorData& data, uint32_t index);
    // Called by EnterMainCinematic before the entity is told.
    virtual void OnEnterCinematicHook(CCinematicView& cinematic) { (void)cinematic; }
    // A cinematic actor resource gives the entity the animations cinematics play on it (actors keep it).
    virtual void AttachCinematicActor(CCinematicActorTracks& tracks) { (void)tracks; }
    virtual void DetachCinematicActor(CCinematicActorTracks& tracks) { (void)tracks; }
    bool IsViewInactive(const CCinEntityState* view) const;
    bool IsViewActive(uint32_t index) const {
        return index < kCinematicViews && !IsViewInactive(cinViews[index]);
    }

    CCinEntityState* cinViews[kCinematicViews] = {};

    // ---- Data of the lifecycle ---------------------------------------------------------------------------
    CEntityValidity validity;                       // "Validity"
    CEntity* parentGroup = nullptr;                 // "ParentGroup", resolved at Init
    CBehavior* beginBehavior = nullptr;             // "BeginBehavior", resolved at Init
    TIdArray<CBehavior> systemBehaviors;            // "SystemBehaviors"
    TIdArray<CBehavior> instanciatedBehaviors;      // "InstanciatedBehaviors"
    CCameraAimOffsets* cameraAimOffsets = nullptr;  // "Camera", in the bank's arena; null without data
    CCompHotPoint* hotPoints = nullptr;             // "CompHotPoint"; null without points
    uint32_t permissionsA = kAllClientLists;        // bit k of A, B and C: may join list k
    uint32_t permissionsB = kAllClientLists;
    uint32_t permissionsC = 0;
    float behaviorTime = 0.0f;     // seconds since the running behaviour was set
    float genericFxTimer = 0.0f;   // seconds counted towards the generic FX
    void* scriptObject = nullptr;  // the script side's record, made on first use
    float timers[4] = {};          // free for the derived classes

  private:
    // "CollisionNew": the kind (with the debug keys' turns) and the descriptor of its "then".
    void ReadCollision(CResourceBank* owner, const oxXMBNode& collision);
    void ResolveReferences();
    void ForgetReferences();
    // The body that "CollisionNew" kinds 0 and 1 describe, made by Init, ended by Term.
    void CreateBodyFromData();
    void ReleaseBodyFromData();
    void SendScriptEvent(EScriptEvent event);
    bool ValidityPasses();
    void QueueListZeroCheckIfAllowed();
    void ReleaseScriptObject();
    void ApplyScheduledBodyChange();
    void NoteFirstUpdate();

    bool resolved_ = false;  // the id slots hold objects (between Init and Term)
    bool ownsBody_ = false;  // the body was made by Init over the bank's physics data; Term ends it
    bool updateNoted_ = false;
};

// The manager id that groups an entity in its bank: its class's manager's, 0 without one.
uint32_t EntityManagerId(const CEntity& entity);
