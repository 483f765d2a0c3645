// The stable-positions state: the poses it reads, when a pose applies, and the physics step that steers a
// tilted body back, run through the body's own update as the physics manager runs it.
#include "game/inventory/objects/stable_positions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/inventory/objects/inventory_object.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeController;
using zorva::test::ItemTree;
using zorva::test::Root;

// Angles and angular speeds in the pose data are in degrees and are kept in radians, so each
// expectation multiplies by this. The default speed of 18 degrees per second, for instance,
// becomes 0.314 rad/s.
constexpr float kDeg = 0.017453292f;

// A body turned by `degrees` about the world X axis: its Z axis leans away from the vertical target.
Mat44 TiltedAboutX(float degrees) {
    // The Z row becomes (0, -sin a, cos a), so its angle to world Z is exactly `degrees`. The X
    // row and the position stay those of the identity.
    const float a = degrees * kDeg;
    Mat44 m = kMat44Identity;
    m.r[1] = {0, std::cos(a), std::sin(a), 0};
    m.r[2] = {0, -std::sin(a), std::cos(a), 0};
    return m;
}

// An empty string still writes one array element with no keys, so `Pose("")` gives one pose
// holding the defaults and not an empty list.
std::string Pose(const std::string& fields) {
    return R"({"name": "StablePositions", "type": "StablePosition", "array": true, "values": [{"children": [)" +
           fields + "]}]}";
}

// The axis field carries two things. 0 to 2 name an axis directly, 3 to 5 name the axis three
// lower with its sign reversed (5 gives axis 2, sign -1). An absent key or a number outside 0 to
// 5, such as 9 or -4, gives axis 2 with a positive sign.
TEST(StablePositionRead, DegreesBecomeRadiansAndAxesAboveTwoAreReversed) {
    struct Case {
        const char* axisField;
        int32_t axis;
        float sign;
    };
    for (const Case c :
         {Case{"", 2, 1.0f}, Case{R"({"name": "AxisToEnforce", "type": "SINT32", "value": 1})", 1, 1.0f},
          Case{R"({"name": "AxisToEnforce", "type": "SINT32", "value": 5})", 2, -1.0f},
          Case{R"({"name": "AxisToEnforce", "type": "SINT32", "value": 3})", 0, -1.0f},
          Case{R"({"name": "AxisToEnforce", "type": "SINT32", "value": 9})", 2, 1.0f},
          Case{R"({"name": "AxisToEnforce", "type": "SINT32", "value": -4})", 2, 1.0f}}) {
        std::vector<uint8_t> image = ItemTree(c.axisField);
        CStablePosition position;
        position.Read(nullptr, Root(image));
        EXPECT_EQ(position.axisToEnforce, c.axis) << c.axisField;
        EXPECT_EQ(position.axisSign, c.sign) << c.axisField;
        // None of the cases sets these keys, so the defaults must come out the same whatever the
        // axis field holds.
        EXPECT_NEAR(position.minAngle, 6.0f * kDeg, 1e-6f);
        EXPECT_NEAR(position.maxAngle, 60.0f * kDeg, 1e-6f);
        EXPECT_NEAR(position.maxCorrectionVelocity, 18.0f * kDeg, 1e-6f);
        EXPECT_FLOAT_EQ(position.damping, 0.9f);
        EXPECT_FLOAT_EQ(position.minSmoothFactor, 0.01f);
    }
    // The key is authored in degrees like the defaults: 90.0 must arrive as about 1.5708.
    std::vector<uint8_t> image = ItemTree(R"({"name": "MaxAngleCorrected", "type": "FLOAT", "value": 90.0})");
    CStablePosition position;
    position.Read(nullptr, Root(image));
    EXPECT_NEAR(position.maxAngle, 90.0f * kDeg, 1e-6f);
    EXPECT_FALSE(position.condition.HasConditions());
    // A null entity is accepted here because the pose has no condition to ask about it.
    EXPECT_FALSE(position.IsDeactivated(nullptr)) << "without a condition a pose is never off";
}

// The angle is written even when the pose is refused. A tilt of 3 degrees gives false and still
// reports about 0.052 rad, so a caller has to go by the return value and not by the angle.
TEST(StablePositionEvaluate, APoseAppliesOnlyInsideItsCorrectionWindow) {
    struct Case {
        float tilt;
        bool applies;
    };
    // This pose is never read from data, so the constructor alone must supply the window in
    // radians.
    CStablePosition upright;  // the Z axis held to the aim frame's Z, 6 to 60 degrees
    for (const Case c : {Case{0.0f, false}, Case{3.0f, false}, Case{10.0f, true}, Case{30.0f, true},
                         Case{59.0f, true}, Case{75.0f, false}, Case{180.0f, false}}) {
        // -1 is no possible angle between two axes, so a call that left the output unwritten would
        // show in the check below.
        float angle = -1.0f;
        Vec4 target;
        EXPECT_EQ(EvaluateStablePosition(upright, TiltedAboutX(c.tilt), angle, target), c.applies) << c.tilt;
        // The tolerance of 2e-3 rad is about 0.11 degrees, well under the spacing of the cases.
        EXPECT_NEAR(angle, c.tilt * kDeg, 2e-3f) << c.tilt;
        EXPECT_NEAR(target.z, 1.0f, 1e-5f) << "the heading frame of a body turned about X is the world's";
    }
    CStablePosition reversed = upright;
    // At a tilt of 30 the reversed axis is 180 - 30 = 150 degrees off, beyond the limit of 60. At
    // 150 it is only 30 off, so the same pose now applies.
    reversed.axisSign = -1.0f;  // the reversed Z axis is 180 - tilt away
    float angle = 0.0f;
    Vec4 target;
    EXPECT_FALSE(EvaluateStablePosition(reversed, TiltedAboutX(30.0f), angle, target));
    EXPECT_NEAR(angle, 150.0f * kDeg, 2e-3f);
    EXPECT_TRUE(EvaluateStablePosition(reversed, TiltedAboutX(150.0f), angle, target));
    EXPECT_NEAR(angle, 30.0f * kDeg, 2e-3f);
}

TEST(StablePositionEvaluate, ABodyLyingOnItsSideTakesItsHeadingFromItsZAxis) {
    // Turned a quarter about Z: its X axis points up, so the heading comes from Z; its place does not count.
    Mat44 body = kMat44Identity;
    // With X along world Y and Y along negative world X, the Z row is left as in the identity, and
    // it is the axis that still gives a usable heading.
    body.r[0] = {0, 1, 0, 0};
    body.r[1] = {-1, 0, 0, 0};
    // A translation that leaked into the frame would show up in the target direction, which must
    // stay (1, 0, 0).
    body.r[3] = {5, 2, 0, 1};
    CStablePosition side;
    side.axisToEnforce = 0;
    // The body's X axis (0, 1, 0) is 90 degrees from the target (1, 0, 0). The default limit of 60
    // would refuse that, so the window is opened fully.
    side.maxAngle = 180.0f * kDeg;
    float angle = 0.0f;
    Vec4 target;
    EXPECT_TRUE(EvaluateStablePosition(side, body, angle, target));
    EXPECT_NEAR(target.x, 1.0f, 1e-5f);
    EXPECT_NEAR(target.z, 0.0f, 1e-5f);
    EXPECT_NEAR(angle, 90.0f * kDeg, 1e-3f);
}

TEST(StablePositionRead, TheAimFrameKeepsItsRotation) {
    // The quaternion has unit length (0.6² + 0.8² = 1), so its parts come back unchanged whether
    // or not the reader normalises it.
    std::vector<uint8_t> image = ItemTree(R"({"name": "_AimMatrix", "type": "Transform", "children": [
        {"name": "Rot", "type": "Quat", "children": [{"name": "X", "type": "FLOAT", "value": 0.0},
            {"name": "Y", "type": "FLOAT", "value": 0.0}, {"name": "Z", "type": "FLOAT", "value": 0.6},
            {"name": "W", "type": "FLOAT", "value": 0.8}]},
        {"name": "Pos", "type": "Vec3", "children": [{"name": "X", "type": "FLOAT", "value": 1.0},
            {"name": "Y", "type": "FLOAT", "value": 2.0}, {"name": "Z", "type": "FLOAT", "value": 3.0}]}]})");
    CStablePosition position;
    position.Read(nullptr, Root(image));
    EXPECT_FLOAT_EQ(position.aimRotation.z, 0.6f);
    EXPECT_FLOAT_EQ(position.aimRotation.w, 0.8f);
    EXPECT_FLOAT_EQ(position.aimPosition.y, 2.0f);
}

class StablePositionsTest : public zorva::test::ObjectModelTest {
  protected:
    // Wires an object, its fake body and the state together by hand. The state is loaded and given
    // its owner here but not begun: each test calls `SetBehavior` itself, so it can first set up
    // the body's hook, contact action or flags.
    StablePositionsTest() {
        SetBehaviorWorld(&world);
        empty = ItemTree("");
        object.classDesc = &CInventoryObject::s_ClassDesc;
        object.Load(nullptr, Root(empty));
        object.body = &body;
        body.active = true;
        body.inWorld = true;
        poses = ItemTree(Pose(""));
        resting.Load(nullptr, Root(poses));
        resting.owner = &object;
        resting.classDesc = &CObjectStablePositionsBehavior::s_ClassDesc;
    }
    // The state ends first, while the body is still attached, because ending it is what takes its
    // hook and contact action off the body. The body and the world are members of the fixture, so
    // the pointers to them are cleared before they are destroyed.
    ~StablePositionsTest() override {
        object.SetBehavior(nullptr, -1);
        object.body = nullptr;
        object.ClearRuntime();
        SetBehaviorWorld(nullptr);
    }
    // One physics step of phase `phase`, as the physics manager runs the body.
    void Step(uint32_t phase = 0, float time = 1.0f / 60.0f) {
        oxPhysStepInfo step;
        step.stepTime = time;
        body.Update(phase, step, 0);
    }

    zorva::test::MapBehaviorWorld world;
    FakeController body;
    CInventoryObject object;
    CObjectStablePositionsBehavior resting;
    std::vector<uint8_t> empty, poses;
};

TEST_F(StablePositionsTest, ATiltedBodyIsTurnedBackTowardsItsPoseAtEachStep) {
    ASSERT_EQ(resting.positions.size(), 1u);
    ASSERT_TRUE(object.SetBehavior(&resting, -1));
    EXPECT_EQ(body.updateHook, &resting);
    body.matrix = TiltedAboutX(30.0f);
    // With no spin of its own, the body has nothing for damping to keep, and the velocity read
    // after the step is the correction alone.
    body.angular = {0, 0, 0, 0};
    Step();
    ASSERT_EQ(body.angularSets.size(), 1u);
    const Vec4 w = body.angular;
    // Closing 30 degrees in 1/60 s would need 1800 degrees per second, and smoothing takes that to
    // about 1460, still far over 18. The cap has to come after the smoothing: a capped 18 times
    // the smoothing factor of about 0.81 would give only 14.6.
    EXPECT_NEAR(std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z), 18.0f * kDeg, 1e-4f)
        << "far from the pose: the correction runs at its highest speed";
    // Turning the body's Z axis by that velocity brings it nearer the vertical.
    const Vec4 a = body.matrix.r[2];
    // A velocity of the right size but turning the wrong way would pass the speed check, so the
    // direction is tested too. The axis is moved by w × a for 0.1 s, a turn of about 1.8 degrees.
    const float dt = 0.1f;
    const Vec4 moved = {a.x + (w.y * a.z - w.z * a.y) * dt, a.y + (w.z * a.x - w.x * a.z) * dt,
                        a.z + (w.x * a.y - w.y * a.x) * dt, 0};
    const float before = a.z;
    // Adding the cross product lengthens the vector slightly, so it is normalised before its z is
    // compared as a cosine. The value should rise from about 0.866 (30 degrees) to about 0.881
    // (28.2 degrees).
    const float after = moved.z / std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z);
    EXPECT_GT(after, before);
    EXPECT_EQ(resting.correctionApplied, 1);
}

TEST_F(StablePositionsTest, DampingKeepsPartOfTheBodysOwnSpinAndNearThePoseTheSpeedFallsOff) {
    ASSERT_TRUE(object.SetBehavior(&resting, -1));
    // 7 degrees is just inside the lower limit of 6. Over the 0.5 s step it asks for 14 degrees
    // per second, which stays under the cap and so can be measured.
    body.matrix = TiltedAboutX(7.0f);
    body.angular = {0, 2.0f, 0, 0};  // a spin about the vertical, which the pose does not ask for
    Step(0, 0.5f);
    ASSERT_EQ(body.angularSets.size(), 1u);
    // Near minAngle: f ~ 0, g = 1 + 0.01 capped at 1; speed = 7 deg x 2 per second, under the 18 cap.
    const float expectedSpeed = 7.0f * kDeg * 2.0f;
    // The tilt is about X, so the whole correction lies in that component. Its sign is left to the
    // test above.
    EXPECT_NEAR(std::fabs(body.angular.x), expectedSpeed, 1e-3f);
    // The kept share is the plain damping factor, 2.0 × 0.9 = 1.8, not a power of it scaled to the
    // half second.
    EXPECT_NEAR(body.angular.y, 2.0f * 0.9f, 1e-4f) << "the spin keeps its damped share";

    // Halfway through the window the speed is smoothed: g = 1 - 0.5^2 + 0.01.
    body.angularSets.clear();
    // 33 is the middle of the window from 6 to 60: f = (33 - 6) / 54 = 0.5.
    body.matrix = TiltedAboutX(33.0f);
    body.angular = {0, 0, 0, 0};
    // The long step keeps the wanted speed low. 33 degrees over 10 s is 3.3 per second, times 0.76
    // about 2.5, whereas with a step of 1/60 s the cap would hide the smoothing.
    Step(0, 10.0f);
    ASSERT_EQ(body.angularSets.size(), 1u);
    EXPECT_NEAR(std::fabs(body.angular.x), 33.0f * kDeg * 0.1f * 0.76f, 1e-4f);
}

TEST_F(StablePositionsTest, NoStepOutsideTheWindowInOtherPhasesOrAfterTheStateEnds) {
    ASSERT_TRUE(object.SetBehavior(&resting, -1));
    struct Case {
        const char* what;
        float tilt;
        uint32_t phase;
        float stepTime;
    };
    // Each case has a single reason to be refused: 3 is under the window, 90 is over it, and the
    // last two use a tilt of 30 that would otherwise be corrected. The wanted speed is an angle
    // divided by the step time, so a time of 0 has to be turned away.
    for (const Case c : {Case{"nearly upright", 3.0f, 0, 1.0f / 60}, Case{"fallen over", 90.0f, 0, 1.0f / 60},
                         Case{"phase 1", 30.0f, 1, 1.0f / 60}, Case{"no step time", 30.0f, 0, 0.0f}}) {
        body.matrix = TiltedAboutX(c.tilt);
        Step(c.phase, c.stepTime);
        // The record of velocity sets is not cleared between the cases, so one write in any of
        // them fails the rest as well.
        EXPECT_TRUE(body.angularSets.empty()) << c.what;
    }
    ASSERT_TRUE(object.SetBehavior(nullptr, -1));
    EXPECT_EQ(body.updateHook, nullptr);
    body.matrix = TiltedAboutX(30.0f);
    Step();
    EXPECT_TRUE(body.angularSets.empty()) << "ended: the body runs no correction";
}

TEST_F(StablePositionsTest, TheBodyIsNotPushableWhileCorrectedAndGetsItsFlagBack) {
    ASSERT_TRUE(object.SetBehavior(&resting, -1));
    body.matrix = TiltedAboutX(30.0f);
    // The flag is checked after both calls, in this order: the step makes the correction, and
    // `Manage` follows for the frame.
    Step();
    resting.Manage();
    EXPECT_TRUE(body.flags & kPhysNotPushable);
    // Upright means an angle of 0, under the lower limit. No correction runs, so the flag must go
    // away while the state is still running.
    body.matrix = kMat44Identity;
    Step();
    resting.Manage();
    EXPECT_FALSE(body.flags & kPhysNotPushable);
    // A third correction puts the flag on again, so that the state ends while it is still holding
    // it.
    body.matrix = TiltedAboutX(30.0f);
    Step();
    resting.Manage();
    ASSERT_TRUE(object.SetBehavior(nullptr, -1));
    EXPECT_FALSE(body.flags & kPhysNotPushable) << "the end gives back the flag as it was";

    // A body that was not pushable before keeps the flag whatever the corrections.
    body.flags |= kPhysNotPushable;
    // The flag is set before the state begins, since what the state gives back is the value the
    // body had at that moment. Neither a frame without correction nor the end may clear it.
    ASSERT_TRUE(object.SetBehavior(&resting, -1));
    body.matrix = kMat44Identity;
    Step();
    resting.Manage();
    ASSERT_TRUE(object.SetBehavior(nullptr, -1));
    EXPECT_TRUE(body.flags & kPhysNotPushable);
}

// The bank arena the conditions' lists are read into.
class ArenaBanks final : public CObjectBanks {
  public:
    ArenaBanks() { SetObjectBanks(this); }
    ~ArenaBanks() override {
        // Unregistered before the blocks are freed, so nothing can allocate from an arena that is
        // going away. Whoever still points into a block must have let go of it by then.
        SetObjectBanks(nullptr);
        for (void* block : blocks)
            std::free(block);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        // The blocks come back zeroed and stay allocated until the destructor; no single block can
        // be given back earlier.
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    std::vector<void*> blocks;
};

// Constraints broken by name, as the deactivation conditions ask for them.
class BrokenConstraints : public CHandlingQueries {
  public:
    BrokenConstraints() { SetHandlingQueries(this); }
    ~BrokenConstraints() override { SetHandlingQueries(nullptr); }
    // The query arrives as a hash, so each listed name is hashed on its own length and compared.
    // The entity is ignored: a name in the list counts as broken for every object.
    bool IsConstraintBroken(const CEntity*, uint64_t nameHash) const override {
        for (const char* name : broken)
            if (HashStringUpper64(name, static_cast<int32_t>(std::strlen(name))) == nameHash) return true;
        return false;
    }
    // Holds bare pointers, so the names must outlive the list, as string literals do.
    std::vector<const char*> broken;
};

TEST_F(StablePositionsTest, APoseWhoseDeactivationConditionHoldsIsSkippedForTheNextOne) {
    // Two upright poses; the first (at 18 degrees per second at most) is off while the lid's constraint is
    // broken, the second (off while the spout's is) corrects at half that speed.
    ArenaBanks arena;
    BrokenConstraints constraints;
    std::vector<uint8_t> two = ItemTree(
        R"({"name": "StablePositions", "type": "StablePosition", "array": true, "values": [
        {"children": [{"name": "ConditionForDeactivation", "type": "Conditions", "children": [
            {"name": "ConditionsOR", "type": "OR", "array": true, "values": [{"children": [
                {"name": "ConditionsAND", "type": "AND", "array": true, "values": [{"children": [
                    {"name": "BrokenConstraintName", "type": "STRING", "value": "Lid"}]}]}]}]}]}]},
        {"children": [{"name": "ConditionForDeactivation", "type": "Conditions", "children": [
            {"name": "ConditionsOR", "type": "OR", "array": true, "values": [{"children": [
                {"name": "ConditionsAND", "type": "AND", "array": true, "values": [{"children": [
                    {"name": "BrokenConstraintName", "type": "STRING", "value": "Spout"}]}]}]}]}]}]}]})");
    // The state is ended and its one default pose cleared before the new data is loaded, so the
    // list is never replaced while the body's hook is running it.
    object.SetBehavior(nullptr, -1);
    resting.ClearRuntime();
    resting.Load(nullptr, Root(two));
    ASSERT_EQ(resting.positions.size(), 2u);
    EXPECT_TRUE(resting.positions[0].condition.HasConditions());
    // The poses are otherwise alike, so the speed is the only thing that tells which of them
    // steered the body.
    resting.positions[1].maxCorrectionVelocity = 9.0f * kDeg;
    ASSERT_TRUE(object.SetBehavior(&resting, -1));
    struct Case {
        const char* broken;
        float speed;
    };
    // The order of the list decides. With "Spout" broken only the second pose is off, and the
    // first, tried before it, still corrects at 18. "Hinge" is named by neither condition.
    for (const Case c :
         {Case{nullptr, 18.0f}, Case{"Lid", 9.0f}, Case{"Spout", 18.0f}, Case{"Hinge", 18.0f}}) {
        constraints.broken.clear();
        if (c.broken) constraints.broken.push_back(c.broken);
        body.angularSets.clear();
        body.matrix = TiltedAboutX(30.0f);
        body.angular = {0, 0, 0, 0};
        Step();
        ASSERT_EQ(body.angularSets.size(), 1u) << (c.broken ? c.broken : "none broken");
        const Vec4 w = body.angular;
        EXPECT_NEAR(std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z), c.speed * kDeg, 1e-4f)
            << (c.broken ? c.broken : "none broken");
    }
    // With the lid broken and only the first pose, nothing steers the body.
    constraints.broken = {"Lid"};
    CStablePosition only = resting.positions[0];
    float angle = 0.0f;
    Vec4 target;
    // The owner is passed because the condition asks about that entity's constraints. The tilt of
    // 30 is inside the window, so only the condition can refuse.
    EXPECT_FALSE(EvaluateStablePosition(only, TiltedAboutX(30.0f), angle, target, &object));
    constraints.broken.clear();
    EXPECT_TRUE(EvaluateStablePosition(only, TiltedAboutX(30.0f), angle, target, &object));
    // The lists live in this test's arena: cleared before it goes.
    ASSERT_TRUE(object.SetBehavior(nullptr, -1));
    // This cannot wait for the fixture's destructor: `arena` is local to the test and frees its
    // blocks as the body ends.
    resting.ClearRuntime();
}

TEST_F(StablePositionsTest, WhileItRunsTheBodysContactsGripFirmlyAndBounceLittle) {
    ASSERT_TRUE(object.SetBehavior(&resting, -1));
    ASSERT_EQ(body.contactAction, &resting);
    kit::ContactProperties properties;
    // Both starting values differ from the expected ones, in opposite directions: friction has to
    // be raised to 256 and restitution lowered to 26.
    properties.friction = 51;
    properties.restitution = 100;
    properties.userData = 7;
    body.contactAction->OverrideContactProperties(&body, properties);
    EXPECT_EQ(properties.friction, 256);
    EXPECT_EQ(properties.restitution, 26);
    EXPECT_EQ(properties.userData, 7u) << "the mixed materials stay";
    ASSERT_TRUE(object.SetBehavior(nullptr, -1));
    EXPECT_EQ(body.contactAction, nullptr);

    // A body whose contacts another system already decides keeps that system.
    struct OtherAction : oxPhysContactAction {
        void OverrideContactProperties(oxPhysController*, kit::ContactProperties&) override {}
    } other;
    body.contactAction = &other;
    // The state takes the contact slot only when it is empty, and at its end removes only itself.
    // Otherwise ending it would cut off the other system.
    ASSERT_TRUE(object.SetBehavior(&resting, -1));
    EXPECT_EQ(body.contactAction, &other);
    ASSERT_TRUE(object.SetBehavior(nullptr, -1));
    EXPECT_EQ(body.contactAction, &other);
    // `other` is local to the test, so the pointer is cleared before the fixture, which outlives
    // it, tears the body down.
    body.contactAction = nullptr;
}

TEST_F(StablePositionsTest, ABodyAnotherSystemStepsKeepsItsOwnStep) {
    struct OtherHook : oxPhysUpdateHook {
        void Update(oxPhysController*, uint32_t, const oxPhysStepInfo&, uint32_t) override { ++steps; }
        int steps = 0;
    } other;
    body.updateHook = &other;
    ASSERT_TRUE(object.SetBehavior(&resting, -1));
    body.matrix = TiltedAboutX(30.0f);
    Step();
    // The other hook ran once, so the step did reach the body, and the empty record means that the
    // state added nothing of its own.
    EXPECT_EQ(other.steps, 1);
    EXPECT_TRUE(body.angularSets.empty());
    ASSERT_TRUE(object.SetBehavior(nullptr, -1));
    EXPECT_EQ(body.updateHook, &other);
    body.updateHook = nullptr;
}

TEST(StablePositionsClass, RegisteredWithTheObjectStatesUnderTheStaticOne) {
    // The classes are registered first and the tables built from them next; only then can the
    // lookup by code find anything.
    RegisterInventoryObjectClasses();
    BuildEntityClassRegistry();
    BuildBehaviorClassRegistry();
    CBehaviorClassDesc** found = FindBehaviorClass(MakeClassCode("OEFP"));
    // The lookup returns a pointer to a table entry, so it is checked before the two dereferences
    // below.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ((*found)->parent, &CObjectStaticBehavior::s_ClassDesc);
    EXPECT_EQ((*found)->stateCount, 2u);
    FreeClassRegistries();
}

}  // namespace
