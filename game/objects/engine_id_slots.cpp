#include "game/objects/engine_id_slots.h"

EngineIdSlot g_EngineIdSlots[kEngineIdSlots];

CEntity* ResolveEngineIdTarget(CEntity* target) {
    if (!target) return nullptr;
    for (EngineIdSlot& slot : g_EngineIdSlots)
        if (slot.entity == target) return static_cast<CEntity*>(slot.target.value);
    return target;
}
