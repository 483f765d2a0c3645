// What a zone weighs, asked of a real kit world, and the small volume helpers beside it.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/phys_primitive.h"
#include "engine/physics/queries/phys_query.h"
#include "game/world/zones/zone.h"

namespace {

// A walking character as the queries see it: kind 2 with a mass of its own, whatever its phantom holds.
class Walker : public oxPhysControllerPureDyn {
  public:
    uint32_t GetType() const override { return kPhysKindCharacter; }
    float GetMass() const override { return 70.0f; }
};

// A kit world installed as the physics manager's, with the bodies it made.
class MassWorld {
  public:
    MassWorld() {
        kit::WorldInfo info;
        info.broadPhaseMin = {-100, -100, -100, 0};
        info.broadPhaseMax = {100, 100, 100, 0};
        world = kit::World::Create(info);
        oxPhysController::SetManagerWorld(world);
    }
    ~MassWorld() {
        controllers.clear();
        oxPhysController::SetManagerWorld(nullptr);
        for (kit::Body* b : bodies) {
            b->RemoveProperty(kPhysQueryOwnerProperty);
            world->RemoveBody(b);
            b->RemoveReference();
        }
        for (kit::Phantom* p : phantoms) {
            p->RemoveProperty(kPhysQueryOwnerProperty);
            world->RemovePhantom(p);
            p->RemoveReference();
        }
        world->RemoveReference();
    }
    // A body of the shape at (x, y, z); the world keeps a reference, this list the creator's. A moving body
    // gets a rigid-body controller as every moving body of the game has.
    kit::Body* Body(kit::Shape* shape, float x, float y, float z, float mass, uint32_t motion) {
        kit::BodyInfo info;
        info.shape = shape;
        info.mass = motion == kit::kMotionFixed ? 0.0f : mass;
        info.motionType = motion;
        info.transform = kit::Transform::Translation(x, y, z);
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        world->AddBody(body);
        bodies.push_back(body);
        if (motion != kit::kMotionFixed) {
            controllers.emplace_back();
            controllers.back().AttachToBody(body, oxPhysAttachParams{});
            Own(body, controllers.back());
        }
        return body;
    }
    kit::Body* Cube(float x, float y, float z, float mass, uint32_t motion = kit::kMotionDynamic) {
        return Body(kit::CreateBox({0.25f, 0.25f, 0.25f, 0}, 0), x, y, z, mass, motion);
    }
    // One body of two cubes 1.0 apart along X, both of them inside a zone around (x, y, z).
    kit::Body* TwoPartBody(float x, float y, float z, float mass) {
        // Each wrapper and the list hold their own references: the test gives its own back.
        kit::Shape* boxes[2] = {kit::CreateBox({0.2f, 0.2f, 0.2f, 0}, 0),
                                kit::CreateBox({0.2f, 0.2f, 0.2f, 0}, 0)};
        kit::Shape* parts[2] = {
            kit::CreateConvexTransformShape(boxes[0], kit::Transform::Translation(-0.5f, 0, 0)),
            kit::CreateConvexTransformShape(boxes[1], kit::Transform::Translation(0.5f, 0, 0))};
        kit::Shape* list = kit::CreateList(parts, nullptr, 2);
        for (kit::Shape* part : parts)
            part->RemoveReference();
        for (kit::Shape* box : boxes)
            box->RemoveReference();
        return Body(list, x, y, z, mass, kit::kMotionDynamic);
    }
    void Own(kit::WorldObject* object, oxPhysController& controller) {
        object->SetProperty(kPhysQueryOwnerProperty, reinterpret_cast<uintptr_t>(&controller));
    }

    kit::World* world;
    std::deque<oxPhysControllerPureDyn> controllers;
    std::vector<kit::Body*> bodies;
    std::vector<kit::Phantom*> phantoms;
};

// An active zone whose box runs from min to max.
struct BoxZone {
    BoxZone(const Vec4& min, const Vec4& max) {
        zone.boxMin = min;
        zone.boxMax = max;
        zone.props = kZoneActiveAtStart | kZoneActive;
    }
    CZone zone;
};

TEST(ZoneMass, EachBodyInsideIsWeighedOnceAndCharactersByTheirOwnMass) {
    MassWorld w;
    w.Cube(0, 0.5f, 0, 3.0f);
    w.Cube(0.6f, 0.5f, 0, 5.0f);
    w.TwoPartBody(0, 0.5f, 2.0f, 11.0f);              // both its cubes lie inside
    w.Cube(0, -0.5f, 0, 1000.0f, kit::kMotionFixed);  // the ground under the box: no motion, no mass
    w.Cube(10, 0.5f, 0, 17.0f);                       // outside
    w.Cube(-0.6f, 0.5f, 0, 2.0f);
    kit::Shape* capsule = kit::CreateCapsule({0, 0.2f, 0, 0}, {0, 1.0f, 0, 0}, 0.3f);
    kit::Phantom* phantom = kit::Phantom::CreateShape(capsule, kit::Transform::Translation(0, 0, -1.5f), 3);
    capsule->RemoveReference();
    w.world->AddPhantom(phantom);
    w.phantoms.push_back(phantom);
    Walker walker;
    w.Own(phantom, walker);

    BoxZone z({-1.0f, 0.0f, -2.0f, 1}, {1.0f, 1.5f, 3.0f, 1});
    EXPECT_FLOAT_EQ(z.zone.GetMassInside(), 3.0f + 5.0f + 11.0f + 2.0f + 70.0f);

    // The attached transform moves tested points by +10 along X: the box then lies around the body there.
    Mat44 shift = kMat44Identity;
    shift.r[3] = {10, 0, 0, 1};
    z.zone.SetAttachedTransform(&shift);
    EXPECT_FLOAT_EQ(z.zone.GetMassInside(), 0.0f) << "points at x 10 count as x 20";
    shift.r[3] = {-10, 0, 0, 1};
    z.zone.SetAttachedTransform(&shift);
    EXPECT_FLOAT_EQ(z.zone.GetMassInside(), 17.0f);
}

TEST(ZoneMass, NothingIsWeighedWithoutAnActiveZoneAWorldOrABox) {
    MassWorld w;
    w.Cube(0, 0.5f, 0, 3.0f);
    BoxZone inactive({-1, 0, -1, 1}, {1, 1, 1, 1});
    inactive.zone.SetActive(false);
    EXPECT_EQ(inactive.zone.GetMassInside(), 0.0f);
    BoxZone flat({-1, 0.5f, -1, 1}, {1, 0.5f, 1, 1});
    EXPECT_EQ(flat.zone.GetMassInside(), 0.0f) << "a box without height makes no shape";
    BoxZone empty({20, 0, 20, 1}, {21, 1, 21, 1});
    EXPECT_EQ(empty.zone.GetMassInside(), 0.0f);
    BoxZone zone({-1, 0, -1, 1}, {1, 1, 1, 1});
    EXPECT_FLOAT_EQ(zone.zone.GetMassInside(), 3.0f);
    oxPhysController::SetManagerWorld(nullptr);
    EXPECT_EQ(zone.zone.GetMassInside(), 0.0f);
}

TEST(ZoneShapes, BoxShapeRadiusAndSphereTests) {
    struct BoxCase {
        float x, y, z, hint, radius, hx, hy, hz;
    } boxes[] = {
        {2, 4, 6, 0.1f, 0.1f, 0.9f, 1.9f, 2.9f},  // a small hint is kept
        {2, 4, 6, 1.0f, 0.5f, 0.5f, 1.5f, 2.5f},  // a hint reaching half the smallest size: a quarter of it
        {6, 1, 4, 0.2f, 0.2f, 2.8f, 0.3f, 1.8f},  // the smallest size is any of the three
    };
    for (const BoxCase& c : boxes) {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y << " x " << c.z << " hint " << c.hint);
        oxPhysPrimitive p;
        MakeBoxShape(p, c.x, c.y, c.z, c.hint);
        EXPECT_EQ(p.type, uint32_t(oxPhysPrimitive::kBox));
        EXPECT_FLOAT_EQ(p.radius, c.radius);
        EXPECT_FLOAT_EQ(p.halfExtents.x, c.hx);
        EXPECT_FLOAT_EQ(p.halfExtents.y, c.hy);
        EXPECT_FLOAT_EQ(p.halfExtents.z, c.hz);
        EXPECT_EQ(p.halfExtents.w, 0.0f);
    }

    const Sphere s{{1, 2, 3, 1}, 2.0f};
    struct SphereCase {
        Vec4 point;
        float margin;
        bool contains, inside;
    } spheres[] = {
        {{1, 2, 3, 1}, 0.0f, true, true},       // the centre
        {{3, 2, 3, 1}, 0.0f, true, true},       // on the surface
        {{3.5f, 2, 3, 1}, 0.5f, true, false},   // out by the margin
        {{3.6f, 2, 3, 1}, 0.5f, false, false},  // out by more than the margin
        {{2.4f, 2, 3, 1}, 0.5f, true, true},    // deeper than the margin
        {{2.6f, 2, 3, 1}, 0.5f, true, false},   // inside, not deeper than the margin
        {{1, 5, 3, 1}, 0.0f, false, false},     // out along Y
        {{1, 2, 6, 1}, 0.0f, false, false},     // out along Z
        {{1, 2, 3, 1}, 2.0f, true, false},      // a margin of the radius: even the centre is not inside
        {{1, 2, 3, 1}, 3.0f, true, false},      // a margin beyond the radius
    };
    for (const SphereCase& c : spheres) {
        SCOPED_TRACE(testing::Message() << "point " << c.point.x << ", " << c.point.y << ", " << c.point.z
                                        << " margin " << c.margin);
        EXPECT_EQ(SphereContains(s, c.point, c.margin), c.contains);
        EXPECT_EQ(SphereContainsInside(s, c.point, c.margin), c.inside);
    }

    ZoneVolume box, ball, capsule;
    box.width = box.height = box.length = 1;
    ball.radius = 1;
    capsule.radius = 1;
    capsule.length = 2;
    EXPECT_EQ(VolumeKind(box), 2);
    EXPECT_EQ(VolumeKind(capsule), 1);
    EXPECT_EQ(VolumeKind(ball), 0);
}

}  // namespace
