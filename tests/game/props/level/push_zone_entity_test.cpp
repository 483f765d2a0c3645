// The push zone entity: its keys and their defaults, the direction its rotation gives, and the zone's box,
// placement and push handed to its controller, seen by bodies in a weightless world.
#include "game/props/level/push_zone_entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/world/zones/zone.h"
#include "tests/support/json_tree.h"

namespace zorva::test {
namespace {

// Wraps the given nodes as the children of one entity item. They are pasted into a JSON array, so
// several nodes need commas between them and none at the end.
std::string Item(const std::string& children) {
    return R"({"name": "Item", "type": "EntityItem", "children": [)" + children + "]}";
}

TEST(PushZoneEntityTest, KeysReadWithTheirDefaultsAndTheControllerOnThePusherLayer) {
    {
        // The tree holds none of the keys checked below, so each value seen is a default. The
        // controller must exist after Load alone, without a zone.
        JsonTree tree(Item(R"({"name": "ClassId", "type": "UINT32", "value": 1})"));
        CPushZoneEntity zone;
        zone.Load(nullptr, tree.Root());
        EXPECT_EQ(zone.zoneId, 0u);
        // With w at 1 and the other parts zero the default rotation is the identity, which
        // PushDirectionOf turns into no direction at all.
        EXPECT_EQ(zone.pushRotation.w, 1.0f);
        EXPECT_EQ(zone.pushForce, 0.0f);
        EXPECT_FALSE(zone.radial);
        EXPECT_TRUE(zone.massDependent);
        EXPECT_FALSE(zone.clearVelocityOnRemove);
        ASSERT_NE(zone.Controller(), nullptr);
        EXPECT_EQ(zone.Controller()->GetCollisionLayer(), CPushZoneEntity::kPusherLayer);
        EXPECT_TRUE(zone.Controller()->flags & kPhysRegistered);
        EXPECT_EQ(zone.Controller()->ownerEntity, &zone);
    }
    // Each value differs from the default checked above, so a key that is not read shows up as a
    // failure. The key names are matched as spelled here, "Push_Radialy" and "Mass_Dependant"
    // included.
    JsonTree tree(Item(R"({"name": "Push_Zone", "type": "UINT64", "value": "0x5A4F4E4500000690"},
        {"name": "PushQuat_Hidden", "type": "Quaternion", "children": [
            {"name": "X", "type": "FLOAT", "value": 0}, {"name": "Y", "type": "FLOAT", "value": -0.7071068},
            {"name": "Z", "type": "FLOAT", "value": 0}, {"name": "W", "type": "FLOAT", "value": 0.7071068}]},
        {"name": "Push_Force", "type": "FLOAT", "value": 20},
        {"name": "Push_Radialy", "type": "BOOL", "value": true},
        {"name": "Mass_Dependant", "type": "BOOL", "value": false},
        {"name": "Clear_Velocity_On_Remove", "type": "BOOL", "value": true})"));
    CPushZoneEntity zone;
    zone.Load(nullptr, tree.Root());
    EXPECT_EQ(zone.zoneId, 0x5A4F4E4500000690ull);
    EXPECT_FLOAT_EQ(zone.pushRotation.y, -0.7071068f);
    EXPECT_FLOAT_EQ(zone.pushForce, 20.0f);
    EXPECT_TRUE(zone.radial);
    EXPECT_FALSE(zone.massDependent);
    EXPECT_TRUE(zone.clearVelocityOnRemove);
}

TEST(PushZoneEntityTest, TheDirectionIsTheRotatedZAxisNegatedAndNothingForTheIdentity) {
    // The sine and cosine of 45 degrees, half of the quarter turns below, as a quaternion stores
    // half the angle.
    const float h = std::sqrt(0.5f);
    // For {0, -h, 0, h} the rotated z axis has x = 2(xz + wy) = 2 * h * -h = -1 and z = 1 - 2(x² +
    // y²) = 0. Negated, that is (1, 0, 0).
    struct Case {
        Quat rotation;
        Vec4 direction;
    } cases[] = {
        {{0, 0, 0, 1}, {0, 0, 0, 0}},
        {{0.000005f, 0, 0, 1}, {0, 0, 0, 0}},  // within the tolerance of the identity
        {{0, -h, 0, h}, {1, 0, 0, 0}},         // a quarter turn about y: along +x
        {{0, h, 0, h}, {-1, 0, 0, 0}},
        {{0, 1, 0, 0}, {0, 0, 1, 0}},  // a half turn: along +z
        {{h, 0, 0, h}, {0, 1, 0, 0}},  // a quarter turn about x: up
    };
    for (const Case& c : cases) {
        const Vec4 d = CPushZoneEntity::PushDirectionOf(c.rotation);
        EXPECT_NEAR(d.x, c.direction.x, 1e-5f) << c.rotation.x << " " << c.rotation.y;
        EXPECT_NEAR(d.y, c.direction.y, 1e-5f) << c.rotation.x << " " << c.rotation.y;
        EXPECT_NEAR(d.z, c.direction.z, 1e-5f) << c.rotation.x << " " << c.rotation.y;
    }
    // Beyond the tolerance the rotation counts, however small.
    const Vec4 d = CPushZoneEntity::PushDirectionOf({0.00002f, 0, 0, 1});
    // The direction does not fade in: at 0.000005 it is zero, at 0.00002 it is already a full unit
    // vector, close to -z.
    EXPECT_NEAR(d.z, -1.0f, 1e-4f);
}

// A 4 x 2 x 4 m zone centred on (10, 1, 20): a body inside it but outside the unit box at the origin is
// pushed along +x; without the zone the unit box stays at the origin and the same body gets nothing.
class PushZoneEntityWorldTest : public ::testing::Test {
  protected:
    // Without gravity and deactivation a resting ball keeps zero speed and stays awake, so
    // whatever speed is measured later comes from the push.
    void SetUp() override {
        kit::WorldInfo info;
        info.gravity = {0, 0, 0, 0};
        info.deactivation = false;
        world_ = kit::World::Create(info);
        // The volume stores the inverse placement, from world to zone, so the centre (10, 1, 20)
        // appears negated in the translation row.
        volume_.matrixInv.r[3] = {-10, -1, -20, 1};
        volume_.width = 4;
        volume_.height = 2;
        volume_.length = 4;
        // The same box given by its corners: the middle of 8 and 12 is 10, and the sizes are again
        // 4, 2 and 4. Both descriptions must therefore give the same push.
        zoneResource_.boxMin = {8, 0, 18, 1};
        zoneResource_.boxMax = {12, 2, 22, 1};
    }
    // The zone lets go of the volume before the members are destroyed. A ball still held is
    // released here; the test clears body_ before it releases the world, so then this branch is
    // skipped.
    void TearDown() override {
        zoneResource_.inclusive = nullptr;
        zoneResource_.inclusiveCount = 0;
        if (body_) {
            world_->RemoveBody(body_);
            body_->RemoveReference();
        }
    }
    // The returned pointer is borrowed: body_ holds the reference. It is overwritten by each call,
    // so the previous ball must be released first.
    kit::Body* Ball(float x, float y, float z, float mass) {
        kit::Shape* shape = kit::CreateSphere(0.1f);
        kit::BodyInfo info;
        info.shape = shape;
        info.mass = mass;
        info.motionType = kit::kMotionDynamic;
        info.transform = kit::Transform::Translation(x, y, z);
        body_ = kit::Body::Create(info);
        // The body has been created with the shape by now, so the reference from CreateSphere is
        // given back.
        shape->RemoveReference();
        world_->AddBody(body_);
        return body_;
    }
    // Loads the entity with the quarter turn (+x) and force 20, configures it and steps it once.
    float PushedSpeed(CPushZoneEntity& entity, bool withZone, bool matrix) {
        JsonTree tree(Item(R"({"name": "PushQuat_Hidden", "type": "Quaternion", "children": [
            {"name": "X", "type": "FLOAT", "value": 0}, {"name": "Y", "type": "FLOAT", "value": -0.7071068},
            {"name": "Z", "type": "FLOAT", "value": 0}, {"name": "W", "type": "FLOAT", "value": 0.7071068}]},
            {"name": "Push_Force", "type": "FLOAT", "value": 20},
            {"name": "Mass_Dependant", "type": "BOOL", "value": false})"));
        entity.Load(nullptr, tree.Root());
        zoneResource_.inclusive = matrix ? &volume_ : nullptr;
        zoneResource_.inclusiveCount = matrix ? 1 : 0;
        // The order counts: Load provides the controller, the zone is set next, and
        // ConfigureController then passes the zone's box and push on to it before it joins the
        // world.
        entity.zone = withZone ? &zoneResource_ : nullptr;
        entity.ConfigureController();
        CPushZoneController& c = *entity.Controller();
        c.AddToWorld(world_);
        // The ball is 1.5, 0.5 and 1.5 m from the zone's centre, inside its half sizes 2, 1 and 2.
        // A unit box moved to that centre would still miss it, so size and placement both count.
        kit::Body* ball = Ball(11.5f, 1.5f, 21.5f, 4.0f);
        world_->Step(1.0f / 60.0f);
        oxPhysStepInfo step;
        // Force 20 over 0.5 s gives a speed of 10. The mass of 4 does not divide it, because
        // Mass_Dependant is false.
        step.stepTime = 0.5f;
        c.Update(0, step, 0);
        const kit::Vector4 v = ball->GetLinearVelocity();
        EXPECT_NEAR(v.y, 0.0f, 1e-5f);
        EXPECT_NEAR(v.z, 0.0f, 1e-5f);
        // The controller leaves the world before the caller's entity goes out of scope at the end
        // of its loop pass.
        c.RemoveFromWorld(world_);
        return v.x;
    }

    kit::World* world_ = nullptr;
    ZoneVolume volume_;
    CZone zoneResource_;
    kit::Body* body_ = nullptr;
};

TEST_F(PushZoneEntityWorldTest, TheZonesBoxAndPlacementDecideWhichBodiesArePushed) {
    // The first two cases describe one box by matrix and by corners and expect the same speed. The
    // third has no zone and expects none.
    struct Case {
        bool withZone;
        bool matrix;
        float speed;
    } cases[] = {{true, true, 10.0f}, {true, false, 10.0f}, {false, false, 0.0f}};
    for (const Case& c : cases) {
        CPushZoneEntity entity;
        EXPECT_NEAR(PushedSpeed(entity, c.withZone, c.matrix), c.speed, 1e-4f) << c.withZone << c.matrix;
        // The placement is read after the controller has left the world, so it must be kept by the
        // controller itself.
        Mat44 at;
        entity.Controller()->GetTransform(at);
        EXPECT_NEAR(at.r[3].x, c.withZone ? 10.0f : 0.0f, 1e-5f);
        EXPECT_NEAR(at.r[3].z, c.withZone ? 20.0f : 0.0f, 1e-5f);
        // Each case needs a world without the ball of the case before, and TearDown relies on the
        // null pointer once the world is released below.
        if (body_) {
            world_->RemoveBody(body_);
            body_->RemoveReference();
            body_ = nullptr;
        }
    }
    world_->RemoveReference();
    world_ = nullptr;
}

}  // namespace
}  // namespace zorva::test
