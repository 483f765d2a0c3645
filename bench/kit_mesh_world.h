// A fixed triangle mesh in the kit's world, set as the manager world behind the game's ray queries: the
// benchmarks that time the game's own ray path cast into it. It counts the rays cast and can note them, so
// that the same rays can be replayed through the rigid-body library's ray test.
#pragma once

#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"

namespace bench {

class KitMeshWorld : public IPhysicsWorld {
  public:
    // The mesh's surface word is material 1 without flags: a plain, grippable surface.
    KitMeshWorld(const std::vector<kit::Vector4>& vertices, const std::vector<uint32_t>& indices) {
        world = kit::World::Create(kit::WorldInfo{});
        mesh = kit::CreateMesh(vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                               static_cast<int>(indices.size() / 3));
        mesh->userData = 1;
        kit::BodyInfo info;
        info.shape = mesh;
        info.motionType = kit::kMotionFixed;
        info.mass = 0;
        body = kit::Body::Create(info);
        body->SetProperty(kPhysPropertyController, 0);
        world->AddBody(body);
        oxPhysController::SetManagerWorld(world);
        SetPhysicsWorld(this);
    }
    ~KitMeshWorld() override {
        SetPhysicsWorld(nullptr);
        oxPhysController::SetManagerWorld(nullptr);
        world->RemoveBody(body);
        body->RemoveReference();
        mesh->RemoveReference();
        world->RemoveReference();
    }
    KitMeshWorld(const KitMeshWorld&) = delete;
    KitMeshWorld& operator=(const KitMeshWorld&) = delete;

    bool CastRay(const CPhysicsRay& ray, CQueryResult* result, const CPhysicsHitFilter* filter) override {
        ++cast;
        if (noted) noted->push_back(ray);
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

    kit::World* world = nullptr;
    kit::Shape* mesh = nullptr;
    kit::Body* body = nullptr;
    int64_t cast = 0;
    std::vector<CPhysicsRay>* noted = nullptr;  // when set, every ray cast is appended
};

}  // namespace bench
