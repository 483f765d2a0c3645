#include "game/physics/manager/placement_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/physics/character/character_controller.h"

namespace {

CQueryResult Contact(const Vec4& position, const Vec4& normal, float distance) {
    CQueryResult hit;
    hit.position = position;
    hit.normal = normal;
    hit.value = distance;
    return hit;
}

TEST(PenetrationPlanesTest, OffsetOrVelocityByDepth) {
    struct Case {
        float distance;
        float offset;
        float speed;  // along the normal
    };
    const Case cases[] = {
        {-0.03f, -0.03f, 0.0f},       // shallow: the plane holds the point at the depth
        {-0.2f, 0.0f, 0.2f * 60.0f},  // deep: the plane moves out at depth x rate
        {-0.05f, -0.05f, 0.0f},       // the boundary is still shallow
        {0.1f, 0.0f, 0.0f},           // a gap is no penetration
    };
    const Vec4 n{0, 0, 1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        const CQueryResult hit = Contact({0, 0, -0.5f, 1}, n, c.distance);
        const auto planes = BuildPenetrationPlanes(&hit, 1, {0, 0, 0, 1}, 60.0f);
        ASSERT_EQ(planes.size(), 3u);
        EXPECT_FLOAT_EQ(planes[0].plane.z, 1.0f);
        EXPECT_NEAR(planes[0].plane.w, c.offset, 1e-6f);
        EXPECT_NEAR(planes[0].velocity.z, c.speed, 1e-4f);
        EXPECT_FLOAT_EQ(planes[0].velocity.x, 0.0f);
        EXPECT_EQ(planes[0].priority, 0);
        EXPECT_FLOAT_EQ(planes[0].dynamicFriction, 1.0f);
        EXPECT_FLOAT_EQ(planes[0].staticFriction, 0.0f);
    }
}

TEST(PenetrationPlanesTest, TwoVerticalPlanesOfPriorityTwoComeLast) {
    const CQueryResult hit = Contact({0, 0, 0, 1}, {1, 0, 0, 0}, -0.01f);
    const auto planes = BuildPenetrationPlanes(&hit, 1, {0, 0, 0, 1}, 60.0f);
    ASSERT_EQ(planes.size(), 3u);
    for (size_t i : {size_t{1}, size_t{2}}) {
        EXPECT_EQ(planes[i].priority, 2);
        EXPECT_FLOAT_EQ(planes[i].plane.w, 0.0f);
        EXPECT_FLOAT_EQ(planes[i].velocity.y, 0.0f);
        EXPECT_FLOAT_EQ(planes[i].dynamicFriction, 1.0f);
    }
    EXPECT_FLOAT_EQ(planes[1].plane.y, 1.0f);
    EXPECT_FLOAT_EQ(planes[2].plane.y, -1.0f);
}

TEST(PenetrationPlanesTest, NearlyEqualNormalsMergeAndFurtherNormalsFaceTheOrigin) {
    const float a = 5.0f * 3.14159265f / 180.0f;   // 5 degrees apart: dot 0.996
    const float b = 10.0f * 3.14159265f / 180.0f;  // 10 degrees apart: dot 0.985
    const Vec4 origin{0, 0, 0, 1};
    const CQueryResult hits[] = {
        Contact({0, -1, 0, 1}, {0, 1, 0, 0}, -0.01f),
        Contact({0, -1, 0, 1}, {std::sin(a), std::cos(a), 0, 0}, -0.01f),
        // Below the origin but pointing down: turned to face the origin, then near the first one.
        Contact({0, -1, 0, 1}, {0, -1, 0, 0}, -0.01f),
        Contact({0, -1, 0, 1}, {std::sin(b), std::cos(b), 0, 0}, -0.01f),
        // Beside the origin, pointing away: turned round.
        Contact({1, 0, 0, 1}, {1, 0, 0, 0}, -0.01f),
    };
    const auto planes = BuildPenetrationPlanes(hits, 5, origin, 60.0f);
    ASSERT_EQ(planes.size(), 3u + 2u);
    EXPECT_FLOAT_EQ(planes[0].plane.y, 1.0f);
    EXPECT_NEAR(planes[1].plane.x, std::sin(b), 1e-6f);
    EXPECT_FLOAT_EQ(planes[2].plane.x, -1.0f);
}

TEST(PenetrationPlanesTest, ContactsAreBounded) {
    std::vector<CQueryResult> hits;
    for (int i = 0; i < 3000; ++i) {
        const float t = float(i) * 0.01f;
        const Vec4 n{std::cos(t) * std::sin(t * 7), std::sin(t) * std::sin(t * 7), std::cos(t * 7), 0};
        hits.push_back(Contact({-n.x, -n.y, -n.z, 1}, n, -0.01f));
    }
    const auto planes = BuildPenetrationPlanes(hits.data(), int32_t(hits.size()), {0, 0, 0, 1}, 60.0f);
    EXPECT_LE(planes.size(), size_t(kPenetrationMaxContacts) + 2);
    EXPECT_EQ(planes.back().priority, 2);
}

TEST(PlacementQueryTest, AnEntityWithoutControllerIsNeverFree) {
    CPhysicsFlagFilter filter(7);
    EXPECT_EQ(PhysPrimitiveOverlapQuery(nullptr, kMat44Identity, kMat44Identity, 5, 0, &filter, {}, 0), 0);
    CEntity entity;
    EXPECT_EQ(PhysPrimitiveOverlapQuery(&entity, kMat44Identity, kMat44Identity, 5, 0, &filter, {}, 0), 0);
    EXPECT_EQ(PhysPrimitiveOverlapQuery(&entity, kMat44Identity, kMat44Identity, 5, 0, nullptr, {}, 1), 0);
}

// A box resting on a floor, a wall ahead: the box's own body and, with the ground test, the floor it
// stands on let it move; the wall stops it.
TEST(PlacementQueryTest, SweptBoxIsStoppedByTheWallNotByItsFloor) {
    kit::World* world = kit::World::Create({});
    oxPhysController::SetManagerWorld(world);
    kit::Shape* slab = kit::CreateBox({20, 1, 20, 0}, 0);
    kit::Shape* wallShape = kit::CreateBox({0.5f, 3, 3, 0}, 0);
    kit::Shape* cube = kit::CreateBox({0.45f, 0.45f, 0.45f, 0}, 0.05f);
    kit::Body* fixed[2];
    const kit::Transform places[2] = {kit::Transform::Translation(0, -1, 0),
                                      kit::Transform::Translation(4, 3, 0)};
    kit::Shape* shapes[2] = {slab, wallShape};
    for (int i = 0; i < 2; ++i) {
        kit::BodyInfo info;
        info.shape = shapes[i];
        info.motionType = kit::kMotionFixed;
        info.transform = places[i];
        fixed[i] = kit::Body::Create(info);
        world->AddBody(fixed[i]);
    }
    kit::BodyInfo info;
    info.shape = cube;
    info.transform = kit::Transform::Translation(0, 0.49f, 0);  // sunk a little into its floor
    kit::Body* crate = kit::Body::Create(info);
    crate->SetProperty(kPhysPropertyController, 0);
    world->AddBody(crate);
    auto controller = std::make_unique<oxPhysControllerPureDyn>();
    ASSERT_TRUE(controller->AttachToBody(crate, oxPhysAttachParams{}));
    CEntity entity;
    entity.body = controller.get();
    controller->ownerEntity = &entity;

    struct Case {
        float toX;
        uint8_t groundTest;
        uint8_t free;
    };
    const Case cases[] = {
        {1.0f, 1, 1},  // over its own floor
        {0.0f, 1, 1},  // where it stands: its own body does not count
        {3.2f, 1, 0},  // into the wall
        {1.0f, 0, 0},  // without the ground test the floor it touches blocks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toX);
        Mat44 from = kMat44Identity, to = kMat44Identity;
        from.r[3] = {0, 0.49f, 0, 1};
        to.r[3] = {c.toX, 0.49f, 0, 1};
        CPhysPlacementOptions options;
        options.groundTest = c.groundTest;
        EXPECT_EQ(PhysPrimitiveOverlapQuery(&entity, from, to, 5, 0, nullptr, options, 0), c.free);
    }
    entity.body = nullptr;
    controller.reset();
    world->RemoveBody(crate);
    for (kit::Body* b : fixed) {
        world->RemoveBody(b);
        b->RemoveReference();
    }
    crate->RemoveReference();
    oxPhysController::SetManagerWorld(nullptr);
    world->RemoveReference();
    for (kit::Shape* s : {slab, wallShape, cube})
        s->RemoveReference();
}

// A character touching a slab it stands on, swept along the slab, with the ground test: its own controller
// judges the slab. A 40 degree face is ground it can walk (steeper than what counts as ground for other
// volumes); a 60 degree face is beyond its 50 degree limit and blocks.
TEST(PlacementQueryTest, ACharactersGroundIsWhatItsControllerCanStandOn) {
    for (const float degrees : {0.0f, 40.0f, 60.0f}) {
        SCOPED_TRACE(degrees);
        kit::World* world = kit::World::Create({});
        oxPhysController::SetManagerWorld(world);
        const float a = degrees * 0.0174533f;
        const Vec4 n{-std::sin(a), std::cos(a), 0, 0};
        kit::Shape* slab = kit::CreateBox({5, 0.5f, 5, 0}, 0);
        kit::BodyInfo info;
        info.shape = slab;
        info.motionType = kit::kMotionFixed;
        info.transform =
            kit::Transform::Translation(-0.5f * n.x, -0.5f * n.y, 0);  // its face through the origin
        info.transform.rows[0] = {std::cos(a), std::sin(a), 0, 0};
        info.transform.rows[1] = {n.x, n.y, 0, 0};
        kit::Body* body = kit::Body::Create(info);
        world->AddBody(body);

        // The capsule's lowest sphere (radius 0.3, 0.3 above the feet) sunk 1 cm into the face.
        const Vec4 feet{0.29f * n.x, 0.29f * n.y - 0.3f, 0, 1};
        kit::Shape* capsule = kit::CreateCapsule({0, 0.3f, 0, 0}, {0, 1.5f, 0, 0}, 0.3f);
        kit::Phantom* phantom =
            kit::Phantom::CreateShape(capsule, kit::Transform::Translation(feet.x, feet.y, feet.z), 5);
        capsule->RemoveReference();
        phantom->SetProperty(kPhysPropertyController, 0);
        CCharacterPhysController character;
        ASSERT_TRUE(character.CreateFromDescriptor(phantom, CCharacterCreateInfo{}));
        phantom->RemoveReference();
        CEntity walker;
        walker.body = &character;
        character.ownerEntity = &walker;

        // The query raises a character's sweep by half its shape's height (0.9 m) above the frame.
        Mat44 from = kMat44Identity, to = kMat44Identity;
        from.r[3] = {feet.x, feet.y - 0.9f, feet.z, 1};
        to.r[3] = {feet.x, feet.y - 0.9f, feet.z + 1, 1};
        CPhysPlacementOptions options;
        options.groundTest = 1;
        EXPECT_EQ(PhysPrimitiveOverlapQuery(&walker, from, to, 5, 0, nullptr, options, 0),
                  degrees < 50 ? 1 : 0);
        options.groundTest = 0;
        EXPECT_EQ(PhysPrimitiveOverlapQuery(&walker, from, to, 5, 0, nullptr, options, 0), 0);

        walker.body = nullptr;
        character.Detach();
        world->RemoveBody(body);
        body->RemoveReference();
        slab->RemoveReference();
        oxPhysController::SetManagerWorld(nullptr);
        world->RemoveReference();
    }
}

// The system behaviour the vehicle entity answers for its class code.
class VehicleWorld : public CEntityWorld {
  public:
    VehicleWorld() { SetEntityWorld(this); }
    ~VehicleWorld() override { SetEntityWorld(nullptr); }
    CBehavior* FindBehavior(CResourceBank*, uint64_t id) override { return id == 7 ? behavior : nullptr; }
    CBehavior* behavior = nullptr;
};

// A character whose sweep runs into a crate: judged over every hit, a crate of a vehicle goes into the
// character's ignore list; stopping at the first blocking hit, or a crate of no vehicle, adds nothing.
TEST(PlacementQueryTest, ABlockingVehicleIsIgnoredByTheCharacterWhenEveryHitIsJudged) {
    kit::World* world = kit::World::Create({});
    oxPhysController::SetManagerWorld(world);
    kit::Shape* cube = kit::CreateBox({0.5f, 1, 0.5f, 0}, 0);
    kit::BodyInfo info;
    info.shape = cube;
    info.motionType = kit::kMotionFixed;
    info.transform = kit::Transform::Translation(2, 1, 0);
    kit::Body* crate = kit::Body::Create(info);
    crate->SetProperty(kPhysPropertyController, 0);
    world->AddBody(crate);
    auto dynamics = std::make_unique<oxPhysControllerPureDyn>();
    ASSERT_TRUE(dynamics->AttachToBody(crate, oxPhysAttachParams{}));

    kit::Shape* capsule = kit::CreateCapsule({0, 0.3f, 0, 0}, {0, 1.5f, 0, 0}, 0.3f);
    kit::Phantom* phantom = kit::Phantom::CreateShape(capsule, kit::Transform::Translation(0, 0, 0), 5);
    capsule->RemoveReference();
    phantom->SetProperty(kPhysPropertyController, 0);
    CCharacterPhysController character;
    CCharacterCreateInfo create;
    create.wantIgnoreList = 1;
    ASSERT_TRUE(character.CreateFromDescriptor(phantom, create));
    phantom->RemoveReference();
    CEntity walker;
    walker.body = &character;
    character.ownerEntity = &walker;

    VehicleWorld entities;
    CBehaviorClassDesc vehicleClass{.code = MakeClassCode("AVHC")};
    CBehavior component;
    component.classDesc = &vehicleClass;
    entities.behavior = &component;
    TIdSlot<CBehavior> slots[1] = {{7}};
    CEntity vehicle;
    vehicle.name = "vehicle";
    vehicle.systemBehaviors = {slots, 1};
    vehicle.Init();
    ASSERT_EQ(vehicle.FindComponentByTag(MakeClassCode("AVHC")), &component);

    CPhysicsHitOwner crateOwner;
    ResolvePhysBodyByHash(dynamics.get(), 0, crateOwner, nullptr);
    Mat44 from = kMat44Identity, to = kMat44Identity;
    to.r[3] = {3, 0, 0, 1};
    struct Case {
        CEntity* owner;
        uint8_t reportAll;
        bool ignored;
    } cases[] = {{&vehicle, 0, false}, {nullptr, 1, false}, {&vehicle, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.owner != nullptr) << " " << int(c.reportAll));
        dynamics->ownerEntity = c.owner;
        EXPECT_EQ(PhysPrimitiveOverlapQuery(&walker, from, to, 5, 0, nullptr, {}, c.reportAll), 0);
        EXPECT_EQ(character.IgnoreListHolds(crateOwner, false), c.ignored);
    }

    vehicle.Term();
    walker.body = nullptr;
    character.Detach();
    dynamics.reset();
    world->RemoveBody(crate);
    crate->RemoveReference();
    cube->RemoveReference();
    oxPhysController::SetManagerWorld(nullptr);
    world->RemoveReference();
}

}  // namespace
