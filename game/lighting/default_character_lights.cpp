#include "game/lighting/default_character_lights.h"

#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"

namespace {

DefaultCharacterLightSet s_set;

}  // namespace

const DefaultCharacterLightSet& DefaultCharacterLights() {
    return s_set;
}

void SetDefaultCharacterLights(CEntity* const* entities, int32_t count, float value) {
    s_set.count = 0;
    for (int32_t i = 0; i < count && s_set.count < DefaultCharacterLightSet::kCapacity; ++i) {
        CEntity* entity = entities[i];
        if (!entity || !entity->IsKindOf(MakeClassCode("_LGT"))) continue;
        s_set.entries[s_set.count++] = {entity, 0};
    }
    for (int32_t i = s_set.count; i < DefaultCharacterLightSet::kCapacity; ++i)
        s_set.entries[i] = {};
    s_set.value = value;
    s_set.restored = 0;
}

void RestoreDefaultCharacterLights() {
    s_set = {};
    s_set.restored = 1;
}
