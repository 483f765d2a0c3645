// The character's smaller parts: its three reference positions, its blood trails, the auxiliary block of
// pass 2, the body's entry into and exit from the physics world, the "FlyEyes" cheat on the final pose,
// and the body points it gives its AI record.
#include <new>

#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/character/character.h"
#include "game/core/config/game_config.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/ref_lists.h"

namespace {

constexpr float kFlyEyesTurn = 0.8f;
constexpr float kFlyEyesScale = 10.0f;

}  // namespace

// ---- Blood trails -----------------------------------------------------------------------------------

void CBloodTrailSet::Read(CResourceBank* owner, const oxXMBNode& node) {
    // An earlier read's entries are destroyed first and the count drops to zero, so each early
    // return below leaves an empty set.
    Release();
    const int32_t wanted = node.IsArray() ? node.GetArraySize() : 0;
    if (wanted <= 0) return;
    void* memory =
        ArenaAllocAligned(owner, sizeof(CBloodTrail) * static_cast<size_t>(wanted), alignof(CBloodTrail));
    if (!memory) {
        g_oxPhys.Error("Blood trails: no memory for %d entries\n", wanted);
        return;
    }
    // The count stays zero until the loop has built every entry, so Init, Term and Release never
    // walk over an entry that is not constructed yet.
    entries = static_cast<CBloodTrail*>(memory);
    for (int32_t i = 0; i < wanted; ++i) {
        CBloodTrail* entry = new (&entries[i]) CBloodTrail();
        const oxXMBNode item = node.GetArrayItem(i);
        if (item.FindChild("BloodRibbonDesc") >= 0) {
            const oxXMBNode desc = item.GetChildByName("BloodRibbonDesc");
            // The description may be a single node or an array. Of an array only the first element
            // is read, and an empty array gives no ribbon, just like a missing child.
            if (!desc.IsArray()) {
                entry->ribbon.Read(owner, desc);
                entry->hasRibbon = 1;
            } else if (desc.GetArraySize() > 0) {
                entry->ribbon.Read(owner, desc.GetArrayItem(0));
                entry->hasRibbon = 1;
            }
        }
        entry->decalType = XmbReadInt(item, "DecalType", 0);
    }
    count = capacity = wanted;
}

// Binds the ribbon materials of the entries that have a ribbon. Term unbinds exactly the same
// ones, since both test hasRibbon.
void CBloodTrailSet::Init(CResourceBank* owner) {
    for (int32_t i = 0; i < count; ++i) {
        entries[i].bank = owner;
        if (entries[i].hasRibbon) ResolveRefListBasicKinds(entries[i].ribbon.material, owner);
    }
}

void CBloodTrailSet::Term() {
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].hasRibbon) UnbindRefListBasicKinds(entries[i].ribbon.material);
}

// The entries were built by placement new in arena memory, so their destructors are run by hand
// and nothing is freed. The count ends at zero, which makes a second call do nothing.
void CBloodTrailSet::Release() {
    for (int32_t i = 0; i < count; ++i) {
        ClearResourceRefList(entries[i].ribbon.material);
        entries[i].~CBloodTrail();
    }
    entries = nullptr;  // the bank's arena keeps the memory
    count = capacity = 0;
}

// ---- Reference positions and the auxiliary block ------------------------------------------------------

void CCharacter::GetReferencePoint(int32_t which, Vec4& out) const {
    const CPositionChoice* positions[] = {&m_HeadPosition, &m_BodyPosition, &m_ShouldersPosition};
    // An index outside 0 to 2 leaves the caller's vector as it was, so the caller has to give it a
    // value beforehand.
    if (which < 0 || which > 2) return;
    Mat44 matrix;
    positions[which]->GetMatrix(matrix);
    // Row 3 of a matrix is its translation. Index 1, for example, yields the translation of the
    // body position's matrix.
    out = matrix.r[3];
}

void CCharacter::CreateAuxBlock() {
    void* memory = ArenaAllocAligned(bank, sizeof(CCharacterAuxBlock), alignof(CCharacterAuxBlock));
    // Without room in the bank the pointer becomes null, so whoever uses the block has to test it.
    m_AuxBlock = memory ? new (memory) CCharacterAuxBlock() : nullptr;
}

// ---- The body in and out of the physics world ----------------------------------------------------------

void CCharacter::RemoveBodyFromWorld() {
    CActorEntity::RemoveBodyFromWorld();
    // Ragdoll auto-tuning keeps the characters' bodies as they are.
    if (g_GameConfig.Physics.EnableDebugAutoTuneRagdolls) return;
    if (ragDoll) ragDoll->Reset();
    StopSecondCloth();
    if (cloth && !clothStartPending_) EnableCloth();
}

void CCharacter::AddBodyToWorld() {
    CActorEntity::AddBodyToWorld();
    if (g_GameConfig.Physics.EnableDebugAutoTuneRagdolls) return;
    // Only a ragdoll in a non-zero state whose blend is still running is deactivated here. One
    // whose blend timer has run down to zero keeps its state.
    if (ragDoll && ragDoll->state != 0 && ragDoll->blendTimer > 0.0f) ragDoll->DeactivateRagDoll();
    // Both cloths are started only if they are not running already. The first one is also left
    // alone while its start is pending or while it is locked.
    if (hair && !SecondClothRunning()) RestartSecondCloth();
    if (cloth && !clothStartPending_ && !ClothEnabled() && !ClothLocked()) EnableCloth();
}

// ---- "FlyEyes" ------------------------------------------------------------------------------------------

void CCharacter::ApplyFlyEyesToPose(const oxAnmSkeleton& skeleton, Mat44* pose, uint32_t count) {
    const struct {
        const char* bone;
        float turn;
    } eyes[] = {{"Eye_L", kFlyEyesTurn}, {"Eye_R", -kFlyEyesTurn}};
    for (const auto& eye : eyes) {
        // The bone lookup takes 32 bits, so only the low half of the 64-bit name hash is passed.
        const int32_t index = skeleton.FindBoneIndex(static_cast<uint32_t>(HashName64(eye.bone)));
        // The index is negative for a skeleton without this eye, and it can lie past the end of a
        // pose with fewer matrices than the skeleton has bones. With a count of 40, index 39 is
        // changed and index 40 is skipped.
        if (index < 0 || static_cast<uint32_t>(index) >= count) continue;
        Mat44& m = pose[index];
        MatrixPreRotateY(m, eye.turn);
        Mat44PreScale({kFlyEyesScale, kFlyEyesScale, kFlyEyesScale, 1.0f}, m);
    }
}

void CCharacter::ApplyFlyEyes() {
    if (!g_GameConfig.Cheat.FlyEyes || !skeletonBlock || !animation || !animation->pose) return;
    // The animation hands out its pose as const. The cast lets the eyes be written straight into
    // that pose rather than into a copy.
    ApplyFlyEyesToPose(oxAnmSkeleton{skeletonBlock}, const_cast<Mat44*>(animation->pose),
                       animation->boneCount);
}

void CCharacter::PostUpdate() {
    ApplyFlyEyes();  // on the frame's final pose, before the actor hands it on
    CActorEntity::PostUpdate();
}

// ---- The AI record's body points -------------------------------------------------------------------------

void CCharacter::SyncAiBodyPoints() {
    CAiEntity* record = GetAiProxy(0);
    if (!record) return;
    // Cleared before the ragdoll is looked for, so a character without one does not leave the
    // points of an earlier sync in the record.
    record->pointCount = 0;
    CReactionBody* reaction = ReactionBody();
    if (!reaction) return;
    record->pointCount = reaction->HitZonePoints(record->points, CAiEntity::kMaxPoints);
}
