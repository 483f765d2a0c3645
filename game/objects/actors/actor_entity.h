// The actor ("_ACT"): the entity with a body in the world. A model drawn through a display instance, a
// skeleton driven by an animation component, world bounds registered in the portal cells, and optional
// components (life, physical damage). It is the base of characters, creatures, vehicles, doors and
// animated props; its class flag 0x10 tells other code that actor fields may be touched.
//
// Components, layer records and the animation component come from the owning bank's arena and are never
// freed one by one: Term and ClearRuntime only unbind and clear them. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/anim/anim_component.h"
#include "engine/platform/math/geometry.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/entities/subobjects.h"
#include "game/objects/messages/actor_msg_handlers.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/messages/hit_info.h"
#include "game/objects/motions/curve.h"
#include "game/objects/pooled_list.h"
#include "game/objects/weak_ref.h"
#include "game/resources/progressive_mesh_params.h"
#include "game/world/scenery.h"

class CActorAnimDriver;
class CActorEntity;
class CActorFacialComponent;
class CPhysDoorSet;
struct CFacialTrackRef;
class CActorGasComponent;
class CMaterialModifierSet;
class CChunkWriter;
class CActorLife;
class CActorBurner;
class CBloodDesc;
struct CCinAnimation;
struct oxAnmTransform;

// A marker of an animation bound to objects: the animation that may follow and the normalised time from
// which the marked animation may be left for it (a negative time never allows it).
struct CAnimMarker {
    const void* next = nullptr;
    float time = -1.0f;
    uint32_t reserved = 0;
};

// What a direct play hands the library's layer state: the layer, the animation, its root entry's type and
// entry, the play flags (the root entry's, bit 0 loop, bit 3 with values), the markers and the values.
struct CAnimPlayDescriptor {
    int32_t layer = 0;
    const void* animation = nullptr;
    uint32_t rootType = 0;
    const uint8_t* rootEntry = nullptr;
    uint32_t flags = 0;
    int32_t markerCount = 0;
    const CAnimMarker* markers = nullptr;
    uint32_t* values = nullptr;
};

enum : uint32_t {
    kAnimPlayLoop = 0x1,
    kAnimPlayWithValues = 0x8,
};

// An animation reference ("Id", "AnmFlags", "File", "File_trk"): two id words ((-1, -1) without "Id"), the
// animation and its track bound by Load from their resource ids, and the length it plays (anim_ref.h).
// Load also gives the reference its own copy of the animation's parameter values and its markers bound to
// the animations they name, both from the bank's arena (memory that Release leaves to the bank).
struct CAnimRef {
    int32_t ids[2] = {-1, -1};
    const void* animation = nullptr;
    uint32_t anmFlags = 0;        // "AnmFlags": bit 0 plays once, bit 2 additive, bit 4 root motion
    const void* track = nullptr;  // the animation's track (its timed keys), bound with it; null for none
    uint64_t animationId = 0;     // "File"
    uint64_t trackId = 0;         // "File_trk"
    float length = 0.0f;          // the once length with AnmFlags bit 0, else the loop length
    uint32_t* values = nullptr;   // the animation's value count of words; null without values
    // Markers that replace the animation's own while the count is not 0.
    int32_t markerOverrideCount = 0;
    const CAnimMarker* markerOverride = nullptr;
    // The animation's own markers, bound by Load (null when it has none or the arena was full).
    uint32_t markerCount = 0;
    CAnimMarker* markers = nullptr;

    void Read(const oxXMBNode& item);
    // Binds the animation and the track found in the bank and its parents (an id 0 finds none), copies
    // the animation's default values, binds its markers and sets the length.
    void Load(CResourceBank* bank);
    // The once length with AnmFlags bit 0, else the loop length, of an animation whose root entry plays
    // the block itself (types 0 to 3); 0 for another type or without an animation.
    float ComputeLength() const;
    // Another track for the animation: the length becomes the source's when one is given, else it is
    // computed again from the animation.
    void SetTrack(const void* newTrack, const CAnimRef* source);
    // Copies at most the animation's value count of words; nothing without an animation or values.
    void SetValues(const uint32_t* newValues, uint32_t count);
    // The animation's parameter value count (0 without an animation).
    uint32_t ValueCount() const;
    CAnimPlayDescriptor BuildPlayDescriptor(int32_t layer) const;
    // The markers in force: the override when its count is not 0, else the animation's own.
    int32_t MarkerCount() const;
    const CAnimMarker* Markers() const;
    // The first marker that names the other reference's animation; null when none does (or either
    // reference has no animation).
    const CAnimMarker* FindMarker(const CAnimRef* other) const;
    // The animation's root channel at a time (times outside the keys clamp or wrap as its tracks say);
    // false, the output untouched, without an animation or a root channel.
    bool SampleRoot(float time, oxAnmTransform* out) const;
    bool SampleRootMatrix(float time, Mat44* out) const;
    // Lets go of the bound objects, values and markers; the ids stay, so that a later Load binds the same
    // again.
    void Release();
};

// An animation and the track that plays it: ids after Load, objects after Init.
struct CAnimTrackPair {
    uint64_t animationId = 0;
    uint64_t trackId = 0;
    const void* animation = nullptr;
    const void* track = nullptr;
};

// The animations a cinematic actor resource gives its actor, looked up by name id.
class CCinematicActorTracks {
  public:
    virtual ~CCinematicActorTracks() = default;
    // The first entry of that name id among the cinematic tracks, then the ordinary ones; null when none.
    virtual const CAnimTrackPair* FindAnim(uint64_t nameId) const = 0;
    // ---- Facial animation
    // The facial-animation track of that "Morph" name (case-insensitive); null when none.
    virtual const CFacialTrackRef* FindFacialTrack(const char* name) const {
        (void)name;
        return nullptr;
    }
};

struct CAnimSubstitution {
    const void* animation = nullptr;
    const void* track = nullptr;
};

struct CAnimRefGroup {
    uint64_t key = 0;
    uint32_t count = 0;
    const CAnimRef* refs = nullptr;
};

// A set of animation substitutions pushed on an actor by other systems (cinematic actors, behaviours):
// two maps from animations to tracks, groups of animation references, and the set's id. The actor links
// the sets it holds, oldest first, in the entity's attachment-listener list.
struct CAnimSubstitutionSet : CAttachmentListener {
    uint32_t mapCount[2] = {};
    const CAnimSubstitution* maps[2] = {};
    uint32_t groupCount = 0;
    const CAnimRefGroup* groups = nullptr;
    uint32_t setId = 0;

    // True when one of the set's maps or reference groups names the animation.
    bool Holds(const void* animation) const;
};

// The last animations looked up and the tracks found for them (null for a miss): filled in order, then
// replaced round-robin.
struct CTrackLookupCache {
    static constexpr uint32_t kCapacity = 8;

    void Clear() { *this = CTrackLookupCache(); }
    // The entry of the animation, null when it is not cached.
    const CAnimSubstitution* Find(const void* animation) const;
    void Store(const void* animation, const void* track);

    uint32_t count = 0;
    uint32_t next = 0;
    CAnimSubstitution entries[kCapacity];
};

// The listener the actor hands its animation player.
class CActorAnimListener : public oxAnimListener {
  public:
    explicit CActorAnimListener(CActorEntity* owner) : owner(owner) {}
    CActorEntity* owner;
};

// Hands the listener the animation a main-view cinematic plays (none: nothing), from its current time to
// its end; a current time of -1 starts it over from 0.
void PlayCinematicAnimation(const CCinAnimation& cinematic, oxAnimListener& listener);

// Cell flags.
enum EActorCellFlags : uint32_t {
    kCellsWithdrawn = 0x1,
    kCellsRegistered = 0x2,
};

// Actor flags: set while root motion gives the body its linear (bit 2) or angular (bit 3) velocity this
// frame.
enum EActorFlags : uint32_t {
    kActorRootMotionLinear = 0x4,
    kActorRootMotionAngular = 0x8,
};

// Display-props bits read by the actor.
enum EActorDisplayProps : uint32_t {
    kDisplayRenderOption = 0x04,
    kDisplayGrowByDataBox = 0x40,
    kDisplaySpectrometerHidden = 0x80,
};

class CActorEntity : public CEntity,
                     public CActorMsgHandlers,
                     public IScriptAnimPlayer,
                     public IScriptGasGenerator,
                     public IScriptFacial,
                     public IScriptFireState,
                     public IScriptActorMaterials,
                     public IScriptSpectroMeter {
  public:
    CActorEntity();
    // Returns the cell registrations to their pools.
    ~CActorEntity() override;

    // The entity's keys, then the actor's.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // True without a display instance or once its render children are loaded.
    bool IsReady() const override;

    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Respawn() override;
    // An actor that its chapter leaves out is not drawn: it is never enabled, so it never leaves the
    // display list that would hide it, while its display is shown as it is made.
    void UpdateActivation(bool force) override;

    // Lists 1 (animation) and 4 (display) are for actors with an animation component and a display
    // instance; joining and leaving them resumes or pauses the animation and registers or withdraws the
    // actor in the cells.
    void AllowDefaultLists() override;
    bool CanJoinList(uint32_t k) const override;
    bool JoinList(uint32_t k) override;
    bool LeaveList(uint32_t k) override;

    // ---- Cinematics ----
    // Entering the main view shows the actor and opens its display and animation lists; leaving it
    // restores the scale and the visibility it had; each frame takes the cinematic's scale and
    // visibility.
    void EnterMainCinematic(CCinematicView& cinematic) override;
    void LeaveMainCinematic(CCinematicView& cinematic) override;
    void UpdateMainCinematic(CCinematicView& cinematic, const CCinActorData& data) override;
    void AttachCinematicActor(CCinematicActorTracks& tracks) override;
    void DetachCinematicActor(CCinematicActorTracks& tracks) override;
    // The attached cinematic actor's animation of that name id; null without one.
    const CAnimTrackPair* FindCinematicAnim(uint64_t nameId) const {
        return cinematicActor ? cinematicActor->FindAnim(nameId) : nullptr;
    }
    CCinematicActorTracks* cinematicActor = nullptr;

    // ---- Script view of the animation player: layer 0 of a kind-1 player ----
    int32_t AnimPlayerKind() const override { return animation ? static_cast<int32_t>(animation->kind) : 0; }
    float CurAnimLength() const override { return animation ? animation->LayerLength(0) : 0.0f; }
    float CurAnimTime() const override { return animation ? animation->LayerTime(0) : 0.0f; }
    bool IsCurAnimEndReached(int32_t mode) const override {
        (void)mode;
        return !animation || animation->LayerFinishing(0, 0.0f);
    }
    bool IsCurAnimLooping() const override { return !animation || animation->LayerLooping(0); }

    // ---- Gas jet ----
    // The script's switch and forced fire reach the actor's gas jet; nothing without one.
    void SetGasOn(bool on, float outputLevel) override;
    void SetGasForcedFire(bool on) override;
    void Disable() override;
    void SaveContext(CChunkWriter& stream) override;
    void RestoreContext(CChunkWriter& stream) override;
    CActorGasComponent* gasGenerator = nullptr;
    // The actor's doors, from a non-empty "Openable" block (null without one). Its init, disabling, reset
    // and per-frame noises follow the actor's.
    CPhysDoorSet* openable = nullptr;

    // Pass 1: the animation pass.
    void EarlyUpdate() override { UpdateAnimation(); }
    // Pass 3: the components' updates.
    void Manage() override;
    // Pass 4: submission of the visible registrations.
    void PostUpdate() override;

    // ---- Hits ----
    // Fight rules, life damage and the entity's own reaction.
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;
    // The fight rules' answer to a hit by an actor, once per hit (the hit's kFightRulesConsulted bit).
    void ApplyFightRules(CEntity* sender, CMsgEntHit& message);
    // "TM" / "TriggerMsg" offer their trigger number to the scenario audio and forward the message to the
    // trigger-message listeners (handled); every other text is not handled.
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    // The physics body; a rigid one becomes the damage component's body, any other detaches it.
    void SetBody(oxPhysController* newBody) override;

    // The entity this actor has locked on (the hero's launch lock); null for none.
    virtual CEntity* LockedTarget() const { return nullptr; }

    // ---- Life ----
    virtual bool IsLifeOver() const;
    virtual float GetLifePercent() const;
    // False without a life component or when the amount is below what the life takes.
    virtual bool TakeLifeDamage(uint32_t ignored, float amount);
    virtual bool CanBurn() const { return true; }
    virtual uint64_t GetActorNameHash() const { return actorNameHash; }
    virtual oxPhysController* GetRagdollBody() const;
    virtual oxPhysController* GetRigidBody() const;
    // The variables of the actor's further animation layers (beside "$Main") that his graph's switches read:
    // his animation player asks each for no animation before the graph first compiles, so that a layer no
    // behaviour has asked anything of yet plays nothing. A null-terminated list; null for none.
    virtual const char* const* GraphLayerVariables() const { return nullptr; }

    // ---- Animation ----
    void UpdateAnimation();
    // The track that plays the animation: the cache, the substitution sets, the actor's own pairs.
    const void* FindAnimTrack(const void* animation);
    // The reference (A, B) in the key's group of the oldest set that has one; A and B both -1 never match.
    const CAnimRef* FindSetAnimRef(uint64_t key, int32_t a, int32_t b) const;
    // An actor's attachment listeners are animation substitution sets.
    void AddAttachmentListener(CAttachmentListener& listener) override;
    void RemoveAttachmentListener(CAttachmentListener& listener) override;
    // The animation component when it is a player, null otherwise.
    oxAnimComponent* GetSkeletonIfAnimated() const;
    // What behaviours drive the player through; null unless the animation component is a player.
    CActorAnimDriver* AnimDriver() const;
    // The bone's pose matrix (identity without a pose this frame); zero-length axes become identity axes.
    Mat44 GetBoneMatrix(uint32_t bone) const;
    Mat44 GetBoneWorldMatrix(uint32_t bone, bool withScale) const;
    Vec4 GetBoneVector(uint32_t bone, bool withScale) const;
    // A bone of a track, scaled by the current scale, in world space; the scale moves the bone but does
    // not size its axes.
    Vec4 GetTrackBoneWorldPosition(const void* track, uint32_t bone) const;
    Mat44 GetTrackBoneWorldMatrix(const void* track, uint32_t bone) const;
    // ---- Bones by identifier (actor_bones_by_id.cpp)
    // A bone identifier (the low word of the bone name's 64-bit hash) the skeleton lacks selects bone 0.
    uint32_t BoneIndexOfId(uint32_t boneId) const;
    // The bone's pose translation (the origin without a pose) scaled by the actor's scale, then through the
    // world matrix as a full 4-vector product.
    void GetBonePositionById(uint32_t boneId, Vec4& out) const;
    // Row 2 of the bone's world matrix with scale and unit axes.
    void GetBoneZAxisById(uint32_t boneId, Vec4& out) const;
    // The bone's pose matrix times the world matrix; with scaleAndNormalize the scale first and unit axes
    // after (the translation keeps the scale).
    void GetBoneWorldMatrixById(uint32_t boneId, Mat44& out, bool scaleAndNormalize) const;
    // ---- Hierarchy nodes (hierarchy_link.cpp)
    // Where the display's root is placed each frame: the actor's world matrix with its scale (a lone body's
    // transform for an actor carried by one).
    Mat44 DisplayWorldMatrix() const;
    // The root of the model's tree: the display's, else the top of the tree its first instance hangs from
    // (a model's copy carries only its instances, which keep hanging from the model's own nodes).
    oxGfxNode* ModelTreeRoot() const;
    // A display without a tree of its own draws its instances at the model's own tree: that tree's root is
    // placed at the actor (DisplayWorldMatrix) and the tree brought up to date. False when there is no such
    // tree to place. One actor per such model: a second would move the first's drawing.
    bool PlaceModelTree();
    // Shows or hides every instance of the display.
    void ShowHideDisplay(bool show);

    // ---- Blood and burner (blood_fire/actor_blood_burner.cpp)
    // "Blood" and "Burner": each from the first element of its array (a "Burner" object is read as it is).
    void LoadBloodAndBurner(CResourceBank* owner, const oxXMBNode& node);
    // Ends and frees the doors (their entry in the door sets first).
    void DestroyOpenable();
    void InitBloodAndBurner();
    void TermBloodAndBurner();
    void ResetBloodAndBurner();
    void UpdateBloodAndBurner(float dt);
    void ClearBloodAndBurner();
    // The fire state the scripts ask: the burner's, or an intact actor's without one.
    bool FireIdle() const override;
    bool FireBurnt() const override;
    float FireBurntPercentage() const override;
    float FireBurningPercentage() const override;
    bool FindFirePart(uint64_t key, ScriptFirePart& out) const override;
    bool RootBurnt() const override { return false; }
    CBloodDesc* blood = nullptr;
    CActorBurner* burner = nullptr;

    // ---- Behaviours ----
    // Runs the behaviour (null: none) in the state (-1: its default), sub-state and parameter. False when
    // the entity is disabled by its bank or the leaving behaviour's End switched behaviours itself.
    virtual bool SetBehaviorEx(CBehavior* behavior, int32_t state, int32_t subState, int32_t parameter);
    // Code kNoClassCode selects no behaviour; an unknown code answers false.
    virtual bool SetBehaviorByCodeEx(uint32_t code, int32_t state, int32_t subState, int32_t parameter);
    bool SetBehavior(CBehavior* behavior, int32_t state) override {
        return SetBehaviorEx(behavior, state, -1, -1);
    }
    bool SetBehaviorByCode(uint32_t code, int32_t state) override {
        return SetBehaviorByCodeEx(code, state, -1, -1);
    }
    // The leaving behaviour ends its sub-behaviour.
    virtual void StopBehaviorStates(CBehavior* leaving, CBehavior* entering);
    // True while the running behaviour's current state has flag bit 0.
    virtual bool IsInBlockingState() const;

    // ---- Display and cells ----
    virtual void RegisterInCells();
    virtual void UpdateCellRegistration();
    virtual void ShowInCells();
    virtual void HideFromCells();
    void UnregisterFromCells();
    // Appends the registrations' scenery instances to the list.
    virtual void CollectCellInstances(PooledList& out) const;
    void ComputeWorldBounds();
    void UpdateDisplayMatrices();
    // A followed body found still: its node's slot, the node's name and where the body lies.
    struct RestingBody {
        uint32_t slot;
        uint64_t name;
        Vec4 place;
    };
    // Nodes of the display hierarchy named by a body of the actor's rigid body (a body of its system or a
    // breakable's piece) or of its ragdoll take that body's world matrix (absolute nodes): a falling or
    // struck body is drawn where it is. Appends the followed nodes (of the first 64 slots) whose bodies
    // moved and are still now.
    void FollowBodies(oxGfxHierarchy& hierarchy, oxGfxNode& root, std::vector<RestingBody>& resting);
    // The display refresh of a moved actor.
    void UpdateCarriedLinks() override;
    bool IsAnyCellInstanceVisible() const;
    // Every level of the model's level-of-detail sets at 1e20 (the most detailed level always wins), and
    // back to the actor's distances.
    virtual void DisableLodSwitching();
    virtual void RestoreLodDistances();
    // Binds "ProgressiveMeshDetailCurve" to a curve of the bank (or its parents); none when not found.
    void BindProgressiveMeshCurve();
    // The frame's progressive-mesh detail of the model's instances, from their distance to the camera.
    void DriveProgressiveMeshDetail();
    CSceneryInstance* FindCellInstanceForNode(const oxGfxNode* node) const;
    // True while the spectrometer hides the actor.
    bool IsHiddenFromSpectrometer() const;
    // The entity's world matrix and position.
    const Mat44& WorldMatrix() const { return worldMatrix; }
    Vec4 WorldPosition() const { return {worldMatrix.r[3].x, worldMatrix.r[3].y, worldMatrix.r[3].z, 1.0f}; }

    // ---- Facial animation
    // The facial component read from "FacialFx" (null without one), and its script view.
    CActorFacialComponent* facialFx = nullptr;
    // ---- Material modifiers ("MaterialsModifier"), activated at Init and updated in pass 3
    // Holder i takes the factor 1.
    void ModifyMaterial(int32_t index) override;
    // Every material of the display's instances takes the colour as its emissive colour.
    void SetEmissiveOnMaterials(const float rgba[4]) override;
    float SpectroMeterMin() const override { return spectroMeterMinValue; }
    CMaterialModifierSet* materialModifiers = nullptr;
    // ---- end of material modifiers
    bool HasFacialComponent() const override { return facialFx != nullptr; }
    const char* CurrentFacialFx() const override;
    void StartFacialFx(const char* name) override;
    void StopCurrentFacialFx() override;
    float FacialMood() const override;
    void SetFacialMood(float mood) override;
    bool FacialWaiting() const override;
    // ---- end of facial animation

    static CEntityClassDesc s_ClassDesc;  // "_ACT"

    uint64_t actorNameHash = 0;
    uint32_t actorFlags = 0;  // EActorFlags
    uint32_t animCount = 0;
    CAnimRef* anims = nullptr;
    uint32_t animTrackCount = 0;
    CAnimTrackPair* animTracks = nullptr;
    uint64_t animGraphId = 0;
    void* animGraph = nullptr;
    oxXMBNode model;  // the model's reference list, bound by the world at Init
    bool ownsCharacterBody = false;
    CFloatArrayView lodDistances;
    ProgressiveMeshParams progressiveMesh;  // the detail curve bound at Init
    uint32_t progressiveMeshFrames = 0;     // frames whose detail reached at least one instance
    // The fewest and most triangles the model's progressive copies drew on a frame they drew any.
    uint32_t progressiveMeshFewest = UINT32_MAX;
    uint32_t progressiveMeshMost = 0;
    Vec4 scale = {1, 1, 1, 0};
    uint32_t displayProps = 0;
    // Display bits: kDisplayByLight while a light it carries decides its views, kDisplayKeptFixed to keep
    // it out of that. The views it is drawn in (bit 0 the first view, the others the light views): all
    // five unless its light decides; the view masks of its cell instances follow.
    static constexpr uint8_t kDisplayByLight = 0x01;
    static constexpr uint8_t kDisplayKeptFixed = 0x80;
    static constexpr uint32_t kAllViews = 31;
    uint8_t displayBits = 0;
    uint32_t displayFlags = kAllViews;
    void SetDisplayFlags(uint32_t flags);
    Aabb boundingBox = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    uint64_t constraintPortalCellId = 0;
    void* constraintPortalCell = nullptr;
    CActorLife* life = nullptr;
    CPhysHitReceiver* dynDamage = nullptr;
    const char* actorName = nullptr;
    uint64_t actionAssociatedLightId = 0;
    CEntity* actionAssociatedLight = nullptr;
    Vec4 currentScale = {1, 1, 1, 0};
    oxGfxDisplayInstance* display = nullptr;
    bool hiddenByList = false;  // the display's instances were hidden when the actor left the display list
    oxAnimComponent* animation = nullptr;
    const uint8_t* skeletonBlock = nullptr;  // the skeleton the animation component was made for
    oxAnimLayerRecord* layers = nullptr;
    PooledList cellRegistrations;
    CSubInstanceTable subInstances;
    uint32_t cellFlags = 0;
    Aabb worldBox = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    Sphere worldSphere = {{0, 0, 0, 0}, 0};
    float worldRadiusSq = 0.0f;
    bool nodeBoundsLogged = false;  // the first bounds taken from the hierarchy's nodes are logged once
    bool followsBodies = false;     // the display has nodes that follow the rigid body's bodies
    uint64_t bodiesMoving = 0;      // the slots of the followed nodes whose bodies move (the first 64)
    CActorAnimListener animListener{this};
    CTrackLookupCache trackCache;
    CWeakRef fightRules;
    float spectroMeterMinValue = 0.0f;

  private:
    // Lists 4 and 1 for a display instance and an animation component, unless option 0x1 keeps them for
    // the actor's main-view cinematic.
    void AllowDisplayLists();
    bool AddRegistration();
    void DropLastRegistration();
    void RegisterNodeCells(PooledListNode*& registration, oxGfxNode& node);
    // The actor behaviour at the root of the running behaviour's chain; null when it is of another family.
    CBehavior* RootActorBehavior() const;
};
