// The agents of an NPC human's brain as the world makes them: follow (distance 0, a random side from the
// thread's own generator, a dropped target), orient (the torso towards the target, heights only with an
// orientation attribute), goto's start and the traversal agent's cycle on the test graph.
#include "game/ai/agents/ai_agents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "tests/game/ai/brains/brain_fixture.h"

namespace {
namespace ai_agents {

using namespace brain_fixture;

struct Agents : BrainWorld {
    CNPCHumanAiEntity* npc = nullptr;
    CNPCHumanAiBrain* brain = nullptr;
    FakePlanner* planner = nullptr;
    void SetUp() override {
        BrainWorld::SetUp();
        npc = MakeNpc("npc", {1, 0, 1});
        ASSERT_NE(npc, nullptr);
        brain = BrainOf(npc);
        planner = &PlannerOf(npc);
    }
};

TEST_F(Agents, TheyStartAsTheirResetLeavesThem) {
    CHierarchicalFollowAgent& follow = *brain->followAgent;
    follow.Reset();
    EXPECT_EQ(follow.inactive, 1);
    EXPECT_FLOAT_EQ(follow.goal.x, 1.0f) << "the entity's own position";
    EXPECT_EQ(follow.lastTargetPosition.x, 3.402823466e+38f);
    EXPECT_TRUE(follow.IsRunnable());
    follow.followDistance = -1.0f;
    EXPECT_FALSE(follow.IsRunnable());
    EXPECT_EQ(brain->orientAgent->inactive, 1);
    EXPECT_FLOAT_EQ(brain->orientAgent->tolerance, 0.1745329f);
    EXPECT_FLOAT_EQ(brain->orientAgent->defaultTolerance, 0.1745329f);
    EXPECT_EQ(brain->gotoAgent->inactive, 1);
    CAgentTraversal& traversal = *brain->traversalAgent;
    EXPECT_EQ(traversal.inactive, 0);
    EXPECT_EQ(traversal.maxNodeCount, 500);
    EXPECT_FLOAT_EQ(traversal.maxDistance, 200.0f);
    EXPECT_FLOAT_EQ(traversal.threshold, -1.0f);
    EXPECT_EQ(traversal.startNode, -1);
    EXPECT_GE(traversal.traversalConfig, 0);
    EXPECT_NE(traversal.traversal, nullptr);
    // An inactive agent does nothing.
    EXPECT_FALSE(follow.Think(0.05f));
    EXPECT_FALSE(brain->orientAgent->Think(0.05f));
    EXPECT_FALSE(brain->gotoAgent->Think(0.05f));
    EXPECT_EQ(planner->updates, 0);
}

// Distance 0 goes to the target position itself; a fixed angle is taken around the target's heading
// (degrees, atan2(x, z)) and wrapped once into (-180, 180].
TEST_F(Agents, FollowGoesBesideTheTargetAtItsAngleOrToItsPositionAtDistanceZero) {
    CNPCHumanAiEntity* hero = MakeNpc("hero", {10, 0, 20});
    hero->torsoOrientation->yaw = 170.0f;
    CHierarchicalFollowAgent& follow = *brain->followAgent;
    struct Case {
        float distance, angle;
        float x, z;
    };
    const float s = std::sin(-160.0f * 3.14159265f / 180.0f), c = std::cos(-160.0f * 3.14159265f / 180.0f);
    for (const Case& k :
         {Case{0.0f, 30.0f, 10.0f, 20.0f}, Case{2.0f, 30.0f, 10.0f + 2.0f * s, 20.0f + 2.0f * c},
          Case{2.0f, -90.0f, 10.0f + 2.0f * std::sin(80.0f * 3.14159265f / 180.0f),
               20.0f + 2.0f * std::cos(80.0f * 3.14159265f / 180.0f)}}) {
        follow.Reset();
        follow.inactive = 0;
        follow.targetEntity = hero;
        follow.targetPosition = hero->position;  // what the command gives
        follow.followDistance = k.distance;
        follow.followAngle = k.angle;
        ASSERT_TRUE(follow.Think(0.05f));
        EXPECT_NEAR(planner->lastGoal.x, k.x, 1e-4f) << k.distance << " " << k.angle;
        EXPECT_NEAR(planner->lastGoal.z, k.z, 1e-4f) << k.distance << " " << k.angle;
        EXPECT_EQ(brain->goalEntity, hero);
    }
    // The goal is recomputed only when the target moved farther than replanDistance.
    const float kept = planner->lastGoal.x;
    follow.replanDistance = 1.0f;
    hero->position = {10.5f, 0, 20};
    follow.Think(0.05f);
    EXPECT_FLOAT_EQ(planner->lastGoal.x, kept);
    hero->position = {12.0f, 0, 20};
    follow.Think(0.05f);
    EXPECT_NEAR(planner->lastGoal.x, kept + 2.0f, 1e-4f);
}

// 360 or more: a side drawn from the thread's 15-bit generator, rand()/32767 × 359 + heading, new at each
// recomputation; a seeded thread draws the same sides, another thread's draws do not disturb them.
TEST_F(Agents, FollowAt360DrawsANewSideFromTheThreadsOwnGeneratorAtEachRecomputation) {
    CNPCHumanAiEntity* hero = MakeNpc("hero", {0, 0, 0});
    hero->torsoOrientation->yaw = 0.0f;
    CHierarchicalFollowAgent& follow = *brain->followAgent;
    auto run = [&](std::vector<float>& angles) {
        follow.Reset();
        follow.inactive = 0;
        follow.targetEntity = hero;
        follow.followDistance = 3.0f;
        follow.followAngle = 360.0f;
        for (int i = 0; i < 4; ++i) {
            hero->position = {0, 0, static_cast<float>(i) * 10.0f};
            follow.Think(0.05f);
            angles.push_back(
                std::atan2(planner->lastGoal.x - hero->position.x, planner->lastGoal.z - hero->position.z) *
                180.0f / 3.14159265f);
        }
    };
    SeedRand15(12345);
    std::vector<float> first, second;
    run(first);
    SeedRand15(12345);
    std::thread other([] {
        for (int i = 0; i < 100; ++i)
            Rand15();
    });
    other.join();
    run(second);
    ASSERT_EQ(first.size(), 4u);
    SeedRand15(12345);
    for (size_t i = 0; i < first.size(); ++i) {
        float expected = static_cast<float>(Rand15()) / 32767.0f * 359.0f;
        if (expected > 180.0f) expected -= 360.0f;
        EXPECT_NEAR(first[i], expected, 1e-2f) << i;
        EXPECT_EQ(first[i], second[i]) << i;
    }
    EXPECT_NE(first[0], first[1]);
}

// A removed target: the follow agent keeps the last position it held and goes there.
TEST_F(Agents, AFollowerWhoseTargetLeavesGoesOnToItsLastPosition) {
    CNPCHumanAiEntity* hero = MakeNpc("hero", {4, 0, 4});
    CHierarchicalFollowAgent& follow = *brain->followAgent;
    follow.inactive = 0;
    follow.targetEntity = hero;
    follow.targetPosition = hero->position;
    follow.followDistance = 0.0f;
    follow.Think(0.05f);
    npc->OnAiEntityRemoved(hero, nullptr);  // what the AI manager tells every entity
    EXPECT_EQ(follow.targetEntity, nullptr);
    EXPECT_EQ(follow.inactive, 0);
    EXPECT_TRUE(follow.Think(0.05f));
    EXPECT_FLOAT_EQ(planner->lastGoal.x, 4.0f);
    EXPECT_FLOAT_EQ(planner->lastGoal.z, 4.0f);
    EXPECT_EQ(brain->goalEntity, nullptr);
}

// The torso's heading towards the target; pitch only with an orientation attribute (none in the human's
// action). Oriented within 10 degrees; heights ignored, so a target straight above is faced.
TEST_F(Agents, OrientTurnsTheTorsoAndJudgesFacingWithinTenDegrees) {
    CAgentOrient& orient = *brain->orientAgent;
    orient.inactive = 0;
    orient.target = {2, 5, 1};  // +x of the entity, above it
    ASSERT_TRUE(orient.Think(0.05f));
    auto* torso = static_cast<CZorvaAiAction*>(orient.action.get())->torsoRotate;
    EXPECT_NEAR(torso->heading, 90.0f, 1e-4f);
    EXPECT_EQ(torso->pitch, 0.0f);
    struct Case {
        float yaw;
        Kaim::CVec3 target;
        bool oriented;
    };
    for (const Case& c :
         {Case{0.0f, {1, 0, 5}, true}, Case{9.0f, {1, 0, 5}, true}, Case{11.0f, {1, 0, 5}, false},
          Case{90.0f, {1, 0, 5}, false}, Case{-135.0f, {1, 9, 1}, true}, Case{0.0f, {1, 3, 2}, true}}) {
        npc->torsoOrientation->yaw = c.yaw;
        orient.target = c.target;
        EXPECT_EQ(orient.IsOriented(), c.oriented)
            << c.yaw << " to " << c.target.x << "," << c.target.y << "," << c.target.z;
    }
    // Brought into the brain's action when asked.
    brain->moveMode = CZorvaAiHierarchicalBrain::kModeFollow;
    brain->orientRequested = 1;
    orient.target = {1, 0, -5};
    brain->Think(0.05f);
    auto* mine = static_cast<CZorvaAiAction*>(brain->action.get())->torsoRotate;
    EXPECT_EQ(mine->set, 1);
    EXPECT_NEAR(std::fabs(mine->heading), 180.0f, 1e-4f);
}

// An action with an orientation attribute (a Fissure's) turns the torso's pitch too, and facing counts
// heights: the torso's pitch is read from the entity's torso attribute.
TEST_F(Agents, WithAnOrientationAttributeThePitchAndTheHeightsCount) {
    CAgentOrient& orient = *brain->orientAgent;
    orient.action.reset(new CFissureAiAction());
    orient.inactive = 0;
    orient.target = {1, 2, 3};  // 45 degrees up, straight ahead (+z)
    ASSERT_TRUE(orient.Think(0.05f));
    auto* torso = static_cast<CZorvaAiAction*>(orient.action.get())->torsoRotate;
    EXPECT_NEAR(torso->pitch, 45.0f, 1e-3f);
    EXPECT_NEAR(torso->heading, 0.0f, 1e-4f);
    struct Case {
        float pitch, yaw;
        bool oriented;
    };
    for (const Case& c : {Case{0.0f, 0.0f, false}, Case{45.0f, 0.0f, true}, Case{40.0f, 0.0f, true},
                          Case{30.0f, 0.0f, false}, Case{45.0f, 20.0f, false}}) {
        npc->torsoOrientation->pitch = c.pitch;
        npc->torsoOrientation->yaw = c.yaw;
        EXPECT_EQ(orient.IsOriented(), c.oriented) << c.pitch << " " << c.yaw;
    }
}

// ---- Traversal

struct Walk {
    int calls = 0;
};
Walk* g_walk = nullptr;

bool CostByDistance(float* cost, const Kaim::CMeshVec& point, void*, CHierarchicalGenericTraversal&,
                    uint8_t*) {
    ++g_walk->calls;
    *cost = std::hypot(point.x - 10.0f, point.z - 10.0f) + 1.0f;  // D is the best
    return true;
}

struct Traversal : Agents {
    Walk walk;
    CAgentTraversal* agent = nullptr;
    void SetUp() override {
        Agents::SetUp();
        g_walk = &walk;
        agent = brain->traversalAgent;
        agent->evaluator = &CostByDistance;
        agent->center = {0, 0, 0};
    }
    void Step() { agent->Think(1.0f / 30.0f); }
};

TEST_F(Traversal, ASearchGoesFromIdleToRunningToDoneAndAStartDuringItWaitsForItsEnd) {
    Step();
    EXPECT_EQ(agent->running, 0) << "idle until asked";
    agent->startRequested = 1;
    Step();
    EXPECT_EQ(agent->running, 1);
    EXPECT_EQ(agent->done, 0);
    EXPECT_EQ(agent->startNode, static_cast<int32_t>(graph_fixture::A));
    uint32_t words[3] = {};
    std::memcpy(words, agent->searchBuffer, sizeof words);
    EXPECT_EQ(words[0], 8192u) << "the capacity";
    EXPECT_EQ(words[1], 1u) << "one node found";
    EXPECT_EQ(words[2], graph_fixture::A);
    agent->startRequested = 1;  // taken only after this search
    int steps = 0;
    while (!agent->done && steps < 50) {
        Step();
        ++steps;
    }
    ASSERT_EQ(agent->done, 1);
    EXPECT_EQ(agent->running, 0);
    EXPECT_EQ(agent->found, 1);
    EXPECT_FLOAT_EQ(agent->result.x, 10.0f);
    EXPECT_FLOAT_EQ(agent->result.z, 10.0f);
    EXPECT_EQ(agent->startRequested, 1) << "still pending";
    EXPECT_EQ(agent->startNode, -1) << "released";
    Step();
    EXPECT_EQ(agent->startRequested, 0);
    EXPECT_EQ(agent->running, 1);
    EXPECT_EQ(agent->done, 0);
    // A cancel returns it to idle.
    agent->cancelRequested = 1;
    Step();
    EXPECT_EQ(agent->running + agent->done + agent->found + agent->cancelRequested, 0);
}

// A count the game asked above the arrays' 500 is cut to them; a capacity word someone overwrote fails the
// search instead of letting the answer run past the buffer; an unloaded graph fails it too.
TEST_F(Traversal, TheNodeCountIsCutToTheArraysAndABadCapacityWordOrGraphFailsTheSearch) {
    agent->maxNodeCount = 100000;
    agent->startRequested = 1;
    Step();
    EXPECT_EQ(agent->maxNodeCount, 500);
    agent->Reset();

    // A search under way whose start-node request is still to be made, its buffer's word overwritten.
    agent->running = 1;
    agent->newSearch = 0;
    const uint32_t wrong = 64;
    std::memcpy(agent->searchBuffer, &wrong, 4);
    Step();
    EXPECT_EQ(agent->done, 1);
    EXPECT_EQ(agent->found, 0);
    EXPECT_EQ(agent->running, 1) << "a failed search reads running and done";

    graph.Unload();
    agent->startRequested = 1;
    Step();
    EXPECT_EQ(agent->done, 1);
    EXPECT_EQ(agent->found, 0);
}

// The walk stops at maxNodeCount visits and keeps the best of those it saw.
TEST_F(Traversal, TheWalkEndsAfterMaxNodeCountVisitsWithTheBestItSaw) {
    agent->maxNodeCount = 2;
    agent->startRequested = 1;
    for (int i = 0; i < 50 && !agent->done; ++i)
        Step();
    ASSERT_EQ(agent->done, 1);
    EXPECT_LE(walk.calls, 2);
    EXPECT_EQ(agent->found, 1);
    EXPECT_FALSE(agent->result.x == 10.0f && agent->result.z == 10.0f) << "D lies three nodes out";
}

TEST_F(Traversal, AnUnknownTraversalConfigurationIsRefused) {
    Kaim::CWorldDefinition leaf;
    leaf.SetTag("traversalconfig");
    leaf.SetText("NoSuchTraversal");
    EXPECT_FALSE(agent->ReadParameter(leaf));
    leaf.SetText("generictraversal");
    EXPECT_TRUE(agent->ReadParameter(leaf));
    EXPECT_GE(agent->traversalConfig, 0);
}

TEST_F(Traversal, ACenterWithoutANodeUnderItFails) {
    agent->center = {200, 0, 200};
    agent->startRequested = 1;
    Step();
    EXPECT_EQ(agent->done, 1);
    EXPECT_EQ(agent->found, 0);
    EXPECT_EQ(walk.calls, 0);
}

// The graph's nodes stand metres apart, and a search is asked from where the NPC stands, rarely on a node: a
// centre with no node within 2 m starts the walk at the nearest node, so long as that lies within the
// search's distance; beyond it the search fails as one from nowhere.
TEST_F(Traversal, ACenterBetweenNodesStartsTheWalkAtTheNearestNodeWithinTheSearchsDistance) {
    const struct {
        Kaim::CVec3 center;
        float maxDistance;
        int32_t start;  // -1: the search fails
    } cases[] = {
        {{4, 0, 1}, 200.0f, static_cast<int32_t>(graph_fixture::A)},
        {{7, 0, 1}, 200.0f, static_cast<int32_t>(graph_fixture::B)},
        {{4, 0, 1}, 3.0f, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.center.x);
        SCOPED_TRACE(c.maxDistance);
        agent->Reset();
        agent->evaluator = &CostByDistance;
        walk.calls = 0;
        agent->center = c.center;
        agent->startRequested = 1;
        agent->maxDistance = c.maxDistance;
        Step();
        if (c.start < 0) {
            EXPECT_EQ(agent->done, 1);
            EXPECT_EQ(agent->found, 0);
            EXPECT_EQ(walk.calls, 0);
            continue;
        }
        EXPECT_EQ(agent->startNode, c.start);
        for (int i = 0; i < 50 && !agent->done; ++i)
            Step();
        ASSERT_EQ(agent->done, 1);
        EXPECT_EQ(agent->found, 1);
        EXPECT_FLOAT_EQ(agent->result.x, 10.0f);
        EXPECT_FLOAT_EQ(agent->result.z, 10.0f);
    }
}

}  // namespace ai_agents
}  // namespace
