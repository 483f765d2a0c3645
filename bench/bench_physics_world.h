// The physics world the behaviour benchmarks give the physics manager: rays go to the game's own query
// over the kit's world, as the game casts them; everything else asks nothing of the benchmark.
#pragma once

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"

class BenchPhysicsWorld final : public IPhysicsWorld {
  public:
    bool CastRay(const CPhysicsRay& ray, CQueryResult* result, const CPhysicsHitFilter* filter) override {
        return PhysRayCast(ray, result, filter);
    }
    Aabb WorldBounds() const override { return Aabb{}; }
    bool LayersCollide(uint32_t, uint32_t) const override { return true; }
    void AddPairException(oxPhysController&, oxPhysController&) override {}
    void RemovePairException(oxPhysController&, oxPhysController&) override {}
    bool PrimitiveOverlapQuery(const oxPhysController*, const Mat44&, const Mat44&, int32_t,
                               uint32_t) override {
        return true;
    }
};
