#include "game/script/debug/actor_gathering.h"

#include <cmath>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/registry/object_managers.h"
#include "game/script/script_proxies.h"

namespace {

// Walks the actor list, appending each actor of the class chain (any class without a code) that the test
// accepts, until the node pool is exhausted.
template <typename Accept>
void GatherActors(const uint32_t* classCode, ScriptEntityList& list, Accept accept) {
    for (const PooledListNode* node = g_ActorManager.ClientList(0).head; node; node = node->next) {
        auto* entity = static_cast<CEntity*>(static_cast<CManagerClient*>(node->object));
        // Every class gathered here is an actor: the actor test keeps the cast below sound.
        if (!entity || !entity->IsKindOf(CActorEntity::s_ClassDesc.code)) continue;
        if (classCode && !entity->IsKindOf(*classCode)) continue;
        if (!accept(*static_cast<CActorEntity*>(entity))) continue;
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

bool SpheresMeet(const Sphere& query, const Sphere& bounds) {
    const float dx = bounds.centre.x - query.centre.x;
    const float dy = bounds.centre.y - query.centre.y;
    const float dz = bounds.centre.z - query.centre.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) <= bounds.radius + query.radius;
}

void GatherInSphere(const Sphere& sphere, const uint32_t* classCode, ScriptEntityList& list) {
    GatherActors(classCode, list,
                 [&](const CActorEntity& actor) { return SpheresMeet(sphere, actor.worldSphere); });
}

void GatherInZone(const IScriptZone& zone, const uint32_t* classCode, ScriptEntityList& list) {
    GatherActors(classCode, list, [&](const CActorEntity& actor) {
        const Vec4& t = actor.WorldMatrix().r[3];
        return zone.ContainsScriptPoint({t.x, t.y, t.z, 1.0f});
    });
}

}  // namespace

void GatherActorsInSphere(const Sphere& sphere, uint32_t classCode, ScriptEntityList& list) {
    GatherInSphere(sphere, &classCode, list);
}

void GatherActorsInSphereAnyClass(const Sphere& sphere, ScriptEntityList& list) {
    GatherInSphere(sphere, nullptr, list);
}

void GatherActorsInZoneOfClass(const IScriptZone& zone, uint32_t classCode, ScriptEntityList& list) {
    GatherInZone(zone, &classCode, list);
}

void GatherActorsInZone(const IScriptZone& zone, ScriptEntityList& list) {
    GatherInZone(zone, nullptr, list);
}
