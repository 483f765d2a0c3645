/*
 * Checks how an intensity is derived from a distance, a velocity or an altitude. The fixture turns
 * JSON text into an XMB record and reads it into a holder, which makes a controller according to
 * the record's type number. A test then sets that controller's entity by hand, calls Update and
 * compares Value, so measurement, default limits and mapping are checked together. Limits given in
 * degrees need Resolve before Update. The altitude test also installs a global physics world and a
 * query hook, which it puts back before the objects behind them go.
 */
#include "game/postfx/intensity_controller.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/physics/controllers/phys_character.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/entities/entity.h"
#include "game/world/scene/anim_path.h"
#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

// Holders leave this fixture with type and limits set but with no entity, which a test assigns
// before Update. A holder that made a controller is released explicitly by its test.
class IntensityTest : public CameraTest {
  protected:
    CIntensityControllerGeneric Read(const std::string& fields) {
        // The bytes are kept in the fixture, not in a local, so they outlive this call; the next
        // Read replaces them.
        image = ItemTree(fields);
        const oxXMBNode node = oxXMBNode::InitFromBuffer(image.data(), image.size());
        CIntensityControllerGeneric holder;
        holder.Read(nullptr, node.GetChildByName("ChooseIntensityController"));
        return holder;
    }
    // A holder of `type` with the record's fields.
    CIntensityControllerGeneric OfType(int32_t type, const std::string& fields = "") {
        // The type number goes under "if" and the parameters under "then". `fields` is pasted in
        // as it stands, so it has to be empty or a comma-separated run of complete JSON nodes.
        return Read(R"({"name": "ChooseIntensityController", "type": "C", "children": [
        {"name": "IntensityControllerGeneric", "type": "G", "children": [
            {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": )" +
                    std::to_string(type) + R"(}]},
            {"name": "then", "type": "T", "children": [)" +
                    fields + "]}]}]}");
    }
    std::vector<uint8_t> image;
};

// A character controller whose velocity operations report what it would stand on (a lift going up at
// 9 units a second, turning nothing), while it keeps its own step's velocities.
class CharacterOnALift : public oxPhysControllerCharacter {
  public:
    void GetLinearVelocity(Vec4& out) const override { out = {0, 9, 0, 0}; }
    void GetAngularVelocity(Vec4& out) const override { out = {0, 0, 0, 0}; }
    // Makes the base class take over the proxy's velocities without a simulation step, so that a
    // test can choose what the "last step" was.
    void KeepStepVelocities() { ReadBackVelocities(); }
};

// The linear mapping, clamped at both ends, for either order of min and max.
TEST(IntensityMapping, TheRangeMapsLinearlyAndClampsForEitherOrder) {
    // Evaluate stays empty because Map is called directly: it takes x and the limits as arguments,
    // and only the two output values from the object.
    struct Plain : CIntensityController {
        void Evaluate(int32_t) override {}
    } c;
    c.atMin = 1.0f, c.atMax = 0.0f;
    // With 1..5, x = 3 is (3 - 1) / (5 - 1) = 0.5 of the way from 1 to 0. With 5..1 the direction
    // turns round: 6 lies before min and gives 1, while 0 lies past max and gives 0. The last case
    // has a range of zero length, where a plain division would be 0 / 0; it must give the value at
    // min.
    const struct {
        float x, min, max, expected;
    } cases[] = {{0.5f, 1, 5, 1.0f}, {3, 1, 5, 0.5f}, {7, 1, 5, 0.0f}, {6, 5, 1, 1.0f},
                 {5, 5, 1, 1.0f},    {0, 5, 1, 0.0f}, {3, 5, 1, 0.5f}, {3, 3, 3, 1.0f}};
    for (const auto& t : cases)
        EXPECT_FLOAT_EQ(c.Map(t.x, t.min, t.max), t.expected) << t.x << " in " << t.min << ".." << t.max;
    c.atMin = c.atMax = 0.25f;
    EXPECT_EQ(c.Map(2, 1, 5), 0.25f);
}

TEST_F(IntensityTest, AHolderWithoutTypeGivesOne) {
    CIntensityControllerGeneric none =
        Read(R"({"name": "ChooseIntensityController", "type": "C", "children": []})");
    EXPECT_EQ(none.type, CIntensityControllerGeneric::kNone);
    EXPECT_TRUE(none.Update(true));
    EXPECT_EQ(none.Value(), 1.0f);
    // An unknown number is still stored as the type, but no controller is made for it. Code that
    // wants to know whether there is something to evaluate must therefore look at the controller,
    // not at the type.
    CIntensityControllerGeneric unknown =
        Read(R"({"name": "ChooseIntensityController", "type": "C", "children": [
        {"name": "IntensityControllerGeneric", "type": "G", "children": [
            {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": 9}]}]}]})");
    EXPECT_EQ(unknown.type, 9);
    EXPECT_EQ(unknown.controller, nullptr);
    EXPECT_EQ(unknown.Value(), 1.0f);
}

// The distance types against a position source; the vertical type reads its maximum from the horizontal
// velocity key's sibling as written; an entity without a physics controller gives the intensity at min.
TEST_F(IntensityTest, DistancesAndVelocitiesAreMeasuredFromTheirEntity) {
    CIntensityControllerGeneric distance =
        Read(R"({"name": "ChooseIntensityController", "type": "C", "children": [
        {"name": "IntensityControllerGeneric", "type": "G", "children": [
            {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
            {"name": "then", "type": "T", "children": [
                {"name": "DistanceHorizontalBetweenThisEntity", "type": "UINT64", "value": 5}]}]}]})");
    ASSERT_NE(distance.controller, nullptr);
    EXPECT_EQ(distance.controller->entityId, 5u);
    EXPECT_EQ(distance.controller->min, 1.0f);
    EXPECT_EQ(distance.controller->atMin, 1.0f);
    CEntity thing;
    thing.disableOutOfWorld = 1;
    thing.worldMatrix.r[3] = {3, 40, 0, 1};  // 3 units away across, far above: the height does not count
    distance.controller->entity = &thing;
    // Only the 3 units along x count, so the result is (3 - 1) / (5 - 1) = 0.5. With the height
    // included the distance would be about 40, far beyond the range.
    distance.Update(false);
    EXPECT_FLOAT_EQ(distance.Value(), 0.5f);

    CIntensityControllerGeneric vertical =
        Read(R"({"name": "ChooseIntensityController", "type": "C", "children": [
        {"name": "IntensityControllerGeneric", "type": "G", "children": [
            {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": 6}]},
            {"name": "then", "type": "T", "children": [
                {"name": "VelocityVerticalMax", "type": "FLOAT", "value": 9},
                {"name": "IntensityAtVelocityVerticalMin", "type": "FLOAT", "value": 0.25}]}]}]})");
    ASSERT_NE(vertical.controller, nullptr);
    EXPECT_EQ(vertical.controller->max, 5.0f) << "no vertical key for the maximum";
    vertical.controller->entity = &thing;
    vertical.Update(false);
    EXPECT_EQ(vertical.Value(), 0.25f) << "no physics controller: the intensity at min";

    CIntensityControllerGeneric angular =
        Read(R"({"name": "ChooseIntensityController", "type": "C", "children": [
        {"name": "IntensityControllerGeneric", "type": "G", "children": [
            {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": 8}]},
            {"name": "then", "type": "T", "children": []}]}]})");
    ASSERT_NE(angular.controller, nullptr);
    // The second call must leave the limits alone. Converting again would shrink the minimum from
    // about 0.1745 to about 0.003 radians a second, and nearly every turn would then count as
    // fast.
    angular.Resolve(nullptr);
    angular.Resolve(nullptr);
    EXPECT_NEAR(angular.controller->min, 10.0f * 0.0174533f, 1e-6f) << "converted once";
    EXPECT_NEAR(angular.controller->max, 90.0f * 0.0174533f, 1e-6f);
    distance.Release();
    vertical.Release();
    angular.Release();
    EXPECT_EQ(distance.controller, nullptr);
}

// The velocity types measure what a character controller kept of its last step, not what its velocity
// operations report; another controller's velocity comes from its velocity operation.
TEST_F(IntensityTest, VelocitiesComeFromTheCharactersStepOrTheBodysVelocityOperation) {
    kit::Shape* ball = kit::CreateSphere(0.3f);
    kit::Phantom* volume = kit::Phantom::CreateShape(ball, kit::Transform::Translation(0, 1, 0), 0);
    // The test gives up its own reference to the shape here; the phantom goes on using it until
    // the phantom itself is released below.
    ball->RemoveReference();
    CharacterOnALift character;
    ASSERT_TRUE(character.CreateWithPhantom(volume, oxPhysCharacterCreateInfo{}));
    // The horizontal speed is the length of (3, 4), which is 5, and the total speed is the same
    // because nothing moves vertically. The turn is 1 radian a second.
    character.GetProxy()->SetLinearVelocity(kit::Vector4(3, 0, 4, 0));
    character.GetProxy()->SetAngularVelocity({0, 1, 0, 0});
    character.KeepStepVelocities();
    CEntity walker;
    walker.disableOutOfWorld = 1;
    walker.body = &character;

    struct Case {
        // Types 5, 6 and 8 tell the two sources apart: the lift's (0, 9, 0) without rotation would
        // give 0, 1 and 0. From the kept step, type 8 gives (1 - 0.1745) / 1.3963, about 0.59.
        int32_t type;
        float expected;  // defaults: horizontal and total 1..5 onto 0..1; turning 10..90 degrees a second
    } cases[] = {{5, 1.0f}, {7, 1.0f}, {6, 0.0f}, {8, (1.0f - 10 * 0.0174533f) / (80 * 0.0174533f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CIntensityControllerGeneric holder = OfType(c.type);
        ASSERT_NE(holder.controller, nullptr);
        // Needed for type 8, whose limits start out in degrees. Left unconverted, 1 radian a
        // second would be compared with 10..90 and fall below the minimum.
        holder.Resolve(nullptr);
        holder.controller->entity = &walker;
        holder.Update(false);
        EXPECT_NEAR(holder.Value(), c.expected, 1e-5f);
        holder.Release();
    }
    // The entity lets go of the controller first, then the controller of the phantom, and only
    // then is the phantom's reference dropped.
    walker.body = nullptr;
    character.Detach();
    volume->RemoveReference();

    // A rigid body: its velocity operation, 3 units a second downwards.
    kit::World* world = kit::World::Create({});
    kit::Shape* cube = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
    kit::BodyInfo info;
    info.shape = cube;
    kit::Body* crate = kit::Body::Create(info);
    world->AddBody(crate);
    oxPhysControllerPureDyn controller;
    ASSERT_TRUE(controller.AttachToBody(crate, oxPhysAttachParams{}));
    controller.SetLinearVelocity({0, -3, 0, 0});
    CEntity box;
    box.disableOutOfWorld = 1;
    box.body = &controller;
    CIntensityControllerGeneric vertical = OfType(6);
    vertical.controller->entity = &box;
    vertical.Update(false);
    // The sign does not matter: 3 units a second downwards are measured as 3, which is (3 - 1) /
    // (5 - 1) = 0.5.
    EXPECT_NEAR(vertical.Value(), 0.5f, 1e-5f);
    vertical.Release();
    box.body = nullptr;
    controller.Detach();
    world->RemoveBody(crate);
    crate->RemoveReference();
    cube->RemoveReference();
    world->RemoveReference();
}

// The rays of the tests cast through the kit world installed as the manager's.
class KitRayWorld : public IPhysicsWorld {
  public:
    bool CastRay(const CPhysicsRay& ray, CQueryResult* result, const CPhysicsHitFilter* filter) override {
        return PhysRayCast(ray, result, filter);
    }
    // Apart from the ray cast, the overrides give fixed answers, enough to make the class
    // concrete.
    Aabb WorldBounds() const override { return Aabb{}; }
    bool LayersCollide(uint32_t, uint32_t) const override { return true; }
    void AddPairException(oxPhysController&, oxPhysController&) override {}
    void RemovePairException(oxPhysController&, oxPhysController&) override {}
    bool PrimitiveOverlapQuery(const oxPhysController*, const Mat44&, const Mat44&, int32_t,
                               uint32_t) override {
        return true;
    }
};

// The altitude ray looks for the ground: static bodies and dynamic ones of query group 8. A crate of
// another group below the entity is looked through; one in group 8 is the ground.
TEST_F(IntensityTest, TheAltitudeRayStopsAtStaticBodiesAndDynamicOnesOfGroupEight) {
    kit::World* world = kit::World::Create({});
    oxPhysController::SetManagerWorld(world);
    KitRayWorld rays;
    SetPhysicsWorld(&rays);
    CPhysicsQueryHooks& hooks = PhysQueryHooks();
    // A copy, because `hooks` refers to the table in use and the next line changes it.
    const CPhysicsQueryHooks saved = hooks;
    hooks.groupOf = [](const oxPhysController* c) { return c->queryGroups; };
    kit::Shape* slab = kit::CreateBox({10, 0.5f, 10, 0}, 0);
    kit::BodyInfo floorInfo;
    floorInfo.shape = slab;
    floorInfo.motionType = kit::kMotionFixed;
    floorInfo.transform = kit::Transform::Translation(0, -0.5f, 0);  // its top at 0
    kit::Body* floor = kit::Body::Create(floorInfo);
    world->AddBody(floor);
    kit::Shape* cube = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
    kit::BodyInfo crateInfo;
    crateInfo.shape = cube;
    crateInfo.motionType = kit::kMotionKeyframed;
    crateInfo.transform = kit::Transform::Translation(0, 1.5f, 0);  // its top at 2
    kit::Body* crate = kit::Body::Create(crateInfo);
    crate->SetProperty(kPhysPropertyController, 0);
    world->AddBody(crate);
    oxPhysControllerPureDyn controller;
    ASSERT_TRUE(controller.AttachToBody(crate, oxPhysAttachParams{}));

    CEntity watched;
    watched.disableOutOfWorld = 1;
    watched.worldMatrix.r[3] = {0, 3, 0, 1};
    CIntensityControllerGeneric altitude = OfType(3);  // 0..5 onto 1..0
    altitude.controller->entity = &watched;
    // The group is a bit mask, so 0x18 counts as group 8 as well. The entity is at height 3: the
    // crate's top at 2 is 1 unit below and gives 0.8, the floor at 0 is 3 below and gives 0.4.
    for (const uint16_t group : {uint16_t(0), uint16_t(1), uint16_t(8), uint16_t(0x18)}) {
        SCOPED_TRACE(group);
        controller.queryGroups = group;
        altitude.Update(false);
        EXPECT_NEAR(altitude.Value(), (group & 8) ? 1.0f - 1.0f / 5 : 1.0f - 3.0f / 5, 1e-4f);
    }
    watched.worldMatrix.r[3] = {40, 3, 0, 1};  // nothing below within 5
    altitude.Update(false);
    // The slab reaches only 10 units from the origin, so the ray at x = 40 hits nothing and the
    // result is the intensity at the far limit.
    EXPECT_EQ(altitude.Value(), 0.0f);
    altitude.Release();

    hooks = saved;
    controller.Detach();
    for (kit::Body* b : {crate, floor}) {
        world->RemoveBody(b);
        b->RemoveReference();
    }
    for (kit::Shape* s : {slab, cube})
        s->RemoveReference();
    // `rays` lives on this stack frame, so the global pointer to it has to be cleared before the
    // test returns. Likewise the manager's world is unset before its reference is dropped.
    SetPhysicsWorld(nullptr);
    oxPhysController::SetManagerWorld(nullptr);
    world->RemoveReference();
}

}  // namespace
}  // namespace zorva::test
