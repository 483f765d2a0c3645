// The actor manager: the NPC services it runs beside its clients, and the actor queries over its update
// list 3.
#include <cmath>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_managers.h"

namespace {

CNpcServices s_noNpcServices;
CNpcServices* s_npcServices = &s_noNpcServices;

bool SpheresMeet(const Vec4& centre, float radius, const Sphere& bounds) {
    const float dx = bounds.centre.x - centre.x;
    const float dy = bounds.centre.y - centre.y;
    const float dz = bounds.centre.z - centre.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) <= bounds.radius + radius;
}

// Each actor of the list, in order. Every client of the actor manager is an actor: its classes name it.
template <class Visit>
void ForEachListedActor(const PooledList& list, Visit visit) {
    for (const PooledListNode* node = list.head; node; node = node->next) {
        auto* entity = static_cast<CEntity*>(static_cast<CManagerClient*>(node->object));
        if (entity && entity->IsKindOf(CActorEntity::s_ClassDesc.code))
            visit(*static_cast<CActorEntity*>(entity));
    }
}

}  // namespace

void SetNpcServices(CNpcServices* services) {
    s_npcServices = services ? services : &s_noNpcServices;
}

CNpcServices& NpcServices() {
    return *s_npcServices;
}

void CActorManager::OnEngineCreate() {
    NpcServices().ResetKnowledge();
}

void CActorManager::OnEngineStart() {
    NpcServices().ResetLocomotionConfigs();
    NpcServices().ClearDrops();
}

void CActorManager::OnEngineQuit() {
    // What the actors tell the log at the game's end, before their lists are emptied.
    for (const PooledListNode* node = ClientList(3).head; node; node = node->next)
        if (const auto* entity = dynamic_cast<const CEntity*>(static_cast<CManagerClient*>(node->object)))
            entity->ReportGameEnd();
    NpcServices().ResetKnowledge();
    NpcServices().ResetLocomotionConfigs();
    NpcServices().ClearDrops();
    CManager::OnEngineQuit();
}

void CActorManager::OnEngineTerm() {
    g_NbFollowingNpc = 0;
    NpcServices().ResetKnowledge();
    NpcServices().ResetLocomotionConfigs();
    NpcServices().ClearDrops();
    // The node pool goes with the engine: a later start in this process begins with empty lists, and an
    // actor that outlives the engine neither holds a node nor believes itself listed.
    RemoveAllClients();
}

void CActorManager::UpdatePass3() {
    CManager::UpdatePass3();
    NpcServices().UpdateKnowledge();
    NpcServices().UpdateLocomotionConfigs();
    NpcServices().UpdateDrops();
}

void CActorManager::CollectActorsAtDistance(const Vec4& centre, float radius, PooledList& out) const {
    ForEachListedActor(ClientList(3), [&](CActorEntity& actor) {
        if (SpheresMeet(centre, radius, actor.worldSphere)) out.Add(&actor);
    });
}

void CActorManager::ForEachActorAtDistance(const Vec4& centre, float radius, CActorVisitor& visitor) const {
    ForEachListedActor(ClientList(3), [&](CActorEntity& actor) {
        if (SpheresMeet(centre, radius, actor.worldSphere)) visitor.Visit(actor);
    });
}

void CActorManager::CollectActorsInZone(const CActorZoneTest& zone, PooledList& out) const {
    ForEachListedActor(ClientList(3), [&](CActorEntity& actor) {
        const Vec4& c = actor.worldSphere.centre;
        if (zone.ContainsPoint({c.x, c.y, c.z, 1.0f})) out.Add(&actor);
    });
}
