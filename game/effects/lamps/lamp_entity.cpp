/*
 * Describes the lamp entity and its behaviour to the class registry, and drives a light from the
 * lamp's list membership. Load keeps only the light's id, Init turns it into a pointer, and
 * joining or leaving the light list then acts through that pointer. A lamp without a resolved
 * light still joins and leaves lists normally.
 */
#include "game/effects/lamps/lamp_entity.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

namespace {

constexpr uint32_t kActorClassKind = 0x10;
// The descriptor of "SLST" below points here with a stateCount of 1, so the two must change
// together.
constexpr CActorBehaviorStateRecord kLampStates[1] = {{{0, 0}, 0}};

}  // namespace

CEntityClassDesc CLampEntity::s_ClassDesc = EntityClassDescOf<CLampEntity>(
    MakeClassCode("ASLM"), &g_ActorManager, kActorClassKind, &CActorEntity::s_ClassDesc);

// The family has no factory, size or state table of its own; "SLST" supplies them and names it as
// parent.
CBehaviorClassDesc CLampBehavior::s_FamilyDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_SLM"),
    .defaultStartState = -1,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CLampEntity::s_ClassDesc,
};

CBehaviorClassDesc CLampBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("SLST"),
    .defaultStartState = 0,
    .parent = &CLampBehavior::s_FamilyDesc,
    .entityClass = &CLampEntity::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CLampBehavior),
    .factory = &ConstructIn<CBehavior, CLampBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kLampStates,
};

void RegisterLampClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterEntityClass(CLampEntity::s_ClassDesc);
    RegisterBehaviorClass(CLampBehavior::s_FamilyDesc);
    RegisterBehaviorClass(CLampBehavior::s_ClassDesc);
}

CLampEntity::~CLampEntity() = default;

void CLampEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    // The first value whether the key is written as one value or as a list; 0 without one.
    oxXMBNode props = node.GetChildByName("LampProps");
    // The size is tested first so that an empty list never has its item 0 read.
    if (props.IsArray()) props = props.GetArraySize() > 0 ? props.GetArrayItem(0) : oxXMBNode();
    LampProps = props.GetInt32();
    AssociatedLightId = ReadPropertyU64(node, "AssociatedLight");
}

void CLampEntity::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    // Cleared ahead of the early return, so a repeated Init without an id cannot keep the light of
    // an earlier one.
    AssociatedLight = nullptr;
    if (!AssociatedLightId) return;
    CEntity* found = BehaviorWorld().FindEntity(bank, AssociatedLightId);
    // The cast gives null both for a missing entity and for one of another class; `found` is kept
    // apart so the log can tell which it was.
    AssociatedLight = dynamic_cast<CLightEntity*>(found);
    if (!AssociatedLight)
        ObjectLog().Error("Lamp %s: its light %016llx is %s\n", name,
                          static_cast<unsigned long long>(AssociatedLightId),
                          found ? "not a light" : "not in its bank");
}

void CLampEntity::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // With the id gone too, another Init finds no light until Load has read an id again.
    AssociatedLightId = 0;
    AssociatedLight = nullptr;
    CActorEntity::Term();
}

bool CLampEntity::JoinList(uint32_t k) {
    // The base class decides first: when it refuses the change, the light is not touched.
    if (!CActorEntity::JoinList(k)) return false;
    if (k == kLightList) SwitchLightOn();
    return true;
}

bool CLampEntity::LeaveList(uint32_t k) {
    if (!CActorEntity::LeaveList(k)) return false;
    if (k == kLightList) SwitchLightOff();
    return true;
}

void CLampEntity::SwitchLightOn() {
    // The state is read from the light itself, not remembered by the lamp, so a switch made by
    // other code is taken into account.
    if (!AssociatedLight || AssociatedLight->on) return;
    AssociatedLight->SwitchOn();
    ObjectLog().Message("Lamp %s: light %s on\n", name, AssociatedLight->name);
}

void CLampEntity::SwitchLightOff() {
    if (!AssociatedLight || !AssociatedLight->on) return;
    AssociatedLight->SwitchOff();
    ObjectLog().Message("Lamp %s: light %s off\n", name, AssociatedLight->name);
}
