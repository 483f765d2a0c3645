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

uint64_t ReadNameHash(const oxXMBNode& node, const char* key) {
    const oxXMBNode child = node.GetChildByName(key);
    if (child.GetType() != kXmbString || child.IsArray()) return 0;
    const char* text = reinterpret_cast<const char*>(child.GetData());
    return text && *text ? HashString(text) : 0;
}

const char* const kNoiseKeys[] = {"NoiseOnMove", "NoiseOnOpen", "NoiseOnClose", "NoiseOnSlam"};

void ReadPart(CDoorEntity::CPartData& part, const oxXMBNode& node) {
    part = {};
    const oxXMBNode openable = node.GetChildByName("Openable");
    if (openable.GetArraySize() < 1) return;
    const oxXMBNode parts = openable.GetArrayItem(0).GetChildByName("Parts");
    if (parts.GetArraySize() < 1) return;
    const oxXMBNode item = parts.GetArrayItem(0);
    part.present = true;
    part.linkedHinge = ReadNameHash(item, "LinkedHinge");
    part.linkedLatch = ReadNameHash(item, "LinkedLatch");
    part.isLocked = ReadPropertyBool(item, "IsLocked", 0) != 0;
    part.relativeOpeningAngle = XmbReadFloat(item, "RelativeOpeningAngle", 0.0f);
    for (int i = 0; i < CDoorEntity::CPartData::kNoiseCount; ++i) {
        const oxXMBNode noise = item.GetChildByName(kNoiseKeys[i]);
        if (noise.GetArraySize() < 1) continue;
        part.hasNoise[i] = true;
        part.noises[i].Load(noise.GetArrayItem(0));
    }
}

}  // namespace

void CDoorEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    associatedLightId = ReadPropertyU64(node, "ActionAssociatedLight");
    lightId = ReadPropertyU64(node, "Light");
    leafId = ReadPropertyU64(node, "Leaf");
    ReadPart(part, node);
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
    for (int i = 0; i < CPartData::kNoiseCount; ++i)
        if (part.hasNoise[i]) part.noises[i].Resolve(*this, bank);
    leafWasLatched = false;
    placedAngle = kNotPlaced;
    // A described leaf takes its closed pose as it comes into the world, and is drawn where it starts.
    if (part.present) {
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
        if (leaf && part.present && leaf->GetAngle() != placedAngle) {
            PlaceDoorEntity(*set);
            placedAngle = leaf->GetAngle();
        }
    }
    const float now = GameAbsoluteTime();
    for (int i = 0; i < CPartData::kNoiseCount; ++i)
        if (part.hasNoise[i]) part.noises[i].Update(*this, now);
}

void CDoorEntity::Term() {
    for (int i = 0; i < CPartData::kNoiseCount; ++i)
        if (part.hasNoise[i]) part.noises[i].Stop(*this);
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
