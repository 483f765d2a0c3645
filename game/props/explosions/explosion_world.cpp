// The game's side of what explosions ask of the world: the physics manager's world and registry, the
// actor manager's sphere search, the AI manager's stimuli, the fire system's impulse queue, the physics
// ray and the installed effects manager.
#include "engine/fx/fx_handle.h"
#include "game/ai/manager/ai_manager.h"
#include "game/fire/impulse_queue.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/physics/manager/physics_manager.h"
#include "game/props/explosions/explosion.h"

namespace {

class CollectVisitor final : public CActorVisitor {
  public:
    explicit CollectVisitor(std::vector<CEntity*>& out) : out_(out) {}
    void Visit(CActorEntity& actor) override { out_.push_back(&actor); }

  private:
    std::vector<CEntity*>& out_;
};

}  // namespace

kit::World* CExplosionWorld::PhysicsWorld() {
    return g_PhysicsManager.world;
}

void CExplosionWorld::RegisterPhantom(oxPhysController& phantom) {
    if (!g_PhysicsManager.world || g_PhysicsManager.registry.IsRegistered(phantom)) return;
    phantom.flags |= kPhysRegistered;
    g_PhysicsManager.RegisterObject(phantom, false);
}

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
