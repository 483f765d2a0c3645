// The launch hand's aim, charge and throw: the charge by the aim's pitch against the view's limit, the
// launch frame and velocity, and the run of its states from the aim press to the hand given back.
#include "game/hero/hands/launch/launch_hand.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "game/hero/entity/hero_entity.h"
#include "game/hero/entity/hero_services.h"
#include "game/inventory/objects/hurled_behavior.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_host.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace launch_hand_test {
namespace {

// Checks the charge at both ends of the view's range, beyond them, in between, and for limits that
// are negative or zero.
TEST(LaunchCharge, FollowsThePitchBetweenTheViewsLimits) {
    struct Case {
        float limit, pitch, expected;
    };
    // Between the ends the values follow (limit - pitch) / (2 x limit): for limit 0.8 and pitch
    // 0.4 that is 0.4 / 1.6 = 0.25. With limit -0.8 the same pitch gives -1.2 / -1.6 = 0.75, so
    // the sign of the limit turns the scale round. Results stay within 0 and 1, and a zero limit,
    // where the division has no answer, gives 1 below zero and 0 otherwise.
    const Case cases[] = {
        {0.8f, 0.8f, 0.0f},   {0.8f, 1.2f, 0.0f},  {0.8f, -0.8f, 1.0f},  {0.8f, -1.5f, 1.0f},
        {0.8f, 0.0f, 0.5f},   {0.8f, 0.4f, 0.25f}, {0.8f, -0.4f, 0.75f}, {-0.8f, -0.8f, 0.0f},
        {-0.8f, -1.0f, 0.0f}, {-0.8f, 0.8f, 1.0f}, {-0.8f, 0.0f, 0.5f},  {-0.8f, 0.4f, 0.75f},
        {0.0f, 0.0f, 0.0f},   {0.0f, -0.1f, 1.0f}, {0.0f, 0.1f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(LaunchCharge(c.pitch, c.limit), c.expected)
            << "limit " << c.limit << " pitch " << c.pitch;
}

// Compares x, y and z but not w, so a test that cares about w has to check it itself.
void ExpectNear(const Vec4& a, const Vec4& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

TEST(LaunchFrame, TurnsTheHerosFrontByThePitchAndPlacesTheOriginBeforeHisPelvis) {
    // The offset has height and depth but no sideways part. A pitch therefore mixes its y and z,
    // and the origin's x moves just when the hero himself is turned.
    const Vec4 pelvis{1, 2, 3, 1}, offset{0, 0.3f, 0.4f, 0};
    struct Case {
        const char* what;
        Mat44 hero;
        float pitch, extra;
        Vec4 direction, origin;
    };
    Mat44 turned = Mat44RotationY(1.5707963f);  // his front along +x
    turned.r[3] = {50, 0, 60, 1};               // his translation is not the frame's
    const float s = std::sin(0.5f), c = std::cos(0.5f);
    // Negative pitch aims up. At -0.5 the offset turns with the aim: its 0.4 of depth adds 0.4 x
    // sin to the height and its 0.3 of height takes 0.3 x sin from the depth. For the turned hero
    // the depth runs along x, so the origin's x is 1 + 0.4 = 1.4 and z stays at the pelvis's 3.
    const Case cases[] = {
        {"level", kMat44Identity, 0, 0, {0, 0, 1, 0}, {1, 2.3f, 3.4f, 1}},
        {"aiming up",
         kMat44Identity,
         -0.5f,
         0,
         {0, s, c, 0},
         {1, 2 + 0.3f * c + 0.4f * s, 3 - 0.3f * s + 0.4f * c, 1}},
        {"aiming down",
         kMat44Identity,
         0.5f,
         0,
         {0, -s, c, 0},
         {1, 2 + 0.3f * c - 0.4f * s, 3 + 0.3f * s + 0.4f * c, 1}},
        {"the extra angle turns the direction, not the origin",
         kMat44Identity,
         0,
         0.5f,
         {0, -s, c, 0},
         {1, 2.3f, 3.4f, 1}},
        {"turned hero", turned, 0, 0, {1, 0, 0, 0}, {1.4f, 2.3f, 3, 1}},
    };
    for (const Case& k : cases) {
        // Row 2 of the frame is the direction of the throw and row 3 its origin, the layout
        // LaunchVelocity reads the direction from.
        const Mat44 frame = LaunchFrame(k.hero, k.pitch, k.extra, pelvis, offset);
        ExpectNear(frame.r[2], k.direction, k.what);
        ExpectNear(frame.r[3], k.origin, k.what);
    }
}

TEST(LaunchVelocity, IsTheDirectionTimesTheMinimumPlusTheMaximumByTheCharge) {
    Mat44 frame = kMat44Identity;
    // A direction of length one, since 0.36 + 0.64 = 1, so y and z of the velocity are 0.6 and 0.8
    // of the speed.
    frame.r[2] = {0, 0.6f, 0.8f, 0};
    struct Case {
        float charge, minPower, maxPower, speed;
    };
    // The minimum is added to the scaled maximum and is not the lower end of a range: minimum 5,
    // maximum 15 and full charge give 20, above the maximum itself.
    const Case cases[] = {{1, 0, 15, 15}, {0, 0, 15, 0}, {0.5f, 0, 15, 7.5f}, {1, 5, 15, 20}, {0, 5, 15, 5}};
    for (const Case& c : cases) {
        const Vec4 v = LaunchVelocity(frame, c.charge, c.minPower, c.maxPower);
        EXPECT_NEAR(v.y, 0.6f * c.speed, 1e-5f) << c.charge << " " << c.minPower;
        EXPECT_NEAR(v.z, 0.8f * c.speed, 1e-5f) << c.charge << " " << c.minPower;
        EXPECT_EQ(v.w, 0.0f);
    }
}

// The height lies midway between the look point's own and that of a line drawn from the launch
// origin through the highest point of the path, taken at the look point's horizontal distance.
TEST(LaunchLookHeight, AveragesTheLookPointWithTheLineThroughThePathsApex) {
    struct Case {
        const char* what;
        Vec4 origin, velocity, look;
        float height;
    };
    // Matters just where origin and highest point have no horizontal distance between them, as for
    // a level, downward or straight upward throw, and the line would have no direction of its own.
    const Vec4 forward{0, 0, 1, 0};
    const Case cases[] = {
        // Apex after 0.5 s at (0, 2.25, 2.5): the line climbs 1.25 over 2.5 m, 3.5 at 5 m ahead.
        {"thrown up", {0, 1, 0, 1}, {0, 5, 5, 0}, {0, 0, 5, 1}, (0.0f + 3.5f) / 2},
        // The same apex from further off: 1 + 1.25 x 10 / 2.5 = 6.
        {"looking further", {0, 1, 0, 1}, {0, 5, 5, 0}, {0, 0, 10, 1}, (0.0f + 6.0f) / 2},
        // Level: the apex is the origin, the forward axis stands in and the line stays at its height.
        {"thrown level", {0, 1.5f, 0, 1}, {0, 0, 7.5f, 0}, {0, 0, 5, 1}, (0.0f + 1.5f) / 2},
        // Down: the highest point is the origin itself (not an apex behind him), the line level.
        {"thrown down", {0, 1.5f, 0, 1}, {0, -2, 5, 0}, {0, 0, 5, 1}, (0.0f + 1.5f) / 2},
        // Straight up: the apex above the origin (no way ahead), the line along his level forward axis.
        {"thrown straight up", {0, 1, 0, 1}, {0, 4, 0, 0}, {0, 0.5f, 5, 1}, (0.5f + 1.0f) / 2},
        // Sideways the distances are horizontal: apex (2.5, 2.25, 0), look 5 m along x.
        {"thrown to his right", {0, 1, 0, 1}, {5, 5, 0, 0}, {5, 0, 0, 1}, (0.0f + 3.5f) / 2},
        // Away from the world's origin the distances are the look point's and the apex's from the launch.
        {"thrown far from the origin", {100, 1, -40, 1}, {5, 5, 0, 0}, {105, 0, -40, 1}, (0.0f + 3.5f) / 2},
    };
    // Gravity is -10, so an upward speed of 5 rises 25 / 20 = 1.25 m. In the first case the line
    // stands at 1 + 2 x 1.25 = 3.5 above the look point's place, and with the look point at height
    // 0 the answer is 1.75.
    for (const Case& c : cases)
        EXPECT_NEAR(LaunchLookHeight(c.origin, c.velocity, c.look, forward, -10.0f), c.height, 1e-4f)
            << c.what;
}

// The launch hand with its world replaced: its state changes and its throw are noted.
class TestLaunch : public CHeroLaunchHandBase {
  public:
    void SetStateWithAnim(int32_t next, int64_t, int64_t overrideId) override {
        log.push_back("state " + std::to_string(next) +
                      (overrideId >= 0 ? " node " + std::to_string(overrideId) : ""));
        const int32_t old = state;
        // Just the leave hook runs here. A test built on this class that needs what happens on
        // entering a state calls EnterState itself, while CameraLaunch adds the call to its own
        // version.
        LeaveState(old, next);
        state = next;
    }
    bool HandLayerEnded() const override { return ended; }
    bool InSubjectiveView() const override { return subjective; }
    float AimPitch() const override { return pitch; }
    // With this limit a pitch of -0.8 is the full charge, 0 is half and 0.8 is none.
    float AimPitchLimit() const override { return 0.8f; }
    // An unturned hero at the identity keeps his front along z. The launch origin then comes from
    // the pelvis below plus the hand's offset turned by the pitch, which the tests can work out by
    // hand.
    Mat44 HeroWorld() const override { return kMat44Identity; }
    Vec4 PelvisPosition() const override { return {10, 1, 20, 1}; }
    bool LaunchPressed() const override { return launch; }
    bool AimHeld() const override { return aim; }
    void EnterLaunchView() override {
        // View lines are off unless a test asks for them, so the logs of the other tests hold
        // nothing but states and throws.
        if (logViews) log.push_back("launch view");
    }
    void RestoreView() override {
        if (logViews) log.push_back("view back");
    }
    // Notes the throw and keeps its origin and velocity for checking; no object is needed in the
    // hand.
    void LaunchHeld(const Vec4& origin, const Vec4& velocity) override {
        log.push_back("launch");
        launchedFrom = origin;
        launchedAt = velocity;
    }

    std::vector<std::string> log;
    bool ended = false, subjective = false, launch = false, aim = true, logViews = false;
    float pitch = 0;
    Vec4 launchedFrom{}, launchedAt{};
};

using Log = std::vector<std::string>;

// Brings the hand from its hold into the aim by the same event the handle press sends, then clears
// the log, so each test starts aiming with an empty log.
class LaunchFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BindObjectHost(&frameTime, &paused, nullptr);
        hand.state = CHeroLaunchHandBase::kHold;
        // Without an extra angle the throw goes exactly along the aim, which the expected
        // velocities below take for granted.
        hand.LaunchExtraAngle = 0;
        EXPECT_TRUE(hand.SendHandEvent(4, 3));
        hand.log.clear();
    }
    // The host holds pointers to this fixture's frame time and pause flag, so they are withdrawn
    // before the fixture goes.
    void TearDown() override { BindObjectHost(nullptr, nullptr, nullptr); }
    float frameTime = 1.0f / 30.0f;
    bool paused = false;
    TestLaunch hand;
};

TEST_F(LaunchFrameTest, TheLaunchPressThrowsWithTheChargeOfTheAimOnceTheLaunchHasPlayed) {
    // The charge is worked out anew in each aiming frame: (0.8 + 0.4) / 1.6 = 0.75.
    hand.pitch = -0.4f;  // up: three quarters of the charge
    hand.Manage();
    EXPECT_EQ(hand.state, CHeroLaunchHandBase::kAiming);
    EXPECT_FLOAT_EQ(hand.LaunchChargeNow, 0.75f);
    hand.pitch = -0.8f;  // fully up: the full charge
    hand.launch = true;
    hand.Manage();
    EXPECT_EQ(hand.log, Log{"state 11"});
    // The request marks a throw that has been started and not yet carried out. It stays until the
    // object leaves the hand and is back at 0 afterwards.
    EXPECT_EQ(hand.PendingHandRequest, CHeroLaunchHandBase::kLaunchPending);
    // Letting the button go does not call the throw off; from here it waits just for the hand's
    // animation.
    hand.launch = false;
    hand.Manage();
    EXPECT_EQ(hand.log, Log{"state 11"}) << "nothing flies before the launch has played";
    hand.ended = true;
    hand.Manage();
    EXPECT_EQ(hand.log, (Log{"state 11", "launch", "state 12"}));
    EXPECT_EQ(hand.PendingHandRequest, 0);
    const float s = std::sin(0.8f), c = std::cos(0.8f);
    // Full charge with no minimum gives a speed of 15, split by the pitch of 0.8 into 15 x sin
    // upward and 15 x cos forward.
    ExpectNear(hand.launchedAt, {0, 15 * s, 15 * c, 0}, "the full charge along the aim");
    // The pelvis at (10, 1, 20) plus the offset (0, 0.3, 0.4) turned up by 0.8, the same sum as in
    // the LaunchFrame cases.
    ExpectNear(hand.launchedFrom, {10, 1 + 0.3f * c + 0.4f * s, 20 - 0.3f * s + 0.4f * c, 1}, "the origin");
    EXPECT_EQ(hand.handFlags & CHeroHandBehavior::kFinishMark, 0u);
    // ended is still true, so this frame closes the recovery. The finish mark is set now and not
    // on entering state 12, because the recovery has to play first.
    hand.Manage();
    EXPECT_NE(hand.handFlags & CHeroHandBehavior::kFinishMark, 0u) << "the hand is not given back";
}

TEST_F(LaunchFrameTest, APowerCurveMapsTheChargeBeforeThePowerAndTheThrowTakesItsSpeed) {
    // A curve that halves the charge: aiming fully up gives half the power, level a quarter.
    CCurve half;
    // The points run from (0, 0) to (1, 0.5), and the tangents below have the same slope of one
    // half, so the curve is a straight line and its result is simply half of what goes in.
    static const CurvePoint keys[2] = {{0.0f, 0.0f}, {1.0f, 0.5f}};
    static const CurvePoint flat[2] = {{1.0f, 0.5f}, {1.0f, 0.5f}};
    half.curve.keys = {2, 2, keys};
    half.curve.tangentsIn = {2, 2, flat};
    half.curve.tangentsOut = {2, 2, flat};
    hand.LaunchPowerCurve = &half;
    hand.LaunchMinPower = 2.0f;
    // The charge expected is the one after the curve: fully up 1 becomes 0.5, level 0.5 becomes
    // 0.25, and fully down stays 0. LaunchChargeNow holds this mapped value, not the raw one.
    for (const auto& [pitch, charge] :
         {std::pair{-0.8f, 0.5f}, std::pair{0.0f, 0.25f}, std::pair{0.8f, 0.0f}}) {
        hand.pitch = pitch;
        hand.Manage();
        EXPECT_NEAR(hand.LaunchChargeNow, charge, 1e-3f) << pitch;
        const float speed = std::sqrt(hand.LaunchVelocityNow.y * hand.LaunchVelocityNow.y +
                                      hand.LaunchVelocityNow.z * hand.LaunchVelocityNow.z);
        // With a minimum of 2 the speeds are 2 + 7.5 = 9.5, 2 + 3.75 = 5.75 and 2, so the curve
        // acts on the charge and leaves the minimum untouched.
        EXPECT_NEAR(speed, 2.0f + 15.0f * charge, 1e-2f) << pitch;
    }
    // The curve is a local and the hand belongs to the fixture, so the pointer must not outlive
    // this test.
    hand.LaunchPowerCurve = nullptr;
}

// Takes the hand away at each stage of a throw and counts the view lines: one "launch view" and
// one "view back" in every case.
TEST(LaunchView, IsTakenOnTheAimKeptThroughTheLaunchAndGivenBackOnceWhereverTheHandEnds) {
    float frameTime = 1.0f / 30.0f;
    bool paused = false;
    BindObjectHost(&frameTime, &paused, nullptr);
    struct Case {
        const char* what;
        bool launch;   // the launch button pressed while aiming
        bool endAt;    // the hand taken away at that point
        int endState;  // ... in this state
        Log log;
    };
    // "view back" follows "state 12" because the state line is written before the leave hook runs.
    // The last row equals the first: the view was already returned on leaving state 11, so ending
    // the hand in 12 must not return it again.
    const Case cases[] = {
        {"thrown", true, false, 0, {"launch view", "state 11", "launch", "state 12", "view back"}},
        {"the aim let go", false, false, 0, {"launch view", "state 2 node 4302", "view back"}},
        {"taken away aiming", false, true, 10, {"launch view", "view back"}},
        {"taken away launching", true, true, 11, {"launch view", "state 11", "view back"}},
        {"taken away recovering",
         true,
         true,
         12,
         {"launch view", "state 11", "launch", "state 12", "view back"}},
    };
    for (const Case& c : cases) {
        TestLaunch hand;
        hand.logViews = true;
        hand.state = CHeroLaunchHandBase::kHold;
        // This double does not run the enter hook on a state change, so the entry that takes the
        // view is called directly with the states it would have been given.
        hand.EnterState(CHeroLaunchHandBase::kAiming, CHeroLaunchHandBase::kHold);  // the aim press's entry
        hand.state = CHeroLaunchHandBase::kAiming;
        hand.launch = c.launch;
        // The aim button follows the launch flag: in the cases without a launch the aim is let go.
        hand.aim = c.launch;
        if (c.endAt && c.endState == 10) {
            hand.End(nullptr);
        } else {
            hand.Manage();  // the launch press, or the aim let go (refused once outside the first-person
                            // view)
            hand.Manage();
            // The button is released before the throw, so the rest of the run depends on the
            // animation's end and not on a button still held.
            hand.launch = false;
            if (c.endAt && c.endState == 11) {
                hand.End(nullptr);
            } else {
                hand.ended = true;
                hand.Manage();
                // By now the object has flown and the hand is in state 12, which is the third
                // point at which it can be taken away.
                if (c.endAt) hand.End(nullptr);
            }
        }
        EXPECT_EQ(hand.log, c.log) << c.what;
    }
    BindObjectHost(nullptr, nullptr, nullptr);
}

// The throw's start is the hero's audio action of the frame (24), what the AI hears of him; the aim and
// the recovery make no sound.
TEST_F(LaunchFrameTest, TheLaunchTellsTheHeroItsHandActionAsItStarts) {
    struct Case {
        int32_t next, old;
        int32_t audio;
    };
    // The hero starts each case with 7, a value that differs from 24, so a 7 at the end means the
    // entry left his action alone.
    const Case cases[] = {{CHeroLaunchHandBase::kLaunching, CHeroLaunchHandBase::kAiming, 24},
                          {CHeroLaunchHandBase::kAiming, CHeroLaunchHandBase::kHold, 7},
                          {CHeroLaunchHandBase::kRecovering, CHeroLaunchHandBase::kLaunching, 7}};
    for (const Case& c : cases) {
        VoskarEntity hero;
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hero.audioActionId = 7;
        hand.owner = &hero;
        // Called directly, since the state change of this double leaves the enter hook out.
        hand.EnterState(c.next, c.old);
        EXPECT_EQ(hero.audioActionId, c.audio) << c.old << " -> " << c.next;
        // The hero dies at the end of each round while the hand stays, so the hand has to let go
        // of him here.
        hand.owner = nullptr;
    }
}

// Counts the frames between the aim button going up and the hand returning to its hold.
TEST_F(LaunchFrameTest, LettingTheAimGoIsRefusedOnceOutsideTheSubjectiveViewAndNeverThrows) {
    struct Case {
        const char* what;
        bool subjective;
        int frames;
    };
    const Case cases[] = {{"third-person view: the second frame", false, 2},
                          {"subjective view: at once", true, 1}};
    for (const Case& c : cases) {
        // A fresh hand hides the fixture's own, so no release armed in the case before can shorten
        // this one.
        TestLaunch hand;
        hand.state = CHeroLaunchHandBase::kHold;
        ASSERT_TRUE(hand.SendHandEvent(4, 3));
        hand.log.clear();
        hand.subjective = c.subjective;
        hand.aim = false;
        // Runs one round for the third-person case and none for the subjective one. The refused
        // frame keeps the aim and sets ReleaseArmed; the Manage after the loop finds it set and
        // ends the aim.
        for (int i = 1; i < c.frames; ++i) {
            hand.Manage();
            EXPECT_EQ(hand.state, CHeroLaunchHandBase::kAiming) << c.what;
            EXPECT_EQ(hand.ReleaseArmed, 1) << c.what;
        }
        hand.Manage();
        // The whole log is compared, so it also shows that no launch state and no throw came in
        // between.
        EXPECT_EQ(hand.log, Log{"state 2 node 4302"}) << c.what;
    }
}

// The release is armed by hand while the aim button stays held, a pairing that the run of frames
// in the test before does not reach.
TEST_F(LaunchFrameTest, AnArmedReleaseKeepsAimingWhileTheAimIsHeldOutsideTheSubjectiveView) {
    hand.ReleaseArmed = 1;
    hand.Manage();
    EXPECT_EQ(hand.state, CHeroLaunchHandBase::kAiming);
    EXPECT_EQ(hand.log, Log{});
    // The button is still held, so the stop comes from the armed release together with the view,
    // not from letting go.
    hand.subjective = true;
    hand.Manage();
    EXPECT_EQ(hand.log, Log{"state 2 node 4302"}) << "armed, the subjective view stops the aim";
}

TEST_F(LaunchFrameTest, ALaunchPressInTheFrameTheAimGoesThrows) {
    // Both happen in one frame. The launch is taken first: the log has state 11 and no return to
    // the hold.
    hand.aim = false;
    hand.launch = true;
    hand.Manage();
    EXPECT_EQ(hand.log, Log{"state 11"});
}

// The lock with its search replaced: what the search is asked and what it finds.
class LockingLaunch : public TestLaunch {
  public:
    bool FindLockPoint(const Mat44& launch, const Vec4& velocity, float limit, const Vec4&,
                       CHotPointHandle& found) override {
        ++searches;
        searchedFrom = launch;
        searchedVelocity = velocity;
        timeLimit = limit;
        // A failed search returns before it touches found, so the caller has no point to work
        // with.
        if (!findsPoint) return false;
        found.index = 2;
        return true;
    }
    bool LockPointMatrix(const CHotPointHandle& point, Mat44& out) const override {
        // Answers for index 2 alone, the one FindLockPoint gives out, so a lock can only come
        // about if the found handle is the one passed on.
        if (!pointHasMatrix || point.index != 2) return false;
        out = kMat44Identity;
        out.r[3] = pointAt;
        return true;
    }
    bool findsPoint = true, pointHasMatrix = true;
    Vec4 pointAt{11, 0.5f, 25, 1};
    int searches = 0;
    Mat44 searchedFrom = kMat44Identity;
    Vec4 searchedVelocity{};
    float timeLimit = 0;
};

// Fixes gravity at -10 straight down, which gives the arcs round times.
class FlatHurled : public CObjectHurledBehavior {
  public:
    Vec4 Gravity() const override { return {0, -10, 0, 0}; }
};

// LockLaunch is tried with everything it needs and then with one thing missing at a time.
TEST(LaunchLock, LocksOnlyWithTheLockOnAHurledObjectInHisFirstPersonViewOnAPointWithAMatrix) {
    struct Case {
        const char* what;
        bool useLock, hurled, subjective, found, matrix;
        bool searched, locked;
    };
    // The searched column tells where a refusal falls. A lock switched off, no hurled behaviour or
    // the wrong view stop it before the search; a search without a result or a point without a
    // matrix stop it after one search.
    const Case cases[] = {
        {"all there", true, true, true, true, true, true, true},
        {"UseLock off", false, true, true, true, true, false, false},
        {"no hurled behaviour", true, false, true, true, true, false, false},
        {"not in his first-person view", true, true, false, true, true, false, false},
        {"no hot point found", true, true, true, false, true, true, false},
        {"a hot point without a matrix", true, true, true, true, false, true, false},
    };
    for (const Case& c : cases) {
        LockingLaunch hand;
        hand.UseLock = c.useLock ? 1 : 0;
        hand.subjective = c.subjective;
        hand.findsPoint = c.found;
        hand.pointHasMatrix = c.matrix;
        FlatHurled hurled;
        const Vec4 origin{10, 1.5f, 20, 1};
        // The free flight is set up before the lock is tried. A refused lock has to leave it as it
        // is, which is why the mode is checked again below.
        hurled.SetBallisticLaunch(origin, {0, 0, 7.5f, 0});
        EXPECT_EQ(hand.LockLaunch(c.hurled ? &hurled : nullptr, origin, false, 0.0f), c.locked) << c.what;
        EXPECT_EQ(hand.searches, c.searched ? 1 : 0) << c.what;
        EXPECT_EQ(hurled.IsLocked(), c.locked) << c.what;
        if (!c.locked) {
            EXPECT_EQ(hurled.mode, CObjectHurledBehavior::kModeBallistic) << c.what;
        }
    }
}

// Follows one successful lock from the arguments of its search to the values it leaves in the
// hurled object.
TEST(LaunchLock, TheLockedLaunchTakesTheHandsAmplitudeTimeAndRatioTowardThePoint) {
    LockingLaunch hand;
    hand.subjective = true;
    hand.LaunchLockAmplitude = 1.25f;
    hand.LaunchMaxLockTime = 0.4f;
    hand.LaunchLockMatchRatio = 0.75f;
    FlatHurled hurled;
    const Vec4 origin{10, 1.5f, 20, 1};
    hurled.SetBallisticLaunch(origin, {0, 0, 7.5f, 0});
    ASSERT_TRUE(hand.LockLaunch(&hurled, origin, false, 0.0f));
    // The search runs along the free path from the origin, turned as he is, with no time limit of its own.
    EXPECT_EQ(hand.searchedFrom.r[3].x, 10.0f);
    EXPECT_EQ(hand.searchedFrom.r[3].z, 20.0f);
    EXPECT_EQ(hand.searchedFrom.r[2].z, 1.0f);
    EXPECT_EQ(hand.searchedVelocity.z, 7.5f);
    EXPECT_EQ(hand.timeLimit, FLT_MAX);
    EXPECT_EQ(hurled.mode, CObjectHurledBehavior::kModeHoming);
    // The offset is the point minus the origin: (11, 0.5, 25) less (10, 1.5, 20) is (1, -1, 5).
    EXPECT_NEAR(hurled.targetOffset.x, 1.0f, 1e-6f);
    EXPECT_NEAR(hurled.targetOffset.y, -1.0f, 1e-6f);
    EXPECT_NEAR(hurled.targetOffset.z, 5.0f, 1e-6f);
    EXPECT_NEAR(hurled.lockTarget.z, 25.0f, 1e-6f);
    // An arc that rises h above its straight line takes the time t for which g x t x t / 8 = h.
    // With h = 1.25 and g = 10 that is one second.
    EXPECT_FLOAT_EQ(hurled.duration, 1.0f) << "an arc 1.25 m above its line under g = 10";
    // The hand's largest lock time goes into trackTime and does not shorten the flight, which
    // still lasts the full second.
    EXPECT_FLOAT_EQ(hurled.trackTime, 0.4f);
    EXPECT_FLOAT_EQ(hurled.homing, 0.75f);
    EXPECT_EQ(hurled.lockPoint.index, 2);
    EXPECT_TRUE(hurled.preview);
    EXPECT_FALSE(hurled.relative);
    // Locked, the next frame's search reaches no further than the lock's arc.
    hurled.SetBallisticLaunch(origin, {0, 0, 7.5f, 0});
    // The flag says that a lock was held in the last frame, and the time comes from that lock. The
    // search is then limited to 1.0 instead of FLT_MAX.
    ASSERT_TRUE(hand.LockLaunch(&hurled, origin, true, hurled.lockTime));
    EXPECT_FLOAT_EQ(hand.timeLimit, 1.0f);
}

// Loads the hand from small item trees that differ in the amplitude alone.
TEST(LaunchLock, TheLockDataIsReadAndAnAmplitudeWithoutAnArcTurnsTheLockOff) {
    struct Case {
        const char* amplitude;
        uint8_t useLock;
    };
    // The amplitude is text because it is pasted into the tree's source. The tree does not mention
    // UseLock, so the 1 of the first row is the hand's own default, and the other two rows show it
    // being cleared for 0 and for a negative value.
    for (const Case& c : {Case{"0.5", 1}, Case{"0.0", 0}, Case{"-1.0", 0}}) {
        std::vector<uint8_t> image = zorva::test::ItemTree(
            std::string(R"({"name": "LaunchParameters", "type": "LaunchParameters", "children": [)") +
            R"({"name": "LaunchLockAmplitude", "type": "FLOAT", "value": )" + c.amplitude + "}, " +
            R"({"name": "LockBallisticData", "type": "BallisticLockData", "children": [)" +
            R"({"name": "Radius", "type": "FLOAT", "value": 1.5}, {"name": "MaxTime", "type": "FLOAT", "value": 2.0}]}]})");
        TestLaunch hand;
        hand.Load(nullptr, zorva::test::Root(image));
        EXPECT_EQ(hand.UseLock, c.useLock) << c.amplitude;
        EXPECT_FLOAT_EQ(hand.LockBallisticData.Radius, 1.5f);
        EXPECT_FLOAT_EQ(hand.LockBallisticData.MaxTime, 2.0f);
    }
}

// The launch hand whose video setup, lock camera, follow and other hand are noted: the aim's view and the
// throw's end as the camera sees them.
class CameraLaunch : public TestLaunch {
  public:
    void SetStateWithAnim(int32_t next, int64_t anim, int64_t overrideId) override {
        // Kept before the call below overwrites state, since EnterState needs to know where the
        // hand came from.
        const int32_t old = state;
        TestLaunch::SetStateWithAnim(next, anim, overrideId);
        EnterState(next, old);
    }
    void EnterLaunchView() override { CHeroLaunchHandBase::EnterLaunchView(); }
    const void* CurrentVideoSetup() const override { return current; }
    void SetCurrentVideoSetup(const void* setup) override {
        // Stored as well as noted, so the hand reads back the setup it has just set and a test can
        // check at the end which one is left.
        current = setup;
        log.push_back(setup == &launchSetup   ? "launch setup"
                      : setup == &cameraSetup ? "camera setup"
                                              : "none");
    }
    bool OtherHandHoldsFirearm() const override { return firearm; }
    void ApplyLockCamera() override { log.push_back("lock camera"); }
    void FollowLaunched(CEntity*, bool handOn) override {
        log.push_back(handOn ? "follow, hand on" : "follow");
    }
    // Two plain integers whose addresses stand for setups. They are compared and not read, and the
    // camera's own is current when the hand is built.
    int launchSetup = 0, cameraSetup = 0;
    const void* current = &cameraSetup;
    bool firearm = false;
};

TEST(LaunchCamera, TheAimShowsItsVideoSetupAndGivesTheCamerasBackHoweverItEnds) {
    float frameTime = 1.0f / 30.0f;
    bool paused = false;
    BindObjectHost(&frameTime, &paused, nullptr);
    struct Case {
        const char* what;
        bool launch, takenAway;
        Log log;
    };
    // The setup goes back as soon as the aim is left, so a throw returns it with state 11 and does
    // not wait for the object to fly. Taken away while aiming, the hand returns it without a state
    // change.
    const Case cases[] = {
        {"thrown", true, false, {"state 11", "camera setup"}},
        {"the aim let go", false, false, {"state 2 node 4302", "camera setup"}},
        {"taken away aiming", false, true, {"camera setup"}},
    };
    for (const Case& c : cases) {
        CameraLaunch hand;
        hand.LaunchVideoSetup = &hand.launchSetup;
        hand.state = CHeroLaunchHandBase::kHold;
        ASSERT_TRUE(hand.SendHandEvent(4, 3));
        // The state line precedes the setup because the aim's setup is applied by the enter hook,
        // after the change has been noted.
        EXPECT_EQ(hand.log, (Log{"state 10 node 4300", "launch setup"})) << c.what;
        hand.log.clear();
        hand.launch = c.launch;
        // Without a launch the aim is let go instead, so one flag chooses between the first two
        // endings.
        hand.aim = c.launch;
        if (c.takenAway) {
            hand.End(nullptr);
        } else {
            hand.Manage();
            if (!c.launch) hand.Manage();  // the release is refused once outside the first-person view
        }
        EXPECT_EQ(hand.log, c.log) << c.what;
        EXPECT_EQ(hand.current, &hand.cameraSetup) << c.what;
    }
    // Without a setup of its own the aim shows none while it lasts.
    CameraLaunch bare;
    // LaunchVideoSetup is left as it was built, and the aim still replaces the camera's setup:
    // what is current becomes null instead of staying the camera's.
    bare.state = CHeroLaunchHandBase::kHold;
    ASSERT_TRUE(bare.SendHandEvent(4, 3));
    EXPECT_EQ(bare.current, nullptr);
    BindObjectHost(nullptr, nullptr, nullptr);
}

TEST(LaunchCamera, TheFlownObjectIsFollowedAndAFirearmInTheOtherHandSkipsTheRecovery) {
    float frameTime = 1.0f / 30.0f;
    bool paused = false;
    BindObjectHost(&frameTime, &paused, nullptr);
    struct Case {
        const char* what;
        bool firearm, useCameraGame;
        Log log;
        int32_t state;
    };
    // The camera lines come after the throw and before the recovery. The lock camera depends on
    // UseCameraGame alone, while the firearm decides how the following is told and whether state
    // 12 is entered at all.
    const Case cases[] = {
        {"alone", false, false, {"launch", "follow", "state 12"}, CHeroLaunchHandBase::kRecovering},
        {"with the lock camera",
         false,
         true,
         {"launch", "lock camera", "follow", "state 12"},
         CHeroLaunchHandBase::kRecovering},
        // The done event goes out and the layer is handed back at once: no state 12.
        {"a firearm in the other hand",
         true,
         true,
         {"launch", "lock camera", "follow, hand on"},
         CHeroLaunchHandBase::kLaunching},
    };
    for (const Case& c : cases) {
        CameraLaunch hand;
        hand.firearm = c.firearm;
        hand.UseCameraGame = c.useCameraGame ? 1 : 0;
        hand.state = CHeroLaunchHandBase::kHold;
        ASSERT_TRUE(hand.SendHandEvent(4, 3));
        hand.launch = true;
        // The press leads to the launching state. Its log lines are dropped, so the comparison
        // starts at the frame in which the object flies.
        hand.Manage();
        ASSERT_EQ(hand.state, CHeroLaunchHandBase::kLaunching) << c.what;
        hand.log.clear();
        hand.launch = false;
        hand.ended = true;
        hand.Manage();
        EXPECT_EQ(hand.log, c.log) << c.what;
        EXPECT_EQ(hand.state, c.state) << c.what;
        // The request is cleared on both ways out, also when the hand skips the recovery and stays
        // in the launching state.
        EXPECT_EQ(hand.PendingHandRequest, 0) << c.what;
        EXPECT_EQ((hand.handFlags & CHeroHandBehavior::kFinishMark) != 0, c.firearm)
            << c.what << ": the layer handed back at once only with a firearm carrying on";
    }
    BindObjectHost(nullptr, nullptr, nullptr);
}

// Each of the two floats is lifted to its half of the settings pair and is not lowered.
TEST(LaunchCamera, TheAimRaisesTheTwoViewFloatsToTheSixthPairOnly) {
    // The other five pairs hold 9, above every value in the cases, so reading the wrong pair would
    // show at once.
    std::vector<CGlobalSettingsEntry> entries(6, CGlobalSettingsEntry{9.0f, 9.0f});
    entries[5] = {0.75f, 2.0f};
    struct Case {
        const char* what;
        int32_t count;
        float a, b;    // before
        float ra, rb;  // after
    };
    // A count of 5 makes the sixth pair absent although the vector still has it, and -1 stands in
    // for both halves: -3 and -2 rise to -1, while 0.25 and -1 itself stay.
    const Case cases[] = {
        {"raised to the pair", 6, -1.0f, 0.5f, 0.75f, 2.0f},
        {"a higher value stays", 6, 1.5f, 3.0f, 1.5f, 3.0f},
        {"no sixth pair: -1 raises nothing above it", 5, -1.0f, 0.25f, -1.0f, 0.25f},
        {"no sixth pair lifts what lies below -1", 5, -3.0f, -2.0f, -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        g_GlobalSettingsTable = {c.count, entries.data()};
        // Copies, because the call writes its results into its arguments and the cases are
        // constant.
        float a = c.a, b = c.b;
        RaiseToSettingsPair(a, b, CHeroLaunchHandBase::kViewLimitPair);
        EXPECT_FLOAT_EQ(a, c.ra) << c.what;
        EXPECT_FLOAT_EQ(b, c.rb) << c.what;
    }
    // The global table points into the local vector, so it is reset before that memory is freed.
    g_GlobalSettingsTable = CGlobalSettingsTable();
}

// Reads the camera's part of the launch data and then runs Init, to show which values each of the
// two steps leaves behind.
TEST(LaunchCamera, TheLockCameraAndTheSetupsAreReadAndItsAnglesTurnToRadians) {
    std::vector<uint8_t> image = zorva::test::ItemTree(
        std::string(R"({"name": "LaunchParameters", "type": "LaunchParameters", "children": [)") +
        R"({"name": "UseCameraGame", "type": "BOOL", "value": true}, )" +
        R"({"name": "LaunchVideoSetup", "type": "UINT64", "value": 0}, )" +
        R"({"name": "LockCamConfig", "type": "CamFollowConfig", "children": [)" +
        R"({"name": "Fov", "type": "FLOAT", "value": 90.0}, {"name": "DistToTarget", "type": "FLOAT", "value": 2.5}]}]})");
    CameraLaunch hand;
    hand.Load(nullptr, zorva::test::Root(image));
    EXPECT_EQ(hand.UseCameraGame, 1);
    EXPECT_EQ(hand.LaunchVideoSetupId, 0u);
    // Load keeps the angle as written, in degrees. Just Init turns it, so the order of the two
    // calls matters: 90 degrees become half of pi, 1.5707963.
    EXPECT_FLOAT_EQ(hand.LockCamConfig.words[CCamFollowConfig::kFov], 90.0f);
    hand.Init();
    EXPECT_NEAR(hand.LockCamConfig.words[CCamFollowConfig::kFov], 1.5707963f, 1e-5f);
    EXPECT_FLOAT_EQ(hand.LockCamConfig.words[CCamFollowConfig::kDistToTarget], 2.5f) << "a distance is kept";
    EXPECT_EQ(hand.LaunchVideoSetup, nullptr) << "a zero id resolves to nothing";
}

}  // namespace
}  // namespace launch_hand_test
