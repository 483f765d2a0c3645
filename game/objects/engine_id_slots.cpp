/*
 * Keeps the table that maps a placeholder entity to the entity it stands for: binding writes a
 * row's target, resolving looks the placeholder up by pointer.
 */
#include "game/objects/engine_id_slots.h"

#include "engine/platform/contract.h"
#include "game/objects/entities/entity.h"

EngineIdSlot g_EngineIdSlots[kEngineIdSlots];

CEntity* ResolveEngineIdTarget(CEntity* target) {
    ZORVA_ASSERT_MAIN_THREAD();
    // An empty row holds a null entity, so a null target would match it in the loop.
    if (!target) return nullptr;
    for (EngineIdSlot& slot : g_EngineIdSlots)
        if (slot.entity == target) return static_cast<CEntity*>(slot.target.value);
    return target;
}

void ResetEngineIdSlots() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (EngineIdSlot& slot : g_EngineIdSlots) {
        slot.entity = nullptr;
        slot.target.Reset();
    }
}

void BindEngineSlot(CEntity* entity, int32_t slot) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (slot < 0 || slot >= kEngineIdSlots) return;
    g_EngineIdSlots[slot].target.Assign(entity);
}
