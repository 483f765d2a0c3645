// An NPC without ground below it: the ground check a team asks for, suspension out of lists 1 to 4 and
// back, and the news of streaming clusters.
#include <gtest/gtest.h>

#include "game/npc/base/npc.h"
#include "game/resources/banks/resource_bank.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_suspension_test {
namespace {

// Ground this far below (none when negative), in the cluster given.
float g_groundBelow = -1.0f;
// Reported by the fake cast on a hit, which lets a test move the ground to another cluster without
// a world.
uint64_t g_groundCluster = 0;

// A hit gives the distance as a fraction of maxDistance: ground 5 below in a cast of 20 gives
// 0.25. On a miss the outputs are left untouched.
bool FakeGroundCast(const CNpc&, float maxDistance, bool, float& fraction, uint64_t& cluster) {
    if (g_groundBelow < 0.0f || g_groundBelow > maxDistance) return false;
    fraction = g_groundBelow / maxDistance;
    cluster = g_groundCluster;
    return true;
}

class Suspension : public zorva::test::ObjectModelTest {
  protected:
    Suspension() {
        // The hook is static and shared by all NPCs, so the destructor clears it again for the
        // tests that follow.
        CNpc::s_GroundCast = &FakeGroundCast;
        npc.classDesc = &CNpc::s_ClassDesc;
        npc.name = "Reserve";
        npc.stateFlags |= kEntityEnabled;
        npc.permissionsC = kAllClientLists;
        g_groundBelow = -1.0f;
        g_groundCluster = 0;
    }
    ~Suspension() override { CNpc::s_GroundCast = nullptr; }
    CNpc npc;
};

TEST_F(Suspension, ARequestedCheckSuspendsOnlyWithoutGroundWithinTwentyMetres) {
    struct Case {
        float ground;
        bool suspended;
    };
    // The limit itself counts as no ground: 20.0 suspends and 19.99 does not. A distance of 0 is
    // ground directly below, not a missing hit.
    for (const Case c : {Case{20.0f, true}, Case{19.99f, false}, Case{-1.0f, true}, Case{0.0f, false}}) {
        CNpc fresh;
        fresh.classDesc = &CNpc::s_ClassDesc;
        fresh.stateFlags |= kEntityEnabled;
        fresh.permissionsC = kAllClientLists;
        g_groundBelow = c.ground;
        fresh.groundCheckRequest = 1;
        fresh.UpdateGroundCheck();
        EXPECT_EQ(fresh.suspended != 0, c.suspended) << c.ground;
        // The request is used up whatever the cast finds.
        EXPECT_EQ(fresh.groundCheckRequest, 0) << c.ground;
        // 0x1E is bits 1 to 4, one for each list that suspension closes.
        EXPECT_EQ((fresh.permissionsB & 0x1E) == 0, c.suspended) << c.ground;
    }
}

TEST_F(Suspension, AGroundlessNpcResumesOnceGroundIsWithinTwentyMetres) {
    bool allowed[5];
    for (uint32_t k = 1; k <= 4; ++k)
        allowed[k] = npc.CanJoinList(k);
    npc.groundCheckRequest = 1;
    npc.UpdateGroundCheck();
    ASSERT_TRUE(npc.suspended);
    ASSERT_TRUE(npc.groundless);
    g_groundBelow = 20.0f;
    // No new request is made: a groundless NPC goes on being checked until ground is found.
    npc.UpdateGroundCheck();
    EXPECT_TRUE(npc.suspended);
    g_groundBelow = 19.99f;
    npc.UpdateGroundCheck();
    EXPECT_FALSE(npc.suspended);
    EXPECT_FALSE(npc.groundless);
    for (uint32_t k = 1; k <= 4; ++k)
        EXPECT_EQ(npc.CanJoinList(k), allowed[k]) << k;
}

TEST_F(Suspension, AListTheNpcMayNotJoinStaysClosedAfterResume) {
    // Resume reopens list 3 but not list 2, so it goes by what permissionsA allows instead of
    // setting all four bits.
    npc.permissionsA &= ~(1u << 2);
    npc.Suspend();
    npc.Resume();
    EXPECT_EQ(npc.permissionsB & (1u << 2), 0u);
    EXPECT_NE(npc.permissionsB & (1u << 3), 0u);
}

TEST_F(Suspension, AnNpcOutOfActionIsNotSuspended) {
    npc.deathKind = 1;
    npc.Suspend();
    EXPECT_FALSE(npc.suspended);
}

TEST_F(Suspension, LeavingTheClusterOfItsGroundSuspendsLeavingItsOwnNever) {
    CResourceBank own, ground, other;
    own.id = 0x10;
    ground.id = 0x20;
    other.id = 0x30;
    npc.bank = &own;
    g_groundBelow = 1.0f;
    g_groundCluster = ground.id;
    // The cast also stores the cluster of the ground it hit in groundClusterId.
    npc.GroundDistance(CNpc::kGroundSearchDepth, true, true, true);
    ASSERT_EQ(npc.groundClusterId, ground.id);
    // Makes the NPC's own cluster the ground's as well, the one case where leaving it could be
    // taken for losing the ground.
    npc.groundClusterId = own.id;
    g_groundCluster = own.id;
    npc.OnClusterLeft(&own);  // its own cluster
    EXPECT_FALSE(npc.suspended);
    g_groundCluster = ground.id;
    npc.OnClusterLeft(&other);
    EXPECT_FALSE(npc.suspended);
    npc.OnClusterLeft(&ground);
    EXPECT_TRUE(npc.suspended);
    // Only the return of the ground's own cluster resumes the NPC; news of another one changes
    // nothing.
    npc.OnClusterEntered(&other);
    EXPECT_TRUE(npc.suspended);
    npc.OnClusterEntered(&ground);
    EXPECT_FALSE(npc.suspended);
    // The banks are locals and the NPC outlives them.
    npc.bank = nullptr;
}

TEST_F(Suspension, WithoutACastNothingIsEverBelow) {
    CNpc::s_GroundCast = nullptr;
    // The result lies just beyond the distance asked for, so a comparison with that limit reads it
    // as no ground.
    EXPECT_FLOAT_EQ(npc.GroundDistance(20.0f, true, true, true), 20.0f + CNpc::kCastTolerance);
}

}  // namespace
}  // namespace npc_suspension_test
