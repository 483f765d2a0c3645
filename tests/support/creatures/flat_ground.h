// The physics world's queries as a flat ground whose top lies at y 0 sees them: a ray going down meets it
// where it crosses y 0; nothing overlaps. It stands in as the world for as long as it lives.
#pragma once

#include "engine/physics/queries/phys_query.h"

namespace creature_test {

class FlatGround final : public IPhysicsWorld {
  public:
    FlatGround() { SetPhysicsWorld(this); }
    ~FlatGround() override { SetPhysicsWorld(nullptr); }
    bool CastRay(const CPhysicsRay& ray, CQueryResult* result, const CPhysicsHitFilter*) override {
        const float d = ray.direction.y < 0.0f ? ray.origin.y / -ray.direction.y : -1.0f;
        if (!(d >= 0.0f) || d > ray.length) {
            if (result) result->value = 1.0f;
            return false;
        }
        if (result) {
            result->value = d / ray.length;
            result->normal = {0, 1, 0, 0};
            result->position = {ray.origin.x + ray.direction.x * d, 0.0f, ray.origin.z + ray.direction.z * d,
                                1};
        }
        return true;
    }
    Aabb WorldBounds() const override { return {}; }
    bool LayersCollide(uint32_t, uint32_t) const override { return true; }
    void AddPairException(oxPhysController&, oxPhysController&) override {}
    void RemovePairException(oxPhysController&, oxPhysController&) override {}
    bool PrimitiveOverlapQuery(const oxPhysController*, const Mat44&, const Mat44&, int32_t,
                               uint32_t) override {
        return false;
    }
};

}  // namespace creature_test
