// The generic traversal's per-node decisions (threshold, initial probe, stop), the crowd traversal's
// criteria (ring, cone, standing room, zone), the cone test, and the pools the game's world makes.
#include "game/ai/traversals/ai_traversals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/ai/ai_log.h"
#include "engine/ai/nav/graph_fixture.h"
#include "engine/ai/services.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/queries/ai_queries.h"
#include "game/ai/registry/ai_classes.h"

namespace {

using namespace graph_fixture;
using Kaim::CMeshVec;

// What Evaluate records and how it answers. Evaluate is reached through a plain function pointer,
// so it finds this state through g_eval and not through an argument. Tests reset it by assigning a
// fresh Evaluation to the same object, which keeps g_eval valid.
struct Evaluation {
    int calls = 0;
    std::vector<CMeshVec> seen;
    float (*cost)(const CMeshVec&) = nullptr;  // null: the cost stays as given
    bool stopAtSecond = false;
};
Evaluation* g_eval = nullptr;

// Accepts every point by returning true. The incoming cost is left alone unless a cost function is
// set, and stop is written only on exactly the second call, so calls has to start at 0 for
// stopAtSecond to work.
bool Evaluate(float* cost, const CMeshVec& point, void*, CHierarchicalGenericTraversal&, uint8_t* stop) {
    ++g_eval->calls;
    g_eval->seen.push_back(point);
    if (g_eval->cost) *cost = g_eval->cost(point);
    if (g_eval->stopAtSecond && g_eval->calls == 2) *stop = 1;
    return true;
}

// The scripted answer of Probe, with the threshold the walk handed over stored for checking.
// g_probe must point at a live one before a walk that uses Probe starts.
struct ProbeAnswer {
    bool offers = true;
    uint8_t stop = 1;
    float cost = 7.0f;
    float threshold = 0.0f;
};
ProbeAnswer* g_probe = nullptr;

bool Probe(float* cost, CMeshVec* point, CHierarchicalGenericTraversal&, float threshold, uint8_t* stop) {
    g_probe->threshold = threshold;
    *cost = g_probe->cost;
    *point = CMeshVec{1.0f, 2.0f, 3.0f};
    *stop = g_probe->stop;
    return g_probe->offers;
}

// Loads the five-node graph the expectations rest on: the start A (0, 0), B (10, 0), C (0, 10), D
// (10, 10) and a fifth node at (20, 10), given as x and z.
struct Traversals : ::testing::Test {
    GraphFile file;
    Kaim::CHierarchicalGraph graph{"TEST", false};
    Kaim::CWorldDefinition configuration;
    Evaluation eval;
    CTraversalEvaluator evaluator;
    // Only the address is used, as a non-null path finder; no test reads the value.
    int owner = 0;  // the walk's path finder

    void SetUp() override {
        ASSERT_TRUE(Kaim::InitClassRegistries());
        // SetUp runs for each test, so registering again in the same process must still give the
        // full class count.
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        ASSERT_TRUE(file.Load(graph));
        configuration.SetTag("Traversal");
        configuration.SetName("GenericTraversal");
        g_eval = &eval;
        evaluator.evaluate = &Evaluate;
    }
    // The stand and zone tests are static and outlive a walk. Left installed, they would steer the
    // next test's crowd walks, and the stand test's user pointer may refer to a local of the test
    // that set it.
    void TearDown() override {
        CHierarchicalCrowdTraversal::SetStandTest(nullptr, nullptr);
        CHierarchicalCrowdTraversal::SetZoneTest(nullptr);
    }
    // Initializes, starts and runs a walk to its end. The same walk may be passed in again,
    // because both steps are repeated each time. A failed ASSERT here leaves only this helper, so
    // the calling test still goes on to its own checks.
    template <class T>
    void Walk(T& walk, void* pathFinder) {
        ASSERT_TRUE(walk.Initialize(configuration));
        ASSERT_TRUE(walk.Start(graph, CMeshVec{0.0f, 0.0f, 0.0f}, pathFinder));
        while (walk.Advance(100)) {
        }
        EXPECT_TRUE(walk.Finished());
    }
};

// The added 1 keeps every cost above zero: D costs exactly 1, B, C and (20, 10) cost 11, and the
// start costs about 15.1. D is therefore the single cheapest node.
float DistanceToD(const CMeshVec& p) {
    return std::hypot(p.x - 10.0f, p.z - 10.0f) + 1.0f;
}

TEST_F(Traversals, WithoutAThresholdEveryReachableNodeIsWeighedAndTheCheapestAcceptedWins) {
    CHierarchicalGenericTraversal walk;
    walk.evaluator = &evaluator;
    eval.cost = &DistanceToD;
    Walk(walk, &owner);
    EXPECT_EQ(eval.calls, 5);
    EXPECT_EQ(walk.Visits(), 5);
    ASSERT_EQ(walk.found, 1);
    EXPECT_EQ(walk.bestPoint.x, 10.0f);
    EXPECT_EQ(walk.bestPoint.z, 10.0f);
    EXPECT_EQ(walk.bestCost, 1.0f);
    EXPECT_EQ(walk.GetMetaClass(),
              GameAiClass(Kaim::EClassKind::kHierarchicalTraversal, "CHierarchicalGenericTraversal"));
}

// The threshold is compared with at-or-below, and only when it is above zero. With DistanceToD and
// 11.0, the start at about 15.1 goes on and B at exactly 11 stops the walk, which makes two calls.
// A cost of 0.0 against a threshold of 0.0 still visits all five nodes.
TEST_F(Traversals, AThresholdStopsAtTheFirstNodeAtOrBelowItAndNeverBelowTheCostGiven) {
    struct Case {
        const char* name;
        float threshold;
        float (*cost)(const CMeshVec&);  // null: every cost 1.0
        int calls;
    };
    const Case cases[] = {
        {"0.5 and every cost 1.0: never early", 0.5f, nullptr, 5},
        {"1.0 and every cost 1.0: the first node", 1.0f, nullptr, 1},
        {"11.0 by the distance to D: B is within it", 11.0f, &DistanceToD, 2},
        {"0.0 stops nothing", 0.0f, nullptr, 5},
        {"0.0 stops nothing, not even a cost of 0.0", 0.0f, [](const CMeshVec&) { return 0.0f; }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the call count in place, since each case expects its own number of calls.
        eval = Evaluation{};
        eval.cost = c.cost;
        CHierarchicalGenericTraversal walk;
        walk.evaluator = &evaluator;
        walk.threshold = c.threshold;
        Walk(walk, &owner);
        EXPECT_EQ(eval.calls, c.calls);
        EXPECT_EQ(walk.found, 1);
    }
}

// The probe is asked before any node is weighed. Its cost of 7 lies above the threshold of 3, so
// it is the stop flag, not the threshold, that ends the first walk.
TEST_F(Traversals, AStoppingInitialProbeEndsTheWalkBeforeAnyNodeWithItsPoint) {
    ProbeAnswer answer;
    g_probe = &answer;
    CTraversalInitialProbe probe;
    probe.probe = &Probe;
    CHierarchicalGenericTraversal walk;
    walk.evaluator = &evaluator;
    walk.initialProbe = &probe;
    walk.threshold = 3.0f;
    Walk(walk, &owner);
    EXPECT_EQ(answer.threshold, 3.0f);
    EXPECT_EQ(eval.calls, 0);
    EXPECT_EQ(walk.probeDone, 1);
    ASSERT_EQ(walk.found, 1);
    EXPECT_EQ(walk.bestPoint.y, 2.0f);
    EXPECT_EQ(walk.bestCost, 7.0f);

    // Without stop its point is only the best so far: a cheaper node takes its place; it runs once.
    answer.stop = 0;
    // A cost of 5 beats the start and B, so only D at 1 can replace the probe's point. The
    // negative threshold set below stops nothing, which leaves all five nodes to be weighed.
    answer.cost = 5.0f;
    eval = Evaluation{};
    eval.cost = &DistanceToD;
    walk.threshold = -1.0f;
    Walk(walk, &owner);
    EXPECT_EQ(eval.calls, 5);
    EXPECT_EQ(walk.bestCost, 1.0f);
    EXPECT_EQ(walk.bestPoint.x, 10.0f);
}

// A missing path finder or evaluator is not an error: the nodes are still visited, but nothing is
// weighed and found stays 0.
TEST_F(Traversals, WithoutAPathFinderOrEvaluatorTheWalkGoesOnAndFindsNothingAndStopEndsIt) {
    CHierarchicalGenericTraversal walk;
    walk.evaluator = &evaluator;
    Walk(walk, nullptr);
    EXPECT_EQ(walk.Visits(), 5);
    EXPECT_EQ(eval.calls, 0);
    EXPECT_EQ(walk.found, 0);
    walk.evaluator = nullptr;
    Walk(walk, &owner);
    EXPECT_EQ(walk.found, 0);
    // The evaluator's stop ends the walk at once; a new start clears what the last one found.
    walk.evaluator = &evaluator;
    // This works without resetting eval because the two walks above never called Evaluate, so the
    // second call falls on this walk's second node.
    eval.stopAtSecond = true;
    Walk(walk, &owner);
    EXPECT_EQ(walk.Visits(), 2);
    EXPECT_EQ(walk.found, 1);
}

// Despite its name, returning true means the point is allowed: only points with x above 15 pass,
// and only if the walk hands on its radius of 0.5. The flags are stored on every call, before the
// decision, so the caller can check them afterwards.
bool RefuseWest(const CMeshVec& point, float radius, uint32_t flags, void* user) {
    *static_cast<uint32_t*>(user) = flags;
    return radius == 0.5f && point.x > 15.0f;
}
// Also requires a fourth component of 1, so a walk that passed the point without it would find
// nothing. The zone is only compared with null and never read.
bool ZoneEast(const CZone* zone, const float point[4]) {
    return zone && point[3] == 1.0f && point[0] > 15.0f;
}

FireAreas* g_standFire = nullptr;
// Puts the real standing query behind the crowd walk's static hook. The fire areas come from
// g_standFire, not from the user pointer, so that global must be set before the walk runs.
bool StandOutsideFire(const CMeshVec& point, float radius, uint32_t flags, void*) {
    CAiQueryContext context;
    context.fire = g_standFire;
    return CanStandAt(context, {point.x, point.y, point.z, 1.0f}, radius, nullptr, flags);
}

TEST_F(Traversals, TheCrowdWalkSkipsANodeInAFireArea) {
    FireAreas fire;
    ASSERT_TRUE(InitFireAreas(fire));
    g_standFire = &fire;
    CHierarchicalCrowdTraversal::SetStandTest(&StandOutsideFire, nullptr);
    CHierarchicalCrowdTraversal::SetZoneTest(nullptr);
    for (const bool burning : {false, true}) {
        SCOPED_TRACE(burning ? "a fire area over (10, 10)" : "no fire");
        CFireArea area;
        area.power = 1.0f;
        // The box spans 9 to 11 in x and z, so it covers D and none of the other four nodes. Local
        // and world bounds are the same.
        area.localMin = area.worldMin = {9, -100, 9, 1};
        area.localMax = area.worldMax = {11, 100, 11, 1};
        // Both passes make the same three calls and differ only in the count: 0 gathers no area, 1
        // gathers the one over D.
        GatherFireAreas(fire, &area, burning ? 1 : 0);
        PublishFireAreas(fire);
        RebuildObstacleTree(fire.tree, fire.aiSide);
        CHierarchicalCrowdTraversal walk;
        walk.minDistance = 12.0f;
        walk.maxDistance = 25.0f;
        walk.radius = 0.5f;
        Walk(walk, nullptr);
        // This binds only the pass without fire. With fire either outcome is accepted, since (20,
        // 10) at about 22.4 m also lies in the ring; the check below rules out D alone.
        ASSERT_EQ(walk.found, burning ? walk.found : 1);
        if (!burning) {
            EXPECT_EQ(walk.result.x, 10.0f);
            EXPECT_EQ(walk.result.z, 10.0f);
        } else {
            EXPECT_FALSE(walk.found && walk.result.x == 10.0f && walk.result.z == 10.0f);
        }
    }
    // The hook is removed before the fire areas are torn down, because StandOutsideFire reads them
    // through g_standFire.
    CHierarchicalCrowdTraversal::SetStandTest(nullptr, nullptr);
    g_standFire = nullptr;
    TermFireAreas(fire);
}

// The first node that meets every criterion ends the walk. In the 12-25 m ring the start, B and C
// are too near, and D at about 14.1 m is taken before (20, 10). The ring's bounds are inclusive,
// so 0-0 accepts the start itself. A zone with no zone test installed refuses every node.
TEST_F(Traversals, TheCrowdWalkStopsAtTheFirstNodeInItsRingConeStandingRoomAndZone) {
    struct Case {
        const char* name;
        float min, max;
        uint8_t cone, inside;
        bool standTest, zone, zoneTest;
        int found;
        float x, z;
    };
    const Case cases[] = {
        {"ring 12-25 m", 12.0f, 25.0f, 0, 0, false, false, false, 1, 10.0f, 10.0f},
        {"ring 0-0 m: the start", 0.0f, 0.0f, 0, 0, false, false, false, 1, 0.0f, 0.0f},
        {"min above max", 20.0f, 10.0f, 0, 0, false, false, false, 0, 0.0f, 0.0f},
        {"nothing that far", 40.0f, 45.0f, 0, 0, false, false, false, 0, 0.0f, 0.0f},
        {"inside a cone along +z", 5.0f, 25.0f, 1, 1, false, false, false, 1, 0.0f, 10.0f},
        {"outside that cone", 5.0f, 25.0f, 1, 0, false, false, false, 1, 10.0f, 0.0f},
        {"standing room only east", 0.0f, 50.0f, 0, 0, true, false, false, 1, 20.0f, 10.0f},
        {"in the zone", 0.0f, 50.0f, 0, 0, false, true, true, 1, 20.0f, 10.0f},
        {"a zone without its test", 0.0f, 50.0f, 0, 0, false, true, false, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t flags = 0;
        CHierarchicalCrowdTraversal::SetStandTest(c.standTest ? &RefuseWest : nullptr, &flags);
        CHierarchicalCrowdTraversal::SetZoneTest(c.zoneTest ? &ZoneEast : nullptr);
        CHierarchicalCrowdTraversal walk;
        walk.minDistance = c.min;
        walk.maxDistance = c.max;
        walk.coneEnabled = c.cone;
        walk.insideCone = c.inside;
        // The axis is not of unit length; the expected nodes follow from its direction alone.
        walk.coneAxis = CMeshVec{0.0f, 0.0f, 2.0f};
        walk.coneAngle = 60.0f;
        walk.radius = 0.5f;
        // The address of flags serves as a non-null zone pointer. This holds only as long as
        // neither the walk nor ZoneEast reads through it.
        walk.zone = c.zone ? reinterpret_cast<const CZone*>(&flags) : nullptr;
        Walk(walk, nullptr);
        EXPECT_EQ(walk.found, c.found);
        if (c.found) {
            EXPECT_EQ(walk.result.x, c.x);
            EXPECT_EQ(walk.result.z, c.z);
        } else {
            // Finding nothing must mean that all five nodes were tried, not that the walk ended
            // early.
            EXPECT_EQ(walk.Visits(), 5);
        }
        if (c.standTest) {
            EXPECT_EQ(flags, 0x4800u);
        }
    }
}

TEST(SphereInConeTest, TheSphereCountsByItsRadiusAgainstTheRangeAndTheAngle) {
    struct Case {
        const char* name;
        CMeshVec centre;
        float r, range, half;
        bool inside;
    };
    const CMeshVec axis{0.0f, 0.0f, 3.0f};
    // 30 degrees in radians, measured from the axis to the cone's side.
    const float k30 = 0.5235988f;
    // The radius widens both limits. At 10.4 the sphere's near side is at 9.9, inside the range of
    // 10, while at 11 it is at 10.5, outside. At 45 degrees and distance 7.07, a radius of 2
    // covers about 16 degrees, which brings the sphere to about 29, under the 30 allowed.
    const Case cases[] = {
        {"on the axis", {0, 0, 5}, 0.5f, 10.0f, k30, true},
        {"past the range", {0, 0, 11}, 0.5f, 10.0f, k30, false},
        {"past the range by less than its radius", {0, 0, 10.4f}, 0.5f, 10.0f, k30, true},
        {"at 45 degrees, a point", {5, 0, 5}, 0.0f, 10.0f, k30, false},
        {"at 45 degrees, wide enough to reach in", {5, 0, 5}, 2.0f, 10.0f, k30, true},
        {"behind the apex", {0, 0, -5}, 0.5f, 10.0f, k30, false},
        {"about the apex", {0, 0, 0.1f}, 0.5f, 10.0f, k30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SphereInCone(c.centre, CMeshVec{}, c.r, axis, c.range, c.half), c.inside);
    }
    // At the apex itself a point takes up no angle and a sphere reaches into the cone; an axis off the
    // coordinate lines counts by its direction.
    struct AtCase {
        const char* name;
        CMeshVec centre, axis;
        float r;
        bool inside;
    };
    const AtCase more[] = {
        {"a point at the apex", {0, 0, 0}, axis, 0.0f, false},
        {"a sphere about the apex", {0, 0, 0}, axis, 0.5f, true},
        {"45 degrees off an oblique axis", {0, 0, 5}, {1, 0, 1}, 0.1f, false},
        {"along an oblique axis", {3, 0, 3}, {1, 0, 1}, 0.1f, true},
    };
    for (const AtCase& c : more) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SphereInCone(c.centre, CMeshVec{}, c.r, c.axis, 10.0f, k30), c.inside);
    }
}

TEST(GameTraversalPools, TheGamesWorldMakesAHundredGenericAndTenCrowdWalksOfTheirStrategies) {
    ASSERT_TRUE(Kaim::InitClassRegistries());
    ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
    Kaim::CWorldDefinition root;
    BuildAiWorldDefinition(root);
    Kaim::CWorld world;
    ASSERT_TRUE(world.Create(root));
    auto* graphs =
        static_cast<Kaim::CHierarchicalGraphManager*>(world.FindService("CHierarchicalGraphManager"));
    ASSERT_NE(graphs, nullptr);
    EXPECT_EQ(graphs->PoolCount(), 2);
    struct Want {
        const char* name;
        int capacity;
        const char* className;
        const char* strategy;
        const char* task;
    };
    const Want wants[] = {
        {"GenericTraversal", 100, "CHierarchicalGenericTraversal", "CHierarchicalFlatHandleStrategy",
         "TaskGenericTraversal"},
        {"crowdtraversal", 10, "CHierarchicalCrowdTraversal", "CHierarchicalSimpleHandleStrategy",
         "TaskCrowdTraversal"},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        Kaim::CHierarchicalTraversalPool* pool = graphs->FindPool(w.name);
        ASSERT_NE(pool, nullptr);
        // Capacity is asserted before the loops, which index and acquire up to it.
        ASSERT_EQ(pool->Capacity(), w.capacity);
        for (int32_t i = 0; i < pool->Capacity(); ++i) {
            const Kaim::CHierarchicalGraphTraversal* t = pool->Instance(i);
            ASSERT_STREQ(t->GetMetaClass()->name, w.className);
            ASSERT_STREQ(t->HandleStrategy()->GetMetaClass()->name, w.strategy);
            ASSERT_EQ(t->MaxDistance(), 500.0f);
            ASSERT_EQ(t->TaskName(), w.task);
            EXPECT_NE(world.TimeManager().FindTask(t->TaskName().c_str()), nullptr);
        }
        // Every instance is lent out at once to show that InUse reaches the capacity; each must
        // then be accepted back by the pool it came from.
        std::vector<Kaim::CHierarchicalGraphTraversal*> lent;
        for (int32_t i = 0; i < w.capacity; ++i)
            lent.push_back(pool->Acquire());
        EXPECT_EQ(pool->InUse(), w.capacity);
        for (auto* t : lent)
            EXPECT_TRUE(pool->Release(t));
    }
}

}  // namespace
