// The fissure-ride attack on plain objects: the team's start and its refusal while fighting, the orders it
// swallows before its strike, the hero it takes only on a ride that accepts the NPC, the strike that waits
// for the ride, the spot it walks to, and the end of the strike.
#include "game/npc/behaviors/attacks/npc_fissure_ride_attack.h"

#include <gtest/gtest.h>

#include "game/camera/camera_context.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/npc_messages.h"
#include "game/npc/combat/melee_combo_data.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_fissure_ride_attack_test {
namespace {

using zorva::test::FakeBanks;

// The fissure's ride behaviour as the test wants it to answer.
struct FakeRide final : IFissureRideLink {
    // The three answers start out true, so a test only switches off the condition it is about.
    bool Accepts(const CNpc&) const override { return accepts; }
    bool AllowsStrike(const CNpc&) const override { return allows; }
    // The time asked about is kept through a mutable member because the method is const. It starts
    // at -1, so a question about 0.0 seconds can be told from no question at all.
    bool CanWait(float t) const override {
        askedWait = t;
        return canWait;
    }
    void SetMode(int32_t m) override { mode = m; }
    void Release(CNpc&) override { ++released; }
    bool accepts = true, allows = true, canWait = true;
    mutable float askedWait = -1.0f;
    int32_t mode = 0;
    int32_t released = 0;
};

// RideOf is a free function with no context argument, so the fixture hands it its ride and fissure
// through these two globals and nulls both when it is torn down.
FakeRide* g_Ride = nullptr;
CEntity* g_RideFissure = nullptr;
// Another fissure, or null while a test runs, gets null, which the attack has to read as no ride.
IFissureRideLink* RideOf(CEntity* fissure) {
    return fissure == g_RideFissure ? g_Ride : nullptr;
}

// Swapping the descriptor on the same FakeHeroRide object is enough to take the hero off his ride:
// the C++ type and the held fissure stay, only the class code differs.
CBehaviorClassDesc g_HeroRideClass = {.code = MakeClassCode("HMFI")};
CBehaviorClassDesc g_HeroWalkClass = {.code = MakeClassCode("HMWK")};

// The hero's ride: which fissure it holds and the blow it was told of.
class FakeHeroRide final : public CBehavior, public CHeroFissureRide {
  public:
    int32_t State() const override { return 0; }
    int32_t LayerAnimation() const override { return 0; }
    float Lateral() const override { return 0; }
    int32_t Phase() const override { return 0; }
    int32_t Side() const override { return 0; }
    float ActiveLayerProgress() const override { return 0; }
    bool PointAlong(float, Vec4&) const override { return false; }
    Mat44 Frame() const override { return kMat44Identity; }
    CEntity* Fissure() const override { return fissure; }
    // Only the translation row of the frame is kept. The time stays negative until a blow is
    // announced, which is how a test sees that none was.
    void AnnounceBlow(float time, const Mat44& frame) override {
        announcedTime = time;
        announcedAt = frame.r[3];
    }
    CEntity* fissure = nullptr;
    float announcedTime = -1.0f;
    Vec4 announcedAt = kVec4Zero;
};

// Wires one NPC, the hero and a fissure together by plain assignment: the hero's running behaviour
// holds the fissure, and the attack's static hook maps that fissure to the fake ride. No behaviour
// is started through the engine, so each test sets states and orders by hand.
class FissureRideAttack : public ::testing::Test {
  protected:
    FissureRideAttack() {
        npc.classDesc = &CNpc::s_ClassDesc;
        npc.name = "Rider";
        hero.classDesc = &CNpc::s_ClassDesc;
        hero.name = "Hero";
        fissure.classDesc = &CNpc::s_ClassDesc;
        fissure.name = "Fissure";
        // g_Hero is shared by the whole program, so the previous value is kept here and put back
        // in the destructor.
        savedHero = g_Hero;
        g_Hero = &hero;
        heroRide.classDesc = &g_HeroRideClass;
        heroRide.fissure = &fissure;
        hero.runningBehavior = &heroRide;
        g_Ride = &ride;
        g_RideFissure = &fissure;
        CNpcFissureRideAttack::s_RideOf = &RideOf;
        attack.classDesc = &CNpcFissureRideAttack::s_ClassDesc;
        attack.owner = &npc;
        // The attack must not begin in kFight or kStrike, since StartFissureAttack refuses from
        // both.
        attack.state = CNpcAttackBehavior::kWait;
        frame.r[2] = {0, 0, 1, 0};  // facing +z
        frame.r[3] = {10, 2, 20, 1};
    }
    ~FissureRideAttack() override {
        // Members are destroyed in reverse order, so heroRide goes before hero. The pointer is
        // dropped here, while both still exist, and the attack's fissure link and target are
        // emptied for the same reason.
        hero.runningBehavior = nullptr;
        attack.m_Fissure.Reset();
        attack.m_Target = nullptr;
        CNpcFissureRideAttack::s_RideOf = nullptr;
        g_Hero = savedHero;
        g_Ride = nullptr;
        g_RideFissure = nullptr;
    }
    // The NPC at his spot, facing settled.
    void Arrive() {
        // No movement is simulated, so the records are written as if the orders had finished.
        // Readiness needs both parts: clearing either reached or done afterwards makes it false
        // again.
        npc.moveOrder.busy = 0;
        npc.moveOrder.reached = 1;
        npc.facingRecord.busy = 0;
        npc.facingRecord.done = 1;
    }

    FakeBanks banks;
    CNpc npc, hero, fissure;
    FakeHeroRide heroRide;
    FakeRide ride;
    CNpcFissureRideAttack attack;
    Mat44 frame = kMat44Identity;
    CActorEntity* savedHero = nullptr;
};

TEST_F(FissureRideAttack, TheStartTakesTheHeroAndFightsButIsRefusedWhileFightingOrStriking) {
    ASSERT_TRUE(attack.StartFissureAttack(frame));
    EXPECT_EQ(attack.state, CNpcAttackBehavior::kFight);
    EXPECT_EQ(attack.m_Target, &hero);
    EXPECT_EQ(attack.m_PerceivedTarget.entity, &hero);
    EXPECT_FLOAT_EQ(attack.m_AttackFrame.r[3].z, 20.0f);
    // A second frame at x -5 shows that a refused start writes nothing: the stored x must still be
    // 10.
    Mat44 other = frame;
    other.r[3] = {-5, 0, -5, 1};
    for (int32_t busy : {CNpcAttackBehavior::kFight, CNpcAttackBehavior::kStrike}) {
        attack.state = busy;
        EXPECT_FALSE(attack.StartFissureAttack(other)) << busy;
        EXPECT_EQ(attack.state, busy);
        EXPECT_FLOAT_EQ(attack.m_AttackFrame.r[3].x, 10.0f) << "the first frame stays";
    }
}

TEST_F(FissureRideAttack, BeforeItsStrikeOrdersAndDodgesOnACharacterTargetAreSwallowed) {
    struct Case {
        const char* name;
        CEntity* target;
        uint8_t engaged;
        int32_t answer;
    };
    CEntity plain;  // not a character
    // An answer of 1 means the message was swallowed. That takes both a character as target and
    // m_Engaged at 0; a null target or a plain entity lets the message through with 0.
    const Case cases[] = {{"hero, not engaged", &hero, 0, 1},
                          {"hero, engaged", &hero, 1, 0},
                          {"no target", nullptr, 0, 0},
                          {"a plain entity", &plain, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attack.m_Target = c.target;
        attack.m_Engaged = c.engaged;
        attack.state = CNpcAttackBehavior::kFight;
        CMsgNPCAttack order;
        EXPECT_EQ(attack.OnMsgNPCAttack(&hero, order), c.answer);
        CMsgNPCGuard guard;
        EXPECT_EQ(attack.OnMsgNPCGuard(&hero, guard), c.answer);
        CMsgNPCInspect inspect;
        EXPECT_EQ(attack.OnMsgNPCInspect(&hero, inspect), c.answer);
        CMsgNpcDodge dodge;
        EXPECT_EQ(attack.OnMsgNpcDodge(&hero, dodge), c.answer);
        EXPECT_EQ(attack.state, CNpcAttackBehavior::kFight);
    }
    // The last case may leave the address of a local entity in the target, so it is cleared before
    // that entity goes out of scope.
    attack.m_Target = nullptr;
}

TEST_F(FissureRideAttack, OnlyTheHeroOnARideThatAcceptsTheNpcIsAValidTarget) {
    // Each condition is broken alone and restored before the next, so every refusal has a single
    // cause.
    EXPECT_TRUE(attack.IsValidTarget(&hero));
    EXPECT_FALSE(attack.IsValidTarget(&npc)) << "anyone else";
    ride.accepts = false;
    EXPECT_FALSE(attack.IsValidTarget(&hero)) << "the ride no longer accepts him";
    ride.accepts = true;
    heroRide.fissure = nullptr;
    EXPECT_FALSE(attack.IsValidTarget(&hero)) << "between fissures";
    heroRide.fissure = &fissure;
    heroRide.classDesc = &g_HeroWalkClass;
    EXPECT_FALSE(attack.IsValidTarget(&hero)) << "the hero off his ride";
    heroRide.classDesc = &g_HeroRideClass;
    CNpcFissureRideAttack::s_RideOf = nullptr;
    EXPECT_FALSE(attack.IsValidTarget(&hero)) << "no fissure runs a ride behaviour";
}

TEST_F(FissureRideAttack, TheStrikeWaitsForTheNpcInPlaceAndARideThatAllowsAndCanWait) {
    struct Case {
        const char* name;
        bool arrived, withRide, allows, canWait;
        int32_t mode;
        int32_t next;
    };
    // The mode column shows the order of the checks. Once the NPC is in place and the ride allows
    // the strike, the ride is put in mode 4, and only then does the wait count: a ride that cannot
    // wait ends in mode 4 with the attack still in kFight.
    const Case cases[] = {
        {"on his way", false, true, true, true, 0, CNpcAttackBehavior::kFight},
        {"no ride", true, false, true, true, 0, CNpcAttackBehavior::kFight},
        {"the ride forbids", true, true, false, true, 0, CNpcAttackBehavior::kFight},
        {"the ride cannot wait", true, true, true, false, 4, CNpcAttackBehavior::kFight},
        {"strikes", true, true, true, true, 4, CNpcAttackBehavior::kStrike},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning a fresh value resets mode and askedWait while g_Ride keeps pointing at the
        // same object.
        ride = FakeRide();
        ride.allows = c.allows;
        ride.canWait = c.canWait;
        heroRide.announcedTime = -1.0f;
        // Undoes the Arrive of the previous round, and the state goes back to kWait because a
        // start from kFight or kStrike would be refused.
        npc.moveOrder.busy = 1;
        npc.moveOrder.reached = 0;
        attack.state = CNpcAttackBehavior::kWait;
        ASSERT_TRUE(attack.StartFissureAttack(frame));
        if (c.withRide) attack.m_Fissure.Set(nullptr, &fissure);
        if (c.arrived) Arrive();
        attack.UpdateFight();
        EXPECT_EQ(ride.mode, c.mode);
        EXPECT_EQ(attack.state, c.next);
        if (c.next == CNpcAttackBehavior::kStrike) {
            EXPECT_FLOAT_EQ(heroRide.announcedTime, 0.0f) << "no combo: the blow comes at once";
            EXPECT_FLOAT_EQ(ride.askedWait, 0.0f);
            EXPECT_FLOAT_EQ(heroRide.announcedAt.z, 20.0f) << "at the attack frame";
        } else {
            EXPECT_LT(heroRide.announcedTime, 0.0f) << "the hero is told nothing";
        }
        if (c.arrived) {
            // In place he faces along the frame, far ahead of his spot.
            EXPECT_GT(npc.facingRecord.point.z, 500.0f);
            // The frame faces +z, so the point looked at moves away from the spot (10, 2, 20)
            // along z only and x stays 10.
            EXPECT_NEAR(npc.facingRecord.point.x, 10.0f, 1e-3f);
        }
        EXPECT_FLOAT_EQ(npc.moveOrder.destination.z, 20.0f) << "no blow: the frame's position itself";
        // The "no ride" case relies on an empty link, so the one set in this round must not carry
        // over.
        attack.m_Fissure.Reset();
    }
}

TEST_F(FissureRideAttack, TheReadinessAsksTheFightOrStrikeStateTheSpotAndTheFacing) {
    // With spot and facing already settled, the state alone can cause the refusals in the loop.
    Arrive();
    for (int32_t s :
         {CNpcAttackBehavior::kWait, CNpcAttackBehavior::kReposition, CNpcAttackBehavior::kTrack}) {
        attack.state = s;
        EXPECT_FALSE(attack.IsReadyToStrike()) << s;
    }
    attack.state = CNpcAttackBehavior::kStrike;
    EXPECT_TRUE(attack.IsReadyToStrike());
    npc.facingRecord.done = 0;
    EXPECT_FALSE(attack.IsReadyToStrike()) << "still turning";
    npc.facingRecord.done = 1;
    npc.moveOrder.reached = 0;
    EXPECT_FALSE(attack.IsReadyToStrike()) << "not there yet";
}

TEST_F(FissureRideAttack, AnIdleComboPlayerEndsTheStrikeEngaged) {
    attack.state = CNpcAttackBehavior::kStrike;
    attack.m_AttackFrame = frame;
    // A non-zero start value makes the timer's reset to 0 visible.
    attack.m_AttackTimer = 3.0f;
    attack.UpdateStrike();
    EXPECT_EQ(attack.m_Engaged, 1);
    EXPECT_EQ(attack.state, CNpcAttackBehavior::kReposition);
    EXPECT_FLOAT_EQ(attack.m_AttackTimer, 0.0f);
    // Engaged, a dodge is no longer swallowed.
    attack.m_Target = &hero;
    // The same hero as target with m_Engaged at 0 would give 1, so the 0 here comes from the flag
    // the finished strike has set.
    CMsgNpcDodge dodge;
    EXPECT_EQ(attack.OnMsgNpcDodge(&hero, dodge), 0);
    attack.m_Target = nullptr;
}

TEST_F(FissureRideAttack, AtTheEndTheRideLetsTheNpcGo) {
    // End reaches the ride through this link, so it has to release the NPC before it empties the
    // link; both effects are checked below.
    attack.m_Fissure.Set(nullptr, &fissure);
    attack.End(nullptr);
    EXPECT_EQ(ride.released, 1);
    EXPECT_EQ(attack.m_Fissure.value, nullptr);
    EXPECT_EQ(attack.m_EffectId, -1);
}

}  // namespace
}  // namespace npc_fissure_ride_attack_test
