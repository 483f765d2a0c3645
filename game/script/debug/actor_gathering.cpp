/*
 * Answers script queries for actors in two steps: the actor manager collects candidates into a
 * pooled list, then TakeActors moves those of the wanted class onto the caller's script list. The
 * public functions differ only in the shape they test and in whether they pass a class code or
 * null for any class.
 */
#include "game/script/debug/actor_gathering.h"

#include "engine/platform/contract.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/registry/object_managers.h"
#include "game/script/script_proxies.h"

namespace {

// Moves the found actors of the class chain (any class without a code) into the script list, in order,
// until the script list pool is exhausted; the found list's nodes go back to their pool.
void TakeActors(PooledList& found, const uint32_t* classCode, ScriptEntityList& list) {
    bool room = true;
    // Runs on after the script pool is dry, because popping is what empties the found list.
    while (found.count) {
        auto* actor = static_cast<CActorEntity*>(found.PopFront());
        // Once a node was refused no other is asked for, so the list ends with an unbroken first
        // part of the matches.
        if (!room || (classCode && !actor->IsKindOf(*classCode))) continue;
        ScriptEntityNode* added = AcquireScriptEntityNode();
        if (!added) {
            room = false;
            continue;
        }
        added->entity = actor;
        added->next = nullptr;
        added->previous = list.last;
        // Linking at the tail keeps entries the caller already had in front.
        if (list.last)
            list.last->next = added;
        else
            list.first = added;
        list.last = added;
        ++list.count;
    }
}

void GatherInSphere(const Sphere& sphere, const uint32_t* classCode, ScriptEntityList& list) {
    PooledList found;
    g_ActorManager.CollectActorsAtDistance(sphere.centre, sphere.radius, found);
    TakeActors(found, classCode, list);
}

// The script zone's point test.
class ScriptZoneTest final : public CActorZoneTest {
  public:
    explicit ScriptZoneTest(const IScriptZone& zone) : zone_(zone) {}
    bool ContainsPoint(const Vec4& point) const override { return zone_.ContainsScriptPoint(point); }

  private:
    // Held by reference: the test lives just for the collecting call, and the zone has to outlive
    // it.
    const IScriptZone& zone_;
};

void GatherInZone(const IScriptZone& zone, const uint32_t* classCode, ScriptEntityList& list) {
    PooledList found;
    g_ActorManager.CollectActorsInZone(ScriptZoneTest(zone), found);
    TakeActors(found, classCode, list);
}

}  // namespace

void GatherActorsInSphere(const Sphere& sphere, uint32_t classCode, ScriptEntityList& list) {
    ZORVA_ASSERT_MAIN_THREAD();
    GatherInSphere(sphere, &classCode, list);
}

void GatherActorsInSphereAnyClass(const Sphere& sphere, ScriptEntityList& list) {
    ZORVA_ASSERT_MAIN_THREAD();
    GatherInSphere(sphere, nullptr, list);
}

void GatherActorsInZoneOfClass(const IScriptZone& zone, uint32_t classCode, ScriptEntityList& list) {
    ZORVA_ASSERT_MAIN_THREAD();
    GatherInZone(zone, &classCode, list);
}

void GatherActorsInZone(const IScriptZone& zone, ScriptEntityList& list) {
    ZORVA_ASSERT_MAIN_THREAD();
    GatherInZone(zone, nullptr, list);
}
