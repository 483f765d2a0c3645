/*
 * Takes an actor through its lifetime: Load reads an XMB node into ids, bank-arena arrays and
 * optional components, Init turns the ids into objects and builds the display, animation and
 * physics body, and Term takes down what Init built. ClearRuntime and the destructor then drop
 * what loading made. Engine services are reached through ActorWorld(), which falls back to a
 * default instance. Between Init and Term, Manage updates the components, joining or leaving the
 * display list shows or hides the actor, and SetBehaviorEx switches behaviours. Components are
 * optional pointers, so a null one means the actor lacks that feature.
 */
#include "game/objects/actors/actor_entity.h"

#include <cstdlib>
#include <new>
#include <utility>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/vector_readers.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/config/game_config.h"
#include "game/objects/actors/actor_facial.h"
#include "game/objects/actors/actor_material_modifiers.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/actors/blood_fire/actor_blood.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/doors/door_sets.h"
#include "game/objects/hashes.h"
#include "game/objects/motions/cinematic_props.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/display_instances.h"

// ApplyFightRules hands this descriptor's code to IsKindOf, so that only hits sent by actors
// consult the fight rules.
CEntityClassDesc CActorEntity::s_ClassDesc = {
    .code = MakeClassCode("_ACT"),
    .manager = &g_ActorManager,
    .kindMask = kEntityKindActor,
    .size = sizeof(CActorEntity),
    .factory = &ConstructIn<CEntity, CActorEntity>,
    .destroy = &DestroyIn<CEntity>,
    .parent = &CEntity::s_ClassDesc,
};

namespace {

// Stands in while no world is set, so ActorWorld() can return a reference and its callers need no
// null test.
CActorWorld s_noActorWorld;
CActorWorld* s_actorWorld = &s_noActorWorld;

constexpr uint32_t kCollisionRagdoll = 5;
// List indices as AllowListC, JoinList and LeaveList take them.
constexpr uint32_t kListAnimation = 1;
constexpr uint32_t kListDisplay = 4;
const char kMainLayerName[] = "$Main";

// count objects of T from the bank's arena, each constructed; null for none or when the arena has none.
template <class T>
T* ArenaArray(CResourceBank* bank, uint32_t count) {
    // A zero count never reaches the arena. Callers cannot tell it from a failed allocation by the
    // pointer, and need not: both mean an empty array.
    if (count == 0) return nullptr;
    // The memory belongs to the bank's arena, so these objects must never be deleted. Where a
    // destructor matters it is called by hand, as ClearRuntime does for dynDamage.
    auto* memory = static_cast<T*>(ObjectBanks().ArenaAlloc(bank, sizeof(T) * count));
    if (memory)
        for (uint32_t i = 0; i < count; ++i)
            new (&memory[i]) T();
    return memory;
}

// Adapts the arena to the untyped allocator callback that BuildSubInstanceIndex takes in Init.
void* SubInstanceArena(void* bank, uint32_t bytes) {
    return ObjectBanks().ArenaAlloc(static_cast<CResourceBank*>(bank), bytes);
}

// The component of a node that has at least one item: its first item, else the Empty node.
bool FirstItem(const oxXMBNode& node, const char* key, oxXMBNode& item) {
    // On false, item keeps its old value. Load shares one variable between several calls, so it
    // may read it only after a true result.
    const oxXMBNode child = node.GetChildByName(key);
    if (child.GetArraySize() < 1) return false;
    item = child.GetArrayItem(0);
    return true;
}

}  // namespace

CActorLife* CActorWorld::CreateLife(CActorEntity& actor, const oxXMBNode& node) {
    // Allocates from actor.bank, which must therefore be set before this is called. A failed
    // allocation gives an actor without life.
    CActorLife* life = ArenaArray<CActorLife>(actor.bank, 1);
    if (life) life->Read(node);
    return life;
}

void SetActorWorld(CActorWorld* world) {
    // Null brings back the default world, so s_actorWorld is never null.
    s_actorWorld = world ? world : &s_noActorWorld;
}

CActorWorld& ActorWorld() {
    return *s_actorWorld;
}

CActorEntity::CActorEntity() = default;

CActorEntity::~CActorEntity() {
    CActorWorld& world = ActorWorld();
    // PopFront shortens the list on each pass, which is what ends the loop.
    while (cellRegistrations.count)
        world.ReleaseSceneryInstance(static_cast<CSceneryInstance*>(cellRegistrations.PopFront()));
    fightRules.Reset();
    subInstances.Clear();
    // The door set is on the heap, unlike the arena objects, so it must be deleted here if
    // ClearRuntime has not already done so.
    DestroyOpenable();
    // An actor destroyed without its bank's unload step still gives its holders back.
    if (materialModifiers) world.DestroyMaterialModifiers(std::exchange(materialModifiers, nullptr));
}

// ---- Loading -----------------------------------------------------------------------------------------

void CActorEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadProperties(owner, node);
    CActorWorld& world = ActorWorld();

    const oxXMBNode animList = node.GetChildByName("Anims");
    anims = ArenaArray<CAnimRef>(owner, static_cast<uint32_t>(animList.GetArraySize()));
    // The count comes from the pointer: if the arena fails it is 0, and the loops here and in Init
    // never index a null array.
    animCount = anims ? static_cast<uint32_t>(animList.GetArraySize()) : 0;
    for (uint32_t i = 0; i < animCount; ++i)
        world.ReadAnimRef(anims[i], animList.GetArrayItem(static_cast<int32_t>(i)));

    const oxXMBNode trackList = node.GetChildByName("AnimTracks");
    animTracks = ArenaArray<CAnimTrackPair>(owner, static_cast<uint32_t>(trackList.GetArraySize()));
    animTrackCount = animTracks ? static_cast<uint32_t>(trackList.GetArraySize()) : 0;
    for (uint32_t i = 0; i < animTrackCount; ++i) {
        const oxXMBNode item = trackList.GetArrayItem(static_cast<int32_t>(i));
        // Only ids are kept at this point. Init looks up the objects they name.
        animTracks[i].animationId = FirstReferenceOfKind(item.GetChildByName("Anim"), kKindAnimation);
        animTracks[i].trackId = FirstReferenceOfKind(item.GetChildByName("Anim_trk"), kKindAnimTrack);
    }

    animGraphId = ReadPropertyU64(node, "AnimGraph");
    model = node.GetChildByName("Model");
    lodDistances.Read(node.GetChildByName("LODDistances"));
    ReadProgressiveMeshParams(progressiveMesh, node);
    ReadXmbVector3(node.GetChildByName("Scale"), &scale.x);
    displayProps = XmbReadFirstIntDefault(node.GetChildByName("DisplayProps"), 0);
    const oxXMBNode box = node.GetChildByName("AABBox");
    ReadXmbVector4(box.GetChildByName("min"), &boundingBox.min.x);
    ReadXmbVector4(box.GetChildByName("max"), &boundingBox.max.x);
    constraintPortalCellId = ReadPropertyU64(node, "ConstraintPortalCell");

    // Reused by the component reads below, each of which uses it only when FirstItem has filled
    // it.
    oxXMBNode item;
    if (FirstItem(node, "Life", item)) life = world.CreateLife(*this, item);
    if (FirstItem(node, "DynDamage", item)) {
        dynDamage = ArenaArray<CPhysHitReceiver>(owner, 1);
        if (dynDamage) {
            dynDamage->owner = this;
            dynDamage->Read(owner, item);
        }
    }

    const oxXMBNode nameNode = node.GetChildByName("ActorName");
    // Points straight into the node's data without a copy, so that data must outlive the name. A
    // missing, non-string or array value gives null.
    actorName = nameNode.GetType() == kXmbString && !nameNode.IsArray()
                    ? reinterpret_cast<const char*>(nameNode.GetData())
                    : nullptr;
    // A hash of 0 stands for no name and makes Init skip the fight-rule lookup.
    actorNameHash = actorName ? HashString(actorName) : 0;
    // A non-empty "GasGenerator" array gives the actor a gas jet read from its first element.
    if (FirstItem(node, "GasGenerator", item)) gasGenerator = world.CreateGasGenerator(*this, owner, item);
    actionAssociatedLightId = ReadPropertyU64(node, "ActionAssociatedLight");
    spectroMeterMinValue = XmbReadFloat(node, "SpectroMeterMinValue", 0.0f);
    if (FirstItem(node, "FacialFx", item)) facialFx = world.CreateFacialFx(*this, owner, item);
    // ---- Material modifiers
    if (const oxXMBNode modifiers = node.GetChildByName("MaterialsModifier"); modifiers.GetArraySize() > 0)
        materialModifiers = world.CreateMaterialModifiers(actorName ? actorName : name, owner, modifiers);
    // ---- end of material modifiers
    LoadBloodAndBurner(owner, node);
    if (FirstItem(node, "Openable", item)) {
        // With nothrow, a failed allocation gives null and the actor simply has no doors.
        openable = new (std::nothrow) CPhysDoorSet();
        if (openable) openable->Load(owner, item);
    }
}

void CActorEntity::DestroyOpenable() {
    if (!openable) return;
    // The set is passed by reference here, so this has to come before the delete. The exchange
    // then nulls the field, and a second call, such as the destructor's after ClearRuntime,
    // returns at once.
    ForgetDoorSet(*openable);
    openable->Term();
    openable->Clear();
    delete std::exchange(openable, nullptr);
}

bool CActorEntity::IsReady() const {
    // An actor with no display has nothing to wait for and counts as ready.
    return !display || ActorWorld().IsDisplayLoaded(*display);
}

// Arena arrays and life are only forgotten, since their memory goes with the bank. Components made
// by the world are handed back to it, and the door set is deleted. The base class clears last.
void CActorEntity::ClearRuntime() {
    displayBits = 0;
    displayFlags = kAllViews;
    anims = nullptr;
    animCount = 0;
    animTracks = nullptr;
    animTrackCount = 0;
    model = oxXMBNode();
    lodDistances = CFloatArrayView();
    progressiveMesh = ProgressiveMeshParams();
    life = nullptr;
    if (facialFx) {
        ActorWorld().DestroyFacialFx(facialFx);
        facialFx = nullptr;
    }
    if (gasGenerator) {
        ActorWorld().DestroyGasGenerator(gasGenerator);
        gasGenerator = nullptr;
    }
    if (materialModifiers) {
        ActorWorld().DestroyMaterialModifiers(materialModifiers);
        materialModifiers = nullptr;
    }
    if (dynDamage) {
        // The receiver was built by placement new in the arena, so its destructor is run by hand
        // and its memory is left alone.
        dynDamage->~CPhysHitReceiver();
        dynDamage = nullptr;
    }
    ClearBloodAndBurner();
    DestroyOpenable();
    CEntity::ClearRuntime();
}

// ---- Init and term -----------------------------------------------------------------------------------

void CActorEntity::Init() {
    // The order below matters: the display must exist before its sub-instances are indexed and the
    // skeleton is bound, the animation before a ragdoll is bound to it, and the body before
    // dynDamage is given one.
    ZORVA_ASSERT_MAIN_THREAD();
    CActorWorld& world = ActorWorld();
    CObjectBanks& banks = ObjectBanks();
    for (uint32_t i = 0; i < animCount; ++i)
        world.BindAnimRef(*this, anims[i]);
    for (uint32_t i = 0; i < animTrackCount; ++i) {
        CAnimTrackPair& pair = animTracks[i];
        // An id of 0 means none and gives null without a lookup.
        pair.animation =
            pair.animationId ? banks.FindKindObject(bank, kKindAnimation, pair.animationId) : nullptr;
        pair.track = pair.trackId ? banks.FindKindObject(bank, kKindAnimTrack, pair.trackId) : nullptr;
    }
    animGraph = animGraphId ? banks.FindKindObject(bank, kKindAnimGraph, animGraphId) : nullptr;
    constraintPortalCell =
        constraintPortalCellId ? world.FindPortalCell(*this, constraintPortalCellId) : nullptr;
    currentScale = scale;
    display = world.CreateDisplayInstance(*this, displayProps);
    hiddenByList = false;
    BuildSubInstanceIndex(subInstances, SubInstanceArena, bank, display);
    actionAssociatedLight = BehaviorWorld().FindEntity(bank, actionAssociatedLightId);
    // Sets the switch distances on the new display from the actor's own list and the configured
    // multiplier.
    if (display) RestoreLodDistances();
    BindProgressiveMeshCurve();
    // Activated before the entity's own Init, so that its script may already modify a material.
    if (materialModifiers) materialModifiers->Activate(bank);

    // A ragdoll needs its skeleton even when nothing of it is drawn.
    const void* skeleton =
        display || collisionMode == kCollisionRagdoll ? world.FindSkeleton(*this) : nullptr;
    skeletonBlock = static_cast<const uint8_t*>(skeleton);
    if (skeleton) {
        // Collision mode 5 normally gets a pose component with no layers. With ragdoll auto-tuning
        // on, the same actor gets a full animation player instead, as does any other mode that has
        // a skeleton.
        const bool ragdollPose =
            collisionMode == kCollisionRagdoll && !g_GameConfig.Physics.EnableDebugAutoTuneRagdolls;
        animation = world.CreateAnimComponent(*this, ragdollPose ? kSkeletonPose : kAnimPlayer);
        if (animation && ragdollPose) {
            animation->Init(skeleton, display, 0, nullptr);
        } else if (animation) {
            const uint32_t layerCount = classDesc ? classDesc->layerCount : 0;
            layers = ArenaArray<oxAnimLayerRecord>(bank, layerCount);
            // If the arena gave no layer records, the count passed is 0 as well, so the component
            // is never told of layers that do not exist.
            animation->Init(skeleton, display, layers ? layerCount : 0, layers);
            animation->mainLayerName = kMainLayerName;
        }
    }
    CEntity::Init();
    // Tested after the base Init, so a body already present is kept and no character controller is
    // made.
    if (collisionMode == kCollisionModeCharacter && !body) {
        if (oxPhysController* character = world.CreateBody(*this, kPhysKindCharacter)) {
            SetBody(character);
            ownsCharacterBody = true;
        }
    }
    if (animation && collisionMode == kCollisionRagdoll) {
        if (oxPhysController* ragdoll = world.CreateBody(*this, kPhysKindRagdoll)) {
            // Assigned directly, not through SetBody. dynDamage gets its body a few lines below,
            // where GetRigidBody returns null for a ragdoll.
            body = ragdoll;
            ownsCharacterBody = true;  // given back like the walking character's
            world.BindRagdoll(*this, *ragdoll, *animation);
        }
    }

    if (life) life->Refill();
    if (dynDamage) {
        dynDamage->Reset();
        // Must follow the body creation above, or the receiver would be given a body that is out
        // of date.
        dynDamage->SetBody(GetRigidBody());
    }
    // Rules already held are kept. Otherwise they are looked up by the hash of the actor's name.
    if (!fightRules.value && actorNameHash) {
        const CFightRulesRef rules = world.FindFightRules(actorNameHash);
        fightRules.Set(rules.bank, rules.record);
    }
    if (gasGenerator) gasGenerator->Init(*this);
    if (facialFx) facialFx->Init(*this);
    InitBloodAndBurner();
    if (openable) openable->Init(*this);
}

namespace {

// Writes the squared switch distance of the first levels of every level-of-detail set: distance(level)
// for min(levels, limit) levels.
template <class Distance>
void SetLodDistances(oxGfxDisplayInstance& display, uint32_t limit, Distance distance) {
    // Empty slots and sub-instances whose geometry is not a level-of-detail set are skipped.
    for (uint32_t i = 0; i < display.subInstanceCount; ++i) {
        const oxGfxInstance* sub = display.subInstances[i];
        oxGfxGeometry* geometry = sub ? sub->geometry : nullptr;
        if (!geometry || !geometry->IsA(oxGfxGenericLod::kType)) continue;
        auto* lod = static_cast<oxGfxGenericLod*>(geometry);
        // Limited by both counts: with 3 distances and 5 levels, levels 0 to 2 are written and
        // levels 3 and 4 keep their values.
        const uint32_t levels = limit < lod->LevelCount() ? limit : lod->LevelCount();
        for (uint32_t level = 0; level < levels; ++level) {
            const float d = distance(level);
            // The set stores squares: a listed distance of 30 with a multiplier of 2 gives 60 and
            // is stored as 3600.
            lod->SetPopDistance(level, d * d);
        }
    }
}

// An actor behaviour's state change plays the state's animation: the id and its override travel in the
// sub-state and parameter words.
void SetAnimatedState(CBehavior& behavior, int32_t state, int32_t id, int32_t overrideId) {
    // The cast is unchecked, so callers must first test the behaviour with IsActorBehavior.
    static_cast<CActorBehavior&>(behavior).SetStateWithAnim(state, id, overrideId);
}

}  // namespace

void CActorEntity::DisableLodSwitching() {
    // The limit of UINT32_MAX reaches every level of each set. The value squares to 1e20, which
    // still fits a float and lies far beyond any distance in play.
    if (display) SetLodDistances(*display, UINT32_MAX, [](uint32_t) { return 1e10f; });
}

void CActorEntity::RestoreLodDistances() {
    if (!display) return;
    const float multiplier = g_GameConfig.System.LodDistanceMultiplicator;
    // Passing the list's count as the limit keeps At(level) within the list.
    SetLodDistances(*display, lodDistances.count,
                    [&](uint32_t level) { return lodDistances.At(level) * multiplier; });
}

void CActorEntity::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorWorld& world = ActorWorld();
    if (animation) {
        // The listener is let go while the animation still exists.
        animListener.Reset();
        animation->Term();
        // The destructor is run by hand and nothing is deleted, so the storage is not given back
        // here.
        animation->~oxAnimComponent();
        animation = nullptr;
    }
    skeletonBlock = nullptr;
    layers = nullptr;
    for (uint32_t i = 0; i < animTrackCount; ++i)
        animTracks[i] = CAnimTrackPair();
    animGraph = nullptr;
    constraintPortalCell = nullptr;
    if (dynDamage) dynDamage->Term();
    if (gasGenerator) gasGenerator->Term();
    if (openable) openable->Unused();  // the doors stay hooked until the actor is disabled
    if (facialFx) facialFx->Term();
    if (materialModifiers) materialModifiers->Deactivate();
    TermBloodAndBurner();
    actionAssociatedLight = nullptr;
    // The index was built from the display, so it is emptied before the display is released.
    subInstances.Clear();
    // Logged before the counters are reset and the display is let go, as the test and the text use
    // both.
    if (display && progressiveMeshFrames)
        ObjectLog().Message("Actor %s: progressive-mesh detail driven on %u frames (max error %.2f, %s)\n",
                            actorName ? actorName : "?", progressiveMeshFrames,
                            static_cast<double>(progressiveMesh.maxError),
                            progressiveMesh.curve ? "curve bound" : "no curve");
    if (display && progressiveMeshMost)
        ObjectLog().Message("Actor %s: progressive meshes drew %u to %u triangles a frame\n",
                            actorName ? actorName : "?", progressiveMeshFewest, progressiveMeshMost);
    progressiveMeshFrames = 0;
    // The start value for a running minimum: any real triangle count is lower.
    progressiveMeshFewest = UINT32_MAX;
    progressiveMeshMost = 0;
    progressiveMesh.curve = nullptr;
    world.ReleaseDisplayInstance(display, displayProps);
    display = nullptr;
    trackCache.Clear();
    if (ownsCharacterBody && body) {
        // The pointer is saved because SetBody(nullptr) clears the field. It also takes the body
        // away from dynDamage before the world releases it. Only a body that Init created,
        // character or ragdoll, is released here.
        oxPhysController* character = body;
        SetBody(nullptr);
        world.ReleaseBody(*this, *character);
    }
    ownsCharacterBody = false;
    CEntity::Term();
}

void CActorEntity::Respawn() {
    ShowInCells();
    currentScale = scale;
    CEntity::Respawn();
    if (life) life->Refill();
    if (dynDamage) dynDamage->Reset();
    ResetBloodAndBurner();
    // Only an animation player is rewound. A ragdoll's pose component is left as it is.
    if (animation && animation->kind == kAnimPlayer) {
        animListener.Reset();
        animation->Reset();
    }
    if (facialFx) facialFx->Reset();
}

// ---- Lists and passes --------------------------------------------------------------------------------

void CActorEntity::AllowDefaultLists() {
    AllowDisplayLists();
    CEntity::AllowDefaultLists();
}

void CActorEntity::AllowDisplayLists() {
    // Only an actor with the cinematic-lists option is held back, and only while no main-view
    // cinematic runs. EnterMainCinematic calls this again, which lets such an actor in.
    if (IsMainViewCinematicActive() || !(options & kEntityOptionCinematicLists)) {
        if (display) AllowListC(kListDisplay);
        if (animation) AllowListC(kListAnimation);
    }
}

// A display with a tree of its own is shown or hidden down that tree; one whose copy carries only its
// instances (they hang from the model's shared tree, whose nodes name the model's own instances) is shown
// or hidden instance by instance.
void CActorEntity::ShowHideDisplay(bool show) {
    if (!display) return;
    if (display->root) {
        ShowHideInstanceTreeAll(display->root, show);
        return;
    }
    for (uint32_t i = 0; i < display->subInstanceCount; ++i) {
        if (!display->subInstances[i]) continue;
        if (show)
            PostShowInstance(display->subInstances[i]);
        else
            PostHideInstance(display->subInstances[i]);
    }
}

void CActorEntity::UpdateActivation(bool force) {
    CEntity::UpdateActivation(force);
    // Joining the display list shows it again once a chapter lets the actor in.
    if (!(stateFlags & kEntityEnabled) && display && !hiddenByList) {
        // The flag keeps hiding and showing in pairs: while it is set no further hide is posted,
        // and JoinList shows the display only if it is set.
        hiddenByList = true;
        ShowHideDisplay(false);
    }
}

bool CActorEntity::CanJoinList(uint32_t k) const {
    // The animation list needs an animation component. JoinList resumes it without a null test of
    // its own.
    return (k != kListAnimation || animation) && CEntity::CanJoinList(k);
}

bool CActorEntity::JoinList(uint32_t k) {
    if (!CEntity::JoinList(k)) return false;
    // Registers once, and not at all while the actor is withdrawn from the cells.
    if (k == kListDisplay && !(cellFlags & (kCellsWithdrawn | kCellsRegistered))) {
        cellFlags |= kCellsRegistered;
        RegisterInCells();
        UpdateCellRegistration();
    }
    // An actor is drawn while it is in the display list: no cell of the portal world decides whether the
    // instances of an actor are shown, so its list does (they are shown when made).
    if (k == kListDisplay && display && hiddenByList) {
        hiddenByList = false;
        ShowHideDisplay(true);
    }
    if (k == kListAnimation) animation->Resume();
    return true;
}

bool CActorEntity::LeaveList(uint32_t k) {
    // If the base class refuses, nothing below runs, so sounds, spheres and visibility stay in
    // step with the list.
    if (!CEntity::LeaveList(k)) return false;
    // Leaving update list 3 stops the gas jet's spheres.
    if (k == 3 && gasGenerator) gasGenerator->ReleaseSpheres();
    if (k == kListAnimation && animation) animation->Pause();
    if (k == kListDisplay) {
        UnregisterFromCells();
        if (display && !hiddenByList) {
            hiddenByList = true;
            ShowHideDisplay(false);
        }
    }
    return true;
}

void CActorEntity::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Manage();
    // Life and the blood and burner effects advance by the game's frame time.
    if (life) life->Update(GameFrameTime());
    if (dynDamage) {
        dynDamage->UpdateParts(false);
        dynDamage->dispatcher.Dispatch();
        dynDamage->cooldowns.Update();
    }
    if (gasGenerator) gasGenerator->Update();
    if (openable) openable->UpdateNoises();
    if (facialFx) facialFx->Update(*this, IsAnyCellInstanceVisible(), false);
    UpdateBloodAndBurner(GameFrameTime());
    if (materialModifiers) materialModifiers->Update();
}

// ---- Material modifiers --------------------------------------------------------------------------------

void CActorEntity::ModifyMaterial(int32_t index) {
    if (materialModifiers) materialModifiers->SetFactor(index, 1.0f);
}

void CActorEntity::SetEmissiveOnMaterials(const float rgba[4]) {
    if (!display) return;
    // Covers the half-open range of sub-instances. FindNextInstanceChild moves the iterator on and
    // ends the loop with null.
    CSubInstanceIterator it{display->subInstances, display->subInstances + display->subInstanceCount};
    while (oxGfxInstance* sub = FindNextInstanceChild(it))
        ActorWorld().SetInstanceEmissive(*sub, rgba);
}

// ---- Gas jet -------------------------------------------------------------------------------------------

void CActorEntity::SetGasOn(bool on, float outputLevel) {
    if (gasGenerator) gasGenerator->SetGasOn(on, outputLevel);
}

void CActorEntity::SetGasForcedFire(bool on) {
    if (gasGenerator) gasGenerator->SetGasForcedFire(on);
}

void CActorEntity::Disable() {
    CEntity::Disable();
    if (gasGenerator) gasGenerator->Reset();
    // Term only marks the doors unused, whereas disabling ends them. The object itself stays until
    // DestroyOpenable.
    if (openable) openable->Term();
}

void CActorEntity::SaveContext(CChunkWriter& stream) {
    CEntity::SaveContext(stream);
    if (gasGenerator) gasGenerator->SaveState(stream);
}

void CActorEntity::RestoreContext(CChunkWriter& stream) {
    // Must mirror SaveContext: base state first, then the gas state, which is in the stream only
    // if the actor had a generator when saving.
    CEntity::RestoreContext(stream);
    if (gasGenerator) gasGenerator->RestoreState(stream);
}

// ---- Behaviours -------------------------------------------------------------------------------------

bool CActorEntity::SetBehaviorEx(CBehavior* behavior, int32_t state, int32_t subState, int32_t parameter) {
    // A disabled bank refuses a new behaviour but still lets the current one be cleared with null.
    // While a cinematic holds the actor, both are refused.
    if ((behavior && (stateFlags & kEntityBankDisabled)) || IsHeldByCinematic()) return false;
    if (g_GameConfig.Physics.EnableDebugAutoTuneRagdolls) {
        // A tuner that has left its states after running them is done: the actor goes to its exit
        // behaviour and its own ways after it, and its ragdoll is tuned once.
        CBehavior* tuner = BehaviorWorld().FindSystemBehavior(this, MakeClassCode("ARDT"));
        // The tuner replaces the request unless it has finished. State -1 with previous state -1
        // has not started and is taken; state 2 is running and is taken; state -1 after state 3 is
        // done, so the caller's request stands.
        if (tuner && !(tuner->state == -1 && tuner->previousState != -1)) {
            behavior = tuner;
            // With -1 a tuner that already runs keeps its state, and one just entered gets its
            // default start state.
            state = subState = parameter = -1;
        }
    }
    CBehavior* leaving = runningBehavior;
    // Asking for the running behaviour never restarts it. Only a state other than -1 that differs
    // from the current one has an effect, and null on an idle actor is a success that does
    // nothing.
    if (behavior == leaving) {
        if (behavior && state != -1 && state != behavior->state) {
            if (IsActorBehavior(behavior))
                SetAnimatedState(*behavior, state, subState, parameter);
            else
                behavior->SetState(state);
        }
        return true;
    }
    // The old behaviour leaves its state first, then its sub-behaviour is stopped, and only then
    // does it get End, told which behaviour follows.
    if (leaving) {
        if (behavior && IsActorBehavior(leaving))
            SetAnimatedState(*leaving, -1, GetSkeletonIfAnimated() ? -2 : -1, -1);
        else
            leaving->SetState(-1);
        StopBehaviorStates(leaving, behavior);
        leaving->End(behavior);
        // End may itself have changed the behaviour. That nested change stands and this request is
        // given up.
        if (runningBehavior != leaving) return false;
    }
    previousBehavior = leaving;
    // Switched before Begin, so code called from there already sees the new behaviour as the
    // running one.
    runningBehavior = behavior;
    behaviorTime = 0.0f;
    OnBehaviorChanged(leaving, behavior);
    if (!behavior) return true;
    // Filled in only after the same-behaviour test above, where -1 means keep the current state.
    if (state == -1 && behavior->classDesc) state = behavior->classDesc->defaultStartState;
    if (leaving) {
        // Runs before the old behaviour's links are cleared below, so it can still read them.
        behavior->TakeOverFrom(leaving);
        leaving->subBehavior = nullptr;
        leaving->previousSubBehavior = nullptr;
        leaving->subBehaviorTime = 0.0f;
        leaving->parent = nullptr;
    }
    int32_t arguments[2] = {subState, parameter};
    behavior->Begin(leaving, state, arguments);
    // Begin may have switched to another behaviour, in which case this one's state must not be
    // set. Afterwards arguments[0] is used instead of subState, so a sub-state written there by
    // Begin takes effect.
    if (runningBehavior == behavior) {
        if (IsActorBehavior(behavior))
            SetAnimatedState(*behavior, state, arguments[0], parameter);
        else
            behavior->SetState(state);
    }
    return true;
}

bool CActorEntity::SetBehaviorByCodeEx(uint32_t code, int32_t state, int32_t subState, int32_t parameter) {
    CBehavior* behavior = nullptr;
    // kNoClassCode asks for no behaviour and clears the current one. A code that finds nothing
    // returns false and leaves the running behaviour alone.
    if (code != kNoClassCode) {
        behavior = BehaviorWorld().FindSystemBehavior(this, code);
        if (!behavior) return false;
    }
    return SetBehaviorEx(behavior, state, subState, parameter);
}

void CActorEntity::StopBehaviorStates(CBehavior* leaving, CBehavior* entering) {
    (void)entering;
    if (leaving) leaving->SetSubBehavior(kNoClassCode, -1);
}

bool CActorEntity::IsInBlockingState() const {
    return runningBehavior && runningBehavior->CurrentStateHasFlags(1);
}

// ---- Cinematics ---------------------------------------------------------------------------------------

void CActorEntity::EnterMainCinematic(CCinematicView& cinematic) {
    CEntity::EnterMainCinematic(cinematic);
    // The view remembers the scale and whether the actor was hidden, to leave it as it found it.
    if (CCinEntityState* view = cinViews[0]) {
        // Saved before ShowInCells below, so the flag tells how the actor stood before the
        // cinematic.
        view->scale = currentScale;
        if (cellFlags & kCellsWithdrawn) view->flags |= kCinWithdrawnFromCells;
    }
    AllowDisplayLists();
    ShowInCells();
}

void CActorEntity::LeaveMainCinematic(CCinematicView& cinematic) {
    // Restores from the view before the base class leaves the cinematic, the reverse of the order
    // on entering.
    if (const CCinEntityState* view = cinViews[0]) {
        currentScale = view->scale;
        if (view->flags & kCinWithdrawnFromCells)
            HideFromCells();
        else
            ShowInCells();
    }
    CEntity::LeaveMainCinematic(cinematic);
}

void CActorEntity::UpdateMainCinematic(CCinematicView& cinematic, const CCinActorData& data) {
    ZORVA_ASSERT_MAIN_THREAD();
    currentScale = data.scale;
    CEntity::UpdateMainCinematic(cinematic, data);
    if (data.visible)
        ShowInCells();
    else
        HideFromCells();
}

// ---- Hits and life -----------------------------------------------------------------------------------

int32_t CActorEntity::OnMsgHit(CEntity* sender, CMsgEntHit& message) {
    // Goes first because the rules may rewrite the message's damage, which TakeLifeDamage then
    // reads.
    ApplyFightRules(sender, message);
    if (TakeLifeDamage(static_cast<uint32_t>(message.damage.damageType), message.damage.damageValue))
        message.flags |= CMsgEntHit::kDamageCounted;
    else
        message.flags &= ~CMsgEntHit::kDamageCounted;
    if (blood) blood->OnHit(message);
    return CEntity::OnMsgHit(sender, message);
}

void CActorEntity::ApplyFightRules(CEntity* sender, CMsgEntHit& message) {
    CActorWorld& world = ActorWorld();
    if (fightRules.value && sender && sender->IsKindOf(s_ClassDesc.code) &&
        !(message.flags & CMsgEntHit::kFightRulesConsulted)) {
        // Marked on the message itself, so a hit that is passed on is not put through the rules
        // twice.
        message.flags |= CMsgEntHit::kFightRulesConsulted;
        const CFightAnswer answer = world.FindFightAnswer(*this, *sender, message.damage, fightRules.value);
        if (answer.record) {
            if (life) {
                // Called with true here and with false in TakeLifeDamage, which OnMsgHit runs next
                // for the same hit. This result only selects how the answer changes the damage.
                uint32_t outcome = life->ApplyDamage(message.damage.damageValue, true);
                if (outcome == kLifeNormal && IsKindOf(MakeClassCode("ANPC")) && world.NpcIsGuarding(*this))
                    outcome = kLifeShieldBroken;
                if (outcome == kLifeShieldBroken) world.ApplyGuardBreak(message.damage, answer);
                if (outcome == kLifeLethal) world.ApplyLethal(message.damage, answer);
            }
            // A negative reaction keeps the message's own: -1 changes nothing, while 0 replaces
            // it.
            if (answer.reaction >= 0.0f) message.reaction = answer.reaction;
        }
    }
}

int32_t CActorEntity::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    (void)sender;
    if (!message.IsId("TM") && !message.IsId("TriggerMsg")) return 0;
    const char* number = message.params.GetValue("t");
    // "t" wins when both parameters are present.
    if (!number) number = message.params.GetValue("trigger");
    if (number) {
        CActorWorld& world = ActorWorld();
        // Parsing is decimal and stops at the first other character: "12a" gives 12 and text with
        // no digits gives 0.
        world.OfferScenarioTrigger(static_cast<int32_t>(std::strtol(number, nullptr, 10)));
        world.ForwardTriggerMessage(message);
    }
    // A trigger message counts as handled even when it carries no number.
    return 1;
}

void CActorEntity::SetBody(oxPhysController* newBody) {
    // Compares with the old body, so it must come before the assignment. A character or ragdoll
    // controller reaches dynDamage as null, because the receiver takes rigid bodies only.
    if (newBody != body && dynDamage)
        dynDamage->SetBody(newBody && newBody->GetType() == kPhysKindRigid ? newBody : nullptr);
    body = newBody;
}

bool CActorEntity::IsLifeOver() const {
    // An actor without a life component counts as over.
    return !(life && life->IsAlive());
}

float CActorEntity::GetLifePercent() const {
    // For example 30 of 120 gives 25. No life or a maximum of 0 gives 0, which also avoids
    // dividing by zero.
    return life && life->maxHealth != 0.0f ? life->health / life->maxHealth * 100.0f : 0.0f;
}

bool CActorEntity::TakeLifeDamage(uint32_t ignored, float amount) {
    (void)ignored;
    // Without a life component no hit counts, so OnMsgHit clears the damage-counted flag.
    return life && life->ApplyDamage(amount, false) != kLifeNegligible;
}

oxPhysController* CActorEntity::GetRagdollBody() const {
    return body && body->GetType() == kPhysKindRagdoll ? body : nullptr;
}

oxPhysController* CActorEntity::GetRigidBody() const {
    return body && body->GetType() == kPhysKindRigid ? body : nullptr;
}

void CActorEntity::AttachCinematicActor(CCinematicActorTracks& tracks) {
    // Keeps a plain pointer, so the tracks must detach before they go away.
    cinematicActor = &tracks;
}

void CActorEntity::DetachCinematicActor(CCinematicActorTracks& tracks) {
    // Detaching tracks that have since been replaced leaves the newer ones attached.
    if (cinematicActor == &tracks) cinematicActor = nullptr;
}
