#include "game/objects/engine_id_slots.h"

#include "engine/platform/contract.h"

EngineIdSlot g_EngineIdSlots[kEngineIdSlots];

CEntity* ResolveEngineIdTarget(CEntity* target) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!target) return nullptr;
    for (EngineIdSlot& slot : g_EngineIdSlots)
        if (slot.entity == target) return static_cast<CEntity*>(slot.target.value);
    return target;
}
