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

CEntityClassDesc CDoorEntity::s_ClassDesc = {
    .code = MakeClassCode("ADOR"),
    .manager = &g_ActorManager,
    .kindMask = kEntityKindActor,
    .size = sizeof(CDoorEntity),
    .factory = &ConstructIn<CEntity, CDoorEntity>,
    .destroy = &DestroyIn<CEntity>,
    .parent = &CActorEntity::s_ClassDesc,
};

namespace {

IScriptLight* ResolveLight(CResourceBank* bank, uint64_t id, const char* doorName, const char* key) {
    if (!id) return nullptr;
    auto* found = dynamic_cast<IScriptLight*>(BehaviorWorld().FindEntity(bank, id));
    if (!found)
        ObjectLog().Error("Door %s: its %s %016llx is no light in its bank\n", doorName, key,
                          static_cast<unsigned long long>(id));
    return found;
}

}  // namespace

void CDoorEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    associatedLightId = ReadPropertyU64(node, "ActionAssociatedLight");
    lightId = ReadPropertyU64(node, "Light");
    leafId = ReadPropertyU64(node, "Leaf");
}

void CDoorEntity::Init() {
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
    // Described leaves take their closed poses as they come into the world, and are drawn where they start.
    if (openable && openable->LeafCount() > 0) {
        if (CPhysDoorSet* set = DoorSetOf(this)) leafWasLatched = set->leaves.front().IsLatched();
    }
}

void CDoorEntity::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Manage();
    if (CPhysDoorSet* set = DoorSetIfMade(this)) {
        // A latch that gives while the leaf still hangs on its hinge lets the leaf swing open: its opening
        // noises start.
        CPhysDoor* leaf = set->Leaf(0);
        const bool latched = leaf && leaf->IsLatched();
        if (leaf && leafWasLatched && !latched && leaf->HasHinge()) leaf->PlayOpenNoises();
        leafWasLatched = latched;
        // The entity is drawn where its described leaf stands whenever the leaf has turned.
        if (leaf && set == openable && leaf->GetAngle() != placedAngle) {
            PlaceDoorEntity(*set);
            placedAngle = leaf->GetAngle();
        }
    }
}

void CDoorEntity::Term() {
    // The leaves' noises end with the door's time in the world.
    if (openable)
        for (CPhysDoor& door : openable->leaves)
            door.Term();
    opener = nullptr;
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
    RegisterEntityClass(CDoorEntity::s_ClassDesc);
}
