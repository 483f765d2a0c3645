// The world the creature tests share: a kit world with a flat ground (top at y 0) and, on demand, a slope;
// free sphere bodies on a creature's own controller; contact records as the physics library hands them to
// a listener; and entities that record the messages they hear, of any class code.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/phys_events.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"

namespace creature_test {

constexpr float kStep = 1.0f / 60.0f;

// An entity of one class code that keeps the code of every message it hears.
class RecordingEntity final : public CEntity {
  public:
    explicit RecordingEntity(const char* code = "AOBJ") {
        desc.code = MakeClassCode(code);
        classDesc = &desc;
        name = "Recorder";
    }
    int32_t HandleMessage(CEntity* sender, CMsg& message, EntityMsgThunk, BehaviorMsgThunk) override {
        const uint32_t code = message.GetClassInfo().code;
        std::string text(4, ' ');
        for (int i = 0; i < 4; ++i)
            text[size_t(i)] = char(code >> (24 - 8 * i) & 0xFF);
        heard.push_back(text);
        senders.push_back(sender);
        if (auto* impact = dynamic_cast<CMsgEHII*>(&message)) lastImpact = *impact;
        return 1;
    }
    int Count(const char* code) const {
        int n = 0;
        for (const std::string& h : heard)
            n += h == code;
        return n;
    }
    CEntityClassDesc desc;
    std::vector<std::string> heard;
    std::vector<CEntity*> senders;
    CMsgEHII lastImpact;
};

// A kit world with gravity (0, -9.81, 0) and a static ground box whose top lies at y 0.
class CreatureWorld {
  public:
    CreatureWorld() {
        kit::WorldInfo info;
        info.gravity = {0, -9.81f, 0, 0};
        info.deactivation = false;
        world = kit::World::Create(info);
        ground = AddStaticBox({0, -1, 0}, {100, 1, 100}, kit::Transform{});
    }
    ~CreatureWorld() {
        for (kit::Body* b : statics) {
            world->RemoveBody(b);
            b->RemoveReference();
        }
        world->RemoveReference();
    }
    CreatureWorld(const CreatureWorld&) = delete;
    CreatureWorld& operator=(const CreatureWorld&) = delete;

    kit::Body* AddStaticBox(const kit::Vector4& centre, const kit::Vector4& half, kit::Transform rotation) {
        kit::Shape* shape = kit::CreateBox({half.x, half.y, half.z, 0}, 0);
        kit::BodyInfo info;
        info.shape = shape;
        info.mass = 0;
        info.motionType = kit::kMotionFixed;
        rotation.rows[3] = {centre.x, centre.y, centre.z, 1};
        info.transform = rotation;
        kit::Body* body = kit::Body::Create(info);
        body->SetProperty(kPhysPropertyController, 0);
        shape->RemoveReference();
        world->AddBody(body);
        statics.push_back(body);
        return body;
    }

    // A free sphere of the radius and mass at (x, y, z), driven by `controller` and in the world.
    template <class Controller>
    kit::Body* AddSphere(Controller& controller, float radius, float mass, float x, float y, float z) {
        kit::Shape* shape = kit::CreateSphere(radius);
        const kit::MassProperties props = kit::ComputeSphereMassProperties(radius, mass);
        kit::BodyInfo info;
        info.shape = shape;
        info.mass = mass;
        info.inertia = {props.inertia[0].x, props.inertia[1].y, props.inertia[2].z, 0};
        info.motionType = kit::kMotionDynamic;
        info.transform = kit::Transform::Translation(x, y, z);
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        body->SetProperty(kPhysPropertyController, 0);
        EXPECT_TRUE(controller.AttachToBody(body, oxPhysAttachParams{}));
        if (!controller.IsInWorld(world)) controller.AddToWorld(world);
        return body;
    }

    // Takes the controller's body out of the world and lets it go.
    static void Release(oxPhysControllerPureDyn& controller) {
        kit::Body* body = controller.rootBody;
        if (body && body->GetWorld()) controller.RemoveFromWorld(body->GetWorld());
        controller.Detach();
        if (body) body->RemoveReference();
    }

    // One world step with the controller's phases around it.
    void Step(oxPhysController& controller, float dt = kStep) {
        oxPhysStepInfo step;
        step.stepTime = dt;
        controller.Update(0, step, 0);
        world->Step(dt);
        controller.Update(2, step, 0);
    }

    kit::World* world = nullptr;
    kit::Body* ground = nullptr;
    std::vector<kit::Body*> statics;
};

// A contact record between the creature's body and `other` (null: the static world).
inline oxPhysCollisionInfo ContactWith(kit::WorldObject* self, kit::WorldObject* other, const Vec4& point,
                                       const Vec4& normal) {
    oxPhysCollisionInfo info;
    info.object = self;
    info.other = other;
    info.position = point;
    info.normal = normal;
    return info;
}

inline Vec4 NormalAtAngle(float radians) {
    return {std::sin(radians), std::cos(radians), 0, 0};
}

}  // namespace creature_test
