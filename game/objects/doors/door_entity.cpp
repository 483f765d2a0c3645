#include "game/objects/doors/door_entity.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/doors/door_sets.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CDoor::s_ClassDesc = {
    .code = MakeClassCode("ADOR"),
    .manager = &g_ActorManager,
    .kindMask = kEntityKindActor,
    .size = sizeof(CDoor),
    .factory = &ConstructIn<CEntity, CDoor>,
    .destroy = &DestroyIn<CEntity>,
    .parent = &CActorEntity::s_ClassDesc,
};

namespace {

IDoorAiLink* g_DoorAiLink = nullptr;

IScriptLight* ResolveLight(CResourceBank* bank, uint64_t id, const char* doorName, const char* key) {
    if (!id) return nullptr;
    auto* found = dynamic_cast<IScriptLight*>(BehaviorWorld().FindEntity(bank, id));
    if (!found)
        ObjectLog().Error("Door %s: its %s %016llx is no light in its bank\n", doorName, key,
                          static_cast<unsigned long long>(id));
    return found;
}

}  // namespace

void SetDoorAiLink(IDoorAiLink* link) {
    ZORVA_ASSERT_MAIN_THREAD();
    g_DoorAiLink = link;
}

IDoorAiLink* DoorAiLink() {
    return g_DoorAiLink;
}

bool CDoor::SyncWithAi(void* aiObject) {
    return g_DoorAiLink && g_DoorAiLink->SyncAiLink(*this, aiObject);
}

void CDoor::RegisterAiLink() {
    aiPosted = false;
    aiUser = nullptr;
    aiState = -1;
    aiAttached = 0;
    aiOpenRequest = nullptr;
    if (g_DoorAiLink) g_DoorAiLink->RegisterAiLink(*this);
}

void CDoor::UnregisterAiLink() {
    if (g_DoorAiLink) g_DoorAiLink->UnregisterAiLink(*this);
    aiOpenRequest = nullptr;
}

void CDoor::UpdateAiLink() {
    if (g_DoorAiLink) g_DoorAiLink->UpdateAiLink(*this);
}

void CDoor::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    associatedLightId = ReadPropertyU64(node, "ActionAssociatedLight");
    lightId = ReadPropertyU64(node, "Light");
    leafId = ReadPropertyU64(node, "Leaf");
    aiInfo.Read(node);
    stateFlags |= kEntityTellAiOnDisable;
    const float minImpulse = XmbReadFloat(node, "AutoBreakLatchMinImpulse", kNoAutoBreak);
    autoBreakLatchMinImpulse = minImpulse > 0.0f ? minImpulse * minImpulse : minImpulse;
}

void CDoor::ClearRuntime() {
    aiInfo.Clear();
    CActorEntity::ClearRuntime();
}

bool CDoor::IsPassableFor(int32_t category) const {
    CPhysDoorSet* set = DoorSetIfMade(const_cast<CDoor*>(this));
    const CPhysDoor* first = set ? set->Leaf(0) : nullptr;
    return aiInfo.IsPassableFor(category, first, pieceGroups);
}

void CDoor::OnImpulse(uint64_t bodyId, float impulseSquared) {
    ZORVA_ASSERT_MAIN_THREAD();
    CPhysDoorSet* set = DoorSetIfMade(this);
    if (!set || autoBreakLatchMinImpulse == kNoAutoBreak || !(impulseSquared > autoBreakLatchMinImpulse))
        return;
    // A hard enough blow on a latched leaf's body springs its latch: the leaf swings free and sounds.
    for (CPhysDoor& door : set->leaves) {
        if (!door.IsLatched() || (bodyId && door.bodyHash && bodyId != door.bodyHash)) continue;
        if (door.controllerMode == 1) continue;  // driven by an animation, not by the blow
        door.ReleaseLatch();  // the next Manage plays the opening noises of a leaf that gives
        ObjectLog().Message("Door %s: latch broken by a blow\n", name ? name : "?");
    }
}

void CDoor::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    opener = nullptr;
    cupboardInUse = false;
    associatedLight = ResolveLight(bank, associatedLightId, name ? name : "?", "ActionAssociatedLight");
    light = ResolveLight(bank, lightId, name ? name : "?", "Light");
    leaf = leafId ? BehaviorWorld().FindEntity(bank, leafId) : nullptr;
    if (leafId && !leaf)
        ObjectLog().Error("Door %s: its leaf %016llx is no entity in its bank\n", name ? name : "?",
                          static_cast<unsigned long long>(leafId));
    leafWasLatched = false;
    placedAngle = kNotPlaced;
    testEntity = aiInfo.testRef ? BehaviorWorld().FindEntity(bank, aiInfo.testRef) : nullptr;
    aiInfo.BoundSeedEdges();
    const Vec4 mid{(boundingBox.min.x + boundingBox.max.x) * 0.5f,
                   (boundingBox.min.y + boundingBox.max.y) * 0.5f,
                   (boundingBox.min.z + boundingBox.max.z) * 0.5f, 1.0f};
    const Mat44& m = worldMatrix;
    centre = Vec4{mid.x * m.r[0].x + mid.y * m.r[1].x + mid.z * m.r[2].x + m.r[3].x,
                  mid.x * m.r[0].y + mid.y * m.r[1].y + mid.z * m.r[2].y + m.r[3].y,
                  mid.x * m.r[0].z + mid.y * m.r[1].z + mid.z * m.r[2].z + m.r[3].z, 1.0f};
    // Described leaves take their closed poses as they come into the world, and are drawn where they start.
    if (openable && openable->LeafCount() > 0) {
        if (CPhysDoorSet* set = DoorSetOf(this)) leafWasLatched = set->leaves.front().IsLatched();
    }
    RegisterAiLink();
}

void CDoor::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Manage();
    if (CPhysDoorSet* set = DoorSetIfMade(this)) {
        // A latch that gives while the leaf still hangs on its hinge lets the leaf swing open: its opening
        // noises start.
        // A leaf that no physics controller steps makes its timed moves (a script's swing) frame by frame.
        if (!set->HookedController())
            for (CPhysDoor& door : set->leaves)
                if (door.timedMove.active) door.Update(GameFrameTime(), GameAbsoluteTime());
        CPhysDoor* leaf = set->Leaf(0);
        const bool latched = leaf && leaf->IsLatched();
        if (leaf && leafWasLatched && !latched && leaf->HasHinge()) leaf->PlayOpenNoises();
        leafWasLatched = latched;
        // Queries that look for closed doors see this one while any of its leaves is latched.
        bool anyLatched = false;
        for (const CPhysDoor& door : set->leaves)
            if (door.IsLatched()) {
                anyLatched = true;
                break;
            }
        queryCategory = anyLatched ? queryCategory | kLatchedQueryBit : queryCategory & ~kLatchedQueryBit;
        // The entity is drawn where its described leaf stands whenever the leaf has turned.
        if (leaf && set == openable && leaf->GetAngle() != placedAngle) {
            PlaceDoorEntity(*set);
            placedAngle = leaf->GetAngle();
        }
    }
    UpdateAiLink();
}

void CDoor::Term() {
    UnregisterAiLink();
    // The leaves' noises end with the door's time in the world.
    if (openable)
        for (CPhysDoor& door : openable->leaves)
            door.Term();
    opener = nullptr;
    testEntity = nullptr;
    associatedLight = nullptr;
    light = nullptr;
    leaf = nullptr;
    cupboardInUse = false;
    CActorEntity::Term();
}

void RegisterDoorEntityClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CDoor::s_ClassDesc);
}
