// The kit world the carry tests run the hero's controllers in: the physics manager's world and registry
// (60 steps a second) and the character controllers' node pools. A fixture opens it first in SetUp and
// closes it last in TearDown; the bodies it keeps and the rigid-body controllers it drives go first.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/memory/pool.h"
#include "game/objects/entities/entity.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/manager/controller_registry.h"
#include "game/physics/manager/physics_manager.h"

class CarryTestWorld {
  public:
    kit::World* Open(float gravity) {
        kit::WorldInfo info;
        info.gravity = {0, gravity, 0, 0};
        world = kit::World::Create(info);
        oxPhysController::SetManagerWorld(world);
        contactPool_.Create(256, sizeof(CCharacterContactNode));
        carriers_.Create(16, sizeof(CCharacterAttachNode));
        SetCharacterNodePools(&contactPool_, &carriers_);
        g_PhysicsManager.registry.Init(16);
        g_PhysicsManager.registry.SetWorld(world);
        g_PhysicsManager.subStepRate = 60.0f;
        return world;
    }
    // The hero's character controller on his capsule (1.8 m, radius 0.3) standing at the origin, facing +z;
    // not yet in the world.
    static bool CreateHeroCapsule(CCharacterPhysController& own) {
        kit::Shape* capsule = kit::CreateCapsule({0, 0.3f, 0, 0}, {0, 1.5f, 0, 0}, 0.3f);
        kit::Phantom* phantom =
            kit::Phantom::CreateShape(capsule, kit::Transform::Translation(0, 0.05f, 0), 5);
        capsule->RemoveReference();
        phantom->SetProperty(kPhysPropertyController, 0);
        CCharacterCreateInfo info;
        info.transform = Mat44SetTranslation({0, 0.05f, 0, 1});
        const bool created = own.CreateFromDescriptor(phantom, info);
        phantom->RemoveReference();
        return created;
    }
    // The body in the world until Close (its reference is the world's to drop).
    kit::Body* Keep(kit::Body* body) {
        world->AddBody(body);
        bodies_.push_back(body);
        return body;
    }
    // The body kept and driven by its own rigid-body controller (of class T), owned by the entity if one is
    // given, registered until Close.
    template <class T = oxPhysControllerPureDyn>
    T* Drive(kit::Body* body, CEntity* owner = nullptr) {
        body->SetProperty(kPhysPropertyController, 0);
        Keep(body);
        auto controller = std::make_unique<T>();
        EXPECT_TRUE(controller->AttachToBody(body, oxPhysAttachParams{}));
        controller->ownerEntity = owner;
        if (owner) owner->body = controller.get();
        g_PhysicsManager.registry.RegisterObject(*controller);
        T* made = controller.get();
        dynamics_.push_back(std::move(controller));
        return made;
    }
    void Close() {
        for (auto& c : dynamics_) {
            g_PhysicsManager.registry.UnregisterObject(*c);
            c->Detach();
        }
        dynamics_.clear();
        for (kit::Body* body : bodies_) {
            if (body->GetWorld()) world->RemoveBody(body);
            body->RemoveReference();
        }
        bodies_.clear();
        g_PhysicsManager.registry.Term();
        g_PhysicsManager.subStepRate = 0;
        oxPhysController::SetManagerWorld(nullptr);
        world->RemoveReference();
        world = nullptr;
        SetCharacterNodePools(nullptr, nullptr);
        contactPool_.Destroy();
        carriers_.Destroy();
    }

    kit::World* world = nullptr;

  private:
    CFixedPool contactPool_, carriers_;
    std::vector<kit::Body*> bodies_;
    std::vector<std::unique_ptr<oxPhysControllerPureDyn>> dynamics_;
};
