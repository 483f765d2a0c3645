// The escort 'NPGE' on plain objects: its keys, the place it keeps and its facing with the variations off,
// its speed rules in order, the turn to a slow leader who looks at it, a negative variation radius, the
// escort formation it joins while it runs, and its class row.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/ai/link/ai_link.h"
#include "game/characters/character/character.h"
#include "game/characters/character/escort/escort.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/movement/npc_escort_behavior.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/class_registry.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_escort_test {
namespace {

using zorva::test::ItemTree;
using Input = CNpcEscortBehavior::StepInput;

oxXMBNode Root(const std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
}

// The leader at the origin facing +z, the NPC's post 2 m behind him, the NPC standing on it.
Input BehindTheLeader() {
    // Each test changes only the fields it is about. The distance to the goal and the leader's
    // speed are inputs of their own and are not worked out from the positions.
    Input in;
    in.hasPlace = true;
    in.place = {0, 0, -2, 1};
    in.placeFront = {0, 0, 1, 0};
    in.leader = {0, 0, 0, 1};
    in.leaderFront = {0, 0, 1, 0};
    in.npc = {0, 0, -2, 1};
    // The NPC looks along +x while its place faces +z, so a step that merely kept the NPC's
    // present facing would be noticed.
    in.npcFront = {1, 0, 0, 0};
    // A leader slower than this counts as standing. The value lies just under the 1.4 that the NPC
    // may then walk, so the two numbers cannot be confused in a result.
    in.noVelMaxSpeed = 1.39f;
    in.noVelDistToRun = 10.0f;
    in.goalTolerance = 0.2f;
    // Not zero, so that a time for the next variation, once drawn, differs from the 0 it starts
    // with.
    in.now = 5.0f;
    return in;
}

TEST(EscortParams, TheKeysTheirDefaultsAndAnglesInRadians) {
    CNpcEscortParams defaults;
    // The image is a temporary that is gone at the end of this statement, so the node must not be
    // used after it. Its one key is not among those checked, which leaves every parameter at its
    // default.
    defaults.Read(Root(ItemTree(R"({"name": "Flags", "type": "UINT32", "value": 0})")));
    EXPECT_EQ(defaults.leaderCharacter, 0u);
    EXPECT_FLOAT_EQ(defaults.leaderNoVelMaxEscortSpeed, 1.4f);
    EXPECT_FALSE(defaults.useLeaderSpeedNearTargetPos);
    EXPECT_FLOAT_EQ(defaults.leaderMaxSpeedToMatchOrient, 1.0f);
    EXPECT_FLOAT_EQ(defaults.maxDistanceToTargetPosToMatchOrient, 2.0f);
    // Angles are written in degrees in the data and kept in radians: the default of 25 becomes
    // about 0.436.
    EXPECT_NEAR(defaults.leaderWatchMeAngle, 25.0f * 3.14159265f / 180.0f, 1e-6f);
    EXPECT_FLOAT_EQ(defaults.variationPosMaxTime, 0.0f);
    EXPECT_FLOAT_EQ(defaults.maxDistanceToLeaderInAttack, -1.0f);
    CNpcEscortParams read;
    read.Read(Root(ItemTree(
        R"({"name": "LeaderCharacter", "type": "UINT64", "value": "0x454E540000000100"},
           {"name": "LeaderWatchMeAngle", "type": "FLOAT", "value": 90.0},
           {"name": "VariationAimMaxAngle", "type": "FLOAT", "value": 180.0},
           {"name": "VariationAimUseLeader", "type": "BOOL", "value": true},
           {"name": "MaxDistanceToLeaderInAttack", "type": "FLOAT", "value": 12.0})")));
    EXPECT_EQ(read.leaderCharacter, 0x454E540000000100ull);
    // 90 degrees read from the data must arrive as half of pi, and the 180 below as pi.
    EXPECT_NEAR(read.leaderWatchMeAngle, 1.5707964f, 1e-6f);
    EXPECT_NEAR(read.variationAimMaxAngle, 3.1415927f, 1e-6f);
    EXPECT_TRUE(read.variationAimUseLeader);
    EXPECT_FLOAT_EQ(read.maxDistanceToLeaderInAttack, 12.0f);
}

TEST(EscortStep, WithTheDefaultKeysTheNpcKeepsExactlyToItsPlaceAndFacing) {
    CNpcEscortBehavior b;
    Input in = BehindTheLeader();
    in.place = {3, 0, 4, 1};  // 5 m off the leader, on a bearing
    in.placeFront = {0, 0, -1, 0};
    in.npc = {10, 0, 10, 1};
    // Given by hand: the real distance between the two points is about 9.2 m. The step works with
    // the value it is handed.
    in.distanceToGoal = 8.0f;
    const auto out = b.Step(in);
    ASSERT_TRUE(out.valid);
    EXPECT_NEAR(out.target.x, 3.0f, 1e-5f);
    EXPECT_NEAR(out.target.z, 4.0f, 1e-5f);
    // The face point starts from the NPC and not from the place: (10, 10) plus the place's facing
    // (0, -1) gives (10, 9).
    EXPECT_NEAR(out.facePoint.x, 10.0f, 1e-5f) << "the face point is one metre along the place's facing";
    EXPECT_NEAR(out.facePoint.z, 9.0f, 1e-5f);
    EXPECT_FALSE(out.facesLeader);
    EXPECT_FLOAT_EQ(b.m_VarOffsetLength, 0.0f);
    EXPECT_FLOAT_EQ(b.m_VarAim, 0.0f);
}

TEST(EscortStep, TheSpeedRulesApplyInOrder) {
    struct Case {
        const char* what;
        bool useLeaderSpeed;
        float leaderSpeed, distanceToGoal, speed;
    };
    // The first rule that fits wins. Near means within 3 x 0.2 = 0.6 m, where the leader's speed
    // is scaled by the distance: 0.3 / 0.6 x 2.0 = 1.0. At 0.7 m that rule drops out, and as 2.0
    // is above 1.39 the leader is not standing either, so the result is 1000. A distance of
    // exactly 10.0 already counts as beyond the run distance.
    const Case cases[] = {
        {"matching the leader near the place", true, 2.0f, 0.3f, 0.3f * 2.0f / (3.0f * 0.2f)},
        {"matching needs the leader to move", true, 0.0f, 0.3f, 1.4f},
        {"matching only within 3 x tolerance", true, 2.0f, 0.7f, 1000.0f},
        {"a standing leader, the place near", false, 0.5f, 5.0f, 1.4f},
        {"a standing leader, the place beyond the run distance", false, 0.5f, 10.0f, 1000.0f},
        {"a fast leader", false, 3.0f, 0.1f, 1000.0f},
    };
    for (const Case& c : cases) {
        CNpcEscortBehavior b;
        b.m_Params.useLeaderSpeedNearTargetPos = c.useLeaderSpeed;
        Input in = BehindTheLeader();
        in.leaderSpeed = c.leaderSpeed;
        in.distanceToGoal = c.distanceToGoal;
        EXPECT_NEAR(b.Step(in).speed, c.speed, 1e-4f) << c.what;
    }
    CNpcEscortBehavior outside;
    Input in = BehindTheLeader();
    // No speed lies below -1, so the rule for a standing leader cannot apply, even to one who does
    // not move.
    in.noVelMaxSpeed = in.noVelDistToRun = -1.0f;  // no post
    EXPECT_FLOAT_EQ(outside.Step(in).speed, 1000.0f)
        << "outside the formation the leader never counts as standing";
}

TEST(EscortStep, ASlowLeaderLookingAtTheNpcNearItsPlaceHasItFaceHimAndDrawsNoAim) {
    struct Case {
        const char* what;
        Vec4 leaderFront;
        float leaderSpeed, distanceToGoal;
        bool facesLeader, faceTarget;
    };
    // The leader is at the origin and the NPC on -z, so a front of (0.342, -0.940) is 20 degrees
    // off the line to it, inside the default 25, and 30 degrees is outside. The leader may move at
    // up to 1.0 and the NPC be up to 2.0 m from its place. Speed and distance alone decide
    // faceTarget; facesLeader also needs the look.
    const Case cases[] = {
        {"looking at it, 20 degrees off", {0.34202f, 0, -0.93969f, 0}, 0.5f, 1.0f, true, true},
        {"looking away", {0, 0, 1, 0}, 0.5f, 1.0f, false, true},
        {"looking at it, 30 degrees off", {0.5f, 0, -0.8660254f, 0}, 0.5f, 1.0f, false, true},
        {"looking at it but walking", {0, 0, -1, 0}, 1.2f, 1.0f, false, false},
        {"looking at it, the NPC far from its place", {0, 0, -1, 0}, 0.5f, 2.5f, false, false},
    };
    for (const Case& c : cases) {
        CNpcEscortBehavior b;
        b.m_Params.variationAimMaxTime = 1.0f;  // aim variation allowed
        // With equal limits the draw can only give 0.7, so the random value can be checked
        // exactly.
        b.m_Params.variationAimMinAngle = b.m_Params.variationAimMaxAngle = 0.7f;
        Input in = BehindTheLeader();
        // With the usual +z, the place's facing and the direction to the leader would be the same,
        // and the test could not tell which was used.
        in.placeFront = {1, 0, 0, 0};  // the place faces +x: facing the leader is a turn
        in.leaderFront = c.leaderFront;
        in.leaderSpeed = c.leaderSpeed;
        in.distanceToGoal = c.distanceToGoal;
        const auto out = b.Step(in);
        ASSERT_TRUE(out.valid) << c.what;
        EXPECT_EQ(out.facesLeader, c.facesLeader) << c.what;
        EXPECT_EQ(out.faceTarget, c.faceTarget) << c.what;
        if (c.facesLeader) {
            // The NPC at (0, 0, -2) turns to the leader at the origin: its face point is a metre towards +z.
            EXPECT_NEAR(out.facePoint.x, 0.0f, 1e-4f) << c.what;
            EXPECT_NEAR(out.facePoint.z, -1.0f, 1e-4f) << c.what;
            EXPECT_FLOAT_EQ(b.m_VarAim, 0.0f) << c.what << ": no aim drawn";
            // The time is still 0, so the draw was skipped altogether and did not just happen to
            // give an angle of 0.
            EXPECT_FLOAT_EQ(b.m_NextAimVariationTime, 0.0f) << c.what;
        } else if (c.leaderSpeed < 1.39f) {
            // The walking leader at 1.2 is too fast to be faced but still below 1.39, so this case
            // draws an aim as well. The two limits are separate.
            EXPECT_FLOAT_EQ(b.m_VarAim, 0.7f) << c.what << ": the aim variation drawn";
            EXPECT_GT(b.m_NextAimVariationTime, in.now) << c.what;
        }
    }
}

TEST(EscortStep, TheAimVariationTurnsTheFacingAndThePlaceVariationMovesTheTarget) {
    CNpcEscortBehavior b;
    // Minimum and maximum are equal throughout, which takes the chance out of the draws: the next
    // aim is due at 5 + 2 = 7 and the next place at 5 + 3 = 8.
    b.m_Params.variationAimMaxTime = b.m_Params.variationAimMinTime = 2.0f;
    b.m_Params.variationAimMinAngle = b.m_Params.variationAimMaxAngle = 1.5707964f;
    b.m_Params.variationPosMaxTime = b.m_Params.variationPosMinTime = 3.0f;
    b.m_Params.variationPosMinDist = b.m_Params.variationPosMaxDist = 1.0f;
    Input in = BehindTheLeader();
    in.distanceToGoal = 5.0f;  // not near: no facing of the leader
    const auto out = b.Step(in);
    ASSERT_TRUE(out.valid);
    // A quarter turn of the place's facing +z.
    EXPECT_NEAR(std::fabs(out.facePoint.x - in.npc.x), 1.0f, 1e-4f);
    // The facing +z turned by a quarter has no z part left. The side it turns to is left open,
    // hence the absolute value of x above.
    EXPECT_NEAR(out.facePoint.z - in.npc.z, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(b.m_NextAimVariationTime, in.now + 2.0f);
    EXPECT_FLOAT_EQ(b.m_NextPosVariationTime, in.now + 3.0f);
    // Radius 0: no offset; the extra metre lengthens the distance from the leader: 3 m behind him.
    EXPECT_NEAR(out.target.x, 0.0f, 1e-4f);
    // The place is 2 m behind the leader, and the drawn distance of 1 m is added along the line
    // from him to it.
    EXPECT_NEAR(out.target.z, -3.0f, 1e-4f);
    // A walking leader stops the variations: the place itself.
    in.leaderSpeed = 2.0f;
    // The drawn values are not yet due for renewal, so the step has to ignore them and not merely
    // draw others: 2.0 is above 1.39, and target and facing go back to those of the place.
    const auto walking = b.Step(in);
    EXPECT_NEAR(walking.target.z, -2.0f, 1e-4f);
    EXPECT_NEAR(walking.facePoint.z - in.npc.z, 1.0f, 1e-4f);
}

TEST(EscortStep, ANegativeRadiusIsDrawnOnceAndThenTurnsThePlaceVariationOff) {
    CNpcEscortBehavior b;
    // The offset length is drawn between -2 and 0. The result is also the switch: once it is below
    // zero, the place variation stops, its extra distance included.
    b.m_Params.variationPosRadius = -2.0f;
    b.m_Params.variationPosMaxTime = b.m_Params.variationPosMinTime = 0.5f;
    b.m_Params.variationPosMinDist = b.m_Params.variationPosMaxDist = 1.0f;
    Input in = BehindTheLeader();
    in.distanceToGoal = 5.0f;
    // Draws until one is below zero (a draw of exactly 0 keeps the variation on).
    int frames = 0;
    // The clock advances 1 s per step and a variation lasts 0.5 s, so each step is due for a new
    // draw. The limit of 50 keeps the test from hanging if no draw falls below zero.
    while (b.m_VarOffsetLength >= 0.0f && frames < 50) {
        b.Step(in);
        in.now += 1.0f;
        ++frames;
    }
    ASSERT_LT(b.m_VarOffsetLength, 0.0f);
    EXPECT_GE(b.m_VarOffsetLength, -2.0f);
    const float kept = b.m_VarOffsetLength;
    // This step is past the due time too, so an unchanged length means that drawing has stopped.
    // The target is back at -2 and not at -3, since the extra metre is gone as well.
    const auto after = b.Step(in);
    EXPECT_FLOAT_EQ(b.m_VarOffsetLength, kept) << "no further draw";
    EXPECT_NEAR(after.target.x, 0.0f, 1e-5f) << "the place without extra distance or offset";
    EXPECT_NEAR(after.target.z, -2.0f, 1e-5f);
}

TEST(EscortStep, NoPlaceAndANpcAtTheOriginOrdersNothing) {
    CNpcEscortBehavior b;
    Input in = BehindTheLeader();
    in.hasPlace = false;
    in.npc = {0, 0, 0, 1};
    // Without a place the target is the NPC's own position. At the origin that is all zeros, which
    // counts as no target, so the result is not valid; the same input at (4, 1) gives a valid one.
    EXPECT_FALSE(b.Step(in).valid);
    in.npc = {4, 0, 1, 1};  // no place: the NPC's own position
    const auto out = b.Step(in);
    ASSERT_TRUE(out.valid);
    EXPECT_NEAR(out.target.x, 4.0f, 1e-5f);
    EXPECT_NEAR(out.target.z, 1.0f, 1e-5f);
}

// An NPC running the escort, its leader a character with a formation.
class EscortTest : public zorva::test::ObjectModelTest {
  public:
    EscortTest() {
        SetBehaviorWorld(&world);
        // Both followers are wired in the same way, with the leader set directly in the behaviour,
        // so no leader has to be looked up from the parameters.
        for (Follower* f : {&first, &second}) {
            f->npc.classDesc = &CNpc::s_ClassDesc;
            f->npc.name = "Escort";
            f->behavior.owner = &f->npc;
            f->behavior.m_Modules = &f->modules;
            f->behavior.classDesc = &CNpcEscortBehavior::s_ClassDesc;
            f->behavior.m_Leader = &leader;
            f->npc.runningBehavior = &f->behavior;
        }
        leader.classDesc = &CCharacter::s_ClassDesc;
        formation.Init(nullptr, &leader);
        leader.m_EscortLeader = &formation;
    }
    ~EscortTest() override {
        // The formation is declared after the leader and destroyed before him, so his pointer to
        // it is cleared here. The followers' module pointers are cleared for the same reason.
        leader.m_EscortLeader = nullptr;
        for (Follower* f : {&first, &second})
            f->behavior.m_Modules = nullptr;
        SetBehaviorWorld(nullptr);
    }
    // Begin alone is enough, as joining the formation belongs to the start and not to entering a
    // state.
    static void Start(CNpcEscortBehavior& b) {
        int32_t start = -1;
        int32_t arguments[2] = {-1, -1};
        b.Begin(nullptr, start, arguments);
    }
    struct Follower {
        CNpc npc;
        CNpcEscortBehavior behavior;
        CNpcModules modules;
    };
    zorva::test::OwnerBehaviorWorld world;
    CCharacter leader;
    CEscortLeader formation;
    Follower first, second;
};

TEST_F(EscortTest, RunningEscortsJoinTheLeadersFormationOnceAndLeaveItWhenStopped) {
    first.npc.worldMatrix.r[3] = {-1, 0, -2, 1};
    second.npc.worldMatrix.r[3] = {1, 0, -2, 1};
    Start(first.behavior);
    Start(first.behavior);
    EXPECT_EQ(formation.m_FollowerCount, 1) << "a second start adds nothing";
    Start(second.behavior);
    EXPECT_EQ(formation.m_FollowerCount, 2);
    // PostOf gives the index of a follower's post, or -1 for an NPC that is not in the formation.
    EXPECT_GE(formation.PostOf(&first.npc), 0);
    EXPECT_GE(formation.PostOf(&second.npc), 0);
    first.behavior.End(nullptr);
    EXPECT_EQ(formation.m_FollowerCount, 1);
    EXPECT_EQ(formation.PostOf(&first.npc), -1);
    // The posts have no gaps: when the first follower leaves, the remaining one holds post 0,
    // whichever it had before.
    EXPECT_EQ(formation.PostOf(&second.npc), 0) << "the posts sorted again";
    second.behavior.End(nullptr);
    EXPECT_EQ(formation.m_FollowerCount, 0);
}

TEST_F(EscortTest, WithoutALeaderFormationTheEscortStandsToldOnce) {
    // The leader himself is still set in the behaviour; only his formation is missing. The start
    // must cope with that, join nothing and log its message once for both calls.
    leader.m_EscortLeader = nullptr;
    Start(first.behavior);
    Start(first.behavior);
    size_t told = 0;
    for (const std::string& line : sink.texts)
        if (line.find("no character with an escort formation") != std::string::npos) ++told;
    EXPECT_EQ(told, 1u);
    EXPECT_EQ(formation.m_FollowerCount, 0);
}

TEST(NpcEscortRows, TheClassRegistersOnTheBaseWithItsVehicleStatesOnTheInVehicleModule) {
    const CBehaviorClassDesc& d = CNpcEscortBehavior::s_ClassDesc;
    EXPECT_EQ(d.code, MakeClassCode("NPGE"));
    EXPECT_EQ(d.parent, &CNpcBehavior::s_ClassDesc);
    EXPECT_EQ(d.stateCount, 33u);
    EXPECT_EQ(d.defaultStartState, 29);
    const auto* records = static_cast<const CActorBehaviorStateRecord*>(d.stateTable);
    for (int32_t s : {29, 30})
        EXPECT_EQ(records[s].flags & 0xFFFFFFFFull, 0x400u) << s;
    for (int32_t s : {31, 32})
        EXPECT_EQ(records[s].flags & 0xFFFFFFFFull, 0x10000u) << s;
}

}  // namespace
}  // namespace npc_escort_test
