// The path constraints' factors and the meta constraint's product, order and refusals; the NPC detections
// (a goal passed between two steps, the outer radius once reached, the vertical limit, the accident
// latch, the candidates per frame and before a refusing door); the goal refinement's re-use, reference,
// sizes, grounding and search budget on an injected clock.
#include <cfloat>

#include "game/ai/attributes/ai_attributes.h"
#include "game/ai/constraints/ai_constraints.h"
#include "game/ai/modules/npc_module_fixture.h"
#include "game/ai/obstacles/ai_obstacles.h"

namespace npc_paths_test {
namespace {

using namespace npc_module_fixture;
using Kaim::CVec3;
using Kaim::EHpfModuleKind;

// ---- Constraints

struct Constraints : NpcModules {
    DynamicObstacles dynamic;
    ::CEntity crate;  // the obstacles' body, not the asker's
    void SetUp() override {
        NpcModules::SetUp();
        ASSERT_TRUE(InitDynamicObstacles(dynamic));
        queries.dynamic = &dynamic;
        SetConstraintQueryContext(&queries);
    }
    void TearDown() override {
        SetConstraintQueryContext(nullptr);
        CVampirzConstraint::SetHeightOffsetOf(nullptr);
        TermDynamicObstacles(dynamic);
        NpcModules::TearDown();
    }
    void Obstacle(const Vec4& at) {
        ObstacleRecord* r = dynamic.aiSide.Take();
        r->localMin = {-0.5f, -1.0f, -0.5f, 1};
        r->localMax = {0.5f, 1.0f, 0.5f, 1};
        r->localToWorld = Mat44SetTranslation(at);
        r->worldToLocal = Mat44InverseRigid(r->localToWorld);
        r->worldMin = {at.x - 0.5f, at.y - 1.0f, at.z - 0.5f, 1};
        r->worldMax = {at.x + 0.5f, at.y + 1.0f, at.z + 0.5f, 1};
        r->physicsObject = &crate;
        dynamic.aiSide.PushHead(r);
        RebuildObstacleTree(dynamic.tree, dynamic.aiSide);
    }
    float Cost(const Kaim::CConstraint& c, const CVec3& from, const CVec3& to, bool* ok) {
        float cost = 1.0f;
        *ok = c.GetSegmentCost(self.get(), from, to, cost);
        return cost;
    }
};

TEST_F(Constraints, TheFactorsAroundTheStepsMidpointFollowTheEnemiesAndTheSweeps) {
    const CVec3 from{0, 0, 0}, to{0, 0, 10};  // midpoint (0, 0, 5)
    bool ok = false;
    CMetaConstraint none;
    none.flags = 0;
    EXPECT_FLOAT_EQ(Cost(none, from, to, &ok), 1.0f);
    EXPECT_TRUE(ok);
    CHideConstraint hide;
    EXPECT_FLOAT_EQ(Cost(hide, from, to, &ok), 2.0f) << "no enemy: 2, not 1";
    CAvoidEntityConstraint avoid;
    EXPECT_FLOAT_EQ(Cost(avoid, from, to, &ok), 1.0f);
    struct Case {
        CVec3 from, to;
        std::vector<Vec4> enemies;
        float factor;
    };
    const Case cases[] = {{from, to, {P(0, 0, 5)}, 11.0f},
                          {from, to, {P(1, 0, 5), P(0, 0, 9)}, 16.0f},
                          {from, to, {P(0, 3, 5)}, 8.0f},
                          {from, to, {P(5, 0, 5)}, 1.0f},
                          {{0, 0, 2}, {0, 0, 12}, {P(0, 0, 7)}, 11.0f},
                          {{2, 0, 0}, {12, 0, 0}, {P(7, 0, 0)}, 11.0f}};
    for (const Case& c : cases) {
        for (const Vec4& at : c.enemies)
            Other(at, 0.6f);
        EXPECT_FLOAT_EQ(Cost(avoid, c.from, c.to, &ok), c.factor);
        EXPECT_TRUE(ok);
        for (auto& e : others)
            world.RemoveEntity(e.get());
        others.clear();
    }
    CNPCHumanAiEntity* enemy = Other(P(0, 0, 10), 0.6f);
    // Hide: an enemy at 5 from the midpoint with a far sight of 10 adds 5 / 10 x 20.
    if (!self->vision)
        self->vision =
            static_cast<CNpcVisionAttribute*>(self->AddAttribute(std::make_unique<CNpcVisionAttribute>()));
    self->vision->farDistance = 10.0f;
    (void)enemy;
    EXPECT_FLOAT_EQ(Cost(hide, from, to, &ok), 12.0f);
}

TEST_F(Constraints, NoObstaclesRefusesABlockedNearStepAndTheMetaProductStaysFinite) {
    Obstacle(P(0, 0, 3));
    CNoObstaclesConstraint noObstacles;
    bool ok = true;
    EXPECT_FLOAT_EQ(Cost(noObstacles, {0, 0, 0}, {0, 0, 6}, &ok), -1.0f);
    EXPECT_FALSE(ok);
    EXPECT_FLOAT_EQ(Cost(noObstacles, {2, 0, 0}, {2, 0, 6}, &ok), 1.0f);
    EXPECT_TRUE(ok);
    CMetaConstraint meta;  // 0x41: distance x obstacles
    EXPECT_FLOAT_EQ(Cost(meta, {0, 0, 0}, {0, 0, 6}, &ok), -6.0f);
    EXPECT_FALSE(ok);
    EXPECT_FLOAT_EQ(Cost(meta, {2, 0, 0}, {2, 0, 6}, &ok), 6.0f);
    EXPECT_TRUE(ok);
    // Beyond 25 of the asker nothing is swept: the same blocked step 30 away counts 1; 24 away, swept.
    self->SetPosition(P(0, 0, -30));
    EXPECT_FLOAT_EQ(Cost(noObstacles, {0, 0, 0}, {0, 0, 6}, &ok), 1.0f);
    EXPECT_TRUE(ok);
    Obstacle(P(0, 5, 3));
    self->SetPosition(P(0, 5, -24));
    EXPECT_FLOAT_EQ(Cost(noObstacles, {0, 5, 0}, {0, 5, 6}, &ok), -1.0f);
    self->SetPosition(P(0, 0, 0));
    // A free step keeps the cost it was given, 0 included.
    float zero = 0.0f;
    EXPECT_TRUE(noObstacles.GetSegmentCost(self.get(), {2, 0, 0}, {2, 0, 6}, zero));
    // A distance that cannot be computed refuses the step.
    meta.flags = CMetaConstraint::kDefaultFlags;
    EXPECT_FALSE(meta.GetSegmentCost(self.get(), {INFINITY, 0, 0}, {2, 0, 6}, zero));

    // VampirzLink: a blocked link costs the largest finite float, and times a distance stays so.
    Boxes().push_back({P(-1, -3, 2), P(1, -1.6f, 3)});
    CVampirzLinkConstraint link;
    EXPECT_EQ(Cost(link, {0, 0, 0}, {0, 0, 6}, &ok), FLT_MAX);
    meta.flags = CMetaConstraint::kShortestPath | CMetaConstraint::kVampirzLink;
    const float cost = Cost(meta, {0, 0, 0}, {0, 0, 6}, &ok);
    EXPECT_TRUE(std::isfinite(cost));
    EXPECT_EQ(cost, FLT_MAX);
    EXPECT_FLOAT_EQ(Cost(link, {5, 0, 0}, {5, 0, 6}, &ok), 1.0f);
}

TEST_F(Constraints, VampirzScoresTheFallBelowEachEndWithinTheFliersHeightOffset) {
    CVampirzConstraint::SetHeightOffsetOf([](const Kaim::CEntity*, float* h) {
        *h = 4.0f;
        return true;
    });
    // The ground 2 below "from" (the sphere of radius 0.5 stops with its centre 2 down); none below "to".
    Boxes().push_back({P(-1, -10, -1), P(1, -2.0f - 0.499f, 1)});
    CVampirzConstraint vampirz;
    bool ok = false;
    EXPECT_NEAR(Cost(vampirz, {0, 0, 0}, {10, 0, 0}, &ok), 5.005f * 10.0f, 0.01f);
    EXPECT_NEAR(Cost(vampirz, {0, 0, 0}, {0, 0, 0}, &ok), 5.005f * 5.005f, 0.01f);
    EXPECT_FLOAT_EQ(Cost(vampirz, {10, 0, 0}, {10, 0, 0}, &ok), 100.0f);
    CVampirzConstraint::SetHeightOffsetOf(nullptr);
    EXPECT_FLOAT_EQ(Cost(vampirz, {0, 0, 0}, {10, 0, 0}, &ok), 1.0f) << "no flier: no factor";
}

// Records the order it is asked in; refuses when told to.
struct Recording : Kaim::CConstraint {
    uint32_t flag = 0;
    std::vector<uint32_t>* order = nullptr;
    bool refuse = false;
    bool GetSegmentCost(const Kaim::CEntity*, const CVec3&, const CVec3&, float& cost) const override {
        order->push_back(flag);
        cost *= 2.0f;
        return !refuse;
    }
};

TEST_F(Constraints, TheMetaConstraintAsksItsPartsInProductOrderAndStopsAtAnEdgesFirstRefusal) {
    std::vector<uint32_t> order;
    const uint32_t flags[] = {0x1, 0x4, 0x10, 0x8, 0x20, 0x40};
    Recording parts[6];
    for (int i = 0; i < 6; ++i) {
        parts[i].flag = flags[i];
        parts[i].order = &order;
        CMetaConstraint::SetPartForTest(flags[i], &parts[i]);
    }
    CMetaConstraint meta;
    meta.flags = 0x7D;
    const Kaim::CPathNode* a = graph.FindNode(Kaim::PathNodeId(1, 0));
    ASSERT_NE(a, nullptr);
    const Kaim::CPathEdge* edges[4];
    ASSERT_GT(graph.EdgesFrom(a->id, edges, 4), 0);
    float cost = 0.0f;
    EXPECT_TRUE(meta.GetEdgeCost(self.get(), *edges[0], graph, cost));
    EXPECT_EQ(order, std::vector<uint32_t>(std::begin(flags), std::end(flags)));
    EXPECT_FLOAT_EQ(cost, 64.0f);
    order.clear();
    EXPECT_TRUE(meta.GetSegmentCost(self.get(), {0, 0, 0}, {0, 0, 2}, cost));
    EXPECT_EQ(order, std::vector<uint32_t>(std::begin(flags), std::end(flags)));
    // The edge form stops at the first part that refuses, its value counted.
    order.clear();
    parts[3].refuse = true;  // Hide
    EXPECT_FALSE(meta.GetEdgeCost(self.get(), *edges[0], graph, cost));
    EXPECT_EQ(order, (std::vector<uint32_t>{0x1, 0x4, 0x10, 0x8}));
    EXPECT_FLOAT_EQ(cost, 16.0f);
    // Only the set flags are asked.
    order.clear();
    meta.flags = 0x41;
    parts[3].refuse = false;
    EXPECT_TRUE(meta.GetEdgeCost(self.get(), *edges[0], graph, cost));
    EXPECT_EQ(order, (std::vector<uint32_t>{0x1, 0x40}));
    for (uint32_t f : flags)
        CMetaConstraint::SetPartForTest(f, nullptr);
}

// ---- Detections

TEST_F(NpcModules, AGoalPassedBetweenTwoStepsIsReachedAndTheOuterRadiusHoldsItWithinOneUp) {
    auto* reached = Active<CAiDetectGoalReached_Distance2D>(EHpfModuleKind::kDetectGoalReached);
    ASSERT_NE(reached, nullptr);
    pf->SetArrivalParameters(0, 0.5f, 0);
    struct Step {
        const char* name;
        Vec4 previous, position, goal;
        bool expected;
    };
    const Step steps[] = {
        {"far", P(0, 0, 0), P(0, 0, 0.5f), P(0.2f, 0, 3), false},
        {"passed between two steps", P(0, 0, 2), P(0, 0, 4), P(0.2f, 0, 3), true},
        {"0.8 away: the outer radius holds", P(0, 0, 3.8f), P(0, 0, 3.8f), P(0, 0, 3), true},
        {"1.1 away: lost", P(0, 0, 4.1f), P(0, 0, 4.1f), P(0, 0, 3), false},
        {"0.8 away again: the inner radius", P(0, 0, 3.8f), P(0, 0, 3.8f), P(0, 0, 3), false},
        {"above by 0.99", P(0, 0, 3), P(0, 0, 3), P(0, 0.99f, 3), true},
        {"above by 1.0: never", P(0, 0, 3), P(0, 0, 3), P(0, 1.0f, 3), false},
        {"below by 1.0: never", P(0, 0, 3), P(0, 0, 3), P(0, -1.0f, 3), false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        self->previousPosition = {s.previous.x, s.previous.y, s.previous.z};
        self->position = {s.position.x, s.position.y, s.position.z};
        brain.stopFlag = 1;
        EXPECT_EQ(reached->DetectGoalReached(CPointWrapperOf(s.position), CPointWrapperOf(s.goal)),
                  s.expected);
        EXPECT_EQ(brain.stopFlag, s.expected ? 0 : 1) << "reaching clears the stop flag";
    }
}

// A door that refuses everyone, on the edge into node 2 of the line graph.
struct ClosedDoor : Kaim::CHierarchicalPathObject {
    bool LinkQueryA(const Kaim::CEntity*, uint32_t, uint32_t) const override { return false; }
    bool GetEntryPoint(const Kaim::CEntity*, CVec3& position, bool& hasRadius, float& radius) const override {
        position = {0.0f, 0.0f, 3.0f};
        hasRadius = false;
        radius = 0.0f;
        return true;
    }
};
ClosedDoor g_door;
Kaim::CHierarchicalPathObject* DoorInto2(uint32_t, uint32_t to, void*) {
    return to == Kaim::PathNodeId(1, 2) ? &g_door : nullptr;
}

TEST_F(NpcModules, CandidatesComeOnePerFrameAtMostAndNeverBeyondARefusingDoor) {
    pf->SetArrivalParameters(0, 0.2f, 0);
    pf->SetPathObjectLookup(&DoorInto2, nullptr);
    world.Step(1.0f / 30.0f);
    pf->Update({0.0f, 0.0f, 20.0f});
    ASSERT_EQ(pf->PathState(), Kaim::PATH_FOUND);
    const Kaim::CHpfPath& path = pf->Path();
    ASSERT_GE(path.size(), 4u);
    auto* select = Active<CAiSelectPathNodeCandidate_NextPathNode>(EHpfModuleKind::kSelectPathNodeCandidate);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->maxCandidatePerFrame, 4u);
    select->maxCandidatePerFrame = 1;
    select->Reset();
    EXPECT_EQ(select->NextCandidate(path, &path[0]), &path[1]);
    EXPECT_EQ(select->NextCandidate(path, &path[0]), nullptr) << "one a frame";
    world.Step(1.0f / 30.0f);
    EXPECT_EQ(select->NextCandidate(path, &path[1]), nullptr) << "the door into node 2 refuses";
    world.Step(1.0f / 30.0f);
    EXPECT_EQ(select->NextCandidate(path, &path[2]), &path[3]);
    // The smoothing stops at the door's entry point, and says so.
    SetRecord(2.0f, 1.0f, 8.0f);
    Kaim::CPointWrapper out;
    pf->targetKind = static_cast<int32_t>(TargetKind::None);
    auto* smooth = Active<CAiComputeTargetPointSmooth>(EHpfModuleKind::kComputeTargetPoint);
    ASSERT_NE(smooth, nullptr);
    ASSERT_TRUE(smooth->ComputeTargetPoint(
        CPointWrapperOf(P(path[1].position.x, path[1].position.y, path[1].position.z)), out));
    EXPECT_EQ(pf->targetKind, static_cast<int32_t>(TargetKind::Pathobject));
    EXPECT_FLOAT_EQ(out.position.z, 3.0f);
}

// The entry point of a path object on the leaving edge stands in for the node only while more than one
// node remains after the current one; on the last edge the node itself is the one to reach.
TEST_F(NpcModules, ANodeIsReachedAtTheLeavingEdgesEntryPointOnlyWhileMoreThanOneNodeRemains) {
    struct Case {
        float goalZ;
        bool atEntry;
    };
    const Case cases[] = {{4.0f, false}, {6.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goalZ);
        MakePathFinder();
        pf->SetArrivalParameters(0, 0.2f, 0);
        pf->SetPathObjectLookup(&DoorInto2, nullptr);
        auto* select =
            Active<CAiSelectPathNodeCandidate_NextPathNode>(EHpfModuleKind::kSelectPathNodeCandidate);
        select->maxCandidatePerFrame = 0;  // no node skipped: the current node is the second
        world.Step(1.0f / 30.0f);
        pf->Update({0.0f, 0.0f, c.goalZ});
        ASSERT_EQ(pf->PathState(), Kaim::PATH_FOUND);
        ASSERT_EQ(pf->CurrentNodeIndex(), 1);
        auto* reached = Active<CAiDetectPathNodeReached_Distance3D>(EHpfModuleKind::kDetectPathNodeReached);
        ASSERT_NE(reached, nullptr);
        // Standing at the door's entry point (0, 0, 3), a metre short of node 1 at z 2.
        EXPECT_EQ(reached->DetectPathNodeReached(W(0, 0.5f, 3), W(0, 0, 2)), c.atEntry);
    }
}

// A parameter that is no usable number is refused (the path finder's initialisation then fails); 0 is a
// distance like any other.
TEST_F(NpcModules, TheModulesRefuseNegativeOrUnreadableParameters) {
    auto* select = Active<CAiSelectPathNodeCandidate_NextPathNode>(EHpfModuleKind::kSelectPathNodeCandidate);
    auto* queue = dynamic_cast<CAiComputeTargetPoint_Queue_Npc*>(pf->queueModule);
    ASSERT_NE(select, nullptr);
    ASSERT_NE(queue, nullptr);
    struct Case {
        Kaim::CHpfModifier* module;
        const char* tag;
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {select, "MaxDistPathNode", "-1", false},
        {select, "MaxDistPathNode", "far", false},
        {select, "MaxDistPathNode", "0", true},
        {select, "MaxCandidatePerFrame", "-1", false},
        {select, "MaxCandidatePerFrame", "3", true},
        {queue, "MaxDist", "-2", false},
        {queue, "MaxDist", "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.text);
        Kaim::CWorldDefinition leaf;
        leaf.SetTag(c.tag);
        leaf.SetText(c.text);
        EXPECT_EQ(c.module->ReadParameter(leaf), c.accepted);
    }
}

// The can-go test sweeps half the entity's width: a post 0.5 beside the line lets a 0.6 wide entity by,
// one 0.2 beside it does not.
TEST_F(NpcModules, TheCanGoTestSweepsHalfTheEntitysWidth) {
    Kaim::ICanGo* canGo = pf->ActiveCanGo();
    ASSERT_NE(canGo, nullptr);
    struct Case {
        float postX;
        bool free;
    };
    const Case cases[] = {{0.5f, true}, {0.2f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.postX);
        Boxes() = {{P(c.postX, -1, 2.5f), P(c.postX + 0.2f, 2, 3.0f)}};
        EXPECT_EQ(canGo->CanGo(W(0, 0.9f, 0), W(0, 0.9f, 6), self.get()), c.free);
    }
    Boxes().clear();
}

TEST_F(NpcModules, AnAccidentStaysReportedUntilThePathFinderAimsAtAnotherNode) {
    pf->SetArrivalParameters(0, 0.2f, 0);
    world.Step(1.0f / 30.0f);
    pf->Update({0.0f, 0.0f, 20.0f});
    ASSERT_TRUE(pf->HasTargetNode());
    auto* accident = Active<CAiDetectAccident_Npc>(EHpfModuleKind::kDetectAccident);
    ASSERT_NE(accident, nullptr);
    const CVec3 node = pf->TargetNodePosition();
    const Vec4 mid = P(node.x * 0.5f, 0.0f, node.z * 0.5f);
    Boxes().push_back({P(mid.x + 0.5f, -1, mid.z - 0.05f), P(mid.x + 0.7f, 2, mid.z + 0.05f)});
    EXPECT_FALSE(accident->DetectAccident()) << "a post 0.5 beside the way leaves the entity's 0.3 free";
    Boxes().clear();
    Boxes().push_back({P(mid.x - 1, -1, mid.z - 0.05f), P(mid.x + 1, 2, mid.z + 0.05f)});
    EXPECT_TRUE(accident->DetectAccident());
    Boxes().clear();
    EXPECT_TRUE(accident->DetectAccident()) << "latched";
    accident->OnMoveComputed();
    EXPECT_TRUE(accident->DetectAccident()) << "the same node: still latched";
    // Standing on the target node, the path finder moves on to the next one.
    self->SetPosition(P(node.x, node.y, node.z));
    world.Step(1.0f / 30.0f);
    pf->Update({0.0f, 0.0f, 20.0f});
    ASSERT_TRUE(pf->HasTargetNode());
    EXPECT_NE(pf->TargetNodePosition().z, node.z);
    EXPECT_FALSE(accident->DetectAccident());
}

// ---- Goal refinement

double g_now = 0.0;
double g_tick = 0.0;
double Clock() {
    g_now += g_tick;
    return g_now;
}

struct Refine : NpcModules {
    CAiRefineGoal_Npc* refine = nullptr;
    void SetUp() override {
        NpcModules::SetUp();
        refine = Active<CAiRefineGoal_Npc>(EHpfModuleKind::kRefineGoal);
        ASSERT_NE(refine, nullptr);
        g_now = 0.0;
        g_tick = 0.0;
        CAiRefineGoal_Npc::SetClock(&Clock);
        Boxes().push_back({P(-50, -5, -50), P(50, 0, 50)});  // the floor, its top at 0
        pf->SetArrivalParameters(0, 0.5f, 0);
    }
    Vec4 RefineOf(const Vec4& goal) {
        Kaim::CPointWrapper out;
        EXPECT_TRUE(refine->RefineGoal(CPointWrapperOf(goal), out));
        return out.position;
    }
};

TEST_F(Refine, TheGoalIsGroundedAtHalfTheHeightAndLeftAloneTwentyAboveAnyFloor) {
    struct Case {
        float width, height, goalY, expectedY;
    };
    const Case cases[] = {
        {0.6f, 1.8f, 1.0f, 0.9f},         {0.6f, 1.8f, 19.0f, 0.9f},
        {0.6f, 1.8f, 25.0f, 25.0f},        // nothing within 20 below
        {1.8f, 1.805f, 1.0f, 1.855f / 2},  // height twice the radius (within 0.01): 0.05 taller
        {1.8f, 1.9f, 1.0f, 0.95f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        self->SetSizes(c.width, c.height, 0.0f);
        refine->Reset();
        const Vec4 out = RefineOf(P(3, c.goalY, 7));
        EXPECT_NEAR(out.y, c.expectedY, 1e-3f);
        EXPECT_FLOAT_EQ(out.x, 3.0f);
        EXPECT_FLOAT_EQ(out.z, 7.0f);
    }
}

TEST_F(Refine, ANearbyGoalReusesTheLastAnswerUntilTheRefreshFallsDue) {
    EXPECT_FLOAT_EQ(RefineOf(P(3, 1, 7)).x, 3.0f);
    EXPECT_FLOAT_EQ(RefineOf(P(3.3f, 1, 7)).x, 3.3f) << "the refresh's first time is due at once";
    EXPECT_FLOAT_EQ(RefineOf(P(3.5f, 1, 7)).x, 3.3f) << "within 0.5 of the last goal: re-used";
    EXPECT_FLOAT_EQ(RefineOf(P(4.0f, 1, 7)).x, 4.0f) << "0.7 away: refined";
    // A step's tasks begin at the world time before its own duration: a second step of 0 starts at the
    // time the first reached.
    world.Step(2.9f);
    world.Step(0.0f);
    EXPECT_FLOAT_EQ(RefineOf(P(4.2f, 1, 7)).x, 4.0f) << "2.9 s on: the 3000 refresh is not due";
    world.Step(0.2f);
    world.Step(0.0f);
    EXPECT_FLOAT_EQ(RefineOf(P(4.2f, 1, 7)).x, 4.2f) << "3.1 s on: due";
    // Without UseMinDist nothing is re-used.
    refine->useMinDist = 0;
    EXPECT_FLOAT_EQ(RefineOf(P(4.3f, 1, 7)).x, 4.3f);
}

TEST_F(Refine, TheReferenceEntitysMoveRefinesAgainUnlessItIsForcedAway) {
    CNPCHumanAiEntity* reference = Other(P(0, 0, 10), 0.6f);
    brain.goalEntity = reference;
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "ForceNoReferenceEntity" : "with its reference");
        refine->forceNoReferenceEntity = forced ? 1 : 0;
        refine->Reset();
        reference->SetPosition(P(0, 0, 10));
        RefineOf(P(3, 1, 7));
        RefineOf(P(3, 1, 7));  // the refresh's first time
        reference->SetPosition(P(0, 0, 12));
        EXPECT_FLOAT_EQ(RefineOf(P(3.2f, 1, 7)).x, forced ? 3.0f : 3.2f);
    }
    brain.goalEntity = nullptr;
}

TEST_F(Refine, TheCandidateSearchRunsItsThreePassesAndStopsOnceItsTwoMillisecondsAreSpent) {
    // The nodes stand in the floor: every pass examines them, none is a candidate. Pass 1 (0.2 x 10) holds
    // 2 nodes, pass 2 (0.5 x 10) 4 more, pass 3 (1.1 x 10) the other 5.
    struct Case {
        double tick;  // how far the clock moves a read
        int32_t passes;
        uint32_t visited;
        float timedOut;
    };
    const Case cases[] = {{0.0, 3, 11, 0.0f}, {0.001, 2, 2, 1.0f}, {0.0025, 1, 0, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick);
        refine->Reset();
        g_now = 0.0;
        g_tick = c.tick;
        const Vec4 out = RefineOf(P(0, 1, 9));
        EXPECT_EQ(refine->lastPasses, c.passes);
        EXPECT_EQ(refine->visitedCount, c.visited);
        EXPECT_EQ(refine->timedOut, c.timedOut);
        EXPECT_NEAR(out.y, 0.9f, 1e-4f) << "what the passes did not find leaves the grounded goal";
    }
}

double WorldClock(void*) {
    return Clock();
}

// Nothing injected: the search spends the world's step clock (the AI step timer in the game).
TEST_F(Refine, WithoutAnInjectedClockTheBudgetIsTheWorldsStepClock) {
    CAiRefineGoal_Npc::SetClock(nullptr);
    world.TimeManager().SetClock(&WorldClock, nullptr);
    g_now = 0.0;
    g_tick = 0.0025;
    refine->Reset();
    RefineOf(P(0, 1, 9));
    world.TimeManager().SetClock(nullptr, nullptr);
    EXPECT_EQ(refine->lastPasses, 1);
    EXPECT_EQ(refine->timedOut, 1.0f);
}

}  // namespace
}  // namespace npc_paths_test
