// A kit world of boxes for the ledge probes: installed as the physics manager's world and behind the rays,
// each box a fixed body whose shape carries a surface word (material id in the low byte, flags above).
#pragma once

#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"

namespace ledge_test {

// Material flags in the surface word.
inline uint32_t Surface(uint32_t flags) {
    return 1u | (flags << 8);
}

class LedgeScene : public IPhysicsWorld {
  public:
    LedgeScene() {
        kit::WorldInfo info;
        info.broadPhaseMin = {-100, -100, -100, 0};
        info.broadPhaseMax = {100, 100, 100, 0};
        world = kit::World::Create(info);
        oxPhysController::SetManagerWorld(world);
        SetPhysicsWorld(this);
    }
    ~LedgeScene() override {
        SetPhysicsWorld(nullptr);
        oxPhysController::SetManagerWorld(nullptr);
        for (kit::Body* b : owned) {
            if (b->GetWorld()) world->RemoveBody(b);
            b->RemoveReference();
        }
        world->RemoveReference();
    }
    LedgeScene(const LedgeScene&) = delete;
    LedgeScene& operator=(const LedgeScene&) = delete;

    bool CastRay(const CPhysicsRay& ray, CQueryResult* result, const CPhysicsHitFilter* filter) override {
        ++rays;
        return PhysRayCast(ray, result, filter);
    }
    Aabb WorldBounds() const override { return {}; }
    bool LayersCollide(uint32_t, uint32_t) const override { return true; }
    void AddPairException(oxPhysController&, oxPhysController&) override {}
    void RemovePairException(oxPhysController&, oxPhysController&) override {}
    bool PrimitiveOverlapQuery(const oxPhysController*, const Mat44&, const Mat44&, int32_t,
                               uint32_t) override {
        return false;
    }

    // A fixed box from min to max.
    kit::Body* Box(const Vec4& min, const Vec4& max, uint32_t surface = 1) {
        kit::Shape* shape =
            kit::CreateBox({(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f, 0}, 0);
        shape->userData = surface;
        kit::BodyInfo bi;
        bi.shape = shape;
        bi.mass = 0;
        bi.motionType = kit::kMotionFixed;
        bi.transform = kit::Transform::Translation((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f,
                                                   (min.z + max.z) * 0.5f);
        kit::Body* body = kit::Body::Create(bi);
        body->SetProperty(kPhysPropertyController, 0);
        world->AddBody(body);
        shape->RemoveReference();
        owned.push_back(body);
        return body;
    }
    // A wall across x in [-2, 2] whose face looks toward -z at z = face, from the ground to the top.
    kit::Body* Wall(float top, float face = 0.5f, uint32_t surface = 1, float bottom = 0.0f) {
        return Box({-2, bottom, face, 1}, {2, top, face + 0.5f, 1}, surface);
    }

    kit::World* world;
    std::vector<kit::Body*> owned;
    int rays = 0;
};

}  // namespace ledge_test
