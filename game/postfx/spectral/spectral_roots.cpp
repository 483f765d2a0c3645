/*
 * Runs spectral actors from loading to collection. Load reads the settings, Init resolves them,
 * and each frame the entity's Manage handles hiding and distortion while PostUpdate shows or hides
 * the spectral clone. The behaviour's Manage watches the burner, and its move into state 3 calls
 * SpectralMaterialCollect. The collected flag ties the two together: the entity hides on it and
 * the behaviour holds state 3 on it. For numbered roots it is refreshed from the burned-root bits
 * of the progress state. Init also enters roots in g_SpectralRoots, which SpectralRootFindNear
 * searches and Term or the destructor clears.
 */
#include "game/postfx/spectral/spectral_roots.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/scene/display/display_scene.h"
#include "engine/render/scene/instance.h"
#include "game/core/debug/debug_draw.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/progress_state.h"
#include "game/fire/impulse_queue.h"
#include "game/objects/actors/blood_fire/actor_burner.h"
#include "game/objects/entities/subobjects.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/postfx/setups/video_setups.h"
#include "game/postfx/spectral/spectral_view.h"
#include "game/resources/banks/finders.h"

CSpectralMaterialEntity* g_SpectralRoots[kSpectralRootSlots] = {};

namespace {

// Widens a root's radius in SpectralRootFindNear and is also the radius of the debug sphere around
// the queried point.
constexpr float kFindNearMargin = 0.2828f;
constexpr float kHitBoxHalf = 0.2f;
constexpr float kHitPower = 500.0f;
constexpr float kDyingBurn = 10.0f;
constexpr uint32_t kColourQuery = 0xFF0000FFu;  // bytes FF 00 00 FF
constexpr uint32_t kColourRoot = 0xFF00FF00u;   // bytes 00 FF 00 FF
constexpr uint32_t kColourFound = 0xFF0080FFu;  // bytes FF 80 00 FF

// One record for all spectral actors, handed out by reference, so a change takes effect at the
// next search or behaviour update.
SpectralMaterialDebug s_debug;

// The behaviour's one record per state 0 to 3.
constexpr CActorBehaviorStateRecord kSpectralStates[4] = {
    {{0, 0}, -1}, {{0, 0}, -1}, {{0, 0}, -1}, {{0, 0}, -1}};

// The range keeps the shift in RootBitSet inside the 64-bit mask.
bool IsRootNumber(int32_t id) {
    return id >= 1 && id <= 62;
}

// A null setup, a setup without a distortion entry and an entry of another class all give null, so
// callers need one test.
CFxDistortionEntry* DistortionEntry(CVideoSetup* setup) {
    return setup ? dynamic_cast<CFxDistortionEntry*>(
                       setup->Entry(static_cast<int32_t>(EVideoEffectType::Distortion)))
                 : nullptr;
}

// An absolute position choice ("if" Type 1, "then" FromRM Pos); false for any other kind.
bool ReadAbsolutePosition(const oxXMBNode& holder, Vec4& out) {
    // The output is written only on success; on false the caller's old position stays and must not
    // be used.
    const oxXMBNode choice = holder.GetChildByName("Position");
    if (!choice.HasValue()) return false;
    if (XmbReadInt(choice.GetChildByName("if"), "Type", 0) != 1) return false;
    const oxXMBNode pos = choice.GetChildByName("then").GetChildByName("FromRM").GetChildByName("Pos");
    if (!pos.IsArray() || pos.GetArraySize() < 3) return false;
    // Here w is 1 whatever the array holds past its third item. DistanceFactor squares the w
    // difference too, so a stray value would change the distance.
    out = {pos.GetArrayItem(0).GetFloat(), pos.GetArrayItem(1).GetFloat(), pos.GetArrayItem(2).GetFloat(),
           1.0f};
    return true;
}

}  // namespace

SpectralMaterialDebug& SpectralMaterialDebugSettings() {
    return s_debug;
}

// ---- The clone
// ---------------------------------------------------------------------------------------------

void CSpectralInstance::Attach(oxGfxInstance* instance) {
    // While a clone exists a new instance is ignored, so Detach has to come first. The source is
    // kept even if MakeClone gives up, which lets UpdateVisibility try again.
    if (!instance || clone) return;
    source = instance;
    MakeClone();
}

void CSpectralInstance::MakeClone() {
    const auto* material = static_cast<const oxGfxResource*>(GetFirstRefListObject(materialSpectral));
    // The type test must come before the cast to oxGfxMaterial below.
    if (!material || !material->IsType(oxGfxMaterial::kType)) return;
    // Both still loading: the copies would miss their parts; a later update tries again.
    if (!material->IsLoaded() || !oxGfxSceneDisplayInstance(source).IsGeometryReady()) return;
    attached.skin = static_cast<const oxGfxMaterial*>(material);
    attached.AttachInstance(source);
    // These two pointers mirror what the attached object holds. If no instance came out, clone
    // stays null and the next UpdateVisibility tries again.
    clone = attached.instance;
    privateMaterial = attached.material;
}

void CSpectralInstance::Detach() {
    attached.Detach();
    attached.skin = nullptr;
    clone = nullptr;
    privateMaterial = nullptr;
    // With the source gone, UpdateVisibility no longer tries to make a clone.
    source = nullptr;
    cloneVisible = false;
}

void CSpectralInstance::Init(CResourceBank* bank, const oxGfxDisplayInstance* hierarchy) {
    ZORVA_ASSERT_MAIN_THREAD();
    owner = bank;
    if (bank) ResolveRefListBasicKinds(materialSpectral, bank);
    // Needed before Attach, which refuses to work while an earlier clone is still there.
    Detach();
    if (!hierarchy) return;
    CSubInstanceIterator it{hierarchy->subInstances, hierarchy->subInstances + hierarchy->subInstanceCount};
    Attach(FindNextInstanceChild(it));
}

void CSpectralInstance::UpdateVisibility(bool visible, float minimum) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Catches up when the geometry or material was still loading at Init.
    if (source && !clone) MakeClone();
    if (!source || !clone) return;
    cloneVisible =
        visible && g_Hero && HeroSpectralView() && (minimum < 0.0f || SpectroMeterValue() >= minimum);
    attached.SetVisible(cloneVisible);
    // Shared again on each update that shows the clone, so it follows the source's pose; a hidden
    // clone skips the work.
    if (cloneVisible) attached.ShareSkinning();
}

void CSpectralInstance::Unbind() {
    UnbindRefListBasicKinds(materialSpectral);
    owner = nullptr;
}

// ---- The entity
// ---------------------------------------------------------------------------------------------

CEntityClassDesc CSpectralMaterialEntity::s_ClassDesc = EntityClassDescOf<CSpectralMaterialEntity>(
    MakeClassCode("ABCB"), &g_ActorManager, 0x10, &CActorEntity::s_ClassDesc);

// State 0 waits, 1 is entered by a hit, 2 is burning, and 3 is the end, which the behaviour's
// Manage does not leave. The state count has to match the records in kSpectralStates.
CBehaviorClassDesc CSpectralMaterialBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("BCBS"),
    .defaultStartState = 0,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CSpectralMaterialEntity::s_ClassDesc,
    .stateCount = 4,
    .size = sizeof(CSpectralMaterialBehavior),
    .factory = &ConstructIn<CBehavior, CSpectralMaterialBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kSpectralStates,
};

void RegisterSpectralMaterialClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CSpectralMaterialEntity::s_ClassDesc);
    RegisterBehaviorClass(CSpectralMaterialBehavior::s_ClassDesc);
}

// Covers an entity destroyed without Term. A slot left behind would be dereferenced by the next
// SpectralRootFindNear.
CSpectralMaterialEntity::~CSpectralMaterialEntity() {
    for (CSpectralMaterialEntity*& slot : g_SpectralRoots)
        if (slot == this) slot = nullptr;
}

void CSpectralMaterialEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    ReadResourceRefList(spectralInstance.materialSpectral, owner, node.GetChildByName("MaterialSpectral"));
    increaseValue = XmbReadFloat(node, "SpectroMeterIncreaseValue", 0.0f);
    ambienceIds[0] = ReadPropertyU64(node, "AmbienceRef0");
    ambienceIds[1] = ReadPropertyU64(node, "AmbienceRef1");
    rootId = XmbReadInt(node, "RootId", 0);
    useDistortion = ReadPropertyBool(node, "UseDistorsionOnDistance", 0);
    distortionVideoSetupId = ReadPropertyU64(node, "DistorsionVideoSetup");
    distanceStart = XmbReadFloat(node, "DistorsionDistanceStart", 5.0f);
    distanceEnd = XmbReadFloat(node, "DistorsionDistanceEnd", 15.0f);
    // Without an absolute position, DistanceFactor measures from the actor's own position.
    hasBasePosition = ReadAbsolutePosition(node.GetChildByName("DistorsionBasePosition"), basePosition);
}

void CSpectralMaterialEntity::ClearRuntime() {
    hasBasePosition = false;
    ClearResourceRefList(spectralInstance.materialSpectral);
    CActorEntity::ClearRuntime();
}

// Root 5 tests mask 0x20. The 64-bit one is needed because ids above 31 would not fit a 32-bit
// shift.
bool CSpectralMaterialEntity::RootBitSet() const {
    return IsRootNumber(rootId) && (g_ProgressState.burnedRoots & (uint64_t{1} << rootId)) != 0;
}

bool CSpectralMaterialEntity::BurnerConsumed() const {
    return burner && burner->allBurnt;
}

void CSpectralMaterialEntity::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    // Undoes the hiding done by Manage in an earlier run, so hide and show calls stay paired.
    if (displayHidden) {
        displayHidden = false;
        ShowInCells();
    }
    spectralInstance.Init(bank, display);
    // No ambience service answers yet: the ids stay unresolved.
    ambiences[0] = ambiences[1] = nullptr;
    // An actor without a root number starts uncollected; RestoreContext may set its flag later.
    collected = RootBitSet() ? 1 : 0;
    distortionVideoSetup = distortionVideoSetupId
                               ? dynamic_cast<CVideoSetup*>(FindVideoSetup(bank, distortionVideoSetupId))
                               : nullptr;
    // The unscaled factors are kept because UpdateDistortion overwrites both records. Scaling the
    // records in place would shrink the values again every frame.
    if (CFxDistortionEntry* entry = DistortionEntry(distortionVideoSetup)) {
        baseMainFactor = entry->Live().MainDistortionFactor;
        baseDetailFactor = entry->Live().DetailDistortionFactor;
    }
    distortionActive = 0;
    if (rootId > 0) {
        int32_t free = -1;
        bool present = false;
        // The scan runs through the whole table, since this entity may sit behind the first free
        // slot. A repeated Init therefore takes no second slot.
        for (int32_t i = 0; i < kSpectralRootSlots; ++i) {
            if (g_SpectralRoots[i] == this) present = true;
            if (!g_SpectralRoots[i] && free < 0) free = i;
        }
        if (!present && free >= 0)
            g_SpectralRoots[free] = this;
        else if (!present)
            ObjectLog().Error("Spectral root %d (%s): all %d root slots are taken; it is not registered\n",
                              rootId, actorName ? actorName : "?", kSpectralRootSlots);
    }
}

void CSpectralMaterialEntity::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (rootId > 0)
        for (CSpectralMaterialEntity*& slot : g_SpectralRoots)
            if (slot == this) slot = nullptr;
    distortionVideoSetup = nullptr;
    hasBasePosition = false;
    // The clone is dropped before the list is unbound, because its skin comes from that list.
    spectralInstance.Detach();
    spectralInstance.Unbind();
    ambiences[0] = ambiences[1] = nullptr;
    CActorEntity::Term();
}

void CSpectralMaterialEntity::Disable() {
    CActorEntity::Disable();
    // An actor without a root number has no bit, so its flag falls back to 0 here.
    collected = RootBitSet() ? 1 : 0;
}

void CSpectralMaterialEntity::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Reset();
    if (displayHidden) {
        displayHidden = false;
        ShowInCells();
    }
    // Empties the layer with a blend time of 0, where UpdateDistortion gives one second. The
    // collected flag is left alone, so a collected actor is hidden again at its next Manage.
    if (distortionActive) {
        distortionActive = 0;
        g_VideoSetupManager.SetActiveSetup(kSetupLayer, nullptr, 0, 0.0f);
    }
}

void CSpectralMaterialEntity::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Manage();
    // The displayHidden test makes HideFromCells run once per hiding, not every frame.
    if ((collected || BurnerConsumed()) && !displayHidden) {
        displayHidden = true;
        HideFromCells();
        ambiences[0] = ambiences[1] = nullptr;
    }
    // Runs for hidden actors too, so that a collected or burnt-out one gives up the video layer.
    UpdateDistortion();
}

void CSpectralMaterialEntity::PostUpdate() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::PostUpdate();
    spectralInstance.UpdateVisibility(IsAnyCellInstanceVisible(), spectroMeterMinValue);
}

float CSpectralMaterialEntity::DistanceFactor() const {
    if (!g_Hero) return 0.0f;
    const Vec4 hero = g_Hero->WorldPosition();
    const Vec4 from = hasBasePosition ? basePosition : WorldPosition();
    const float dx = hero.x - from.x, dy = hero.y - from.y, dz = hero.z - from.z, dw = hero.w - from.w;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
    // Tested before the start distance, so when the end is not beyond the start the factor is a
    // plain step from 1 to 0.
    if (d > distanceEnd) return 0.0f;
    if (d < distanceStart) return 1.0f;
    // With the defaults 5 and 15, a distance of 10 gives 1 - 5 / 10 = 0.5. The test keeps the
    // divisor above zero.
    if (distanceEnd > distanceStart) return 1.0f - (d - distanceStart) / (distanceEnd - distanceStart);
    return 1.0f;
}

bool CSpectralMaterialEntity::DistortionWanted() const {
    // UpdateDistortion relies on the entry test here: it later uses the entry without checking it
    // for null.
    return useDistortion && DistortionEntry(distortionVideoSetup) && !collected && !BurnerConsumed() &&
           DistanceFactor() != 0.0f;
}

void CSpectralMaterialEntity::UpdateDistortion() {
    ZORVA_ASSERT_MAIN_THREAD();
    const bool wanted = DistortionWanted();
    // The layer is set on the change of state only, so the one-second blend is not started anew
    // each frame.
    if (!distortionActive && wanted) {
        distortionActive = 1;
        g_VideoSetupManager.SetActiveSetup(kSetupLayer, distortionVideoSetup, 0, 1.0f);
        // Brings the live record back from the stored one. An earlier approach may have left
        // scaled factors in both, but the loop below rewrites them in this same call.
        distortionVideoSetup->ResetParams();
    } else if (distortionActive && !wanted) {
        distortionActive = 0;
        g_VideoSetupManager.SetActiveSetup(kSetupLayer, nullptr, 0, 1.0f);
        return;
    }
    if (!distortionActive) return;
    CFxDistortionEntry* entry = DistortionEntry(distortionVideoSetup);
    const float f = DistanceFactor();
    // Both records are written because the video manager's reset pass copies stored values back
    // over the live ones. A base of 0.8 at factor 0.5 gives 0.4 in each.
    for (CFxDistortionParams* record : {&entry->Live(), &entry->Stored()}) {
        record->MainDistortionFactor = baseMainFactor * f;
        record->DetailDistortionFactor = baseDetailFactor * f;
    }
}

// The meter gain does not depend on the root id and has no guard of its own against repeats;
// EnterState provides it.
void CSpectralMaterialEntity::SpectralMaterialCollect() {
    if (increaseValue > 0.0f && g_Hero && HeroSpectralView())
        SetSpectroMeterValue(SpectroMeterValue() + increaseValue);
    // An actor with id 0 keeps its flag at 0, so Manage hides it once the burner reports
    // everything burnt.
    if (rootId != 0 && !collected) {
        Progress::MarkRootBurned(rootId);
        collected = 1;
    }
}

int32_t CSpectralMaterialEntity::OnMsgHit(CEntity* sender, CMsgEntHit& message) {
    // Hits in any state other than 0 leave the state as it is, so repeated hits do not restart the
    // reaction.
    if (runningBehavior && runningBehavior->state == 0) runningBehavior->SetState(1);
    const float dt = GameFrameTime();
    // A paused frame has no time to spread the power over: no impulse then.
    if ((message.flags & CMsgEntHit::kFire) && dt > 0.0f) {
        const Vec4& p = message.hitPoint;
        Aabb box;
        box.min = {p.x - kHitBoxHalf, p.y - kHitBoxHalf, p.z - kHitBoxHalf, 1.0f};
        box.max = {p.x + kHitBoxHalf, p.y + kHitBoxHalf, p.z + kHitBoxHalf, 1.0f};
        const Vec4 mid = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                          (box.min.z + box.max.z) * 0.5f, 1.0f};
        // Dividing by the frame time keeps power times time at 500: a 0.02 second frame queues
        // 25000, a 0.04 second frame 12500.
        QueueFireImpulse(box, mid, kHitPower / dt);
    }
    return CActorEntity::OnMsgHit(sender, message);
}

int32_t CSpectralMaterialEntity::OnMsgEntDie(CEntity*, CMsgEntDie&) {
    ambiences[0] = ambiences[1] = nullptr;
    // The actor's own handler is not called here, unlike in OnMsgHit.
    return 1;
}

void CSpectralMaterialEntity::SaveContext(CChunkWriter& stream) {
    CActorEntity::SaveContext(stream);
    // A refused chunk is closed too: the stream counts it until its EndChunk.
    if (stream.BeginChunk(kSaveTag, 1, true)) stream.WriteWord(collected ? 1u : 0u);
    stream.EndChunk();
}

void CSpectralMaterialEntity::RestoreContext(CChunkWriter& stream) {
    CActorEntity::RestoreContext(stream);
    // For a nonzero id the persistent root bit decides and the saved word is not read.
    if (rootId != 0) {
        collected = RootBitSet() ? 1 : 0;
        return;
    }
    const uint32_t* chunk = stream.FindTaggedChunk(nullptr, kSaveTag, stream.CurrentChunk(), 1);
    // Without a saved chunk the flag keeps its present value.
    if (!chunk || !stream.EnterFoundChunk(chunk)) return;
    CChunkReader payload = stream.Payload();
    uint32_t value = 0;
    if (payload.ReadWord(value)) collected = value == 1 ? 1 : 0;
    // Reached even when the word could not be read, so the entered chunk is left in both cases.
    stream.LeaveChunk();
}

bool SpectralRootFindNear(const Vec4& point) {
    const bool draw = s_debug.drawRoots != 0;
    if (draw) DrawDebugSphere(point, kColourQuery, kFindNearMargin);
    bool found = false;
    for (CSpectralMaterialEntity* root : g_SpectralRoots) {
        if (!root || root->collected || root->BurnerConsumed()) continue;
        const Sphere& s = root->worldSphere;
        const float dx = point.x - s.centre.x, dy = point.y - s.centre.y, dz = point.z - s.centre.z;
        const float reach = s.radius + kFindNearMargin;
        // Squares are compared to spare the square root. For radius 1 the reach is 1.2828, so a
        // centre 1.2 away counts (1.44 < 1.6456); a point exactly at the reach does not.
        const bool near = dx * dx + dy * dy + dz * dz < reach * reach;
        if (draw) DrawDebugSphere(s.centre, near && !found ? kColourFound : kColourRoot, s.radius);
        if (near && !found) {
            found = true;
            // Without drawing, the first match ends the search. With drawing, the loop goes on so
            // the remaining roots get their spheres, and only the first match takes the found
            // colour.
            if (!draw) return true;
        }
    }
    return found;
}

// ---- The behaviour --------------------------------------------------------------------------------------

void CSpectralMaterialBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    const CSpectralMaterialEntity* entity = Entity();
    // A collected actor starts at the end state. EnterState sees the flag and does not collect a
    // second time.
    if (entity && entity->collected) startState = 3;
    CActorBehavior::Begin(previous, startState, arguments);
}

void CSpectralMaterialBehavior::EnterState(int32_t next, int32_t previous) {
    CActorBehavior::EnterState(next, previous);
    CSpectralMaterialEntity* entity = Entity();
    // Both the previous state and the flag are tested: an actor with id 0 never gets the flag from
    // collecting, so the state alone keeps it from gaining again while in 3.
    if (next == 3 && previous != 3 && entity && !entity->collected) entity->SpectralMaterialCollect();
}

void CSpectralMaterialBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CSpectralMaterialEntity* entity = Entity();
    // The flag can be set from outside the behaviour, for example by RestoreContext; the state
    // then follows without a new collection.
    if (entity && entity->collected) {
        if (state != 3) SetState(3);
    } else if (entity) {
        // The debug override wins, then a consumed burner, then the burnt percentage. Exactly 10
        // percent still gives 0, while 10.5 gives 2.
        int32_t target = 0;
        if (s_debug.overrideTarget)
            target = s_debug.targetState;
        else if (entity->BurnerConsumed())
            target = 3;
        else if (entity->burner && entity->burner->GetBurntPercentage() > kDyingBurn)
            target = 2;
        // An actor without an animation counts as done; otherwise it would stay in state 1 or 2
        // for good.
        const bool animationDone = !entity->animation || entity->animation->LayerFinishing(0, 0.0f);
        switch (state) {
            case 0:
                if (target != 0) SetState(target);
                break;
            case 1:
                // After the hit animation the target decides: back to 0 if too little has burnt,
                // else on to 2 or 3.
                if (animationDone) SetState(target);
                break;
            case 2:
                if (animationDone) {
                    // The actor is both sender and receiver, so its own OnMsgEntDie handles the
                    // message. State 3 then collects through EnterState.
                    CMsgEntDie die(7);
                    die.Send(entity, entity);
                    SetState(3);
                }
                break;
            default:
                break;
        }
    }
    // Runs after the state choice and also when the owner is not a spectral entity.
    CActorBehavior::Manage();
}
