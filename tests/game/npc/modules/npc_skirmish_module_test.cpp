// The hide-and-flee module: how it weighs the enemies around an NPC (threat, group, radii, direction), what
// it answers the hide-and-flee block, and the NPC behaviour's hide-and-flee state run by it: holding away
// from a near threat and finishing once nobody is within reach.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/ai/link/ai_link.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/npc_module_blocks.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/npc/modules/npc_skirmish_module.h"
#include "game/objects/registry/object_host.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_skirmish_module_test {
namespace {

constexpr Vec4 kAt = {0, 0, 0, 1};
constexpr Vec4 kNorth = {0, 0, 1, 0};

CNpcThreatEnemy Enemy(float x, float z, int32_t category) {
    return {{x, 0.0f, z, 1.0f}, category};
}

TEST(NpcThreat, EachCategoryAddsItsThreatAndTheGroupsGiveTheGroupType) {
    struct Case {
        const char* what;
        std::vector<CNpcThreatEnemy> enemies;
        float sum;
        int32_t groupType;
    };
    const Case cases[] = {
        {"one man of category 2", {Enemy(0, 4, 2)}, 0.15f, 0},
        {"category 3 alone (group A)", {Enemy(0, 4, 3)}, 0.025f, 1},
        {"category 4 alone (group B)", {Enemy(0, 4, 4)}, 0.075f, 2},
        {"groups A and C", {Enemy(0, 4, 3), Enemy(0, 5, 9)}, 0.325f, 3},
        {"categories 10 and 11", {Enemy(0, 4, 10), Enemy(1, 4, 11)}, 1.0f, 0},
        {"category 1 adds nothing", {Enemy(0, 4, 1)}, 0.0f, 3},
        {"nobody", {}, 0.0f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNpcThreat threat;
        EvaluateThreatOf(threat, c.enemies, kAt, kNorth, 0.075f);
        EXPECT_NEAR(threat.sum, c.sum, 1e-5f);
        EXPECT_EQ(threat.groupType, c.groupType);
    }
}

TEST(NpcThreat, TheRadiiGrowWithTheThreatUpToNineTenthsAndBelowTheThresholdNothingIsNear) {
    struct Case {
        std::vector<CNpcThreatEnemy> enemies;
        float nearR, midR, farR;
    };
    // 0.15 -> k 1; 0.6 + 0.3 + 0.075 = 0.975 -> k 9; 1.2 -> k still 9.
    const Case cases[] = {
        {{Enemy(0, 4, 2)}, 2, 5, 9},
        {{Enemy(0, 4, 11), Enemy(0, 5, 9), Enemy(0, 6, 4)}, 10, 13, 17},
        {{Enemy(0, 4, 11), Enemy(0, 5, 11)}, 10, 13, 17},
    };
    for (const Case& c : cases) {
        CNpcThreat threat;
        EvaluateThreatOf(threat, c.enemies, kAt, kNorth, 0.075f);
        EXPECT_FLOAT_EQ(threat.nearRadius, c.nearR);
        EXPECT_FLOAT_EQ(threat.midRadius, c.midR);
        EXPECT_FLOAT_EQ(threat.farRadius, c.farR);
    }
    // Below the threshold the flags stay clear and the radii keep their earlier values.
    CNpcThreat threat;
    EvaluateThreatOf(threat, {Enemy(0, 1, 2)}, kAt, kNorth, 0.075f);
    ASSERT_EQ(threat.near, 1);
    EvaluateThreatOf(threat, {Enemy(0, 1, 3)}, kAt, kNorth, 0.075f);
    EXPECT_EQ(threat.near + threat.mid + threat.far, 0);
    EXPECT_FLOAT_EQ(threat.farRadius, 9.0f);
}

TEST(NpcThreat, TheFlagsAndTheDirectionFollowWhereTheEnemiesStand) {
    CNpcThreat threat;
    // One man 4 m east: inside the mid radius (5) and the far one (9), outside the near one (2).
    EvaluateThreatOf(threat, {Enemy(4, 0, 2)}, kAt, kNorth, 0.075f);
    EXPECT_EQ(threat.far, 1);
    EXPECT_EQ(threat.mid, 1);
    EXPECT_EQ(threat.near, 0);
    EXPECT_EQ(threat.closeInFront, 0) << "4 m is beyond the 3 m of a close enemy";
    // From the forward direction (north) the east weighs 9 / 4 x 0.15 x 4 = 1.35.
    const float len = std::hypot(1.35f, 1.0f);
    EXPECT_NEAR(threat.direction.x, 1.35f / len, 1e-4f);
    EXPECT_NEAR(threat.direction.z, 1.0f / len, 1e-4f);
    // 10 m away: beyond the far radius, nothing is set and the direction is the facing.
    EvaluateThreatOf(threat, {Enemy(10, 0, 2)}, kAt, kNorth, 0.075f);
    EXPECT_EQ(threat.far, 0);
    EXPECT_NEAR(threat.direction.z, 1.0f, 1e-5f);
    // Standing on the NPC: inside every radius, adding nothing to the direction.
    EvaluateThreatOf(threat, {Enemy(0, 0, 2)}, kAt, kNorth, 0.075f);
    EXPECT_EQ(threat.near, 1);
    EXPECT_NEAR(threat.direction.z, 1.0f, 1e-5f);
    EXPECT_EQ(threat.closeInFront, 0);
    // Close in front only within 3 m and less than a quarter turn off the facing.
    EvaluateThreatOf(threat, {Enemy(1, 2, 2)}, kAt, kNorth, 0.075f);
    EXPECT_EQ(threat.closeInFront, 1);
    EvaluateThreatOf(threat, {Enemy(0, -2, 2)}, kAt, kNorth, 0.075f);
    EXPECT_EQ(threat.closeInFront, 0);
}

// The module with the enemies the test stands around its NPC.
class SeenEnemies : public CNpcSkirmishModule {
  public:
    void CollectEnemies() override {
        m_Enemies = enemies;
        m_EnemyEntities.assign(enemies.size(), nullptr);
    }
    std::vector<CNpcThreatEnemy> enemies;
};

class AgentNpc : public CNpc {
  public:
    CAiAgent* GetAiActions(int32_t) const override { return const_cast<CAiAgent*>(&agent); }
    CAiAgent agent;
};

class HideAndFlee : public zorva::test::ObjectModelTest {
  protected:
    HideAndFlee() {
        SetBehaviorWorld(&world);
        npc.classDesc = &CNpc::s_ClassDesc;
        npc.name = "Frightened";
        npc.modules = &modules;
        modules.m_HideAndFlee.m_State = CNpcModule::kDefined;
        modules.SetOwner(&npc);
        behavior.classDesc = &CNpcBehavior::s_ClassDesc;
        behavior.owner = &npc;
        npc.runningBehavior = &behavior;
        module.classDesc = &CNpcSkirmishModule::s_ClassDesc;
        module.owner = &npc;
        world.modules[{&npc, MakeClassCode("NPHF")}] = &module;
        frameTime = 0.05f;
        npc.worldMatrix.r[3] = {10.0f, 0.0f, 5.0f, 1.0f};
    }
    ~HideAndFlee() override {
        behavior.SetSubBehavior(kNoClassCode, -1);
        npc.runningBehavior = nullptr;
        npc.modules = nullptr;
        SetBehaviorWorld(nullptr);
    }
    void Start() {
        behavior.SetState(9);
        behavior.SetState(10);
        ASSERT_EQ(behavior.subBehavior, &module);
    }
    void Tick(int32_t frames = 1) {
        for (int32_t i = 0; i < frames; ++i)
            behavior.TickModules();
    }
    zorva::test::OwnerBehaviorWorld world;
    AgentNpc npc;
    CNpcModules modules;
    CNpcBehavior behavior;
    SeenEnemies module;
};

TEST_F(HideAndFlee, ItWantsToRunOnlyWithAThreatWithinItsFarRadius) {
    struct Case {
        const char* what;
        std::vector<CNpcThreatEnemy> enemies;
        bool wants;
    };
    const Case cases[] = {
        {"a man of category 2, 8 m away", {Enemy(18, 5, 2)}, true},
        {"the same man 10 m away", {Enemy(20, 5, 2)}, false},
        {"a harmless one close by", {Enemy(11, 5, 1)}, false},
        {"one Ratz (0.025, under the fear threshold)", {Enemy(11, 5, 3)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        module.enemies = c.enemies;
        EXPECT_EQ(module.WantsToHideOrFlee(npc), c.wants);
    }
    // A higher fear threshold: one man is no longer a threat.
    modules.m_HideAndFlee.m_FearThreshold = 0.2f;
    module.enemies = {Enemy(12, 5, 2)};
    module.m_Threat = CNpcThreat();
    EXPECT_FALSE(module.WantsToHideOrFlee(npc));
}

TEST_F(HideAndFlee, ANearThreatSendsTheNpcTenMetresAwayAndNobodyNearEndsTheState) {
    module.enemies = {Enemy(13, 5, 2)};  // 3 m east
    Start();
    Tick(2);
    ASSERT_EQ(module.state, CNpcSkirmishModule::kHold);
    EXPECT_TRUE(npc.IsSituationOn(63, 0.0f) || npc.situations[63].value) << "63 raised while it runs";
    // Away from the threat: the direction leans east from his facing (north), the goal 10 m the other way.
    const Vec4 goal = npc.moveOrder.destination;
    EXPECT_LT(goal.x, 10.0f - 7.0f) << goal.x;
    EXPECT_LT(goal.z, 5.0f) << goal.z;
    EXPECT_NEAR(std::hypot(goal.x - 10.0f, goal.z - 5.0f), 10.0f, 1e-3f);
    EXPECT_GT(npc.aiWalkSpeed, 0.0f) << "he walks there";
    EXPECT_FLOAT_EQ(npc.aiWalkSpeed, modules.m_HideAndFlee.m_StepBackSpeed);
    // Between the mid and the far radius he holds where he stands.
    module.enemies = {Enemy(17, 5, 2)};
    Tick();
    EXPECT_EQ(module.state, CNpcSkirmishModule::kHold);
    EXPECT_FLOAT_EQ(npc.aiWalkSpeed, 0.0f);
    // Nobody within the far radius: finished, and the NPC behaviour goes back to its entry state.
    module.enemies = {Enemy(30, 5, 2)};
    Tick(2);
    EXPECT_TRUE(module.finished);
    EXPECT_NE(behavior.state, 10);
    EXPECT_NE(behavior.subBehavior, &module);
}

TEST_F(HideAndFlee, WithoutAHideAndFleeBlockTheModuleFinishesAtOnce) {
    module.enemies = {Enemy(13, 5, 2)};
    Start();
    modules.m_HideAndFlee.m_State = CNpcModule::kUnset;
    Tick(2);
    EXPECT_TRUE(module.finished);
    EXPECT_NE(behavior.state, 10);
    EXPECT_FALSE(module.WantsToHideOrFlee(npc)) << "nothing weighs the threat without the block";
}

}  // namespace
}  // namespace npc_skirmish_module_test
