// The hurled object: its path (ballistic position, the stepped prediction's impact time, the homing arc and
// its frozen target), the contact rules that end a flight, and what the flight does to the object's body.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/inventory/objects/hurled_behavior.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/objects/path_preview.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/resources/global_game_data.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace hurled_test {
namespace {

using zorva::test::FakeController;
using zorva::test::ItemTree;
using zorva::test::Root;

constexpr Vec4 kGravity{0, -10, 0, 0};

// A flight under g = 10 over a flat ground at height `ground`; casts are recorded.
class TestHurled : public CObjectHurledBehavior {
  public:
    Vec4 Gravity() const override { return kGravity; }
    bool CastSegment(const Vec4& from, const Vec4& to, CPathPredictResult& out) const override {
        segments.push_back({from, to});
        if (hitOnSegment >= 0) {
            if (int32_t(segments.size()) - 1 != hitOnSegment) return false;
            out.hit = true;
            out.impactTime = hitFraction;
            out.point = to;
            return true;
        }
        if (!(from.y > ground && to.y <= ground)) return false;
        const float f = (from.y - ground) / (from.y - to.y);
        out.hit = true;
        out.impactTime = f;
        out.point = {from.x + (to.x - from.x) * f, ground, from.z + (to.z - from.z) * f, 1};
        out.normal = {0, 1, 0, 0};
        return true;
    }
    bool TargetPoint(Vec4& out) const override {
        if (!hasTarget) return false;
        out = targetAt;
        return true;
    }
    struct Segment {
        Vec4 from, to;
    };
    mutable std::vector<Segment> segments;
    float ground = -1000.0f;
    int32_t hitOnSegment = -1;
    float hitFraction = 0.0f;
    bool hasTarget = false;
    CEntity targetEntity;
    Vec4 targetAt{0, 0, 0, 1};
};

TEST(HurledPath, TheBallisticPositionIsTheStartPlusVelocityTimesTimePlusHalfGravityTimesTimeSquared) {
    struct Case {
        Vec4 start, velocity;
        float t;
        Vec4 expected;
    };
    const Case cases[] = {
        {{1, 2, 3, 1}, {4, 5, 6, 0}, 0.0f, {1, 2, 3, 1}},
        {{0, 0, 0, 1}, {0, 0, 0, 0}, 1.0f, {0, -5, 0, 1}},
        {{1, 2, 3, 1}, {2, 10, -1, 0}, 0.5f, {2, 5.75f, 2.5f, 1}},
        {{0, 1.6f, 0, 1}, {0, 0, 7.5f, 0}, 2.0f, {0, -18.4f, 15, 1}},
        // w keeps the start's w plus the velocity's w times t.
        {{0, 0, 0, 1}, {0, 0, 0, 0.5f}, 2.0f, {0, -20, 0, 2}},
    };
    for (const Case& c : cases) {
        TestHurled hurled;
        hurled.SetBallisticLaunch(c.start, c.velocity);
        const Vec4 p = hurled.GetBallisticPosition(c.t);
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f) << c.t;
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f) << c.t;
        EXPECT_NEAR(p.z, c.expected.z, 1e-5f) << c.t;
        EXPECT_NEAR(p.w, c.expected.w, 1e-5f) << c.t;
    }
}

TEST(HurledPath, TheLaunchSetsBallisticModeWithThePreviewAndRestartsTheClock) {
    TestHurled hurled;
    hurled.time = 3.0f;
    hurled.relative = true;
    hurled.preview = false;
    hurled.SetBallisticLaunch({1, 2, 3, 1}, {0, 1, 0, 0});
    EXPECT_EQ(hurled.mode, CObjectHurledBehavior::kModeBallistic);
    EXPECT_EQ(hurled.time, 0.0f);
    EXPECT_FALSE(hurled.relative);
    EXPECT_TRUE(hurled.preview);
    EXPECT_EQ(hurled.previousPosition.y, 2.0f);
}

// The impact time is the far end of the segment that hit plus the step times the hit fraction (never less
// than the far end): t + step x max(0, fraction).
TEST(HurledPath, ThePredictedImpactTimeIsTheSegmentsEndPlusTheStepTimesTheFraction) {
    struct Case {
        float start;
        int32_t segment;
        float fraction;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 0, 0.5f, 0.1f + 0.05f},    // the first segment ends one step in
        {0.0f, 3, 0.25f, 0.4f + 0.025f},  // the fourth ends at 0.4
        {0.0f, 2, -0.5f, 0.3f},           // a negative fraction counts as 0
        {0.35f, 0, 1.0f, 0.35f + 0.1f},   // from a start time the first segment ends there
    };
    for (const Case& c : cases) {
        TestHurled hurled;
        hurled.SetBallisticLaunch({0, 2, 0, 1}, {1, 0, 0, 0});
        hurled.hitOnSegment = c.segment;
        hurled.hitFraction = c.fraction;
        CPathPredictResult out;
        ASSERT_TRUE(hurled.PredictBallistic({1.0f, 0.1f, c.start}, out)) << c.segment;
        EXPECT_TRUE(out.hit);
        EXPECT_NEAR(out.impactTime, c.expected, 1e-5f) << c.segment << " " << c.fraction;
        // Whatever the start time, the first segment leaves from the launch point.
        EXPECT_EQ(hurled.segments.front().from.y, 2.0f);
    }
}

TEST(HurledPath, APredictionWithoutAHitOrWithNoTimeLeftAnswersFalse) {
    TestHurled hurled;
    hurled.SetBallisticLaunch({0, 2, 0, 1}, {1, 0, 0, 0});
    CPathPredictResult out;
    EXPECT_FALSE(hurled.PredictBallistic({1.0f, 0.1f, 0.0f}, out));
    EXPECT_FALSE(out.hit);
    // Steps up to the last whose end lies a step short of the maximum: 0.1 ... 0.9.
    EXPECT_EQ(hurled.segments.size(), 9u);
    hurled.segments.clear();
    EXPECT_FALSE(hurled.PredictBallistic({1.0f, 0.1f, 1.0f}, out));
    EXPECT_FALSE(hurled.PredictBallistic({1.0f, 0.0f, 0.0f}, out)) << "a step of 0 would never end";
    EXPECT_TRUE(hurled.segments.empty());
}

// The prediction lands where the arc meets the ground: from 1.8 m at 5 m/s ahead, 0.6 s and 3 m on.
TEST(HurledPath, ThePredictionOverTheGroundLandsWhereTheArcMeetsIt) {
    TestHurled hurled;
    hurled.ground = 0.0f;
    hurled.SetBallisticLaunch({0, 1.8f, 0, 1}, {0, 0, 5, 0});
    CPathPredictResult out;
    ASSERT_TRUE(hurled.PredictBallistic({1.0f, 0.01f, 0.0f}, out));
    EXPECT_NEAR(out.point.z, 3.0f, 0.02f);
    EXPECT_NEAR(out.impactTime, 0.6f, 0.011f);
}

TEST(HurledPath, AFreeFlightFollowsTheArcStepByStepWithTheStepsVelocity) {
    TestHurled hurled;
    hurled.SetBallisticLaunch({0, 2, 0, 1}, {3, 4, 0, 0});
    for (int i = 0; i < 10; ++i)
        hurled.StepFlight(0.05f);
    const Vec4 arc = hurled.GetBallisticPosition(0.5f);
    EXPECT_NEAR(hurled.previousPosition.x, arc.x, 1e-4f);
    EXPECT_NEAR(hurled.previousPosition.y, arc.y, 1e-4f);
    // The velocity is the last step's change over its time: the arc's at the step's middle.
    EXPECT_NEAR(hurled.flightVelocity.y, 4.0f - 10.0f * 0.475f, 1e-3f);
    EXPECT_NEAR(hurled.flightVelocity.x, 3.0f, 1e-4f);
}

TEST(HurledPath, HomingZeroFliesTheFreeArcAndHomingOneReachesTheTargetAfterTheDuration) {
    struct Case {
        float homing;
        Vec4 expected;
    };
    // Target 4 m ahead and 1 m up of a start at 1 m; the free arc starts at rest and falls 5 m in 1 s.
    for (const Case& c : {Case{0.0f, {0, -4, 0, 1}}, Case{1.0f, {0, 2, 4, 1}}, Case{2.0f, {0, 2, 4, 1}}}) {
        TestHurled hurled;
        hurled.hasTarget = true;
        hurled.targetAt = {0, 2, 4, 1};
        hurled.SetHomingLaunch({0, 1, 0, 1}, {0, 1, 4, 0}, 1.0f, &hurled.targetEntity, false, 0.0f, c.homing,
                               true);
        EXPECT_LE(hurled.homing, 1.0f);
        for (int i = 0; i < 100; ++i)
            hurled.StepFlight(0.01f);
        EXPECT_NEAR(hurled.previousPosition.y, c.expected.y, 0.02f) << c.homing;
        EXPECT_NEAR(hurled.previousPosition.z, c.expected.z, 0.02f) << c.homing;
    }
}

TEST(HurledPath, ATrackTimeFreezesTheTargetOffsetSoAMovingTargetIsMissed) {
    for (const float track : {0.0f, 0.2f}) {
        TestHurled hurled;
        hurled.hasTarget = true;
        hurled.targetAt = {0, 1, 4, 1};
        hurled.SetHomingLaunch({0, 1, 0, 1}, {0, 0, 4, 0}, 1.0f, &hurled.targetEntity, false, track, 1.0f,
                               true);
        for (int i = 0; i < 100; ++i) {
            hurled.StepFlight(0.01f);
            hurled.targetAt.x += 0.03f;  // the target walks 3 m to the side over the second
        }
        if (track == 0.0f) {
            EXPECT_NEAR(hurled.previousPosition.x, 3.0f, 0.05f) << "followed to the end";
        } else {
            // Its last point followed is the one it had by 0.2 s: 0.54-0.57 m over.
            EXPECT_NEAR(hurled.targetOffset.x, 0.57f, 0.04f) << "frozen where it was at 0.2 s";
            EXPECT_NEAR(hurled.previousPosition.x, hurled.targetOffset.x, 0.01f)
                << "the moving target is missed";
        }
    }
}

// The homing prediction steps a copy of the flight: a launch homing in 1 s on a point on the ground 4 m
// ahead lands there, and the flight itself is left where it was.
TEST(HurledPath, TheHomingPredictionLandsOnTheTargetAndLeavesTheFlightUntouched) {
    TestHurled hurled;
    hurled.ground = 0.0f;
    hurled.hasTarget = true;
    hurled.targetAt = {0, 0, 4, 1};
    hurled.SetHomingLaunch({0, 1, 0, 1}, {0, -1, 4, 0}, 1.0f, &hurled.targetEntity, false, 0.0f, 1.0f, true);
    CPathPredictResult out;
    ASSERT_TRUE(hurled.PredictHoming({2.0f, 0.01f, 0.0f}, out));
    EXPECT_NEAR(out.point.z, 4.0f, 0.1f);
    EXPECT_NEAR(out.impactTime, 1.0f, 0.03f);
    EXPECT_EQ(hurled.time, 0.0f);
    EXPECT_EQ(hurled.previousPosition.y, 1.0f);
}

TEST(HurledPath, AHomingFlightWhoseTargetIsGoneFliesTheFreeArc) {
    TestHurled hurled;
    hurled.hasTarget = false;
    hurled.SetHomingLaunch({0, 1, 0, 1}, {0, 0, 4, 0}, 1.0f, nullptr, false, 0.0f, 1.0f, true);
    EXPECT_EQ(hurled.targetIndex, -1);
    for (int i = 0; i < 10; ++i)
        hurled.StepFlight(0.1f);
    EXPECT_NEAR(hurled.previousPosition.y, 1.0f - 5.0f, 1e-3f);
    EXPECT_NEAR(hurled.previousPosition.z, 0.0f, 1e-4f);
}

TEST(HurledLock, TheLockedArcsTimeIsTheOneThatRisesTheAmplitudeAboveTheLine) {
    struct Case {
        float amplitude;
        Vec4 gravity;
        float time;
    };
    const Case cases[] = {
        {0.5f, {0, -10, 0, 0}, std::sqrt(0.4f)},  // g T^2 / 8 = 0.5
        {1.25f, {0, -10, 0, 0}, 1.0f},
        {0.5f, {0, 0, -10, 0}, std::sqrt(0.4f)},  // any direction of gravity
        {0.0f, {0, -10, 0, 0}, 0.0f},
        {-1.0f, {0, -10, 0, 0}, 0.0f},
        {NAN, {0, -10, 0, 0}, 0.0f},
        {INFINITY, {0, -10, 0, 0}, 0.0f},
        {0.5f, {0, 0, 0, 0}, 0.0f},  // no gravity: no arc
    };
    for (const Case& c : cases)
        EXPECT_NEAR(LockedArcDuration(c.amplitude, c.gravity), c.time, 1e-5f)
            << c.amplitude << " under " << c.gravity.y << "/" << c.gravity.z;
}

// A hurled object on the plain target rules: g = 10, no world.
class LockHurled : public CObjectHurledBehavior {
  public:
    Vec4 Gravity() const override { return kGravity; }
    bool CastSegment(const Vec4&, const Vec4&, CPathPredictResult&) const override { return false; }
};

TEST(HurledLock, TheLockedLaunchHomesOnThePointInTheArcsTimeRisingTheAmplitude) {
    LockHurled hurled;
    hurled.SetBallisticLaunch({0, 1, 0, 1}, {0, 0, 7.5f, 0});
    // The point's entity is gone (a handle without one): the flight homes on the point it locked on.
    CHotPointHandle point;
    point.index = 0;
    ASSERT_TRUE(
        hurled.SetLockedLaunch({1, -0.5f, 5, 0}, {0, 1, 0, 1}, 1.25f, &point, false, 0.0f, 3.0f, true));
    EXPECT_TRUE(hurled.IsLocked());
    EXPECT_EQ(hurled.mode, CObjectHurledBehavior::kModeHoming);
    EXPECT_FLOAT_EQ(hurled.lockTime, 1.0f);
    EXPECT_FLOAT_EQ(hurled.duration, 1.0f);
    EXPECT_FLOAT_EQ(hurled.homing, 1.0f) << "the match ratio is clamped";
    EXPECT_TRUE(hurled.preview);
    EXPECT_FALSE(hurled.relative);
    EXPECT_NEAR(hurled.lockTarget.x, 1.0f, 1e-6f);
    EXPECT_NEAR(hurled.lockTarget.y, 0.5f, 1e-6f);
    EXPECT_NEAR(hurled.lockTarget.z, 5.0f, 1e-6f);
    float highest = -1e9f, atHalf = 0;
    for (int i = 1; i <= 100; ++i) {
        hurled.StepFlight(0.01f);
        highest = std::max(highest, hurled.previousPosition.y);
        if (i == 50) atHalf = hurled.previousPosition.y;
    }
    EXPECT_NEAR(hurled.previousPosition.x, 1.0f, 0.02f);
    EXPECT_NEAR(hurled.previousPosition.y, 0.5f, 0.02f);
    EXPECT_NEAR(hurled.previousPosition.z, 5.0f, 0.02f);
    // Halfway it stands the amplitude above the line from the start to the point (0.75 m high there).
    EXPECT_NEAR(atHalf, 0.75f + 1.25f, 0.03f);
    EXPECT_GT(highest, 1.9f);

    // A free launch ends the lock but keeps its time for the next search.
    hurled.SetBallisticLaunch({0, 1, 0, 1}, {0, 0, 7.5f, 0});
    EXPECT_FALSE(hurled.IsLocked());
    EXPECT_FLOAT_EQ(hurled.lockTime, 1.0f);
    // A second start begins unlocked.
    hurled.SetLockedLaunch({1, -0.5f, 5, 0}, {0, 1, 0, 1}, 1.25f, nullptr, false, 0.0f, 1.0f, true);
    hurled.Reset();
    EXPECT_FALSE(hurled.locked);
    EXPECT_EQ(hurled.lockTime, 0.0f);
}

TEST(HurledLock, AnAmplitudeWithoutAnArcIsRefusedAndTheFreeLaunchKept) {
    LockHurled hurled;
    hurled.SetBallisticLaunch({0, 1, 0, 1}, {0, 0, 7.5f, 0});
    for (const float amplitude : {0.0f, -0.5f, NAN}) {
        EXPECT_FALSE(
            hurled.SetLockedLaunch({1, 0, 5, 0}, {0, 1, 0, 1}, amplitude, nullptr, false, 0, 1, true))
            << amplitude;
        EXPECT_FALSE(hurled.IsLocked());
        EXPECT_EQ(hurled.mode, CObjectHurledBehavior::kModeBallistic);
        EXPECT_FLOAT_EQ(hurled.startVelocity.z, 7.5f);
    }
}

TEST(HurledContact, TheFilterIgnoresTheObjectsOwnBodyAndTheExemptEntityOnly) {
    FakeController own, wall, heroBody;
    CEntity hero, crate;
    struct Case {
        const char* what;
        const oxPhysController* other;
        const CEntity* otherOwner;
        const CEntity* exempt;
        bool ignored;
    };
    const Case cases[] = {
        {"its own body", &own, nullptr, nullptr, true},
        {"the thrower's body", &heroBody, &hero, &hero, true},
        {"the world", &wall, nullptr, &hero, false},
        {"another entity", &wall, &crate, &hero, false},
        {"the thrower when none is exempt", &heroBody, &hero, nullptr, false},
        {"no body at all", nullptr, nullptr, &hero, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HurledContactIgnored(&own, c.exempt, c.other, c.otherOwner), c.ignored) << c.what;
    // The path's casts skip the same two: the object itself and the exempt entity.
    CEntity self;
    EXPECT_TRUE(HurledPathMayHit(nullptr, &self, &hero)) << "the world";
    EXPECT_TRUE(HurledPathMayHit(&crate, &self, &hero)) << "another entity";
    EXPECT_FALSE(HurledPathMayHit(&self, &self, &hero)) << "the object itself";
    EXPECT_FALSE(HurledPathMayHit(&hero, &self, &hero)) << "the thrower";
    EXPECT_TRUE(HurledPathMayHit(&hero, &self, nullptr)) << "the thrower when none is exempt";
}

TEST(HurledContact, ATapedObjectSticksUnlessTheStruckEntityRefusesIt) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool hasEntity;
        uint32_t options;
        bool sticky;
        int32_t outcome;
    };
    const Case cases[] = {
        {"taped, on the world", kObjectFlagTaped, false, 0, true, 1},
        {"taped, on an entity", kObjectFlagTaped, true, 0x2, true, 1},
        {"taped, on an entity with 0x200", kObjectFlagTaped, true, 0x202, true, 0},
        {"taped, options 0x200 but no entity", kObjectFlagTaped, false, 0x200, true, 1},
        {"not taped", kObjectFlagTakesTape, false, 0, true, 0},
        {"taped, no sticky behaviour", kObjectFlagTaped, false, 0, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HurledContactOutcome(c.flags, c.hasEntity, c.options, c.sticky), c.outcome) << c.what;
}

TEST(TrajectoryDisplay, TheSettingsReadTheirKeysAndRefuseACountOrDurationOutOfRange) {
    struct Case {
        const char* items;
        int32_t segments;
        float duration;
        float centre;
    };
    const Case cases[] = {
        {"", 40, 1.0f, 0.3f},
        {R"({"name": "TrajectorySegmentsCount", "type": "SINT32", "value": 12},
            {"name": "MaxTrajectoryDuration", "type": "FLOAT", "value": 2.5},
            {"name": "CenterRadius", "type": "FLOAT", "value": 0.7})",
         12, 2.5f, 0.7f},
        {R"({"name": "TrajectorySegmentsCount", "type": "SINT32", "value": -3},
            {"name": "MaxTrajectoryDuration", "type": "FLOAT", "value": 0.0})",
         40, 1.0f, 0.3f},
        {R"({"name": "TrajectorySegmentsCount", "type": "SINT32", "value": 2000000})", 40, 1.0f, 0.3f},
    };
    for (const Case& c : cases) {
        CTrajectoryDisplaySettings settings;
        settings.TrajectorySegmentsCount = 7;  // a read starts from the defaults
        std::vector<uint8_t> image = ItemTree(c.items);
        ReadTrajectoryDisplaySettings(settings, Root(image));
        EXPECT_EQ(settings.TrajectorySegmentsCount, c.segments) << c.items;
        EXPECT_FLOAT_EQ(settings.MaxTrajectoryDuration, c.duration) << c.items;
        EXPECT_FLOAT_EQ(settings.CenterRadius, c.centre) << c.items;
    }
}

// ---- The flight on an object

using HurledWorld = zorva::test::MapBehaviorWorld;

class HurledFlightTest : public zorva::test::ObjectModelTest {
  protected:
    HurledFlightTest() {
        SetBehaviorWorld(&world);
        image = ItemTree("");
        object.classDesc = &CInventoryObject::s_ClassDesc;
        object.Load(nullptr, Root(image));
        object.body = &body;
        body.active = true;
        body.inWorld = true;
        body.motionType = kPhysMotionDynamic;
        body.quality = 5;
        for (CObjectBehavior* b : std::initializer_list<CObjectBehavior*>{&hurled, &lying, &sticky}) {
            b->Load(nullptr, Root(image));
            b->owner = &object;
        }
        hurled.classDesc = &CObjectHurledBehavior::s_ClassDesc;
        lying.classDesc = &CObjectStaticBehavior::s_ClassDesc;
        sticky.classDesc = &CObjectStaticBehavior::s_ClassDesc;
        world.behaviors[MakeClassCode("OALH")] = &hurled;
        world.behaviors[MakeClassCode("OSTA")] = &lying;
        object.beginBehavior = &lying;
    }
    ~HurledFlightTest() override {
        object.SetBehavior(nullptr, -1);
        object.body = nullptr;
        object.ClearRuntime();
        SetBehaviorWorld(nullptr);
    }
    void Launch() {
        hurled.SetBallisticLaunch({1, 2, 3, 1}, {0, 0, 6, 0});
        ASSERT_TRUE(object.SetBehaviorByCode(MakeClassCode("OALH"), -1));
    }
    int32_t Contact(CEntity* owner, oxPhysController* other) {
        CInventoryObject::CContact contact;
        contact.otherOwner = owner;
        contact.otherBody = other;
        CMsgObjectEvent event(kObjectEventContact, &contact);
        return hurled.HandleObjectEvent(&object, event);
    }

    HurledWorld world;
    FakeController body, wall;
    CInventoryObject object;
    TestHurled hurled;
    CObjectStaticBehavior lying, sticky;
    std::vector<uint8_t> image;
};

TEST_F(HurledFlightTest, TheFlightDrivesTheKeyframedBodyFromTheStartAndGivesItBackFlying) {
    Launch();
    EXPECT_EQ(body.motionType, int32_t(kPhysMotionKeyframed));
    EXPECT_EQ(body.updateHook, &hurled);
    EXPECT_TRUE(body.HasListener(&g_ObjectContactListener));
    EXPECT_EQ(body.matrix.r[3].y, 2.0f) << "placed at the path's start";
    EXPECT_EQ(body.linear.z, 6.0f) << "with the launch velocity at time 0";
    oxPhysStepInfo step;
    step.stepTime = 0.1f;
    hurled.Update(&body, 1, step, 0);
    EXPECT_EQ(hurled.time, 0.0f) << "only the step before integration drives it";
    hurled.Update(&body, 0, step, 0);
    EXPECT_NEAR(hurled.time, 0.1f, 1e-6f);
    EXPECT_NEAR(body.linear.z, 6.0f, 1e-4f);
    EXPECT_NEAR(body.linear.y, -0.5f, 1e-4f) << "the step's change over its time";
    // The ground ends the flight: the strike reaches the object as its contact, and the static behaviour
    // takes over with the body dynamic again, its quality back and flying on.
    hurled.ground = 1.9f;
    hurled.Update(&body, 0, step, 0);
    EXPECT_TRUE(hurled.struck);
    hurled.Manage();
    EXPECT_EQ(object.RunningBehaviorCode(), MakeClassCode("OSTA"));
    EXPECT_EQ(body.motionType, int32_t(kPhysMotionDynamic));
    EXPECT_EQ(body.quality, 5);
    EXPECT_EQ(body.updateHook, nullptr);
    EXPECT_NEAR(body.linear.z, 6.0f, 1e-4f);
    EXPECT_LT(body.linear.y, -1.0f);
}

TEST_F(HurledFlightTest, AContactWithItselfOrTheThrowerIsIgnoredAndAnyOtherEndsTheFlight) {
    CEntity thrower, crate;
    hurled.exemptEntity = &thrower;
    Launch();
    Contact(&thrower, &wall);
    EXPECT_EQ(object.RunningBehaviorCode(), MakeClassCode("OALH"));
    Contact(nullptr, &body);
    EXPECT_EQ(object.RunningBehaviorCode(), MakeClassCode("OALH"));
    Contact(&crate, &wall);
    EXPECT_EQ(object.RunningBehaviorCode(), MakeClassCode("OSTA"));
}

TEST_F(HurledFlightTest, ATapedObjectSticksWhereItStrikesUnlessTheEntityRefuses) {
    world.behaviors[MakeClassCode("OSTK")] = &sticky;
    object.objectFlags |= kObjectFlagTaped;
    CEntity refusing;
    refusing.options = 0x200;
    Launch();
    Contact(&refusing, &wall);
    EXPECT_EQ(object.runningBehavior, &lying) << "0x200 refuses the tape";
    Launch();
    EXPECT_EQ(Contact(nullptr, &wall), 1);
    EXPECT_EQ(object.runningBehavior, &sticky);
}

TEST_F(HurledFlightTest, ThePreviewPredictsTheLandingOfAWholeObjectOnlyAndALostThrowEndsFalling) {
    hurled.ground = 0.0f;
    hurled.SetBallisticLaunch({0, 2, 0, 1}, {0, 0, 5, 0});
    hurled.UpdatePathPreview(0.0f);
    EXPECT_TRUE(hurled.lastPreview.hit);
    EXPECT_NEAR(hurled.lastPreview.point.z, 5.0f * std::sqrt(0.4f), 0.05f);
    object.stateBits |= kObjectStateBroken;
    hurled.UpdatePathPreview(0.0f);
    EXPECT_FALSE(hurled.lastPreview.hit) << "a broken object shows no path";
    object.stateBits = 0;
    // Nothing under the path: after 30 s it is let fall under the static behaviour.
    hurled.ground = -1e9f;
    Launch();
    oxPhysStepInfo step;
    step.stepTime = 1.0f;
    for (int i = 0; i < 29; ++i)
        hurled.Update(&body, 0, step, 0);
    hurled.Manage();
    EXPECT_EQ(object.RunningBehaviorCode(), MakeClassCode("OALH"));
    hurled.Update(&body, 0, step, 0);
    hurled.Update(&body, 0, step, 0);
    hurled.Manage();
    EXPECT_EQ(object.RunningBehaviorCode(), MakeClassCode("OSTA"));
}

// The frame's preview handed to the drawing: a throw that strikes nothing within the duration shows the
// whole ribbon and no marker; one that lands ends the ribbon at the landing, where the marker is.
TEST_F(HurledFlightTest, ThePreviewHandsTheRibbonToTheLandingAndAMarkerOnlyWhereItStrikes) {
    int materialStandIn = 0;
    g_TrajectoryDisplayMaterials.trajMaterial.first = &materialStandIn;
    const CTrajectoryDisplaySettings kept = g_TrajectoryDisplaySettings;
    g_TrajectoryDisplaySettings.TrajectorySegmentsCount = 10;
    g_TrajectoryDisplaySettings.MaxTrajectoryDuration = 1.0f;
    CPathPreviewFrame& frame = PendingPathPreview();
    struct Case {
        float ground;
        bool marker;
        float endZ;  // the ribbon's last point
    };
    // From 2 m up at 5 m/s under g = 10: it meets the ground after sqrt(0.4) s, 3.16 m on.
    const Case cases[] = {{-1000.0f, false, 5.0f}, {0.0f, true, 5.0f * std::sqrt(0.4f)}};
    for (const Case& c : cases) {
        ClearPathPreview();
        hurled.ground = c.ground;
        hurled.SetBallisticLaunch({0, 2, 0, 1}, {0, 0, 5, 0});
        hurled.UpdatePathPreview(0.0f);
        ASSERT_EQ(frame.ribbon.size(), 11u) << c.ground;
        EXPECT_EQ(frame.hasMarker, c.marker) << c.ground;
        EXPECT_NEAR(frame.ribbon.front().position.y, 2.0f, 1e-4f);
        EXPECT_NEAR(frame.ribbon.back().position.z, c.endZ, 0.06f) << c.ground;
        if (c.marker) {
            EXPECT_NEAR(frame.impactPoint.z, c.endZ, 0.06f);
        }
    }
    // Without its material no ribbon is handed over; a broken object hands over nothing.
    g_TrajectoryDisplayMaterials.trajMaterial.first = nullptr;
    ClearPathPreview();
    hurled.UpdatePathPreview(0.0f);
    EXPECT_TRUE(frame.ribbon.empty());
    EXPECT_TRUE(frame.hasMarker) << "the marker has its own materials";
    ClearPathPreview();
    object.stateBits |= kObjectStateBroken;
    hurled.UpdatePathPreview(0.0f);
    EXPECT_FALSE(frame.hasMarker);
    object.stateBits = 0;
    g_TrajectoryDisplaySettings = kept;
    ClearPathPreview();
}

TEST_F(HurledFlightTest, WithoutABodyTheThrowFliesNothingAndLeavesNoHook) {
    object.body = nullptr;
    Launch();
    EXPECT_EQ(body.updateHook, nullptr);
    EXPECT_EQ(body.motionType, int32_t(kPhysMotionDynamic));
    object.SetBehaviorByCode(MakeClassCode("OSTA"), -1);
    EXPECT_EQ(body.motionType, int32_t(kPhysMotionDynamic));
}

// A hand throw's aimed launch: the object runs its hurled behaviour on the locked arc to the fixed point
// (no hot point, wholly homed, no preview), starting where the hand let it go, with the thrown body part
// recorded; an amplitude without an arc changes nothing.
TEST_F(HurledFlightTest, AHandThrowsLockedLaunchFliesTheArcToTheFixedPointFromTheHand) {
    float arcTime = -1.0f;
    EXPECT_FALSE(LaunchHurledObjectLocked(&hurled, &object, {0, 0, 5, 0}, {1, 2, 3, 1}, 0.0f, 7, arcTime));
    EXPECT_NE(object.RunningBehaviorCode(), MakeClassCode("OALH"));
    EXPECT_FALSE(hurled.IsLocked());
    EXPECT_EQ(hurled.launchBodyMode, -1);
    EXPECT_FALSE(LaunchHurledObjectLocked(nullptr, &object, {0, 0, 5, 0}, {1, 2, 3, 1}, 1.0f, 7, arcTime));
    EXPECT_FALSE(LaunchHurledObjectLocked(&hurled, nullptr, {0, 0, 5, 0}, {1, 2, 3, 1}, 1.0f, 7, arcTime));

    ASSERT_TRUE(LaunchHurledObjectLocked(&hurled, &object, {0, 0, 5, 0}, {1, 2, 3, 1}, 1.25f, 7, arcTime));
    EXPECT_EQ(object.RunningBehaviorCode(), MakeClassCode("OALH"));
    EXPECT_TRUE(hurled.IsLocked());
    EXPECT_NEAR(arcTime, std::sqrt(8.0f * 1.25f / 10.0f), 1e-5f) << "the arc rising 1.25 m under g 10";
    EXPECT_FLOAT_EQ(hurled.lockTime, arcTime);
    EXPECT_FLOAT_EQ(hurled.homing, 1.0f);
    EXPECT_EQ(hurled.trackTime, 0.0f);
    EXPECT_FALSE(hurled.preview);
    EXPECT_FALSE(hurled.lockPoint.index >= 0 && hurled.lockPoint.Entity());
    EXPECT_FLOAT_EQ(hurled.lockTarget.z, 8.0f);
    EXPECT_FLOAT_EQ(hurled.lockTarget.y, 2.0f);
    EXPECT_EQ(hurled.launchBodyKey, 7u);
    EXPECT_EQ(hurled.launchBodyMode, 3);
    EXPECT_EQ(body.motionType, int32_t(kPhysMotionKeyframed));
    EXPECT_EQ(body.matrix.r[3].z, 3.0f) << "the flight starts at the hand";
    // A second start forgets the thrown part.
    object.SetBehaviorByCode(MakeClassCode("OSTA"), -1);
    hurled.Reset();
    EXPECT_EQ(hurled.launchBodyMode, -1);
    EXPECT_EQ(hurled.launchBodyKey, 0u);
}

}  // namespace
}  // namespace hurled_test
