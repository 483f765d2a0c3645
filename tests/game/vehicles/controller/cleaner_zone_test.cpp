// The cleaner zone: a capsule ahead of the bumper that pushes characters' bodies out of the car's way,
// times out bodies that stay in it (the wheel casts then skip them) and waits while they touch the car.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/physics/kit/phys_primitive.h"
#include "game/vehicles/controller/vehicle_phys_controller.h"
#include "tests/engine/physics/physics_fixture.h"

namespace vehicle_cleaner_test {

constexpr float kDt = 1.0f / 60.0f;

TEST(VehicleCleanerList, ABodyTouchesTimesOutWaitsAndLeavesAndAFullPoolIgnoresTheNext) {
    CVehicleCleanerList list;
    list.Init(32, 0.05f);
    ASSERT_NE(list.Touch(7, kDt), nullptr);
    EXPECT_EQ(list.Find(7)->state, CVehicleCleanerList::kTouching);
    // 0.05 s of touching: the third refresh reaches the time-out.
    EXPECT_EQ(list.Touch(7, kDt)->state, CVehicleCleanerList::kTouching);
    EXPECT_EQ(list.Touch(7, kDt)->state, CVehicleCleanerList::kTouching);
    EXPECT_EQ(list.Touch(7, kDt)->state, CVehicleCleanerList::kJustTimedOut);
    EXPECT_TRUE(list.IsTimedOut(7));
    EXPECT_EQ(list.Touch(7, kDt)->state, CVehicleCleanerList::kTimedOut);
    // Not seen: a timed-out entry stays, ageing towards its restore time (0.1 s).
    list.MarkNotSeen();
    list.DropUnseen();
    EXPECT_TRUE(list.IsTimedOut(7));
    for (int i = 0; i < 5; ++i)
        list.Advance(kDt);
    EXPECT_TRUE(list.IsTimedOut(7));
    // A contact with the carrier starts the wait again.
    EXPECT_TRUE(list.RestartTimeOut(7));
    for (int i = 0; i < 5; ++i)
        list.Advance(kDt);
    EXPECT_TRUE(list.IsTimedOut(7));
    list.Advance(kDt);
    EXPECT_FALSE(list.IsTimedOut(7));
    EXPECT_EQ(list.Count(), 0);
    // A touching body that is not seen again leaves at once.
    list.Touch(8, kDt);
    list.MarkNotSeen();
    list.DropUnseen();
    EXPECT_EQ(list.Find(8), nullptr);
    EXPECT_FALSE(list.RestartTimeOut(8));
    // 32 objects fill the pool; a 33rd is ignored and the others stay.
    for (uint64_t k = 1; k <= 32; ++k)
        ASSERT_NE(list.Touch(100 + k, kDt), nullptr) << k;
    EXPECT_EQ(list.Touch(200, kDt), nullptr);
    EXPECT_EQ(list.Count(), 32);
    CVehicleCleanerList own;
    own.Init(16, 1);
    for (uint64_t k = 1; k <= 16; ++k)
        own.Touch(k, kDt);
    EXPECT_EQ(own.Touch(17, kDt), nullptr);
}

TEST(VehicleCleanerList, TheZoneFrameIsTheCapsulesMiddleWithZTowardsTheCarrier) {
    oxPhysPrimitive capsule;
    capsule.type = oxPhysPrimitive::kCapsule;
    capsule.capsuleA = {-0.8f, 0, 2.6f, 0};
    capsule.capsuleB = {0.8f, 0, 2.6f, 0};
    capsule.radius = 0.4f;
    kit::Transform frame;
    float length = 0, radius = 0;
    ASSERT_TRUE(CleanerZoneFrame(capsule, frame, length, radius));
    EXPECT_FLOAT_EQ(length, 1.6f);
    EXPECT_FLOAT_EQ(radius, 0.4f);
    EXPECT_FLOAT_EQ(frame.rows[1].x, 1.0f);
    EXPECT_FLOAT_EQ(frame.rows[2].z, -1.0f);
    EXPECT_FLOAT_EQ(frame.rows[3].z, 2.6f);
    // Its axes are a right-handed frame.
    const kit::Vector4 x = frame.rows[0];
    EXPECT_NEAR(x.x * x.x + x.y * x.y + x.z * x.z, 1.0f, 1e-5f);
    EXPECT_NEAR(x.y, 1.0f, 1e-6f);  // y x z: the carrier's up
    // A capsule above the carrier's origin: its middle is the middle of its ends.
    oxPhysPrimitive raised = capsule;
    raised.capsuleA.y = 0.2f;
    raised.capsuleB.y = 0.6f;
    ASSERT_TRUE(CleanerZoneFrame(raised, frame, length, radius));
    EXPECT_FLOAT_EQ(frame.rows[3].y, 0.4f);
    // No size, or another shape: no zone.
    oxPhysPrimitive flat = capsule;
    flat.capsuleB = flat.capsuleA;
    EXPECT_FALSE(CleanerZoneFrame(flat, frame, length, radius));
    oxPhysPrimitive thin = capsule;
    thin.radius = 0;
    EXPECT_FALSE(CleanerZoneFrame(thin, frame, length, radius));
    oxPhysPrimitive box = capsule;
    box.type = oxPhysPrimitive::kBox;
    EXPECT_FALSE(CleanerZoneFrame(box, frame, length, radius));
}

class CharacterHost : public CVehicleControllerHost {
  public:
    kit::Vector4 GetWheelHardpoint(int) const override { return {}; }
    bool IsCharacterController(const oxPhysController& c) const override { return &c == character; }
    const oxPhysController* character = nullptr;
};

// A car chassis (box, 2.2 m half length along z) with a zone 0.4 m ahead of its bumper, and bodies around.
struct ZoneScene {
    ZoneScene() {
        kit::WorldInfo info;
        info.gravity = {0, 0, 0, 0};
        world = kit::World::Create(info);
        kit::Shape* shape = kit::CreateBox({0.9f, 0.5f, 2.2f, 0}, 0);
        kit::BodyInfo body;
        body.shape = shape;
        body.mass = 1200;
        body.transform = kit::Transform::Translation(0, 1, 0);
        chassis = kit::Body::Create(body);
        shape->RemoveReference();
        chassis->SetProperty(kPhysPropertyController, reinterpret_cast<uintptr_t>(&car));
        world->AddBody(chassis);
        car.rootBody = chassis;
        character.rootBody = nullptr;
        host.character = &character;
        record.type = oxPhysPrimitive::kCapsule;
        record.capsuleA = {-0.8f, 0, 2.6f, 0};
        record.capsuleB = {0.8f, 0, 2.6f, 0};
        record.radius = 0.4f;
    }
    ~ZoneScene() {
        car.TearDownCleanerZone();
        car.rootBody = nullptr;
        for (kit::Body* b : bodies) {
            world->RemoveBody(b);
            b->RemoveReference();
        }
        world->RemoveBody(chassis);
        chassis->RemoveReference();
        world->RemoveReference();
    }
    kit::Body* Add(float x, float z, const oxPhysController* owner, uint32_t motion = kit::kMotionDynamic) {
        kit::Body* b = physics_test::MakeBox(world, x, 1, z, 0.1f, 70, motion);
        b->SetProperty(kPhysPropertyController, reinterpret_cast<uintptr_t>(owner));
        bodies.push_back(b);
        return b;
    }
    void Step() { car.Update(2, oxPhysStepInfo{{0, 0}, kDt}, 0); }

    CharacterHost host;
    CVehiclePhysController car{&host};
    CVehiclePhysController character{nullptr};
    CVehiclePhysController crate{nullptr};
    oxPhysPrimitive record;
    kit::World* world = nullptr;
    kit::Body* chassis = nullptr;
    std::vector<kit::Body*> bodies;
};

TEST(VehicleCleanerZone, ACharacterOnTheCarsSideIsPushedAheadAndNothingElseIs) {
    ZoneScene scene;
    ASSERT_TRUE(scene.car.CreateCleanerZone(&scene.record, 1));
    ASSERT_NE(scene.car.cleaner.phantom, nullptr);
    EXPECT_EQ(scene.car.cleaner.phantom->GetWorld(), scene.world);
    kit::Body* person = scene.Add(0, 2.45f, &scene.character);
    kit::Body* beyond = scene.Add(0.4f, 2.8f, &scene.character);  // the zone's other half
    kit::Body* wall = scene.Add(0.5f, 2.45f, &scene.character, kit::kMotionFixed);
    kit::Body* crate = scene.Add(-0.5f, 2.45f, &scene.crate);  // no character
    kit::Body* loose = scene.Add(-0.2f, 2.45f, nullptr);       // no controller
    scene.Step();
    EXPECT_NEAR(person->GetLinearVelocity().z, 30 * kDt, 1e-5f);
    EXPECT_NEAR(person->GetLinearVelocity().x, 0.0f, 1e-6f);
    for (kit::Body* b : {beyond, wall, crate, loose})
        EXPECT_EQ(b->GetLinearVelocity().z, 0.0f);
    // With the whole zone acting, the body beyond the middle is pushed away from it too.
    scene.car.cleaner.useOnlyUpperHalf = 0;
    scene.Step();
    const kit::Vector4 v = beyond->GetLinearVelocity();
    EXPECT_GT(v.z, 0.0f);
    EXPECT_GT(v.x, 0.0f);
    // ... and the one on the car's side straight away from the middle, back towards the car.
    EXPECT_NEAR(person->GetLinearVelocity().z, 0.0f, 1e-5f);
}

TEST(VehicleCleanerZone, OnlyTheCarsOwnListedLoosePiecesArePushedNeverItsChassis) {
    ZoneScene scene;
    physics_test::TableSystem system;
    kit::Body* bumper = scene.Add(0.2f, 2.45f, &scene.car);
    kit::Body* mirror = scene.Add(-0.2f, 2.45f, &scene.car);
    kit::Body* fixedOn = scene.Add(0.6f, 2.45f, &scene.car);  // on the carrier's own piece
    for (kit::Body* b : {scene.chassis, bumper, mirror, fixedOn})
        b->AddReference();
    system.AddBody(scene.chassis, 0xB0D1);
    system.AddBody(bumper, 0xB0B1);
    system.AddBody(mirror, 0x4141);
    system.AddBody(fixedOn, 0xF1F1);
    bumper->SetProperty(kPhysPropertyPiece, 1);
    mirror->SetProperty(kPhysPropertyPiece, 1);
    scene.car.system = &system;
    ASSERT_TRUE(scene.car.CreateCleanerZone(&scene.record, 1));
    scene.car.cleaner.selfBodies[0] = 0xB0B1;
    scene.car.cleaner.selfBodies[1] = 0xF1F1;
    scene.car.cleaner.selfBodyCount = 2;
    scene.Step();
    EXPECT_NEAR(bumper->GetLinearVelocity().z, 30 * kDt, 1e-5f);
    EXPECT_EQ(mirror->GetLinearVelocity().z, 0.0f);
    EXPECT_EQ(fixedOn->GetLinearVelocity().z, 0.0f);
    EXPECT_EQ(scene.chassis->GetLinearVelocity().z, 0.0f);
    EXPECT_EQ(scene.car.cleaner.ownBodies.Count(), 1);
    EXPECT_EQ(scene.car.cleaner.otherObjects.Count(), 0);
    scene.car.TearDownCleanerZone();
    scene.car.system = nullptr;
}

TEST(VehicleCleanerZone, ABodyHeldInTheZoneTimesOutAndTheWheelsSkipItWhileItWaits) {
    ZoneScene scene;
    ASSERT_TRUE(scene.car.CreateCleanerZone(&scene.record, 1));
    kit::Body* person = scene.Add(0, 2.45f, &scene.character);
    EXPECT_FALSE(scene.car.IsCleanedBody(*person));
    int steps = 0;
    while (!scene.car.IsCleanedBody(*person) && steps < 200) {
        person->SetLinearVelocity({});
        scene.chassis->Activate();
        scene.Step();
        ++steps;
    }
    // One second of touching (the first refresh makes the entry).
    EXPECT_NEAR(steps, 61, 1);
    // It touches the car: it keeps waiting past the restore time.
    oxPhysCollisionInfo contact;
    contact.object = scene.chassis;
    contact.other = person;
    for (int i = 0; i < 12; ++i) {
        scene.chassis->Activate();
        scene.car.cleaner.listener.OnContactPointConfirmed(contact);
        scene.Step();
    }
    EXPECT_TRUE(scene.car.IsCleanedBody(*person));
    // Without the contact it is restored 0.1 s later.
    for (int i = 0; i < 7; ++i) {
        scene.chassis->Activate();
        scene.Step();
    }
    EXPECT_FALSE(scene.car.cleaner.otherObjects.IsTimedOut(reinterpret_cast<uintptr_t>(&scene.character)));
    // A car without a zone cleans nothing.
    scene.car.TearDownCleanerZone();
    EXPECT_FALSE(scene.car.IsCleanedBody(*person));
}

TEST(VehicleCleanerZone, AZoneThatIsNoCapsuleOrHasNoCarrierIsNotMade) {
    ZoneScene scene;
    oxPhysPrimitive box = scene.record;
    box.type = oxPhysPrimitive::kBox;
    EXPECT_FALSE(scene.car.CreateCleanerZone(&box, 1));
    EXPECT_FALSE(scene.car.CreateCleanerZone(nullptr, 1));
    EXPECT_EQ(scene.car.cleaner.phantom, nullptr);
    scene.car.rootBody = nullptr;
    EXPECT_FALSE(scene.car.CreateCleanerZone(&scene.record, 1));
    EXPECT_EQ(scene.car.cleaner.phantom, nullptr);
}

TEST(VehicleCleanerZone, AResetPutsTheZoneBackOnTheCarWithEmptyListsAndTheStuckDetectionOff) {
    ZoneScene scene;
    ASSERT_TRUE(scene.car.CreateCleanerZone(&scene.record, 1));
    scene.Add(0, 2.45f, &scene.character);
    scene.Step();
    ASSERT_EQ(scene.car.cleaner.otherObjects.Count(), 1);
    scene.car.EnableStuckDetection(true);
    scene.car.stuck.state = CVehicleStuckState::kUpsideDown;
    scene.car.stuck.timers[3] = 2;
    // Turned a quarter round its up axis: its front (+z) now faces +x.
    Mat44 at = kMat44Identity;
    at.r[0] = {0, 0, -1, 0};
    at.r[2] = {1, 0, 0, 0};
    at.r[3] = {10, 1, -5, 1};
    scene.car.Reset(at);
    EXPECT_EQ(scene.car.cleaner.otherObjects.Count(), 0);
    EXPECT_EQ(scene.car.cleaner.ownBodies.Count(), 0);
    const kit::Vector4 zone = scene.car.cleaner.phantom->GetTransform().rows[3];
    EXPECT_NEAR(zone.x, 10.0f + 2.6f, 1e-4f);
    EXPECT_NEAR(zone.y, 1.0f, 1e-4f);
    EXPECT_NEAR(zone.z, -5.0f, 1e-4f);
    // The capsule still lies across the car.
    EXPECT_NEAR(std::fabs(scene.car.cleaner.phantom->GetTransform().rows[1].z), 1.0f, 1e-4f);
    EXPECT_EQ(scene.car.stuckDetectionEnabled, 0);
    EXPECT_EQ(scene.car.stuck.state, 0u);
    EXPECT_EQ(scene.car.stuck.timers[3], 0.0f);
    EXPECT_NEAR(scene.car.stuck.reference.rows[3].x, 10.0f, 1e-4f);
}

}  // namespace vehicle_cleaner_test
