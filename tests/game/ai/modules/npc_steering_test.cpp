// The human steering and the target points: the stop flag's hysteresis at the braking distance, the turn
// curve between the distance speed and the slow speed, the stop in a queue, the aim at the path point, the
// sidesteps; the queue behind round and box entities, the 5 % step back, Fissures never in the way, the
// look-ahead; the remap and the braking distance for degenerate records.
#include <cfloat>

#include "engine/platform/math/gameplay_math.h"
#include "game/ai/modules/npc_module_fixture.h"

namespace npc_steering_test {
namespace {

using namespace npc_module_fixture;
using Kaim::EHpfModuleKind;

float g_step = 0.1f;
float FixedStep() {
    return g_step;
}

TEST(SteeringMath, SpeedChangeDistanceAndRemapAnswerFiniteValuesForEveryRecord) {
    EXPECT_FLOAT_EQ(SpeedChangeDistance(4.0f, 0.0f, 8.0f), 1.0f);
    EXPECT_FLOAT_EQ(SpeedChangeDistance(0.0f, 4.0f, 8.0f), 1.0f);
    EXPECT_FLOAT_EQ(SpeedChangeDistance(4.0f, 1.0f, 2.0f), 3.75f);
    // A record that leaves its deceleration at 0 (or below) brakes in no distance, never infinity.
    for (float rate : {0.0f, -1.0f, std::nanf("")})
        EXPECT_EQ(SpeedChangeDistance(4.0f, 0.0f, rate), 0.0f);
    struct Case {
        float x, a, b, c, d, expected;
    };
    const Case cases[] = {{47.5f, 5, 90, 4, 1, 2.5f},
                          {5, 5, 90, 4, 1, 4},
                          {2, 5, 90, 4, 1, 4},
                          {90, 5, 90, 4, 1, 1},
                          {120, 5, 90, 4, 1, 1},
                          // equal steer distances: c below, d from a on, never NaN
                          {0.4f, 0.5f, 0.5f, 1, 3, 1},
                          {0.5f, 0.5f, 0.5f, 1, 3, 3},
                          {0.6f, 0.5f, 0.5f, 1, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_FLOAT_EQ(RemapClamped(c.x, c.a, c.b, c.c, c.d), c.expected);
    }
}

struct Steering : NpcModules {
    CAiSteering_Human* steering = nullptr;
    void SetUp() override {
        NpcModules::SetUp();
        steering = Active<CAiSteering_Human>(EHpfModuleKind::kSteering);
        ASSERT_NE(steering, nullptr);
        g_step = 0.1f;
        SetSteeringStepDuration(&FixedStep);
    }
    // A steer toward a queue stop point at distance d straight ahead.
    bool SteerToQueuePoint(float d, float desired = 4.0f) {
        pf->targetKind = static_cast<int32_t>(TargetKind::Queue);
        pf->MutableMoveTargetPoint() = W(0, 0, d);
        Kaim::CHpfMove move;
        return steering->Steer(self.get(), 5.0f, W(0, 0, d), desired, 0, move);
    }
};

TEST_F(Steering, TheStopFlagSetsAtTheBrakingDistanceAndClearsOnlyAboveIt) {
    SetRecord(4.0f, 1.0f, 8.0f);  // SpeedChangeDistance(4, 0, 8) + 2 x 4 x 0.1 = 1.8
    struct Step {
        float d;
        uint8_t flag;
    };
    const Step steps[] = {{2.5f, 0}, {1.81f, 0}, {1.8f, 1}, {1.2f, 1}, {1.8f, 1}, {1.81f, 0}, {1.79f, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.d);
        ASSERT_TRUE(SteerToQueuePoint(s.d));
        EXPECT_NEAR(steering->lastStopDistance, 1.8f, 1e-5f);
        EXPECT_EQ(brain.stopFlag, s.flag);
        // A set flag stops the entity whatever its speed would be.
        if (s.flag) {
            EXPECT_EQ(Action().speed->speed, 0.0f);
        }
    }
    // A target that moves (a steer vector of 0.1 or more) leaves the flag alone.
    brain.stopFlag = 0;
    brain.steerVector = {0.0f, 0.0f, 0.5f};
    ASSERT_TRUE(SteerToQueuePoint(0.5f));
    EXPECT_EQ(brain.stopFlag, 0);
}

TEST_F(Steering, TurnsSlowTheEntityFromItsDistanceSpeedToItsSlowSpeed) {
    SetRecord(4.0f, 1.0f, 8.0f);  // braking 1.3, the target 10 away on a free way: the distance speed is 4
    pf->targetKind = static_cast<int32_t>(TargetKind::Smooth);
    struct Case {
        float turn, speed;
    };
    const Case cases[] = {{0.0f, 4.0f},  {5.0f, 4.0f},   {47.5f, 2.5f},
                          {90.0f, 1.0f}, {-90.0f, 1.0f}, {150.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turn);
        const float rad = c.turn / 57.29578f;
        const Kaim::CPointWrapper target = W(10.0f * std::sin(rad), 0.0f, 10.0f * std::cos(rad));
        pf->MutableMoveTargetPoint() = target;
        Kaim::CHpfMove move;
        ASSERT_TRUE(steering->Steer(self.get(), 5.0f, target, 4.0f, 0, move));
        EXPECT_NEAR(Action().speed->speed, c.speed, 1e-4f);
        EXPECT_NEAR(Action().rotate->heading, c.turn, 1e-3f);
        EXPECT_NEAR(move.speed, c.speed, 1e-4f);
    }
    // Within the braking distance (8 → 0 at 8: 4 + 0.3) the distance speed falls to the slow speed:
    // 0.5 → slow, MinCheckDist (4) → desired.
    SetRecord(8.0f, 1.0f, 8.0f);
    for (const auto& [d, speed] : {std::pair{0.5f, 1.0f}, std::pair{2.25f, 2.5f}, std::pair{4.0f, 4.0f}}) {
        SCOPED_TRACE(d);
        steering->brakeDistance = 0.0f;
        pf->MutableMoveTargetPoint() = W(0, 0, d);
        Kaim::CHpfMove move;
        ASSERT_TRUE(steering->Steer(self.get(), 5.0f, W(0, 0, d), 4.0f, 0, move));
        EXPECT_NEAR(Action().speed->speed, speed, 1e-4f);
    }
    // A wall inside the braking distance brakes too, and the distance is kept while the speed lasts.
    SetRecord(4.0f, 1.0f, 8.0f);
    steering->brakeDistance = 0.0f;
    Boxes().push_back({P(-2, 0, 1.0f), P(2, 2, 1.2f)});
    pf->MutableMoveTargetPoint() = W(0, 0, 10);
    Kaim::CHpfMove move;
    ASSERT_TRUE(steering->Steer(self.get(), 5.0f, W(0, 0, 10), 4.0f, 0, move));
    EXPECT_NEAR(steering->brakeDistance, 1.3f, 1e-5f);
    EXPECT_NEAR(Action().speed->speed, 4.0f, 1e-4f) << "10 away is beyond MinCheckDist: the distance speed";
}

TEST_F(Steering, AQueueStopWithinATenthStandsButStillTurnsTheBodyAndTorso) {
    SetRecord(4.0f, 1.0f, 8.0f);
    self->SetAngles(30.0f, 0.0f);
    Action().Reset();
    ASSERT_TRUE(SteerToQueuePoint(0.05f));
    EXPECT_EQ(Action().speed->speed, 0.0f);
    EXPECT_TRUE(Action().speed->set);
    EXPECT_TRUE(Action().rotate->set);
    EXPECT_TRUE(Action().torsoRotate->set);
    EXPECT_NEAR(Action().rotate->heading, 0.0f, 1e-3f);
}

TEST_F(Steering, ItAimsAtThePathPointWhenTheTargetLiesTheSameWayAndDoesNothingAtSpeedZero) {
    SetRecord(2.0f, 1.0f, 8.0f);
    pf->targetKind = static_cast<int32_t>(TargetKind::Smooth);
    for (const auto& [degrees, aimsAtPath] : {std::pair{10.0f, true}, std::pair{12.0f, false}}) {
        SCOPED_TRACE(degrees);
        const float rad = degrees / 57.29578f;
        const Kaim::CPointWrapper path = W(8.0f * std::sin(rad), 0.0f, 8.0f * std::cos(rad));
        pf->MutableMoveTargetPoint() = path;
        Kaim::CHpfMove move;
        ASSERT_TRUE(steering->Steer(self.get(), 5.0f, W(0, 0, 10), 2.0f, 0, move));
        const Kaim::CVec3 aim = steering->lastTarget;
        if (aimsAtPath) {
            EXPECT_FLOAT_EQ(aim.x, path.position.x);
            EXPECT_FLOAT_EQ(aim.z, path.position.z);
        } else {
            EXPECT_FLOAT_EQ(aim.x, 0.0f);
            EXPECT_FLOAT_EQ(aim.z, 10.0f);
        }
    }
    Action().Reset();
    Kaim::CHpfMove move;
    EXPECT_FALSE(steering->Steer(self.get(), 5.0f, W(0, 0, 10), 0.0f, 0, move));
    EXPECT_FALSE(Action().speed->set);
    EXPECT_FALSE(Action().rotate->set);
    EXPECT_FALSE(Action().torsoRotate->set);
    EXPECT_EQ(move.computed, 0);
}

TEST_F(Steering, ABlockedLineSidestepsToTheFreeSideAndNotWhenBothAreBlocked) {
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        float sideX;  // the sidestep's x (p = up x d with d = +z is +x)
    };
    const Case cases[] = {
        {"free line", {}, 0.0f},
        {"blocked ahead, free at +x", {{P(-0.5f, -1, 1.5f), P(0.05f, 2, 1.7f)}}, 1.0f},
        {"blocked ahead and at +x", {{P(-0.05f, -1, 1.5f), P(1.0f, 2, 1.7f)}}, -1.0f},
        {"blocked on both sides", {{P(-1.0f, -1, 1.5f), P(1.0f, 2, 1.7f)}}, 0.0f},
    };
    // Away from the origin as well: the way is measured from the entity.
    for (const Vec4 at : {P(0, 0, 0), P(2, 0, 3)}) {
        self->SetPosition(at);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (at.x != 0.0f ? " (moved)" : ""));
            Boxes().clear();
            for (const Box& b : c.boxes)
                Boxes().push_back({P(b.min.x + at.x, b.min.y + at.y, b.min.z + at.z),
                                   P(b.max.x + at.x, b.max.y + at.y, b.max.z + at.z)});
            const Kaim::CVec3 side = steering->Sidestep(*self, {at.x, at.y, at.z + 5.0f});
            EXPECT_FLOAT_EQ(side.x, c.sideX);
            EXPECT_FLOAT_EQ(side.z, 0.0f);
        }
    }
    self->SetPosition(P(0, 0, 0));
    // The body turns toward the way plus the side: 45 degrees off toward +x.
    Boxes() = cases[1].boxes;
    pf->MutableMoveTargetPoint() = W(0, 0, 5);
    Kaim::CHpfMove move;
    ASSERT_TRUE(steering->Steer(self.get(), 5.0f, W(0, 0, 5), 2.0f, 0, move));
    EXPECT_NEAR(Action().rotate->heading, 45.0f, 1e-3f);
    EXPECT_NEAR(Action().torsoRotate->heading, 0.0f, 1e-3f) << "the torso keeps to the way";
}

// ---- The queue

struct Queue : NpcModules {
    Kaim::IComputeTargetPoint* queue = nullptr;
    void SetUp() override {
        NpcModules::SetUp();
        queue = pf->queueModule;
        ASSERT_NE(queue, nullptr);
        ASSERT_NE(dynamic_cast<CAiComputeTargetPoint_Queue_Npc*>(queue), nullptr);
    }
    // The queue's point for a goal straight ahead at z.
    Kaim::CVec3 QueueOn(float z) {
        pf->targetKind = static_cast<int32_t>(TargetKind::Goal);
        pf->targetPoint = {0.0f, 0.0f, z};
        Kaim::CPointWrapper out;
        EXPECT_TRUE(queue->ComputeTargetPoint(W(0, 0, z), out));
        return {out.position.x, out.position.y, out.position.z};
    }
};

TEST_F(Queue, TheSecondOfTwoNpcsStopsBehindTheFirstRoundOrBoxed) {
    struct Case {
        const char* name;
        Vec4 goal, first;
        float width, length;
        float expectedX, expectedZ;
        bool queued;
    };
    const Case cases[] = {
        // Round: 1.1 x (0.3 + 0.3) = 0.66 before the first, along the line.
        {"round at the goal", P(0, 0, 5), P(0, 0, 5), 0.6f, 0.0f, 0.0f, 5.0f - 0.66f, true},
        // A pull-back under 5 % of the width (0.03) still steps back by 0.03.
        {"round just beyond", P(0, 0, 5), P(0, 0, 5.65f), 0.6f, 0.0f, 0.0f, 5.0f - 0.03f, true},
        {"round aside", P(0, 0, 5), P(2, 0, 5), 0.6f, 0.0f, 0.0f, 5.0f, false},
        // A box (length 2, width 1, facing +z): its grown edge 1.1 x (1 + 0.3) before its centre.
        {"box at the goal", P(0, 0, 5), P(0, 0, 5), 1.0f, 2.0f, 0.0f, 5.0f - 1.43f, true},
        // Reached on a slant, the box's side (1.1 x (0.5 + 0.3) = 0.88 from its centre) is crossed first.
        // Beside a slanted way (u = (0.6, 0.8)): 0.68 across, beyond the 0.66 of two half widths.
        {"round beside a slant", P(3, 0, 4), P(3.7f, 0, 3.8f), 0.6f, 0.0f, 3.0f, 4.0f, false},
        // A box overhead: its range [0.95, 2.75] misses the entity's [-0.9, 0.9].
        {"box overhead", P(0, 0, 5), P(0, 1.85f, 5), 1.0f, 2.0f, 0.0f, 5.0f, false},
        {"box on a slant", P(3, 0, 4), P(3, 0, 4), 1.0f, 2.0f, 3.0f - 0.88f, (3.0f - 0.88f) * 4.0f / 3.0f,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNPCHumanAiEntity* first = Other(c.first, c.width, c.length);
        first->SetAngles(0.0f, 0.0f);
        pf->targetKind = static_cast<int32_t>(TargetKind::Goal);
        pf->targetPoint = {c.goal.x, c.goal.y, c.goal.z};
        Kaim::CPointWrapper out;
        ASSERT_TRUE(queue->ComputeTargetPoint(CPointWrapperOf(c.goal), out));
        const Kaim::CVec3 point{out.position.x, out.position.y, out.position.z};
        EXPECT_NEAR(point.x, c.expectedX, 1e-4f);
        EXPECT_NEAR(point.z, c.expectedZ, 1e-4f);
        EXPECT_EQ(pf->targetKind, static_cast<int32_t>(c.queued ? TargetKind::Queue : TargetKind::Goal));
        if (c.queued) {
            EXPECT_NEAR(pf->targetPoint.z, c.expectedZ, 1e-4f);
        }
        world.RemoveEntity(first);
        others.clear();
    }
}

// The box edge crossed is found on the entity's own way wherever it stands, not only from the origin.
TEST_F(Queue, ABoxIsQueuedAtFromAnEntityAwayFromTheOrigin) {
    self->SetPosition(P(1, 0, 2));
    CNPCHumanAiEntity* first = Other(P(1, 0, 7), 1.0f, 2.0f);  // facing +z: its grown edge 1.43 before it
    first->SetAngles(0.0f, 0.0f);
    pf->targetKind = static_cast<int32_t>(TargetKind::Goal);
    pf->targetPoint = {1.0f, 0.0f, 7.0f};
    Kaim::CPointWrapper out;
    ASSERT_TRUE(queue->ComputeTargetPoint(W(1, 0, 7), out));
    EXPECT_NEAR(out.position.x, 1.0f, 1e-4f);
    EXPECT_NEAR(out.position.z, 7.0f - 1.43f, 1e-4f);
    EXPECT_EQ(pf->targetKind, static_cast<int32_t>(TargetKind::Queue));
}

TEST_F(Queue, AFissureNeverBlocksAndOnlyTheOwnTargetPointQueues) {
    for (const bool fissure : {true, false}) {
        SCOPED_TRACE(fissure ? "a Fissure" : "the same entity of no Fissure class");
        auto e = std::make_unique<Kaim::CEntity>();
        e->world = &world;
        e->position = {0.0f, 0.0f, 5.0f};
        e->metaClass = fissure ? GameAiClass(Kaim::EClassKind::kEntity, "CFissureAiEntity") : nullptr;
        e->AddAttribute(std::make_unique<Kaim::CEntityWidth>());
        e->Find<Kaim::CEntityWidth>()->value = 0.6f;
        e->AddAttribute(std::make_unique<Kaim::CEntityHeight>());
        e->Find<Kaim::CEntityHeight>()->value = 1.8f;
        world.AddEntity(e.get());
        others.push_back(std::move(e));
        EXPECT_NEAR(QueueOn(5.0f).z, fissure ? 5.0f : 4.34f, 1e-4f);
        world.RemoveEntity(others.back().get());
        others.clear();
    }
    // A point that is not the path finder's own target passes through.
    Other(P(0, 0, 5), 0.6f);
    pf->targetPoint = {0.0f, 0.0f, 9.0f};
    Kaim::CPointWrapper out;
    ASSERT_TRUE(queue->ComputeTargetPoint(W(0, 0, 5), out));
    EXPECT_FLOAT_EQ(out.position.z, 5.0f);
    // A target at the entity itself gives no queue.
    EXPECT_FLOAT_EQ(QueueOn(0.0f).z, 0.0f);
}

TEST_F(Queue, TheSmoothingWalksAPathOfThreeNodesOrMoreAndFallsBackWhenItsLineIsBlocked) {
    SetRecord(2.0f, 1.0f, 8.0f);  // the look-ahead is MinCheckDist, 4
    auto* select = Active<CAiSelectPathNodeCandidate_NextPathNode>(EHpfModuleKind::kSelectPathNodeCandidate);
    ASSERT_NE(select, nullptr);
    struct Case {
        const char* name;
        float goalZ;
        std::vector<Box> boxes;
        float targetZ;
    };
    const Case cases[] = {
        {"two nodes left: not walked", 4.0f, {}, 2.0f},
        {"three nodes left: 4 along the path", 6.0f, {}, 4.0f},
        // A post 0.5 beside the line: clear of the entity's 0.3, so the walked point holds.
        {"a post beside the line", 6.0f, {{P(0.5f, -1, 2.5f), P(0.7f, 2, 3.0f)}}, 4.0f},
        // A post on the line: the walked point is not reachable, so the node stays the aim.
        {"a post on the line", 6.0f, {{P(-0.1f, -1, 2.5f), P(0.1f, 2, 3.0f)}}, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes() = c.boxes;
        MakePathFinder();
        select = Active<CAiSelectPathNodeCandidate_NextPathNode>(EHpfModuleKind::kSelectPathNodeCandidate);
        pf->SetArrivalParameters(0, 0.2f, 0);
        select->maxCandidatePerFrame = 0;  // no node skipped: the current node is the second
        world.Step(1.0f / 30.0f);
        pf->Update({0.0f, 0.0f, c.goalZ});
        ASSERT_EQ(pf->PathState(), Kaim::PATH_FOUND);
        ASSERT_EQ(pf->CurrentNodeIndex(), 1);
        EXPECT_NEAR(pf->MoveTargetPoint().position.z, c.targetZ, 1e-4f);
        EXPECT_NEAR(pf->MoveTargetPoint().position.x, 0.0f, 1e-4f);
        EXPECT_EQ(pf->targetKind, static_cast<int32_t>(TargetKind::Smooth));
        // The smoothing's task ends with it: its budget counts.
        auto* smooth = Active<CAiComputeTargetPointSmooth>(Kaim::EHpfModuleKind::kComputeTargetPoint);
        const Kaim::CTimeManager::CTask* task = world.TimeManager().Task(smooth->smoothTask);
        ASSERT_NE(task, nullptr);
        EXPECT_FALSE(task->running);
        EXPECT_GT(task->grants, 0);
    }
}

// A step whose smoothing gets no time (its budget spent by the entities before it) keeps the last step's
// queue point as a queue point: read as an ordinary target, the NPC standing on it turned and stepped
// towards it, and that sidestep could bring it into the other's way.
TEST_F(Queue, AStepWithoutSmoothingTimeKeepsTheQueuePointAndItsKind) {
    SetRecord(0.0f, 1.0f, 2.0f);
    Other(P(0, 0, 2), 0.6f);  // standing on the goal node: the queue point is 0.66 before it
    pf->SetArrivalParameters(0, 0.2f, 0);
    world.Step(1.0f / 30.0f);
    pf->Update({0.0f, 0.0f, 2.0f});
    ASSERT_EQ(pf->PathState(), Kaim::PATH_FOUND);
    ASSERT_EQ(pf->targetKind, static_cast<int32_t>(TargetKind::Queue));
    const float queued = 2.0f - 0.66f;
    ASSERT_NEAR(pf->MoveTargetPoint().position.z, queued, 1e-4f);

    Kaim::CTimeManager::CTask* task = world.TimeManager().FindTask("TaskCTPSmooth");
    ASSERT_NE(task, nullptr);
    for (int32_t refused = 0; refused < 2; ++refused) {
        SCOPED_TRACE(refused);
        world.Step(1.0f / 30.0f);
        world.TimeManager().Postpone(task);
        pf->Update({0.0f, 0.0f, 2.0f});
        EXPECT_EQ(pf->targetKind, static_cast<int32_t>(TargetKind::Queue));
        EXPECT_NEAR(pf->targetPoint.z, queued, 1e-4f);
        // Not queued again from itself: it does not creep back by the margin.
        EXPECT_NEAR(pf->MoveTargetPoint().position.z, queued, 1e-4f);
    }
    // Standing within a tenth of the kept point, it stands still.
    self->SetPosition(P(0, 0, queued - 0.05f));
    world.Step(1.0f / 30.0f);
    world.TimeManager().Postpone(task);
    pf->Update({0.0f, 0.0f, 2.0f});
    EXPECT_EQ(pf->targetKind, static_cast<int32_t>(TargetKind::Queue));
    EXPECT_EQ(Action().speed->speed, 0.0f);
    // Given time again, the queue is worked out afresh.
    world.Step(1.0f / 30.0f);
    pf->Update({0.0f, 0.0f, 2.0f});
    EXPECT_EQ(pf->targetKind, static_cast<int32_t>(TargetKind::Queue));
    EXPECT_GT(task->grants, 0);
}

TEST_F(Queue, TheLookaheadIsTheBrakingDistanceToTheSlowSpeedNeverBelowMinCheckDist) {
    auto* smooth = Active<CAiComputeTargetPointSmooth>(EHpfModuleKind::kComputeTargetPoint);
    ASSERT_NE(smooth, nullptr);
    EXPECT_FLOAT_EQ(smooth->minCheckDist, 4.0f);
    struct Case {
        float current, slow, deceleration, lookahead;
    };
    const Case cases[] = {{10, 1, 2, 1.2f * 24.75f}, {2, 1, 8, 4.0f}, {4, 1, 0, 4.0f}, {0, 0, 0, 4.0f}};
    for (const Case& c : cases) {
        SetRecord(c.current, c.slow, c.deceleration);
        EXPECT_NEAR(smooth->Lookahead(), c.lookahead, 1e-4f);
    }
}

}  // namespace
}  // namespace npc_steering_test

namespace npc_gap_test {
namespace {

using namespace npc_module_fixture;

bool IgnoreEveryone(const Kaim::CEntity*, const Kaim::CEntity*) {
    return true;
}

TEST_F(NpcModules, TheGapAvoidingGotoStepsAroundANeighbourUnlessTheBrainsFilterOrSwitchSaysNo) {
    CZorvaPathfinderPlanner planner;
    planner.Bind(pf.get());
    CAiGapAvoidance* gap = planner.GapAvoidance();
    ASSERT_NE(gap, nullptr) << "the NPC service's active goto is the gap-avoiding one";
    EXPECT_EQ(gap, pf->ActiveGoto()->GapAvoidance());
    SetRecord(2.0f, 1.0f, 8.0f);
    pf->SetSpeed(2.0f);
    pf->targetKind = static_cast<int32_t>(TargetKind::Smooth);
    Other(P(0.05f, 0, 1.2f), 0.6f);  // just ahead, a little to one side
    struct Case {
        const char* name;
        uint8_t enabled;
        bool (*ignore)(const Kaim::CEntity*, const Kaim::CEntity*);
        bool straight;
    };
    const Case cases[] = {{"avoids", 1, nullptr, false},
                          {"the brain's filter ignores it", 1, &IgnoreEveryone, true},
                          {"switched off", 0, nullptr, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gap->enabled = c.enabled;
        gap->ignore = c.ignore;
        pf->ActiveGoto()->Reset();
        pf->MutableMoveTargetPoint() = W(0, 0, 10);
        Kaim::CHpfMove move;
        ASSERT_TRUE(pf->ActiveGoto()->Goto(W(0, 0, 10), move));
        ASSERT_EQ(move.computed, 1);
        if (c.straight) {
            EXPECT_NEAR(move.direction.x, 0.0f, 1e-5f);
        } else {
            EXPECT_LT(move.direction.x, -0.05f) << "away from the neighbour's side";
        }
    }
}

}  // namespace
}  // namespace npc_gap_test

namespace npc_gap_queue_test {
namespace {

using namespace npc_module_fixture;

// A neighbour that makes the avoiding goto choose a slower way must not bring its aim nearer as well: the
// steering's "on the queue point" test would then stop the entity short of a queue point still 0.15 off.
TEST_F(NpcModules, TheGapAvoidingGotoAimsAsFarAsItsTargetSoASlowerWayDoesNotStopItShortOfAQueuePoint) {
    CZorvaPathfinderPlanner planner;
    planner.Bind(pf.get());
    CAiGapAvoidance* gap = planner.GapAvoidance();
    ASSERT_NE(gap, nullptr);
    gap->enabled = 1;
    SetRecord(0.5f, 0.5f, 2.0f);
    pf->SetSpeed(2.0f);
    Other(P(0.0f, 0, 0.8f), 0.6f);  // the one it queues behind, just beyond its queue point
    struct Case {
        float to;
        bool stands;
    };
    const Case cases[] = {{0.15f, false}, {0.3f, false}, {0.05f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        pf->ActiveGoto()->Reset();
        pf->targetKind = static_cast<int32_t>(TargetKind::Queue);
        pf->MutableMoveTargetPoint() = W(0, 0, c.to);
        Kaim::CHpfMove move;
        ASSERT_TRUE(pf->ActiveGoto()->Goto(W(0, 0, c.to), move));
        if (c.stands)
            EXPECT_EQ(move.speed, 0.0f);
        else
            EXPECT_GT(move.speed, 0.0f);
    }
}

}  // namespace
}  // namespace npc_gap_queue_test
