// What the path-finder modules read of an AI entity: its game-side base, obstacle mask and size attributes.
#pragma once

#include <cstdint>

#include "engine/ai/world.h"
#include "game/ai/entities/ai_entities.h"

namespace ai_module_entities {

// The entity as this game's base AI entity; null for any other class.
inline const CZorvaAiBaseEntity* AsBase(const Kaim::CEntity* e) {
    return e && Kaim::IsAiClassOf(e, CZorvaAiBaseEntity::MetaClass())
               ? static_cast<const CZorvaAiBaseEntity*>(e)
               : nullptr;
}
// The obstacles it ignores; none for an entity that is not this game's.
inline uint32_t MaskOf(const Kaim::CEntity* e) {
    const CZorvaAiBaseEntity* base = AsBase(e);
    return base ? base->GetObstacleMask() : 0u;
}
// The whole width, and whether the entity has a width attribute.
inline float WidthOf(const Kaim::CEntity* e, bool* has = nullptr) {
    const Kaim::CEntityWidth* w = e ? e->Find<Kaim::CEntityWidth>() : nullptr;
    if (has) *has = w != nullptr;
    return w ? w->value : 0.0f;
}
// The height, and whether the entity has a height attribute.
inline float HeightOf(const Kaim::CEntity* e, bool* has = nullptr) {
    const Kaim::CEntityHeight* h = e ? e->Find<Kaim::CEntityHeight>() : nullptr;
    if (has) *has = h != nullptr;
    return h ? h->value : 0.0f;
}

}  // namespace ai_module_entities
