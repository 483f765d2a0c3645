/*
 * Registers a placeholder entity in the shared engine-id rows while it lives. Load records the
 * object in the row of its id, ResolveEngineIdTarget later matches against that pointer, and the
 * destructor clears it so that the row keeps no pointer to the destroyed entity.
 */
#include "game/objects/engine/engine_entity.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/entity_behavior.h"
#include "game/objects/engine_id_slots.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_managers.h"

namespace {

bool s_slotsCleared = false;

bool IsSlotId(int32_t id) {
    return id >= 0 && id < kEngineIdSlots;
}

}  // namespace

CEntityClassDesc CEngineEntity::s_ClassDesc =
    EntityClassDescOf<CEngineEntity>(MakeClassCode("EENG"), &g_EntityManager, 0x1, &CEntity::s_ClassDesc);

CBehaviorClassDesc CEngineEntity::s_BehaviorClassDesc = {
    .code = MakeClassCode("_ENG"),
    .defaultStartState = -1,
    .parent = &CEntityBehavior::s_ClassDesc,
    .entityClass = &CEngineEntity::s_ClassDesc,
};

CEngineEntity::CEngineEntity() {
    ZORVA_ASSERT_MAIN_THREAD();
    // One reset for the whole run: repeating it for a later placeholder would wipe rows already
    // claimed by Load.
    if (!s_slotsCleared) {
        s_slotsCleared = true;
        ResetEngineIdSlots();
    }
}

CEngineEntity::~CEngineEntity() {
    if (!IsSlotId(engineId)) return;
    g_EngineIdSlots[engineId].entity = nullptr;
    g_EngineIdSlots[engineId].target.Reset();
}

void CEngineEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Load(owner, node);
    // A missing id gives -1, which IsSlotId rejects here and in the destructor, so no row is
    // touched.
    engineId = XmbReadInt(node, "EngineId", -1);
    if (IsSlotId(engineId)) g_EngineIdSlots[engineId].entity = this;
}

void CEngineEntity::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Init();
    // A placeholder is never updated: none of the five lists.
    ClearListPermissions();
}
