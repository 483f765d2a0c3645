// A team's position search over the game world's crowd traversals: the defaults, a search that finds the
// first node in its ring, one that cannot (min above max), the traversal given back at once when the
// search is released, and a result kept until a later search finds another.
#include "game/ai/teams/crowd_traversal_request.h"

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

}  // namespace
}  // namespace crowd_request_test
