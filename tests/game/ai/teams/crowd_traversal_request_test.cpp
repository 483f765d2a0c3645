// A team's position search over the game world's crowd traversals: the defaults, a search that finds the
// first node in its ring, one that cannot (min above max), the traversal given back at once when the
// search is released, and a result kept until a later search finds another.
#include "game/ai/teams/crowd_traversal_request.h"
#include "game/ai/teams/ai_teams.h"

#include <gtest/gtest.h>

#include "engine/ai/nav/graph_fixture.h"
#include "engine/ai/services.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/registry/ai_classes.h"

namespace crowd_request_test {
namespace {

using Kaim::CMeshVec;

struct CrowdRequests : ::testing::Test {
    graph_fixture::GraphFile file;
    Kaim::CHierarchicalGraph graph{"TEST", false};
    Kaim::CWorldDefinition root;
    Kaim::CWorld world;
    Kaim::CHierarchicalGraphManager* graphs = nullptr;

    void SetUp() override {
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        ASSERT_TRUE(file.Load(graph));
        BuildAiWorldDefinition(root);
        ASSERT_TRUE(world.Create(root));
        graphs =
            static_cast<Kaim::CHierarchicalGraphManager*>(world.FindService("CHierarchicalGraphManager"));
        ASSERT_NE(graphs, nullptr);
    }
    void TearDown() override {
        CHierarchicalCrowdTraversal::SetStandTest(nullptr, nullptr);
        CHierarchicalCrowdTraversal::SetZoneTest(nullptr);
    }
    // Runs the request step by step until it goes idle; the steps it took.
    int Run(CrowdTraversalRequest& request) {
        int steps = 0;
        while (request.active && steps < 200) {
            world.Step(1.0f / 30.0f);
            RunRequest(request, &graph, world.TimeManager());
            ++steps;
        }
        return steps;
    }
};

TEST_F(CrowdRequests, DefaultsAndAPoolOnlyWithTheWorldsCrowdTraversal) {
    CrowdTraversalRequest request;
    request.minDistance = 7.0f;
    InitRequest(request, nullptr);
    EXPECT_EQ(request.pool, nullptr);
    EXPECT_FLOAT_EQ(request.minDistance, 7.0f);  // left as it was
    // Never finds anything without a pool, and drops back to idle.
    request.active = 1;
    RunRequest(request, &graph, world.TimeManager());
    EXPECT_EQ(request.active, 0);
    EXPECT_EQ(request.found, 0);

    InitRequest(request, graphs);
    ASSERT_NE(request.pool, nullptr);
    EXPECT_FLOAT_EQ(request.minDistance, 0.0f);
    EXPECT_FLOAT_EQ(request.maxDistance, 50.0f);
    EXPECT_FLOAT_EQ(request.radius, 1.5f);
    EXPECT_FLOAT_EQ(request.coneAngle, 90.0f);
    EXPECT_FLOAT_EQ(request.coneAxis.z, 1.0f);
    EXPECT_EQ(request.coneEnabled, 0);
    EXPECT_EQ(request.active, 0);
}

TEST_F(CrowdRequests, ASearchFindsTheFirstNodeInItsRingAndGivesItsTraversalBack) {
    struct Case {
        const char* name;
        float min, max;
        uint8_t cone, inside;
        int found;
        float x, z;
    } cases[] = {
        {"ring 12-25 m: D", 12.0f, 25.0f, 0, 0, 1, 10.0f, 10.0f},
        {"inside a cone along +z: C", 5.0f, 25.0f, 1, 1, 1, 0.0f, 10.0f},
        {"outside that cone: B", 5.0f, 25.0f, 1, 0, 1, 10.0f, 0.0f},
        {"min above max", 20.0f, 10.0f, 0, 0, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrowdTraversalRequest request;
        InitRequest(request, graphs);
        ASSERT_NE(request.pool, nullptr);
        request.minDistance = c.min;
        request.maxDistance = c.max;
        request.coneEnabled = c.cone;
        request.insideCone = c.inside;
        request.coneAngle = 60.0f;
        request.radius = 0.5f;
        request.active = 1;
        Run(request);
        EXPECT_EQ(request.active, 0);
        EXPECT_EQ(request.traversal, nullptr);
        EXPECT_EQ(request.pool->InUse(), 0);
        EXPECT_EQ(request.found, c.found);
        if (c.found) {
            EXPECT_EQ(request.result.x, c.x);
            EXPECT_EQ(request.result.z, c.z);
        }
    }
}

TEST_F(CrowdRequests, ReleasingWhileRunningGivesTheTraversalBackAndKeepsTheLastResult) {
    CrowdTraversalRequest request;
    InitRequest(request, graphs);
    request.minDistance = 12.0f;
    request.maxDistance = 25.0f;
    request.active = 1;
    Run(request);
    ASSERT_EQ(request.found, 1);

    // A second search, released while its walk runs.
    request.minDistance = 40.0f;
    request.maxDistance = 45.0f;
    auto* walk = static_cast<CHierarchicalCrowdTraversal*>(request.pool->Acquire());
    ASSERT_NE(walk, nullptr);
    ASSERT_TRUE(walk->Start(graph, CMeshVec{}, nullptr));
    ASSERT_TRUE(walk->Running());
    request.traversal = walk;
    request.active = 1;
    ReleaseRequest(request);
    EXPECT_FALSE(walk->Running());
    EXPECT_EQ(request.traversal, nullptr);
    EXPECT_EQ(request.pool->InUse(), 0);
    EXPECT_EQ(request.active, 0);
    EXPECT_EQ(request.found, 1);
    EXPECT_EQ(request.result.x, 10.0f);
    EXPECT_EQ(request.result.z, 10.0f);

    // Run to its end, it finds nothing that far: found clears, the result stays where it was.
    request.active = 1;
    Run(request);
    EXPECT_EQ(request.found, 0);
    EXPECT_EQ(request.result.x, 10.0f);
}

TEST_F(CrowdRequests, AnExhaustedPoolLeavesTheRequestIdleWithItsFoundKept) {
    std::vector<Kaim::CHierarchicalGraphTraversal*> lent;
    Kaim::CHierarchicalTraversalPool* pool = graphs->FindPool(CrowdTraversalRequest::kTraversalName);
    ASSERT_NE(pool, nullptr);
    for (int32_t i = 0; i < pool->Capacity(); ++i)
        lent.push_back(pool->Acquire());
    CrowdTraversalRequest request;
    InitRequest(request, graphs);
    request.found = 1;
    request.active = 1;
    RunRequest(request, &graph, world.TimeManager());
    EXPECT_EQ(request.active, 0);
    EXPECT_EQ(request.found, 1);
    for (auto* t : lent)
        pool->Release(t);
}

// ---- The game's team and its two searches ---------------------------------------------------------------

struct TeamSearches : CrowdRequests {
    // Steps the team until neither search runs (at most 200 steps).
    int Settle(CZorvaAiTeam& team) {
        int steps = 0;
        do {
            world.Step(1.0f / 30.0f);
            team.StepSearches(graphs, &graph, world.TimeManager());
            ++steps;
        } while ((team.requests[0].traversal || team.requests[1].traversal) && steps < 200);
        return steps;
    }
};

TEST_F(TeamSearches, TheTeamDefinitionMakesTheGamesTeamWithItsSearchDefaults) {
    Kaim::CTeam* made = world.CreateTeam("ZorvaAiTeam", "team", 8);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(Kaim::IsAiClassOf(made, CZorvaAiTeam::MetaClass()));
    const auto& team = *static_cast<CZorvaAiTeam*>(made);
    EXPECT_FLOAT_EQ(team.params[0].minDistance, 5.0f);
    EXPECT_FLOAT_EQ(team.params[0].maxDistance, 15.0f);
    EXPECT_EQ(team.params[0].insideCone, 0);
    EXPECT_FLOAT_EQ(team.params[1].minDistance, 50.0f);
    EXPECT_FLOAT_EQ(team.params[1].maxDistance, 100.0f);
    EXPECT_EQ(team.params[1].insideCone, 1);
    for (const TeamSearchParams& p : team.params) {
        EXPECT_FLOAT_EQ(p.radius, 1.0f);
        EXPECT_FLOAT_EQ(p.coneAngle, 90.0f);
        EXPECT_EQ(p.enabled, 0);
    }
}

TEST_F(TeamSearches, TheServiceStepsOnlyActiveTeamsOfTheGamesClass) {
    auto* team = static_cast<CZorvaAiTeam*>(world.CreateTeam("ZorvaAiTeam", "team", 8));
    ASSERT_NE(team, nullptr);
    team->params[0].enabled = 1;
    world.Step(1.0f / 30.0f);
    EXPECT_EQ(team->requests[0].pool, nullptr) << "an inactive team is not stepped";
    team->active = 1;
    world.Step(1.0f / 30.0f);
    EXPECT_NE(team->requests[0].pool, nullptr) << "the service binds and runs its searches";
    // The world's own graph has no tiles here: the search ends at once, found nothing, its traversal back.
    EXPECT_EQ(team->found[0], 0);
    EXPECT_EQ(team->requests[0].pool->InUse(), 0);
}

TEST_F(TeamSearches, FoundIsCopiedBeforeReArmingADisabledSearchGivesItsWalkBackAndADestroyedTeamToo) {
    Kaim::CHierarchicalTraversalPool* pool = graphs->FindPool(CrowdTraversalRequest::kTraversalName);
    ASSERT_NE(pool, nullptr);
    {
        CZorvaAiTeam team;
        // Inside a 60-degree cone along +z: C (0, 0, 10); outside it: B (10, 0, 0).
        for (int i = 0; i < 2; ++i) {
            team.params[i].enabled = 1;
            team.params[i].minDistance = 5.0f;
            team.params[i].maxDistance = 25.0f;
            team.params[i].coneAngle = 60.0f;
            team.params[i].radius = 0.5f;
            team.params[i].insideCone = i == 1;
        }
        // Each search ends within the step on this small graph, and the team takes what it found.
        Settle(team);
        ASSERT_TRUE(team.found[0] && team.found[1]);
        EXPECT_EQ(team.result[0].x, 10.0f);
        EXPECT_EQ(team.result[0].z, 0.0f);
        EXPECT_EQ(team.result[1].x, 0.0f);
        EXPECT_EQ(team.result[1].z, 10.0f);
        EXPECT_EQ(pool->InUse(), 0);
        // Armed again and again, it keeps finding the same spots.
        team.StepSearches(graphs, &graph, world.TimeManager());
        EXPECT_EQ(team.found[0], 1);
        EXPECT_EQ(team.result[0].x, 10.0f);
        // min above max: never found.
        team.params[1].minDistance = 30.0f;
        team.params[1].maxDistance = 20.0f;
        Settle(team);
        EXPECT_EQ(team.found[1], 0);
        // Disabled while its walk runs: the walk goes back at once, the last result stays.
        auto* walk = static_cast<CHierarchicalCrowdTraversal*>(pool->Acquire());
        ASSERT_NE(walk, nullptr);
        ASSERT_TRUE(walk->Start(graph, CMeshVec{}, nullptr));
        team.requests[0].traversal = walk;
        team.requests[0].active = 1;
        team.params[0].enabled = 0;
        team.StepSearches(graphs, &graph, world.TimeManager());
        EXPECT_EQ(team.requests[0].traversal, nullptr);
        EXPECT_FALSE(walk->Running());
        EXPECT_EQ(pool->InUse(), 0);
        EXPECT_EQ(team.result[0].x, 10.0f);
        // A walk still running when the team goes.
        walk = static_cast<CHierarchicalCrowdTraversal*>(pool->Acquire());
        ASSERT_TRUE(walk->Start(graph, CMeshVec{}, nullptr));
        team.requests[1].traversal = walk;
        team.requests[1].active = 1;
        ASSERT_EQ(pool->InUse(), 1);
    }
    EXPECT_EQ(pool->InUse(), 0) << "a destroyed team stops its searches";
}

}  // namespace
}  // namespace crowd_request_test
