// The driver at the wheel ("CHDV"): what it hands its vehicle, where its hands go and which graph it runs.
#include "game/characters/behaviors/drive/char_drive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/class_registry.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/support/json_tree.h"

namespace {

using zorva::test::TreeImage;

// A vehicle that records what it is handed and answers what the test sets.
class FakeVehicle final : public IDriveVehicle {
  public:
    // Keeps only the newest values and counts the calls in inputs, so a test can tell a repeated
    // send of the same values from no send at all.
    void SetDriveInput(float s, float t, float b, bool h, bool notHero) override {
        ++inputs;
        steering = s;
        throttle = t;
        brake = b;
        handBrake = h;
        driverNotHero = notHero;
    }
    float DriveSteering() const override { return wheelSteering; }
    // Squared here, so the tests set speed in plain metres per second and the behaviour compares
    // it with the square of its limit.
    float DriveBodySpeedSquared() const override { return speed * speed; }
    // On false, world is not written, so a caller may use the matrix only after a true result.
    bool SteeringWheelHandPoint(int32_t which, Mat44& world) const override {
        if (!hasWheel) return false;
        world = kMat44Identity;
        // The two points mirror each other in x alone, so the sign of a hand's x tells which point
        // it was given.
        world.r[3] = which == 0 ? Vec4{1, 2, 3, 1} : Vec4{-1, 2, 3, 1};
        // The second point's frame is turned a quarter about z.
        if (which == 1) {
            // The frame's x axis now points along +y and its y axis along -x. The z axis and the
            // position stay as set above.
            world.r[0] = {0, 1, 0, 0};
            world.r[1] = {-1, 0, 0, 0};
        }
        return true;
    }
    // Key 0 asks for the default graph and 7 is the one key with an entry. Any other key gives
    // null, which is what sends the driver back to its own graph.
    const void* DriverAnimGraph(int32_t key) const override {
        if (key == 0) return defaultGraph;
        return key == 7 ? keyedGraph : nullptr;
    }

    int inputs = 0;
    // No test sends -9, so a 0 found here was really handed over and is not the initial value.
    float steering = -9, throttle = -9, brake = -9;
    bool handBrake = false, driverNotHero = false;
    float wheelSteering = 0, speed = 0;
    bool hasWheel = true;
    const void* defaultGraph = nullptr;
    const void* keyedGraph = nullptr;
};

// The limit is 2 km/h, 2 * 0.2777778 = 0.556 m/s: 0.5 lies under it and 0.6 over it. The last two
// cases are slow enough, but a throttle or a brake of 0.2 counts as driving and keeps the rule
// from acting.
TEST(CharDrive, ANearlyStoppedVehicleThatNothingDrivesGetsTheHandBrakeAndKeepsIt) {
    struct Case {
        float speed, throttle, brake;
        bool handBrake;
    } cases[] = {{0.5f, 0, 0, true}, {0.6f, 0, 0, false}, {0.1f, 0.2f, 0, false}, {0.1f, 0, 0.2f, false}};
    for (const Case& c : cases) {
        // A new behaviour for each case, because the hand brake stays set once the rule has
        // applied and the first case would leak into the others.
        CCharDriveBehavior drive;
        FakeVehicle car;
        car.speed = c.speed;
        drive.SetVehicle(&car);
        drive.throttle = c.throttle;
        drive.brake = c.brake;
        drive.UpdateDriving();
        EXPECT_EQ(car.inputs, 1);
        EXPECT_EQ(car.handBrake, c.handBrake) << c.speed << " " << c.throttle << " " << c.brake;
        EXPECT_FLOAT_EQ(car.throttle, c.throttle);
        EXPECT_FLOAT_EQ(car.brake, c.brake);
        // The behaviour has no owner here, and that too is reported as "not the hero". The fake
        // starts at false, so true must have been sent.
        EXPECT_TRUE(car.driverNotHero) << "a character that is not the hero";
    }
    // Set by the rule, it stays once the car moves and the driver accelerates: only the driving code
    // clears it.
    CCharDriveBehavior drive;
    FakeVehicle car;
    drive.SetVehicle(&car);
    // Speed, throttle and brake are all 0, so this update sets the behaviour's own handBrake
    // field, which the next updates keep sending.
    drive.UpdateDriving();
    // At 10 m/s with full throttle the rule no longer applies on either count, so a hand brake
    // still set comes from the stored field.
    car.speed = 10;
    drive.throttle = 1;
    drive.steering = -0.4f;
    drive.UpdateDriving();
    EXPECT_TRUE(car.handBrake);
    EXPECT_FLOAT_EQ(car.steering, -0.4f);
    // The clearing lasts because the car moves and the throttle is on. At a standstill with
    // released pedals the next update would set the brake again.
    drive.handBrake = false;
    drive.UpdateDriving();
    EXPECT_FALSE(car.handBrake);
}

TEST(CharDrive, TheVehicleIsToldWhetherTheHeroDrives) {
    CEntityClassDesc hero, other;
    // The two descriptions differ in their class code alone, so the code is what decides who
    // counts as the hero.
    hero.code = MakeClassCode("AHRO");
    other.code = MakeClassCode("ACHR");
    for (CEntityClassDesc* desc : {&hero, &other}) {
        CEntity driver;
        driver.classDesc = desc;
        CCharDriveBehavior drive;
        drive.owner = &driver;
        FakeVehicle car;
        drive.SetVehicle(&car);
        drive.UpdateDriving();
        EXPECT_EQ(car.driverNotHero, desc == &other);
        driver.classDesc = nullptr;
    }
}

// Begin puts both arms on the wheel and starts from released inputs; End releases the vehicle's inputs and
// the arms, and leaves a leg and another provider's arm alone.
TEST(CharDrive, BeginPutsBothHandsOnTheWheelAndEndReleasesThemAndTheInputs) {
    CCharacter character;
    character.classDesc = &CCharacter::s_ClassDesc;
    CLimbRig rig;
    const uint32_t bones[4] = {1, 2, 3, 4};
    // Limbs 0 and 1 are the arms Begin must take. Limb 2 goes through the same setup and shows
    // that the limb id, not mere presence in the rig, decides.
    for (int32_t id : {0, 1, 2}) {
        CIKLimb* limb = rig.AddLimb(bones, 0);
        ASSERT_NE(limb, nullptr);
        limb->limbId = id;
        // A quarter is neither released nor full, so the weights of 1 checked after Begin must
        // have been written by it.
        limb->positionWeight = limb->rotationWeight = 0.25f;
    }
    character.limbRig = &rig;
    CCharDriveBehavior drive;
    drive.classDesc = &CCharDriveBehavior::s_ClassDesc;
    drive.owner = &character;
    FakeVehicle car;
    // 5 m/s is above the hand brake limit, so the rule cannot set the brake again after Begin has
    // released it.
    car.speed = 5;
    drive.SetVehicle(&car);
    // Leftovers of an earlier drive. Begin has to clear them before it sends, or the vehicle would
    // get one update of old steering and throttle.
    drive.steering = 0.7f;
    drive.throttle = 0.9f;
    drive.handBrake = true;
    int32_t state = 0, arguments[2] = {-1, -1};
    drive.Begin(nullptr, state, arguments);
    EXPECT_EQ(car.inputs, 1);
    EXPECT_FLOAT_EQ(car.steering, 0);
    EXPECT_FLOAT_EQ(car.throttle, 0);
    EXPECT_FALSE(car.handBrake) << "released at Begin; the car moves too fast for the rule";
    for (int32_t id : {0, 1}) {
        const CIKLimb* arm = rig.FindLimb(id);
        // Both the current and the requested state are checked: the arm already follows its
        // callback when Begin returns, with no change of state left pending.
        EXPECT_EQ(arm->state, kLimbFollowCallback) << id;
        EXPECT_EQ(arm->requestedState, kLimbFollowCallback) << id;
        // The limb points at a member of the behaviour, so the pointer must not outlive the
        // behaviour. End is checked below to set it back to null.
        EXPECT_EQ(arm->callback, &drive.wheelTarget) << id;
        EXPECT_FLOAT_EQ(arm->positionWeight, 1) << id;
        EXPECT_FLOAT_EQ(arm->rotationWeight, 1) << id;
        EXPECT_EQ(arm->stepActive, 1) << id;
    }
    EXPECT_EQ(rig.FindLimb(2)->state, kLimbNone) << "a leg";
    EXPECT_EQ(rig.FindLimb(2)->callback, nullptr);
    EXPECT_EQ(drive.wheelTarget.behavior, &drive);

    drive.throttle = 1;
    drive.steering = -0.5f;
    // Each Manage sends the current fields once: the count goes from 1 to 2 and the values are the
    // ones just set.
    drive.Manage();
    EXPECT_EQ(car.inputs, 2);
    EXPECT_FLOAT_EQ(car.throttle, 1);
    EXPECT_FLOAT_EQ(car.steering, -0.5f);

    // The throttle is still 1 from the step above. End must zero the inputs before the hand brake
    // rule looks at them, otherwise the rule would see a driven car and leave the brake off.
    car.speed = 0;
    drive.End(nullptr);
    EXPECT_EQ(car.inputs, 3);
    EXPECT_FLOAT_EQ(car.throttle, 0);
    EXPECT_FLOAT_EQ(car.steering, 0);
    EXPECT_TRUE(car.handBrake) << "the car left standing gets its hand brake";
    for (int32_t id : {0, 1}) {
        const CIKLimb* arm = rig.FindLimb(id);
        EXPECT_EQ(arm->state, kLimbNone) << id;
        EXPECT_EQ(arm->requestedState, kLimbNone) << id;
        EXPECT_EQ(arm->callback, nullptr) << id;
    }
    // The rig is declared after the character and so is destroyed before it. Clearing the pointer
    // keeps the character from holding a dead rig during its own destruction.
    character.limbRig = nullptr;
}

// The arms' posture follows the vehicle's steering (not the driver's command) through the three blends;
// a new state starts it neutral, and leaving it without a vehicle lets go of the behaviour's layer.
TEST(CharDrive, TheArmsPostureFollowsTheVehiclesSteering) {
    zorva::test::Calls calls;
    zorva::test::FakeDriver player{calls};
    CCharacter character;
    character.classDesc = &CCharacter::s_ClassDesc;
    character.animation = &player;
    CCharDriveBehavior drive;
    drive.classDesc = &CCharDriveBehavior::s_ClassDesc;
    drive.owner = &character;
    // Reads back a blend weight the behaviour pushed under this name. The start value -1 is no
    // valid weight, so a name never pushed fails both here and in the caller's comparison.
    auto weight = [&](const char* name) {
        float value = -1;
        EXPECT_TRUE(player.GetFrameFloat(name, &value)) << name;
        return value;
    };
    // No vehicle is bound yet, so the neutral posture (0, 1, 0) comes from the change of state and
    // not from any steering.
    drive.OnStateChanged(-1, 0);
    EXPECT_FLOAT_EQ(weight("$_MainBlendInDrivingMiddle"), 1);
    EXPECT_FLOAT_EQ(weight("$_MainBlendInDrivingLeft"), 0);
    EXPECT_FLOAT_EQ(weight("$_MainBlendInDrivingRight"), 0);
    FakeVehicle car;
    // The vehicle's wheel and the driver's command point opposite ways. Had the command of 0.9
    // been used, the right blend would be raised instead of the left.
    car.wheelSteering = -0.3f;
    drive.steering = 0.9f;
    drive.SetVehicle(&car);
    drive.UpdateDriving();
    // The size of the steering goes to the side of its sign and the rest to the middle: 0.3 left
    // and 1 - 0.3 = 0.7 middle.
    EXPECT_FLOAT_EQ(weight("$_MainBlendInDrivingLeft"), 0.3f);
    EXPECT_FLOAT_EQ(weight("$_MainBlendInDrivingMiddle"), 0.7f);
    EXPECT_FLOAT_EQ(weight("$_MainBlendInDrivingRight"), 0);
    car.wheelSteering = 0.5f;
    drive.UpdateDriving();
    EXPECT_FLOAT_EQ(weight("$_MainBlendInDrivingLeft"), 0);
    EXPECT_FLOAT_EQ(weight("$_MainBlendInDrivingMiddle"), 0.5f);
    EXPECT_FLOAT_EQ(weight("$_MainBlendInDrivingRight"), 0.5f);
    // Counts the pushed floats rather than their values, so that even pushing the same weights
    // again would be noticed below.
    const size_t pushed = player.frameFloats.size();
    drive.LeaveState(0, -1);
    EXPECT_TRUE(calls.empty()) << "a bound vehicle keeps the layer";
    // The same LeaveState call is made before and after this line. Only the binding differs, so it
    // alone decides whether the layer is let go.
    drive.SetVehicle(nullptr);
    drive.UpdateDriving();
    drive.UpdatePosture();
    EXPECT_EQ(player.frameFloats.size(), pushed) << "no vehicle, no posture";
    drive.LeaveState(0, -1);
    // Exactly one call is expected, from the second LeaveState: the updates without a vehicle made
    // none.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "ref null on 0");
    character.animation = nullptr;
}

TEST(CharDrive, WithoutAVehicleNothingIsSent) {
    CCharDriveBehavior drive;
    // Nothing can be read back from these two calls. They pass by returning with no vehicle bound.
    drive.UpdateDriving();
    drive.UpdatePosture();
    CIKLimb limb;
    // The w of 1 matters: a position that is taken gets w = 0, so both x and w show that nothing
    // was written.
    limb.targetPosition = {5, 6, 7, 1};
    drive.wheelTarget.behavior = &drive;
    drive.wheelTarget.Target(limb, kMat44Identity);
    EXPECT_FLOAT_EQ(limb.targetPosition.x, 5) << "the target is left as it was";
    EXPECT_FLOAT_EQ(limb.targetPosition.w, 1);
}

TEST(CharDrive, EachHandTakesItsOwnPointOfTheWheel) {
    CCharDriveBehavior drive;
    FakeVehicle car;
    drive.SetVehicle(&car);
    drive.wheelTarget.behavior = &drive;
    CIKLimb left, right;
    // Side 1 takes point 0, at x = 1, and side 0 takes point 1, at x = -1. The side number and the
    // point number run opposite ways, so one must not be passed on as the other.
    left.side = 1;
    right.side = 0;
    drive.wheelTarget.Target(left, kMat44Identity);
    drive.wheelTarget.Target(right, kMat44Identity);
    EXPECT_FLOAT_EQ(left.targetPosition.x, 1);
    EXPECT_FLOAT_EQ(right.targetPosition.x, -1);
    EXPECT_FLOAT_EQ(right.targetPosition.y, 2);
    EXPECT_FLOAT_EQ(right.targetPosition.z, 3);
    EXPECT_FLOAT_EQ(left.targetPosition.w, 0) << "a position taken with w = 0";
    // This point's frame is the identity, whose quaternion is (0, 0, 0, 1) or its negative. Both
    // mean the same turn, hence the absolute value.
    EXPECT_NEAR(std::fabs(left.targetRotation.w), 1.0f, 1e-5f);
    // A quarter turn about z: (0, 0, sin 45, cos 45) up to sign.
    EXPECT_NEAR(std::fabs(right.targetRotation.z), 0.7071068f, 1e-5f);
    EXPECT_NEAR(std::fabs(right.targetRotation.w), 0.7071068f, 1e-5f);
    // A vehicle without its wheel leaves the targets where they were.
    car.hasWheel = false;
    // Values no wheel point has, so a write from the vehicle or a reset to zero would show.
    right.targetPosition = {9, 9, 9, 1};
    drive.wheelTarget.Target(right, kMat44Identity);
    EXPECT_FLOAT_EQ(right.targetPosition.x, 9);
}

TEST(CharDrive, TheDriverRunsTheGraphTheVehicleGivesHimElseItsOwn) {
    // Only the addresses count. Three separate objects have three different addresses, so each
    // stands for a distinct graph.
    const int own = 0, byDefault = 0, keyed = 0;
    CCharDriveBehavior drive;
    drive.animGraph = &own;
    EXPECT_EQ(drive.GetAnimGraph(), &own) << "no vehicle";
    FakeVehicle car;
    drive.SetVehicle(&car);
    EXPECT_EQ(drive.GetAnimGraph(), &own) << "a vehicle without a driver graph";
    car.defaultGraph = &byDefault;
    car.keyedGraph = &keyed;
    EXPECT_EQ(drive.GetAnimGraph(), &byDefault);
    drive.vehicleGraphKey = 7;
    EXPECT_EQ(drive.GetAnimGraph(), &keyed);
    // Key 3 has no entry, and the vehicle's default graph is not tried as a second choice: the
    // driver goes straight back to his own.
    drive.vehicleGraphKey = 3;
    EXPECT_EQ(drive.GetAnimGraph(), &own) << "no entry of the key";
}

TEST(CharDrive, TheHandBrakeSpeedIsReadInKilometresPerHour) {
    struct Case {
        std::string key;
        float metresPerSecond;
    } cases[] = {{"", 2.0f * 0.2777778f},
                 {R"(, {"name": "MaxSpeedToSetHandBrake", "type": "FLOAT", "value": 7.2})", 2.0f}};
    // The value is converted while loading, 7.2 * 0.2777778 = 2 m/s, so the field can be compared
    // with the vehicle's speed without a further conversion.
    for (const Case& c : cases) {
        std::vector<uint8_t> image =
            TreeImage(R"({"name": "Record", "type": "CCharDriveBehavior", "children": [)"
                      R"({"name": "LayerId", "type": "SINT32", "value": 0})" +
                      c.key + "]}");
        CCharDriveBehavior drive;
        drive.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        EXPECT_NEAR(drive.maxHandBrakeSpeed, c.metresPerSecond, 1e-5f) << c.key;
    }
}

}  // namespace
