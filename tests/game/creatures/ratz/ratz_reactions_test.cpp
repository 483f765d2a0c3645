// The Ratz's projection and stand-up on a Ratz body in a kit world: the kick's launch (lift, spin across the
// kick, the statistic and its record), the weapon's turned and raised course, the landing side chosen in
// flight, the fall time, the side it lies on, and the kicked Ratz's wriggle, roll and stand-up.
#include "game/creatures/ratz/ratz_reactions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "game/core/statistics/game_statistics.h"
#include "game/creatures/ratz/ratz.h"
#include "game/objects/registry/object_host.h"
#include "tests/game/objects/objects_fixture.h"
#include "tests/support/creatures/creature_world.h"
#include "tests/support/creatures/flat_ground.h"

namespace ratz_reactions_test {
namespace {

using creature_test::CreatureWorld;
using C = CRatzPhysController;
constexpr float kPi = 3.14159265f;

// The record writer is handed over as a plain function with no context, so the count lives in a
// global. The fixture's constructor puts it back to 0 for each test.
int g_Writes = 0;
void CountWrite() {
    ++g_Writes;
}

// Length of x, y and z only; a value left in w does not count.
float Len(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

using creature_test::FlatGround;

// A Ratz on a sphere of radius 0.2 resting at height 0.2, with the projection and the stand-up
// wired to it by hand. A test either calls a behaviour's own methods directly or starts it through
// SetBehavior, which also makes it the running one.
class RatzReactionsTest : public zorva::test::ObjectModelTest {
  protected:
    RatzReactionsTest() {
        RegisterRatzReactionClasses();
        ratz.classDesc = &CRatz::s_ClassDesc;
        ratz.name = "Kicked";
        world.AddSphere(body, 0.2f, 2.0f, 0, 0.2f, 0);
        body.ownerEntity = &ratz;
        ratz.controller = &body;
        ratz.SetBody(&body);
        ratz.bodyRadius = 0.2f;
        projection.classDesc = &CRatzProjection::s_ClassDesc;
        projection.owner = &ratz;
        projection.Init();
        // The behaviour's Init takes its owner from its bank, which this one has none of.
        projection.owner = &ratz;
        projection.ratz = &ratz;
        standUp.classDesc = &CRatzStandUp::s_ClassDesc;
        standUp.owner = &ratz;
        CGameStatistics::Instance().Reset();
        SetStatisticsRecordWriter(&CountWrite);
        g_Writes = 0;
        // The time is bound by address, so a test moves it just by writing to clock.
        BindGameAbsoluteTime(&clock);
    }
    // The bound clock and the writer are global and would outlast this fixture, so they are
    // unbound first. The two behaviours are declared after the Ratz and so are destroyed before
    // it; clearing runningBehavior keeps the Ratz from holding a dead one.
    ~RatzReactionsTest() override {
        BindGameAbsoluteTime(nullptr);
        SetStatisticsRecordWriter(nullptr);
        CGameStatistics::Instance().Reset();
        ratz.runningBehavior = nullptr;
        ratz.controller = nullptr;
        ratz.SetBody(nullptr);
        CreatureWorld::Release(body);
    }
    Vec4 Position() {
        Vec4 p;
        body.GetPosition(p);
        return p;
    }
    // Starts the projection without SetBehavior, so it does not become the running behaviour and
    // no End follows. The push travels in lastHitVector, which Begin reads and spends.
    void Throw(const Vec4& push) {
        ratz.lastHitVector = push;
        int32_t state = 0;
        int32_t arguments[2] = {-1, -1};
        projection.Begin(nullptr, state, arguments);
    }
    // The body's frame with its up axis along `up` (unit, in the x-y plane or vertical).
    void TurnUp(const Vec4& up) {
        // Starting from the current matrix keeps the position in r[3]. For the ups used here the
        // front stays +z: up (1, 0, 0) gives r[0] = (0, -1, 0), and their cross product is (0, 0,
        // 1).
        Mat44 m = body.WorldMatrix();
        m.r[1] = up;
        m.r[0] = std::fabs(up.x) > 0.5f ? Vec4{0, -up.x, 0, 0} : Vec4{up.y, 0, 0, 0};
        m.r[2] = Vec3Cross(m.r[0], m.r[1]);
        m.r[2].w = 0;
        body.SetTransform(m);
        // The entity keeps its own copy of the matrix and no frame runs here to refresh it, so it
        // is set along with the body's.
        ratz.worldMatrix = m;
    }

    float clock = 10.0f;
    CreatureWorld world;
    FlatGround ground;
    C body;
    CRatz ratz;
    CRatzProjection projection;
    CRatzStandUp standUp;
};

TEST_F(RatzReactionsTest, AKickLiftsTheRatzSpinsItAcrossTheKickAndCountsIt) {
    // The spin is drawn at random, so its limits are checked over several fixed seeds, which keep
    // a failure repeatable.
    for (const unsigned seed : {1u, 7u, 12345u, 99u}) {
        std::srand(seed);
        const Vec4 before = Position();
        ratz.kicked = 1;
        Throw({20, 0, 0, 0});
        const Vec4 after = Position();
        // No physics step runs between the two readings, so the whole difference in height comes
        // from Begin itself.
        EXPECT_NEAR(after.y - before.y, CRatzProjection::kLift, 1e-4f) << seed;
        Vec4 w;
        body.GetAngularVelocity(w);
        // The spin lies between a quarter turn and a full turn a second, whichever way round it
        // goes.
        EXPECT_GE(Len(w), kPi / 2 - 1e-3f) << seed;
        EXPECT_LE(Len(w), 2 * kPi + 1e-3f) << seed;
        EXPECT_NEAR(w.x, 0.0f, 1e-4f) << "the spin is across the kick, seed " << seed;
        // The push went to the body; the hit record is spent.
        Vec4 v;
        body.GetLinearVelocity(v);
        // The push acts once as a change of speed: 20 gives 10 on this body, just as 10 gives 5 in
        // the weapon test.
        EXPECT_NEAR(v.x, 10.0f, 0.05f) << seed;
        EXPECT_EQ(ratz.lastHitVector.x, 0.0f);
        EXPECT_TRUE(body.HasMode(C::kModeCling)) << "the kicked flag outlives the Ratz's frame";
        // Back on the ground for the next seed.
        body.SetTransform(kMat44Identity);
        Mat44 m = kMat44Identity;
        m.r[3] = {0, 0.2f, 0, 1};
        body.SetTransform(m);
        body.SetLinearVelocity({0, 0, 0, 0});
        body.SetAngularVelocity({0, 0, 0, 0});
    }
    // The statistics are not reset between the seeds, so four kicks add up to 4.
    EXPECT_EQ(CGameStatistics::Instance().Get(CGameStatistics::kKickedRatz), 4);
    EXPECT_EQ(g_Writes, 8) << "the record is written twice a kick";
}

TEST_F(RatzReactionsTest, ALockedRecordIsNotWrittenButTheKickStillCounts) {
    // Each pass resets the statistics before it sets its lock, so the count expected is 1 both
    // times. One lock is enough to stop both of the writes a kick makes.
    for (const int lock : {0, 1}) {
        CGameStatistics::Instance().Reset();
        g_Writes = 0;
        CGameStatistics::Instance().writeLocks[lock] = 1;
        ratz.kicked = 1;
        Throw({5, 0, 0, 0});
        EXPECT_EQ(CGameStatistics::Instance().Get(CGameStatistics::kKickedRatz), 1) << lock;
        EXPECT_EQ(g_Writes, 0) << lock;
    }
}

TEST_F(RatzReactionsTest, AWeaponTurnsTheCourseAboutTheVerticalAndRaisesIt) {
    for (const unsigned seed : {2u, 3u, 5u, 8u, 13u}) {
        std::srand(seed);
        Mat44 m = kMat44Identity;
        m.r[3] = {0, 0.2f, 0, 1};
        body.SetTransform(m);
        body.SetLinearVelocity({0, 0, 0, 0});
        ratz.kicked = 0;
        ratz.weaponStruck = 1;
        // The push points along +z, so the angle of (v.x, v.z) from +z is directly the turn given
        // to the course.
        Throw({0, 0, 10, 0});
        Vec4 v;
        body.GetLinearVelocity(v);
        EXPECT_NEAR(Len(v), 5.0f, 0.05f) << "the push keeps its length, seed " << seed;
        const float turn = std::fabs(std::atan2(v.x, v.z));
        // The turn is 11.25 to 22.5 degrees to either side; the absolute value above accepts both.
        EXPECT_GE(turn, kPi / 16 - 1e-3f) << seed;
        EXPECT_LE(turn, kPi / 8 + 1e-3f) << seed;
        const float tilt = std::atan2(v.y, std::hypot(v.x, v.z));
        // The rise above the horizontal is 9 to 22.5 degrees. It is measured against the
        // horizontal speed, so the turn does not disturb it.
        EXPECT_GE(tilt, 0.15707964f - 1e-3f) << "raised, seed " << seed;
        EXPECT_LE(tilt, 0.39269908f + 1e-3f) << seed;
        // Only a kick counts: with the kicked flag at 0 the same launch leaves the statistic
        // alone.
        EXPECT_EQ(CGameStatistics::Instance().Get(CGameStatistics::kKickedRatz), 0);
    }
}

// The time t solves d + vy t + g t t / 2 = 0. With vy 4.905 and d 0 the roots are 0 and 1, and the
// later one is wanted because the body is only leaving the ground. Without gravity it is d / -vy,
// so 4 / 2 = 2, and -1 means the ground is never reached.
TEST_F(RatzReactionsTest, TheFallTimeIsTheFirstRootAhead) {
    struct Case {
        float g, vy, d, t;
    };
    for (const Case c :
         {Case{-9.81f, 0.0f, 4.905f, 1.0f}, Case{-9.81f, -5.0f, 0.0f, 0.0f}, Case{-9.81f, 4.905f, 0.0f, 1.0f},
          Case{-9.81f, -1.0f, 2.0f, 0.546f}, Case{0.0f, -2.0f, 4.0f, 2.0f}, Case{0.0f, 1.0f, 4.0f, -1.0f}})
        EXPECT_NEAR(SolveFallTime(c.g, c.vy, c.d), c.t, 2e-3f) << c.g << " " << c.vy << " " << c.d;
}

TEST_F(RatzReactionsTest, AFallingRatzPicksTheSideItsUpShowsAndAsksForALandingSearch) {
    struct Case {
        Vec4 up;
        int32_t phase;
        Vec4 landingUp;
    };
    // A level up has y = 0 and counts as on its feet while falling. The rising test below expects
    // the opposite for the same pose.
    for (const Case c : {Case{{0, 1, 0, 0}, CRatzProjection::kOnFeet, {0, 1, 0, 0}},
                         Case{{0, -1, 0, 0}, CRatzProjection::kOnBack, {0, -1, 0, 0}},
                         Case{{1, 0, 0, 0}, CRatzProjection::kOnFeet, {0, 1, 0, 0}}}) {
        Mat44 m = kMat44Identity;
        m.r[3] = {0, 2.0f, 0, 1};
        body.SetTransform(m);
        TurnUp(c.up);
        // The downward speed is what selects the falling choice.
        body.SetLinearVelocity({0, -1, 0, 0});
        // The side is chosen only while the phase is still in the air, so each case starts from
        // there, with the requests cleared as well.
        projection.landingPhase = CRatzProjection::kInAir;
        body.request = 0;
        ratz.kicked = 0;
        projection.FlightStep();
        EXPECT_EQ(projection.landingPhase, c.phase) << c.up.x << " " << c.up.y;
        EXPECT_FLOAT_EQ(body.landingUpA.y, c.landingUp.y);
        EXPECT_TRUE(body.HasRequest(C::kReqLandingSearch));
        // From 2 m at 1 m/s downwards the fall takes about 0.54 s. The tolerance also admits a
        // fall measured from the sphere's underside, 0.2 lower, which takes about 0.51 s.
        EXPECT_NEAR(body.landingDurationA, SolveFallTime(-9.81f, -1.0f, 2.0f), 0.05f);
    }
}

TEST_F(RatzReactionsTest, ARisingRatzOnTheGroundLandsOnTheSideItsUpDoesNotShow) {
    struct Case {
        Vec4 up;
        int32_t phase;
    };
    // A level up lands it on its back.
    for (const Case c :
         {Case{{0, -1, 0, 0}, CRatzProjection::kOnFeet}, Case{{0, 1, 0, 0}, CRatzProjection::kOnBack},
          Case{{1, 0, 0, 0}, CRatzProjection::kOnBack}}) {
        Mat44 m = kMat44Identity;
        // The height equals the sphere's radius, so the body just touches the ground.
        m.r[3] = {0, 0.2f, 0, 1};
        body.SetTransform(m);
        TurnUp(c.up);
        // It moves up too slowly to leave the ground: its travel rises, and it touches the ground.
        body.SetLinearVelocity({3, 1e-6f, 0, 0});
        projection.landingPhase = CRatzProjection::kInAir;
        body.request = 0;
        projection.FlightStep();
        EXPECT_EQ(projection.landingPhase, c.phase) << c.up.x << " " << c.up.y;
        EXPECT_FALSE(body.HasRequest(C::kReqLandingSearch)) << "no orientation asked while rising";
    }
    // Off the ground, rising, it asks for nothing and keeps flying.
    Mat44 m = kMat44Identity;
    m.r[3] = {0, 2.0f, 0, 1};
    body.SetTransform(m);
    body.SetLinearVelocity({0, 3, 0, 0});
    projection.landingPhase = CRatzProjection::kInAir;
    projection.FlightStep();
    EXPECT_EQ(projection.landingPhase, CRatzProjection::kInAir);
}

TEST_F(RatzReactionsTest, TheLandingRightsTheBodyAndSettlesIt) {
    // Started through SetBehavior so that replacing it with null further down runs its End.
    ratz.SetBehavior(&projection, -1);
    // The side is set by hand, as if the flight had already chosen it; the next step then performs
    // the landing, here with the up axis pointing down.
    projection.landingPhase = CRatzProjection::kOnBack;
    body.SetLinearVelocity({4, 0, 0, 0});
    projection.FlightStep();
    EXPECT_EQ(projection.state, 2);
    EXPECT_FLOAT_EQ(body.alignedUp.y, -1.0f);
    EXPECT_TRUE(body.HasRequest(C::kReqAlignUp));
    EXPECT_FALSE(body.HasRequest(C::kReqLandingSearch));
    EXPECT_TRUE(body.HasRequest(C::kReqDampC));
    // No landing clip: the projection is done at once, and its end lets go of the body.
    projection.Manage();
    EXPECT_TRUE(projection.DoneByte());
    // Set only now, so that finding it at 0 afterwards shows that the projection's end cleared it.
    ratz.weaponStruck = 1;
    ratz.SetBehavior(nullptr, -1);
    EXPECT_FALSE(body.HasMode(C::kModeCling));
    EXPECT_EQ(ratz.weaponStruck, 0);
}

TEST_F(RatzReactionsTest, TheSideItLiesOnIsTheBodysUp) {
    struct Case {
        Vec4 up;
        bool back;
    };
    // Exactly on its side counts as on its back.
    for (const Case c : {Case{{0, 1, 0, 0}, false}, Case{{0, -1, 0, 0}, true}, Case{{1, 0, 0, 0}, true}}) {
        TurnUp(c.up);
        // IsOnBack is called without starting the behaviour, so the Ratz it works on is set here.
        standUp.ratz = &ratz;
        EXPECT_EQ(standUp.IsOnBack(), c.back) << c.up.x << " " << c.up.y;
    }
}

TEST_F(RatzReactionsTest, AKickedRatzOnItsBackWrigglesRollsOverAndStands) {
    TurnUp({0, -1, 0, 0});
    ratz.kicked = 1;
    ratz.SetBehavior(&standUp, -1);
    EXPECT_EQ(standUp.state, CRatzStandUp::kWriggle);
    EXPECT_EQ(ratz.kicked, 0);
    // Held on its back for the wriggling time.
    for (const float t : {0.0f, 1.5f, 2.99f}) {
        // The wriggle began at 10 and lasts 3 seconds: 12.99 is still inside it, and exactly 13
        // ends it.
        clock = 10.0f + t;
        standUp.Manage();
        EXPECT_EQ(standUp.state, CRatzStandUp::kWriggle) << t;
        EXPECT_TRUE(body.HasRequest(C::kReqAlignUp));
        EXPECT_FLOAT_EQ(body.alignedUp.y, -1.0f);
    }
    clock = 13.0f;
    standUp.Manage();
    EXPECT_EQ(standUp.state, CRatzStandUp::kRoll);
    // The request that held the up axis downwards has to go before the body can turn over.
    EXPECT_FALSE(body.HasRequest(C::kReqAlignUp));
    // It rolls over onto its feet, then it is done.
    for (int i = 0; i < 200 && !standUp.DoneByte(); ++i) {
        standUp.Manage();
        world.Step(body);
    }
    ASSERT_TRUE(standUp.DoneByte());
    // An up height of 0.99 is within about 8 degrees of upright.
    EXPECT_GE(body.WorldMatrix().r[1].y, 0.99f);
    EXPECT_TRUE(body.HasRequest(C::kReqSnap));
    EXPECT_FALSE(body.HasRequest(C::kReqAlignUp));
}

TEST_F(RatzReactionsTest, AKickedRatzOnItsFeetStandsAtOnceAndForgetsTheKick) {
    TurnUp({0, 1, 0, 0});
    ratz.kicked = 1;
    ratz.SetBehavior(&standUp, -1);
    // On its feet there is nothing to wriggle out of, so the kick is dropped and the first Manage
    // finishes the behaviour.
    EXPECT_EQ(standUp.state, 0);
    EXPECT_EQ(ratz.kicked, 0);
    standUp.Manage();
    EXPECT_TRUE(standUp.DoneByte());
}

TEST_F(RatzReactionsTest, ARatzOnItsBackWaitsUntilTheBodyIsUprightThenGetsUp) {
    TurnUp({0, -1, 0, 0});
    // The pose is that of the wriggling test; only the missing kick sends it to state 1, which
    // does not depend on the clock.
    ratz.kicked = 0;
    ratz.SetBehavior(&standUp, -1);
    EXPECT_EQ(standUp.state, 1);
    // Manage asks and the step moves the body, so both are needed for each pass. The state changes
    // by itself once the body is upright.
    for (int i = 0; i < 200 && standUp.state == 1; ++i) {
        standUp.Manage();
        world.Step(body);
    }
    EXPECT_EQ(standUp.state, CRatzStandUp::kGetUp);
    EXPECT_GE(body.WorldMatrix().r[1].y, 0.99f);
    standUp.Manage();
    EXPECT_TRUE(standUp.DoneByte());
}

}  // namespace
}  // namespace ratz_reactions_test
