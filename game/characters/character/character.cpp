/*
 * Builds, runs and tears down a game character on top of the actor entity, from its bank data to
 * its per-frame update. Load places the optional parts described by the node in the bank's arena,
 * Init ties them to skeleton, physics and managers, Manage advances them each frame, and Term and
 * ClearRuntime undo those two stages. Optional parts stay null when the data lacks them, so code
 * here tests the pointer before use. Arena memory is never freed piecemeal, which is why teardown
 * calls destructors by hand and nulls the pointers. The small queries at the end answer from the
 * running behaviour's current state flags.
 */
#include "game/characters/character/character.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/body/ik/eye_watch.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/character/escort/escort.h"
#include "game/core/config/game_config.h"
#include "game/fire/fire_hit.h"
#include "game/lighting/character_lights/character_lights.h"
#include "game/objects/actors/actor_facial.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/hashes.h"
#include "game/objects/motions/cinematic_props.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/physics/data/bank_physics.h"
#include "game/resources/banks/resource_bank.h"

CEntityClassDesc CCharacter::s_ClassDesc = EntityClassDescOf<CCharacter>(
    MakeClassCode("ACHR"), &g_ActorManager, kEntityKindActor, &CActorEntity::s_ClassDesc);

// The class code here is also what AcceptsHeroAction checks a sub-behaviour against before casting
// it, so behaviours meant to take part there must descend from this descriptor.
CBehaviorClassDesc CCharacterBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_CHR"),
    .defaultStartState = -1,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CCharacter::s_ClassDesc,
};

namespace {

// Without this state flag AcceptsHeroAction refuses every action.
constexpr uint64_t kStateAcceptsActions = 0x8;
// Narrows the flag above to two action kinds; on its own it allows nothing, because the other flag
// is tested first.
constexpr uint64_t kStateFewActions = 0x10;
constexpr int32_t kActionNone = 0;
constexpr int32_t kActionKind27 = 27;

// The physics system named by the id among the bank's packages, then its parents'.
oxPhysData* FindCharacterPhysics(CResourceBank* bank, uint64_t id) {
    // The walk goes from the bank outwards, so a system in the character's own bank hides one with
    // the same id in a parent. A zero id or a null bank skips the loop and gives null.
    for (; bank && id; bank = bank->Parent())
        for (const auto& package : g_BankPhysics.Packages())
            if (package->bank == bank)
                for (const auto& table : package->tables)
                    if (table->hash == id) return table.get();
    return nullptr;
}

// A component made from the bank's arena when the descriptor's key is an array with an element, which it
// reads; null without one, or (logged) without memory.
template <class Component>
Component* ReadComponent(CResourceBank* owner, const oxXMBNode& node, const char* key, const char* what,
                         const char* character) {
    const oxXMBNode list = node.GetChildByName(key);
    // Tested before allocating, so a character without the component takes no arena memory.
    if (list.GetArraySize() < 1) return nullptr;
    void* memory = ArenaAllocAligned(owner, sizeof(Component), alignof(Component));
    if (!memory) {
        g_oxPhys.Error("Character %s: no memory for its %s\n", character ? character : "?", what);
        return nullptr;
    }
    // Placement new on arena memory: the component must never be deleted. Whoever drops the
    // pointer has to call the destructor, as ClearRuntime does for the escort parts.
    Component* component = new (memory) Component();
    component->Read(owner, list.GetArrayItem(0));
    return component;
}

}  // namespace

void RegisterCharacterClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Makes repeated calls harmless. The flag has no lock and relies on the main-thread assertion
    // above.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CCharacter::s_ClassDesc);
    RegisterBehaviorClass(CCharacterBehavior::s_ClassDesc);
}

CCharacter::CCharacter() = default;

// The ragdoll and control input releases do nothing on a null pointer, and they null it
// afterwards, so running this after ClearRuntime does not destroy them twice.
CCharacter::~CCharacter() {
    ReleaseCloth();
    ReleaseBodyIk();
    ReleaseRagDoll();
    ReleaseControlInput();
}

namespace {

// The character's side of its fire hits: a main-view cinematic holds it out of the fire, and each hit is
// logged with [Debug] LogFireHits.
class CCharacterFireHit final : public CFireHit {
  protected:
    bool OwnerInCinematic() const override {
        // Only view 0 counts; an active cinematic in another view does not hold the character out
        // of the fire. A missing owner or view also means no cinematic.
        const CCinEntityState* view = owner ? owner->cinViews[0] : nullptr;
        return view && view->active;
    }
    void DeliverHit(const CDamageDesc& hit, float power) override {
        if (g_GameConfig.Debug.LogFireHits)
            ObjectLog().Message("Fire hit %s: power %.1f, value %.1f\n",
                                owner && owner->name ? owner->name : "?", double(power), double(value));
        CFireHit::DeliverHit(hit, power);
    }
};

}  // namespace

// Runs the base load first, then creates each optional part only if its node holds an element. A
// failed allocation is logged and leaves that pointer null, and the load goes on, so later stages
// must cope with any mix of parts. The ragdoll only reads its settings here; its bodies are built
// in Init, once the skeleton can be found.
void CCharacter::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    const oxXMBNode ragDollList = node.GetChildByName("RagDoll");
    if (ragDollList.GetArraySize() >= 1) {
        void* memory = ArenaAllocAligned(owner, sizeof(CCharacterRagDoll), alignof(CCharacterRagDoll));
        if (memory) {
            ragDoll = new (memory) CCharacterRagDoll();
            ragDoll->Read(ragDollList.GetArrayItem(0));
        } else {
            g_oxPhys.Error("Character %s: no memory for its ragdoll\n", name);
        }
    }
    ReadBodyIk(node);
    ReadCloth(node);
    const oxXMBNode catchList = node.GetChildByName("FissureCatch");
    if (catchList.GetArraySize() >= 1) {
        void* memory = ArenaAllocAligned(owner, sizeof(CFissureCatchGauge), alignof(CFissureCatchGauge));
        if (memory) {
            m_FissureCatch = new (memory) CFissureCatchGauge();
            m_FissureCatch->Read(catchList.GetArrayItem(0));
        } else {
            g_oxPhys.Error("Character %s: no memory for its fissure-catch gauge\n", name);
        }
    }
    m_EscortLeader = ReadComponent<CEscortLeader>(owner, node, "CompLeader", "escort leader", name);
    m_EscortFollowed = ReadComponent<CEscortFollowed>(owner, node, "CompFollowed", "escort followed", name);
    CreateControlInput();
    CreateAuxBlock();
    m_HeadPosition.Read(owner, node.GetChildByName("HeadPosition"));
    m_BodyPosition.Read(owner, node.GetChildByName("BodyPosition"));
    m_ShouldersPosition.Read(owner, node.GetChildByName("ShouldersPosition"));
    m_Category = XmbReadInt(node, "ChrCategory", 1);
    m_Dangerosity = XmbReadFloat(node, "Dangerosity", 100.0f);
    m_FightTicketCost = XmbReadFloat(node, "FightTicketCost", 0.0f);
    m_BloodTrails.Read(owner, node.GetChildByName("BloodTrails"));
    const oxXMBNode fireHit = node.GetChildByName("FireHit");
    // The node may be a single record or an array whose first element is the record. The test
    // below turns away an empty array by its size and a record without content by HasValue.
    const oxXMBNode fireRecord = fireHit.IsArray() ? fireHit.GetArrayItem(0) : fireHit;
    if ((!fireHit.IsArray() || fireHit.GetArraySize() >= 1) && fireRecord.HasValue()) {
        void* memory = ArenaAllocAligned(owner, sizeof(CCharacterFireHit), alignof(CCharacterFireHit));
        if (memory) {
            m_FireHit = new (memory) CCharacterFireHit();
            // The returned count is of records that did not fit. The fire hit object is kept all
            // the same, with the ones that did.
            if (const int32_t dropped = m_FireHit->Load(fireRecord))
                ObjectLog().Error("Character %s: %d custom fire hit infos left out (at most %d)\n", name,
                                  dropped, CFireHit::kCustomInfos);
        } else {
            ObjectLog().Error("Character %s: no memory for its fire hits\n", name);
        }
    }
}

// Releases any earlier input first, so a second call destroys the old object instead of leaking
// its state. It allocates from the bank member, not from a parameter, so that member must be set
// before the call.
void CCharacter::CreateControlInput() {
    ReleaseControlInput();
    void* memory = ArenaAllocAligned(bank, sizeof(CCharacterControlInput), alignof(CCharacterControlInput));
    controlInput = memory ? new (memory) CCharacterControlInput() : nullptr;
}

void CCharacter::ReleaseControlInput() {
    if (!controlInput) return;
    controlInput->~CCharacterControlInput();
    controlInput = nullptr;  // the bank's arena keeps the memory
}

void CCharacter::ReleaseRagDoll() {
    if (!ragDoll) return;
    // Deactivation has to come before the destructor, while the object is still alive.
    ragDoll->Deactivate();
    ragDoll->~CCharacterRagDoll();
    ragDoll = nullptr;  // the bank's arena keeps the memory
}

// Destroys the arena-made parts by hand, since the arena will not run their destructors. It must
// run while the bank's memory is still valid. Each pointer is nulled after its destructor so that
// neither a later call nor the destructor touches a dead object. The base class is cleared last.
void CCharacter::ClearRuntime() {
    if (m_FissureCatch) m_FissureCatch->~CFissureCatchGauge();
    m_FissureCatch = nullptr;  // the bank's arena keeps the memory
    ReleaseCloth();
    ReleaseBodyIk();
    ReleaseRagDoll();
    ReleaseControlInput();
    if (m_EscortLeader) {
        m_EscortLeader->Release();
        m_EscortLeader->~CEscortLeader();
    }
    if (m_EscortFollowed) {
        m_EscortFollowed->Release();
        m_EscortFollowed->~CEscortFollowed();
    }
    m_EscortLeader = nullptr;  // the bank's arena keeps the memory
    m_EscortFollowed = nullptr;
    eyeRecords = nullptr;  // the bank's arena goes with its memory
    eyeRecordCount = 0;
    m_HeadPosition.Release();
    m_BodyPosition.Release();
    m_ShouldersPosition.Release();
    m_BloodTrails.Release();
    if (m_AuxBlock) m_AuxBlock->~CCharacterAuxBlock();
    m_AuxBlock = nullptr;  // the bank's arena keeps the memory
    CActorEntity::ClearRuntime();
}

// Connects the loaded parts to the bank, the skeleton and the managers. The light registration is
// paired with the unregistration in Term. Everything after the ragdoll test is for ragdoll
// characters only, so a step that every character needs belongs above that early return.
void CCharacter::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    ClearSituations();
    CActorEntity::Init();
    if (m_EscortLeader) m_EscortLeader->Init(bank, this);
    if (m_EscortFollowed) {
        m_EscortFollowed->Init(this);
        m_EscortFollowed->Release();
    }
    m_GroundProbe.owner = this;
    m_HeadPosition.Resolve(bank);
    m_BodyPosition.Resolve(bank);
    m_ShouldersPosition.Resolve(bank);
    m_BloodTrails.Init(bank);
    // The bone lookup takes a 32-bit key, so the low half of the 64-bit name hash is passed.
    // Without a skeleton the index is -1.
    m_HeadBone = skeletonBlock
                     ? oxAnmSkeleton{skeletonBlock}.FindBoneIndex(static_cast<uint32_t>(HashName64("HEAD")))
                     : -1;
    m_Fight.m_Owner = this;
    if (m_FireHit) m_FireHit->Init(this);
    ResetBody();
    InitBodyIk();
    InitEyeBones();
    ResetCloth();
    g_GlobalCharacterLightManager.RegisterCharacterLight(this);
    if (!ragDoll) return;
    // A ragdoll needs the skeleton even when nothing of the character is drawn.
    if (!skeletonBlock) skeletonBlock = static_cast<const uint8_t*>(ActorWorld().FindSkeleton(*this));
    skeletonView.block = skeletonBlock;
    // Looked up by the actor's name hash, starting in its own bank and then in the parents.
    oxPhysData* physics = FindCharacterPhysics(bank, actorNameHash);
    if (!skeletonBlock || !physics) {
        // The skeleton is tested first in the message: if both are missing, the log names the
        // skeleton. The bones.empty() test in the next branch keeps a repeated Init from building
        // the bodies twice.
        g_oxPhys.Error("Ragdoll %s: no %s for it\n", name, skeletonBlock ? "physics system" : "skeleton");
    } else if (ragDoll->bones.empty() && !ragDoll->Create(physics, &skeletonView)) {
        g_oxPhys.Error("Ragdoll %s: its physics system cannot be tied to its skeleton\n", name);
    }
    const uint32_t boneCount = skeletonBlock ? skeletonView.BoneCount() : 0;
    // Reached even when creation failed, with a bone count of 0 if there is no skeleton. The
    // ragdoll object then exists with no bones, which is why ActivateRagDollByDefault checks for
    // them.
    ragDoll->Init(this, boneCount);
}

// Undoes Init while the parts still exist; their memory and pointers stay until ClearRuntime. The
// light manager was given this character's pointer, so it must be told here, and the fight target
// is dropped. The base class ends last.
void CCharacter::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    TermCloth();
    TermBodyIk();
    g_GlobalCharacterLightManager.UnregisterCharacterLight(this);
    RemovePoseBlocks();
    if (ragDoll) ragDoll->Term();
    m_Fight.SetFightTarget(nullptr);
    if (m_EscortLeader) m_EscortLeader->Term();
    if (m_EscortFollowed) m_EscortFollowed->Term();
    m_HeadPosition.Unresolve();
    m_BodyPosition.Unresolve();
    m_ShouldersPosition.Unresolve();
    m_BloodTrails.Term();
    CActorEntity::Term();
}

// The base is enabled before the ragdoll is activated; Disable goes the other way and resets the
// ragdoll first.
void CCharacter::Enable() {
    CActorEntity::Enable();
    ActivateRagDollByDefault();
}

void CCharacter::ActivateRagDollByDefault() {
    // Ragdoll auto-tuning keeps the script events and the characters' ragdolls as they are.
    if (ragDoll && ragDoll->activeByDefault && !ragDoll->bones.empty() &&
        !g_GameConfig.Physics.EnableDebugAutoTuneRagdolls)
        ragDoll->Activate(nullptr);
}

void CCharacter::Disable() {
    if (ragDoll) ragDoll->Reset();
    CActorEntity::Disable();
}

void CCharacter::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Reset();
    if (m_FireHit) m_FireHit->Reset();
    ResetBody();
    if (ragDoll) ragDoll->Reset();
    ResetBodyIk();
    ResetCloth();
}

// The frame's main step. The base update comes first, then the timers and optional parts.
// Characters without a ragdoll finish with the cloth; the others apply a due state restore, then
// strikes, hits, hit zone boxes, pose and cloth, in that order. UpdatePose relies on the ragdoll
// test made here.
void CCharacter::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (facialFx)
        facialFx->SelectEyeBones(!eyeWatch || eyeWatch->state == kEyeAtRest);  // the watch drives the eyes
    CActorEntity::Manage();
    const float dt = GameFrameTime();
    m_Fight.AdvanceTime(dt);
    if (m_FireHit) m_FireHit->Update(dt);
    // Entered only while the timer is positive, so the restore happens once, in the frame that
    // reaches zero. With 0.05 left and frames of 0.02, the values are 0.03, 0.01 and -0.01, and
    // the third frame restores. A pending bone therefore needs a positive timer set with it. The
    // bone is forgotten even if there is no reaction body to restore.
    if (m_HitReactionTimer > 0.0f) {
        m_HitReactionTimer -= dt;
        if (m_HitReactionTimer <= 0.0f && m_PendingCollisionBone >= 0) {
            if (CReactionBody* reaction = ReactionBody())
                reaction->RestoreEntryCollision(m_PendingCollisionBone);
            m_PendingCollisionBone = -1;
        }
    }
    if (runningBehavior && m_FissureCatch) {
        m_FissureCatch->Update(dt);
        const CBehaviorClassDesc* running = runningBehavior->classDesc;
        // The reset follows the update, so while one of these behaviours or a descendant runs, the
        // gauge ends each frame reset.
        if (running && (running->IsKindOf(MakeClassCode("HMFI")) || running->IsKindOf(MakeClassCode("CFIS"))))
            m_FissureCatch->Reset();
    }
    if (m_EscortLeader) {
        m_EscortLeader->UpdateFrame();
        m_EscortLeader->AssignPosts();
    }
    // Clamped at zero; IsStateFlag2Active reports true for as long as this is positive.
    if (holdTimer > 0.0f) holdTimer = std::max(0.0f, holdTimer - GameFrameTime());
    UpdateBodyIk();
    if (!ragDoll) return UpdateCloth();
    // An id of -1 means nothing is pending. A restore asked for with no delay takes effect the
    // next time this point is reached, before the frame's strikes and pose, and the id is cleared
    // so that it happens once.
    if (ragDollRestoreId >= 0) {
        ragDollRestoreTimer -= GameFrameTime();
        if (ragDollRestoreTimer <= 0.0f) {
            ragDoll->RestoreState(ragDollRestoreId);
            ragDollRestoreId = -1;
            ragDollRestoreTimer = 0.0f;
        }
    }
    StrikeFightTargetByPose();
    ragDoll->UpdateHits();
    ragDoll->ComputeHitZoneBoxes();
    UpdatePose();
    UpdateCloth();
}

// Tests the character's striking zones against its fight target using their poses, for when
// physics contacts cannot do it. The hit zones belong to the ragdolls, so both characters need
// one.
void CCharacter::StrikeFightTargetByPose() {
    if (!ragDoll || !ragDoll->hitZones.HasStrikingZone()) return;
    CCharacter* target = m_Fight.Target();
    if (!target || target == this || !target->ragDoll) return;
    // The pose test is skipped only if both ragdolls have stepped bodies. If just one has, no
    // contact pair covers the blow and the poses are compared.
    if (ragDoll->BodiesStepped() && target->ragDoll->BodiesStepped()) return;  // their contacts strike
    if (ragDoll->hitZones.StrikeByPose(target->ragDoll->hitZones, this, target))
        ObjectLog().Message("Character %s: a striking zone meets %s on their poses\n", name ? name : "?",
                            target->name ? target->name : "?");
}

void CCharacter::MidUpdate() {
    // The blow volumes of a frame are those its behaviours add from here on.
    m_Fight.m_FightInfo.Clear();
    CActorEntity::MidUpdate();
    if (m_AuxBlock) m_AuxBlock->Run();
}

// Needs a non-null ragdoll, which Manage has already checked. Without an animation pose the
// ragdoll is still updated, with a null pose and a count of 0.
void CCharacter::UpdatePose() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The pose lives in the animation manager's frame memory, written by this actor's component alone
    // until the frame ends: the ragdoll's blend back changes it in place.
    Mat44* pose = animation ? const_cast<Mat44*>(animation->pose) : nullptr;
    const uint32_t count = pose ? animation->boneCount : 0;
    ragDoll->Update(GameFrameTime(), pose, count);
    LogDrawnLying(pose, count);
}

void CCharacter::LogDrawnLying(const Mat44* pose, uint32_t count) {
    // Side 0 rearms the log, so each spell of lying on a side is reported once. For sides 0, 1, 1,
    // 2, 0, 2 it logs at the first 1 and at both 2s.
    if (lyingSide == 0) loggedLyingSide_ = 0;
    if (lyingSide == 0 || lyingSide == loggedLyingSide_ || !pose || !skeletonBlock) return;
    // Marked before the bone lookup, so a skeleton lacking these bones is not searched every
    // frame. A missing pose returns earlier, unmarked, and is tried again next frame.
    loggedLyingSide_ = lyingSide;
    const oxAnmSkeleton skeleton{skeletonBlock};
    const int32_t trunk = skeleton.FindBoneIndex(static_cast<uint32_t>(HashName64("TRUNK")));
    const int32_t head = skeleton.FindBoneIndex(static_cast<uint32_t>(HashName64("HEAD")));
    // The negative test must come before the cast, which would turn -1 into a huge index. Checking
    // the larger index against the count covers both.
    if (trunk < 0 || head < 0 || static_cast<uint32_t>(std::max(trunk, head)) >= count) return;
    const Mat44 world = WorldMatrix();
    const Vec4 from = Vec4MulMat44(pose[trunk].r[3], world);
    const Vec4 to = Vec4MulMat44(pose[head].r[3], world);
    const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Written as a negation so that NaN is rejected along with zero, before the division.
    if (!(length > 0.0f)) return;
    // dy / length is the cosine of the angle to the upward axis: an upright trunk gives 0 degrees,
    // a level one 90, and a ratio of 0.1 about 84. The clamp keeps rounding just past 1 from
    // making acos return NaN.
    const float degrees = std::acos(std::clamp(dy / length, -1.0f, 1.0f)) * 57.2957795f;
    g_oxPhys.Message(
        "Character %s: drawn lying on side %d, its trunk %.0f degrees from the vertical, at height %.2f\n",
        name ? name : "?", lyingSide, degrees, from.y);
}

// There is a single slot, so a new request replaces the pending one and a negative id cancels it.
// Manage does the countdown, and only for a character with a ragdoll.
void CCharacter::RestoreRagDollStateIn(int32_t stateId, float delay) {
    ragDollRestoreId = stateId;
    ragDollRestoreTimer = stateId >= 0 ? delay : 0.0f;
}

oxPhysController* CCharacter::GetRagdollBody() const {
    if (ragDoll) return ragDoll;
    return CActorEntity::GetRagdollBody();
}

// The comparison is strict: a state entered this instant, with time 0, is not yet active for a
// duration of 0.
bool CCharacter::IsStateActiveFor(int32_t stateId, float duration) const {
    return runningBehavior && runningBehavior->state == stateId && runningBehavior->stateTime > duration;
}

// Two sources keep the hold: the countdown run by Manage, which can outlast the state, and the
// flag of the current state.
bool CCharacter::IsStateFlag2Active() const {
    return holdTimer > 0.0f ||
           (runningBehavior && runningBehavior->CurrentStateHasFlags(kCharacterStateHold));
}

bool CCharacter::IsDying() const {
    return runningBehavior && runningBehavior->CurrentStateHasFlags(kCharacterStateDead);
}

// No status value of this game's characters (those that turn a hit into none) is kept yet, so on the ground
// as in the air the hit's own type stands.
int32_t CCharacter::GetEffectiveHitType(int32_t hitType) const {
    return hitType;
}

// Nothing is stored: the answer follows the current state and turns false once a state without the
// flag takes over, or when no behaviour runs.
bool CCharacter::IsDead() const {
    return runningBehavior && runningBehavior->CurrentStateHasFlags(kCharacterStateDead);
}

// Appends without looking for duplicates, and entries already in the list stay, so the caller
// decides when to empty it.
void CCharacter::AddAvoidanceShape(std::vector<CAvoidanceShape>& list, const Mat44& matrix,
                                   const Vec4& vector, int32_t kind, float radius) {
    CAvoidanceShape shape;
    shape.matrix = matrix;
    shape.vector = vector;
    shape.radius = radius;
    shape.kind = kind;
    list.push_back(shape);
}

bool CCharacterBehavior::AcceptsHeroAction(int32_t actionKind) const {
    // A character sub-behaviour answers in place of its parent, down to the innermost one, and the
    // parent's own flags are then ignored. The class check is what makes the static cast valid; a
    // sub-behaviour of another family leaves the decision here.
    if (subBehavior && subBehavior->classDesc && subBehavior->classDesc->IsKindOf(s_ClassDesc.code))
        return static_cast<const CCharacterBehavior*>(subBehavior)->AcceptsHeroAction(actionKind);
    if (!CurrentStateHasFlags(kStateAcceptsActions)) return false;
    // With flags 0x8 every kind passes, with 0x18 only kinds 0 and 27 do, and 0x10 alone was
    // already refused above.
    if (CurrentStateHasFlags(kStateFewActions))
        return actionKind == kActionNone || actionKind == kActionKind27;
    return true;
}
