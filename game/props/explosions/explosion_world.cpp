// The game's side of what explosions ask of the world: the physics manager's world and registry, the
// actor manager's sphere search, the AI manager's stimuli, the fire system's impulse queue, the physics
// ray and the installed effects manager.
#include "engine/fx/fx_handle.h"
#include "game/ai/manager/ai_manager.h"
#include "game/characters/character/fight_lock_creature.h"
#include "game/fire/impulse_queue.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/contents/object_contents.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/physics/manager/physics_manager.h"
#include "game/props/explosions/explosion.h"

namespace {

// Appends to the caller's vector through a reference, so that vector must outlive the visitor.
// Entries already in it stay.
class CollectVisitor final : public CActorVisitor {
  public:
    explicit CollectVisitor(std::vector<CEntity*>& out) : out_(out) {}
    void Visit(CActorEntity& actor) override { out_.push_back(&actor); }

  private:
    std::vector<CEntity*>& out_;
};

}  // namespace

// Null while the physics manager has no world, so callers have to test the result.
kit::World* CExplosionWorld::PhysicsWorld() {
    return g_PhysicsManager.world;
}

// Does nothing without a physics world or for a phantom already in the registry, so a repeated
// call cannot enter it twice. The flag is raised before RegisterObject runs.
void CExplosionWorld::RegisterPhantom(oxPhysController& phantom) {
    if (!g_PhysicsManager.world || g_PhysicsManager.registry.IsRegistered(phantom)) return;
    phantom.flags |= kPhysRegistered;
    g_PhysicsManager.RegisterObject(phantom, false);
}

// Asks the registry, not the phantom's flag, so a call for a phantom that never got in does
// nothing.
void CExplosionWorld::UnregisterPhantom(oxPhysController& phantom) {
    if (g_PhysicsManager.registry.IsRegistered(phantom)) g_PhysicsManager.UnregisterObject(phantom);
}

void CExplosionWorld::CollectActors(const Vec4& centre, float radius, std::vector<CEntity*>& out) {
    CollectVisitor visitor(out);
    g_ActorManager.ForEachActorAtDistance(centre, radius, visitor);
}

bool CExplosionWorld::PostStimulus(const AiStimulusRecord& record) {
    return g_AiManager.PostStimulus(record);
}

bool CExplosionWorld::PostIgnition(const Vec4& boxMin, const Vec4& boxMax, const Vec4& centre, float power) {
    return QueueFireImpulse(Aabb{boxMin, boxMax}, centre, power);
}

// Casts with no filter, unlike CastBulletRay. The hit point is written only on success; on a miss
// the caller's value stays as it was.
bool CExplosionWorld::CastRay(const CPhysicsRay& ray, Vec4& hit) {
    CQueryResult result;
    if (!ray.Cast(&result, nullptr)) return false;
    hit = result.position;
    return true;
}

bool CExplosionWorld::CreateFx(const CFxResource& resource, oxFxHandle& handle) {
    oxFxManager* manager = FxManager();
    return manager && manager->CreateInstance(resource, handle);
}

float CExplosionWorld::FrameTime() {
    return GameFrameTime();
}

// Each test that fails gives 0: another class code, no contents interface, no contents, or no
// ammunition among them. An "AOBJ" holding ammunition with a bulletCount of 24 gives 24.
int32_t CExplosionWorld::BulletsOf(CEntity& owner) {
    if (!owner.IsKindOf(MakeClassCode("AOBJ"))) return 0;
    auto* holder = dynamic_cast<IContentsOwner*>(&owner);
    CObjectContents* contents = holder ? holder->OwnContents() : nullptr;
    const auto* ammo =
        contents ? dynamic_cast<const CAmmoContent*>(contents->FindByType(ECONTENT_TYPE_Ammo)) : nullptr;
    return ammo ? static_cast<int32_t>(ammo->bulletCount) : 0;
}

// Gathers actors of every class into a local list first, so that only the "ANPC" ones reach the
// caller's vector, behind whatever it already holds.
void CExplosionWorld::CollectBurstTargets(const Vec4& centre, float radius, std::vector<CEntity*>& out) {
    std::vector<CEntity*> found;
    CollectActors(centre, radius, found);
    for (CEntity* actor : found)
        if (actor && actor->IsKindOf(MakeClassCode("ANPC"))) out.push_back(actor);
}

// Leaves the output untouched when it returns false, so the caller must check the result before
// using the point.
bool CExplosionWorld::AimPointOf(CEntity& target, Vec4& out) {
    const auto* creature = dynamic_cast<const IFightLockCreature*>(&target);
    if (!creature) return false;
    out = creature->FightAimPoint();
    return true;
}

// The radius of the actor's world sphere stands for its size; an entity that is no actor counts as
// a point.
float CExplosionWorld::HalfDiagonalOf(CEntity& target) {
    const auto* actor = dynamic_cast<const CActorEntity*>(&target);
    return actor ? actor->worldSphere.radius : 0.0f;
}

// The owner is the filter's exception, so that a bullet starting inside the exploding box is not
// stopped by the box itself.
bool CExplosionWorld::CastBulletRay(const CPhysicsRay& ray, const CEntity* owner, CQueryResult& hit) {
    CPhysicsExceptFilter filter;
    filter.flags = kPhysFilterStatic | kPhysFilterDynamic;
    filter.except = owner;
    return ray.Cast(&hit, &filter);
}
