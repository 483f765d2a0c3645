#include "game/script/debug/actor_gathering.h"

#include <cmath>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/registry/object_managers.h"

void GatherActorsInSphere(const Sphere& sphere, uint32_t classCode, ScriptEntityList& list) {
    for (const PooledListNode* node = g_ActorManager.ClientList(0).head; node; node = node->next) {
        auto* entity = static_cast<CEntity*>(static_cast<CManagerClient*>(node->object));
        // Every class gathered here is an actor: the actor test keeps the cast below sound.
        if (!entity || !entity->IsKindOf(classCode) || !entity->IsKindOf(CActorEntity::s_ClassDesc.code))
            continue;
        const Sphere& bounds = static_cast<CActorEntity*>(entity)->worldSphere;
        const float dx = bounds.centre.x - sphere.centre.x;
        const float dy = bounds.centre.y - sphere.centre.y;
        const float dz = bounds.centre.z - sphere.centre.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) > bounds.radius + sphere.radius) continue;
        ScriptEntityNode* added = AcquireScriptEntityNode();
        if (!added) return;
        added->entity = entity;
        added->next = nullptr;
        added->previous = list.last;
        if (list.last)
            list.last->next = added;
        else
            list.first = added;
        list.last = added;
        ++list.count;
    }
}
