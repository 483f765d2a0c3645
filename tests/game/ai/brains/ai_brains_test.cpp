// The brains as the world makes them: the hero's base brain and the NPC humans' hierarchical brain with
// its four agents, the perception passes' entry, refresh and removal rules, the move modes, the avoidance
// modes and filter, the way back onto the mesh, the crowd push, the re-plan while off track and the two
// move records.
#include "game/ai/brains/ai_brains.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "tests/game/ai/brains/brain_fixture.h"

namespace {
namespace ai_brains {

using namespace brain_fixture;

TEST_F(BrainWorld, AnNpcHumanGetsItsBrainWithFourAgentsAndThePathFinderAndTheHeroItsBaseBrain) {
    CNPCHumanAiEntity* npc = MakeNpc("npc");
    ASSERT_NE(npc, nullptr);
    CNPCHumanAiBrain* brain = BrainOf(npc);
    ASSERT_NE(brain, nullptr);
    EXPECT_TRUE(Kaim::IsAiClassOf(brain, CNPCHumanAiBrain::MetaClass()));
    EXPECT_NE(brain->gotoAgent, nullptr);
    EXPECT_NE(brain->followAgent, nullptr);
    EXPECT_NE(brain->orientAgent, nullptr);
    EXPECT_NE(brain->traversalAgent, nullptr);
    EXPECT_FALSE(Kaim::IsAiClassOf(brain->orientAgent, CAgentOrientFissure::MetaClass()));
    EXPECT_EQ(brain->pathFinder, &PlannerOf(npc));
    EXPECT_EQ(PlannerOf(npc).constraint, &brain->constraint);
    EXPECT_EQ(brain->constraint.flags, 0x41u);
    EXPECT_GE(brain->perceptionTask, 0);
    EXPECT_EQ(brain->moveMode, 0);
    EXPECT_EQ(brain->perceptionEnabled, 1);
    // The family named by the definition is the graph manager's, and the entity's.
    EXPECT_EQ(brain->pathDataFamily, "EPDFHUMAN");
    EXPECT_GE(brain->pathDataFamilyIndex, 0);
    EXPECT_NE(npc->pathDataFamily, nullptr);
    // The gap avoidance gets its filter and the default mode.
    const CAiGapAvoidance& gap = PlannerOf(npc).gap;
    EXPECT_NE(gap.ignore, nullptr);
    EXPECT_EQ(gap.enabled, 1);
    EXPECT_FLOAT_EQ(gap.firstWeight, 1.0f);
    EXPECT_FLOAT_EQ(gap.secondWeight, 0.5f);

    Kaim::CEntity* hero = world.CreateEntity("VoskarEntity", "hero", nullptr);
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(hero->Brain(), nullptr);
    EXPECT_TRUE(Kaim::IsAiClassOf(hero->Brain(), CZorvaAiBaseBrain::MetaClass()));
    EXPECT_FALSE(Kaim::IsAiClassOf(hero->Brain(), CZorvaAiHierarchicalBrain::MetaClass()));
    EXPECT_EQ(Told("fails to initialise"), 0) << (log.lines.empty() ? "" : log.lines.front());
    EXPECT_EQ(Told("refuses"), 0) << (log.lines.empty() ? "" : log.lines.front());
}

// The game's own path finder: the brain plans with it through its own planner, and its agents with it.
TEST_F(BrainWorld, WithTheGamesPathFinderTheBrainPlansThroughItsOwnPlanner) {
    SetAiPathPlannerResolver(nullptr);
    Kaim::ClassRegistry(Kaim::EClassKind::kBrainService).Find("CZorvaPathfinder")->factory =
        pathFinderFactory;
    ASSERT_NE(pathFinderFactory, nullptr);
    CNPCHumanAiEntity* npc = MakeNpc("npc");
    ASSERT_NE(npc, nullptr);
    CNPCHumanAiBrain* brain = BrainOf(npc);
    ASSERT_NE(brain, nullptr) << (log.lines.empty() ? "" : log.lines.back());
    EXPECT_EQ(brain->pathFinder, &brain->ownPlanner);
    EXPECT_EQ(static_cast<Kaim::CBrainService*>(brain->ownPlanner.PathFinder()), brain->service.get());
    EXPECT_EQ(brain->gotoAgent->pathFinder, &brain->ownPlanner);
    EXPECT_EQ(brain->ownPlanner.Graph(), npc->pathDataFamily);
    // On the test graph, a goto from A to D: the path is found and its move becomes the brain's action.
    npc->pathDataFamily = &graph;
    brain->moveMode = CZorvaAiHierarchicalBrain::kModeGoto;
    brain->OnModeEntered(brain->moveMode);
    brain->gotoAgent->inactive = 0;
    brain->gotoAgent->goal = {10, 0, 10};
    auto* action = static_cast<CZorvaAiAction*>(brain->action.get());
    int steps = 0;
    while (!(action->speed->set && action->speed->speed > 0.0f) && steps < 60) {
        world.Step(1.0f / 30.0f);
        ++steps;
    }
    ASSERT_LT(steps, 60) << "a move within two seconds";
    EXPECT_EQ(brain->ownPlanner.PathState(), CAiPathPlanner::kPathFound);
    EXPECT_EQ(action->rotate->set, 1);
    // Towards D's quarter (+x, +z): between the first legs A → C (0 degrees) and A → B (90 degrees).
    EXPECT_GE(action->rotate->heading, -0.5f);
    EXPECT_LE(action->rotate->heading, 90.5f);
    world.Step(1.0f / 30.0f);  // the on-track test reads the state the last step left
    EXPECT_EQ(brain->onTrack, 1) << "a found path followed is on track; search state "
                                 << brain->ownPlanner.SearchState() << ", error "
                                 << brain->ownPlanner.Error();
    EXPECT_EQ(Told("fails to initialise"), 0);
}

// A path finder without a graph leaves the traversal agent without its walk: the brain cannot initialise.
TEST_F(BrainWorld, WithoutAGraphTheTraversalAgentAndSoTheBrainFailToInitialise) {
    ServiceGraph() = nullptr;
    Kaim::CEntity* npc = MakeNpc("npc");
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(npc->Brain(), nullptr);
    EXPECT_EQ(Told("the agent CAgentTraversal of a brain of npc fails to initialise"), 1);
}

// Without a path finder the hierarchical brain cannot initialise: the entity has no brain, said once.
TEST_F(BrainWorld, WithoutAPathFinderTheNpcHasNoBrainAndTheWorldSaysWhy) {
    Kaim::ClassRegistry(Kaim::EClassKind::kBrainService).Find("CZorvaPathfinder")->factory = nullptr;
    Kaim::CEntity* npc = MakeNpc("npc");
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(npc->Brain(), nullptr);
    EXPECT_EQ(Told("the brain NPCHumanHierarchicalBrain of npc fails to initialise"), 1);
    // The agents that need the path finder refuse to initialise and say so.
    EXPECT_EQ(Told("the agent CHierarchicalGotoAgent"), 1);
    world.Step(0.05f);  // an entity without a brain steps quietly
}

TEST_F(BrainWorld, MoveRecordsStartAndResetToTheirFixedWordsAndKeepTheOthers) {
    CNPCHumanAiBrain* brain = BrainOf(MakeNpc("npc"));
    ASSERT_NE(brain, nullptr);
    for (uint32_t* record : {brain->GetMoveRecord(), brain->GetSecondMoveRecord()}) {
        ASSERT_NE(record, nullptr);
        for (int w = 0; w < 20; ++w)
            record[w] = 0xABCD0000u + w;
    }
    brain->Reset();
    for (uint32_t* record : {brain->GetMoveRecord(), brain->GetSecondMoveRecord()}) {
        EXPECT_EQ(record[0], 0u);
        EXPECT_EQ(AiMoveRecordFloat(record, 4), 0.0f);
        for (int w = 12; w < 15; ++w)
            EXPECT_EQ(AiMoveRecordFloat(record, w), 0.0f) << w;
        EXPECT_EQ(AiMoveRecordFloat(record, 15), 1.0f);
        for (int w = 16; w < 20; ++w)
            EXPECT_EQ(record[w], 0u) << w;
        for (int w : {1, 2, 3, 5, 11})
            EXPECT_EQ(record[w], 0xABCD0000u + w) << "word " << w << " is the NPC's";
    }
    EXPECT_NE(brain->GetMoveRecord(), brain->GetSecondMoveRecord());
}

// ---- Perception

struct Perception : BrainWorld {
    CNPCHumanAiEntity* npc = nullptr;
    CZorvaAiBaseBrain* brain = nullptr;
    void SetUp() override {
        BrainWorld::SetUp();
        npc = MakeNpc("npc", {0, 0, 0});
        ASSERT_NE(npc, nullptr);
        brain = BrainOf(npc);
        npc->vision->enabled = npc->hearing->enabled = npc->smelling->enabled = 1;
        npc->vision->farDistance = npc->hearing->farDistance = npc->smelling->farDistance = 20.0f;
    }
};

// Who enters the lists: inside far + 10 (sight, smell) or far + 30 (hearing), a value above 0 and not
// below the minimum (the attribute's carried value); a value that rounds to nothing is stored as 0.
TEST_F(Perception, TheRadiusTheMinimumAndZeroDecideWhoEntersEachList) {
    npc->vision->carried = npc->hearing->carried = npc->smelling->carried = 0.25f;
    struct Case {
        const char* name;
        Kaim::CVec3 at;
        float value;
        bool seen, heard;
    };
    const Case cases[] = {
        {"near", {5, 0, 0}, 0.8f, true, true},
        {"at the minimum", {0, 0, 6}, 0.25f, true, true},
        {"below the minimum", {0, 0, -6}, 0.2499f, false, false},
        {"zero", {-5, 0, 0}, 0.0f, false, false},
        {"negative", {-6, 0, 0}, -0.5f, false, false},
        {"within sight", {29.5f, 0, 0}, 0.9f, true, true},
        {"beyond sight, within hearing", {0, 0, -31}, 0.9f, false, true},
        {"within hearing", {-49.5f, 0, 0}, 0.9f, false, true},
        {"beyond hearing", {0, 0, 51}, 0.9f, false, false},
    };
    std::vector<CZorvaAiStimEntity*> stims;
    int fakeSource = 0;
    for (const Case& c : cases) {
        stims.push_back(MakeStimulus(c.name, c.at, reinterpret_cast<::CEntity*>(&fakeSource + stims.size())));
        for (int s = 0; s < 3; ++s)
            Values(s)[stims.back()] = c.value;
    }
    world.Step(0.05f);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto holds = [&](const CAiGoalList& list) {
            for (CAiGoalNode* n = list.head; n; n = n->next)
                if (n->goal.entity == stims[i]->stimuli.records[0]->entity) return true;
            return false;
        };
        EXPECT_EQ(holds(brain->sightList), cases[i].seen);
        EXPECT_EQ(holds(brain->smellList), cases[i].seen);
        EXPECT_EQ(holds(brain->hearingList), cases[i].heard);
    }
    ASSERT_NE(brain->sightList.head, nullptr);
    EXPECT_FLOAT_EQ(brain->sightList.head->goal.intensity, 0.8f);
    EXPECT_EQ(brain->sightList.head->goal.flags & CAiGoal::kMarked, 0u);
    // Not a friend: marked hostile.
    EXPECT_NE(brain->sightList.head->goal.flags & CAiGoal::kHostile, 0u);
    EXPECT_EQ(brain->sightList.count, 3);
}

TEST_F(Perception, AValueThatRoundsToNothingIsStoredAsZero) {
    CZorvaAiStimEntity* faint = MakeStimulus("faint", {3, 0, 0}, reinterpret_cast<::CEntity*>(this));
    for (int s = 0; s < 3; ++s)
        Values(s)[faint] = 0.00005f;
    world.Step(0.05f);
    ASSERT_EQ(brain->sightList.count, 1);
    EXPECT_EQ(brain->sightList.head->goal.intensity, 0.0f);
}

// A record is refreshed in place while confirmed, leaves once not confirmed, and a disabled sense loses
// all its records at its next pass; a silent stimulus is not perceived; a removed game entity's records go.
TEST_F(Perception, RecordsAreRefreshedDroppedWithTheSenseAndRemovedWithTheirSource) {
    int sources[2];
    CZorvaAiStimEntity* a = MakeStimulus("a", {3, 0, 0}, reinterpret_cast<::CEntity*>(&sources[0]));
    CZorvaAiStimEntity* b = MakeStimulus("b", {0, 0, 3}, reinterpret_cast<::CEntity*>(&sources[1]));
    for (int s = 0; s < 3; ++s) {
        Values(s)[a] = 0.5f;
        Values(s)[b] = 0.6f;
    }
    world.Step(0.6f);  // past the kept value's valid time
    ASSERT_EQ(brain->sightList.count, 2);
    CAiGoalNode* first = brain->sightList.head;
    Values(0)[a] = 0.7f;
    a->position = {3, 0, 1};  // its records follow it
    world.Step(0.6f);         // past the kept value's valid time
    ASSERT_EQ(brain->sightList.count, 2);
    EXPECT_EQ(brain->sightList.head, first) << "refreshed in place";
    EXPECT_FLOAT_EQ(first->goal.intensity, 0.7f);

    // b turns silent: it leaves the sight list.
    b->stimuli.records[0]->flags &= ~CAiGoal::kActive;
    world.Step(0.6f);  // past the kept value's valid time
    EXPECT_EQ(brain->sightList.count, 1);
    // a's record followed it at the end of the last step: this pass refreshed the copy from it.
    EXPECT_EQ(brain->sightList.head, first);
    EXPECT_FLOAT_EQ(first->goal.position.z, 1.0f);

    npc->hearing->enabled = 0;
    world.Step(0.6f);  // past the kept value's valid time
    EXPECT_EQ(brain->hearingList.count, 0);
    EXPECT_EQ(brain->smellList.count, 2);

    npc->OnGameEntityRemoved(&sources[0]);  // the entity tells its brain
    EXPECT_EQ(brain->sightList.count, 0);
    EXPECT_EQ(brain->smellList.count, 1);
    world.Step(0.6f);
    ASSERT_GT(brain->sightList.count + brain->smellList.count, 0);
    npc->hearing->enabled = 1;
    world.Step(0.6f);
    ASSERT_GT(brain->hearingList.count, 0);
    brain->Reset();
    EXPECT_EQ(brain->sightList.count + brain->hearingList.count + brain->smellList.count, 0);
}

// The passes share the aperiodic task: once its grants of the step are spent no further pass runs, and
// the lists keep what they held.
TEST_F(Perception, PassesRunOnlyOnTheTasksGrants) {
    CZorvaAiStimEntity* a = MakeStimulus("a", {3, 0, 0}, reinterpret_cast<::CEntity*>(this));
    for (int s = 0; s < 3; ++s)
        Values(s)[a] = 0.5f;
    world.Step(0.05f);
    ASSERT_EQ(brain->sightList.count, 1);
    Kaim::CTimeManager::CTask* task = world.TimeManager().FindTask("TaskBrainPerception");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->grants, 3);
    EXPECT_FALSE(task->running) << "each pass tells the task it ended";
    world.TimeManager().BeginStep(1000.0);
    world.TimeManager().Postpone(task);
    npc->vision->enabled = 0;
    EXPECT_FALSE(brain->PerceptionPass(CZorvaAiBaseBrain::kSight));
    EXPECT_EQ(brain->sightList.count, 1) << "no grant, no change";
    world.TimeManager().BeginStep(1100.0);
    EXPECT_TRUE(brain->PerceptionPass(CZorvaAiBaseBrain::kSight));
    EXPECT_EQ(brain->sightList.count, 0);
}

// ---- Movement

struct Movement : BrainWorld {
    CNPCHumanAiEntity* npc = nullptr;
    CNPCHumanAiBrain* brain = nullptr;
    FakePlanner* planner = nullptr;
    void SetUp() override {
        BrainWorld::SetUp();
        npc = MakeNpc("npc", {0, 0, 0});
        ASSERT_NE(npc, nullptr);
        brain = BrainOf(npc);
        planner = &PlannerOf(npc);
    }
    void EnterMode(int32_t mode) {
        brain->OnModeLeft(brain->moveMode);
        brain->moveMode = mode;
        brain->OnModeEntered(mode);
    }
    float Speed() const { return static_cast<CZorvaAiAction*>(brain->action.get())->speed->speed; }
    bool SpeedSet() const { return static_cast<CZorvaAiAction*>(brain->action.get())->speed->set != 0; }
};

// Mode 1 moves only for an entity using a path object or breaking through; either way the step is valid.
TEST_F(Movement, ModeOneMovesOnlyWithAPathObjectInUseOrABreakingAbility) {
    EnterMode(CZorvaAiHierarchicalBrain::kModePathFinder);
    planner->moves = true;
    EXPECT_TRUE(brain->Think(0.05f));
    EXPECT_EQ(planner->currentGoalUpdates, 0);
    EXPECT_FALSE(SpeedSet());
    npc->usingPapo->state = 2;
    EXPECT_TRUE(brain->Think(0.05f));
    EXPECT_EQ(planner->currentGoalUpdates, 1);
    EXPECT_TRUE(SpeedSet());
    EXPECT_FLOAT_EQ(Speed(), 2.5f);
    npc->usingPapo->state = 0;
    npc->breaking->abilities[3] = 1;
    EXPECT_TRUE(brain->Think(0.05f));
    EXPECT_EQ(planner->currentGoalUpdates, 2);
}

// Goto: the agent's goal and value reach the path finder, the brain takes the steering distances; a path
// that cannot be found fails the step, one in construction does not.
TEST_F(Movement, GotoWritesTheSteeringDistancesAndFailsOnlyWhenThePathIsNotFound) {
    EnterMode(CZorvaAiHierarchicalBrain::kModeGoto);
    CHierarchicalGotoAgent& agent = *brain->gotoAgent;
    EXPECT_FALSE(brain->Think(0.05f)) << "the goto agent starts inactive";
    agent.inactive = 0;
    agent.goal = {4, 0, 7};
    agent.steerVector = {0, 0, 1};
    brain->pathParameter = 0.75f;
    EXPECT_TRUE(brain->Think(0.05f));
    EXPECT_FLOAT_EQ(planner->lastGoal.z, 7.0f);
    EXPECT_FLOAT_EQ(planner->singleValue, 0.75f);
    EXPECT_FLOAT_EQ(brain->steerDistanceMin, 1.0f);
    EXPECT_FLOAT_EQ(brain->steerDistanceMax, 8.0f);
    EXPECT_FLOAT_EQ(brain->steerVector.z, 1.0f);
    EXPECT_FLOAT_EQ(planner->position.x, 0.0f);
    planner->pathState = CAiPathPlanner::kPathNotFound;
    EXPECT_FALSE(brain->Think(0.05f));
    planner->moves = true;
    EXPECT_TRUE(brain->Think(0.05f)) << "a move is taken whatever the state";
    EXPECT_FLOAT_EQ(Speed(), 2.5f);
}

TEST_F(Movement, FollowReportsSuccessEvenWhenThePathIsNotFound) {
    EnterMode(CZorvaAiHierarchicalBrain::kModeFollow);
    brain->followAgent->inactive = 0;
    planner->pathState = CAiPathPlanner::kPathNotFound;
    EXPECT_TRUE(brain->Think(0.05f));
    EXPECT_EQ(planner->updates, 1);
    EXPECT_FALSE(SpeedSet());
    planner->moves = true;
    EXPECT_TRUE(brain->Think(0.05f));
    EXPECT_FLOAT_EQ(Speed(), 2.5f) << "the follow agent's move is the brain's";
}

// The steps before the mode: an entity out of the world is no valid step; mode 0 and a body without
// width are valid steps without a move; the traversal agent runs after the move in every mode.
TEST_F(Movement, ThinkStopsEarlyOutOfTheWorldInModeZeroAndWithoutWidthAndRunsTheTraversal) {
    brain->traversalAgent->evaluator = nullptr;
    brain->traversalAgent->startRequested = 1;
    EXPECT_TRUE(brain->Think(0.05f));
    EXPECT_EQ(brain->traversalAgent->startRequested, 1) << "mode 0 ends before the agents";
    EnterMode(CZorvaAiHierarchicalBrain::kModeFollow);
    npc->SetSizes(0.0f, 1.8f, 0.0f);
    EXPECT_TRUE(brain->Think(0.05f));
    EXPECT_EQ(planner->updates, 0);
    npc->SetSizes(0.6f, 1.8f, 0.6f);
    EXPECT_TRUE(brain->Think(0.05f));
    EXPECT_EQ(brain->traversalAgent->startRequested, 0);
    EXPECT_EQ(brain->traversalAgent->running, 1);
    Kaim::CWorld* own = npc->world;
    npc->world = nullptr;
    EXPECT_FALSE(brain->Think(0.05f));
    npc->world = own;
}

TEST_F(Movement, AvoidanceModesSetTheModulesSwitchAndWeights) {
    struct Case {
        int32_t mode;
        uint8_t enabled;
        float first, second;
    };
    for (const Case& c :
         {Case{1, 1, 0.0f, 1.0f}, Case{2, 0, 1.0f, 0.0f}, Case{7, 1, 1.0f, 0.5f}, Case{0, 1, 1.0f, 0.5f}}) {
        brain->SetAvoidanceMode(c.mode);
        EXPECT_EQ(planner->gap.enabled, c.enabled) << c.mode;
        EXPECT_FLOAT_EQ(planner->gap.firstWeight, c.first) << c.mode;
        EXPECT_FLOAT_EQ(planner->gap.secondWeight, c.second) << c.mode;
    }
    brain->SetAvoidanceMode(2);
    brain->Reset();
    EXPECT_EQ(planner->gap.enabled, 1) << "Reset restores the default";
}

// The filter ignores only the entities the asking entity's brain lists now; a removed entity leaves the
// list (its slot emptied) and the follow agent that followed it goes on to its last point.
TEST_F(Movement, TheAvoidanceFilterIgnoresTheListedAndRemovalClearsEveryReference) {
    CNPCHumanAiEntity* other = MakeNpc("other", {3, 0, 0});
    CNPCHumanAiEntity* third = MakeNpc("third", {5, 0, 0});
    brain->avoidanceIgnore[0] = other;
    brain->avoidanceCount = 1;
    ASSERT_NE(planner->gap.ignore, nullptr);
    EXPECT_TRUE(planner->gap.ignore(npc, other));
    EXPECT_FALSE(planner->gap.ignore(npc, third));
    brain->avoidanceIgnore[1] = third;  // left from an earlier exchange, past the count
    EXPECT_FALSE(planner->gap.ignore(npc, third));
    EXPECT_FALSE(planner->gap.ignore(nullptr, other));
    EXPECT_FALSE(planner->gap.ignore(other, npc)) << "the other's brain lists nobody";

    brain->followAgent->targetEntity = other;
    brain->gotoAgent->goalEntity = other;
    brain->goalEntity = other;
    brain->OnAiEntityRemoved(other, nullptr);
    EXPECT_EQ(brain->followAgent->targetEntity, nullptr);
    EXPECT_EQ(brain->followAgent->inactive, 0);
    EXPECT_EQ(brain->gotoAgent->goalEntity, nullptr);
    EXPECT_EQ(brain->goalEntity, nullptr);
    EXPECT_EQ(brain->avoidanceIgnore[0], nullptr);
    EXPECT_EQ(brain->avoidanceCount, 1);
}

// Off track (a path not found in mode 2) for more than 4.0 s asks for one re-plan, then counts again.
TEST_F(Movement, FourSecondsOffTrackAskForARePlan) {
    EnterMode(CZorvaAiHierarchicalBrain::kModeGoto);
    planner->pathState = CAiPathPlanner::kPathNotFound;
    const int before = planner->replans;
    int steps = 0;
    while (planner->replans == before && steps < 200) {
        brain->Think(1.0f / 30.0f);
        ++steps;
    }
    EXPECT_EQ(steps, 121) << "the first step past 4.0 s";
    EXPECT_EQ(brain->onTrack, 0);
    EXPECT_NEAR(brain->offTrackTime, 121.0f / 30.0f, 1e-3f);
    EXPECT_FLOAT_EQ(brain->repathTimer, 0.0f);
    planner->pathState = CAiPathPlanner::kPathFound;
    planner->searchState = CAiPathPlanner::kSearchResolvingOriginalPath;
    brain->Think(1.0f / 30.0f);
    EXPECT_EQ(brain->onTrack, 1);
    EXPECT_FLOAT_EQ(brain->offTrackTime, 0.0f);
}

// A standing entity is pushed by moving neighbours close enough, weighted by their speed; the direction is
// frozen while the push lasts and cleared when nobody pushes.
TEST_F(Movement, TheCrowdPushFollowsMovingNeighboursAndFreezesItsDirection) {
    EnterMode(CZorvaAiHierarchicalBrain::kModeGoto);
    brain->crowdPushEnabled = 1;
    CNPCHumanAiEntity* left = MakeNpc("left", {-0.5f, 0, 0});
    CNPCHumanAiEntity* far = MakeNpc("far", {0, 0, 2.0f});
    // A moving thing that is no creature does not push.
    CZorvaAiStimEntity* thing = MakeStimulus("thing", {0, 0, 0.4f}, nullptr);
    thing->SetSizes(0.6f, 1.0f, 0.6f);
    thing->speed = 9.0f;
    left->speed = 2.0f;
    far->speed = 5.0f;
    brain->Think(0.1f);
    ASSERT_EQ(brain->crowdPushing, 1);
    EXPECT_NEAR(brain->crowdPushDirection.x, 1.0f, 1e-6f);
    EXPECT_NEAR(brain->crowdPushDirection.z, 0.0f, 1e-6f);
    left->position = {0, 0, -0.5f};
    brain->Think(0.1f);
    EXPECT_NEAR(brain->crowdPushDirection.x, 1.0f, 1e-6f) << "frozen";
    EXPECT_NEAR(brain->crowdPushTime, 0.1f, 1e-6f);
    left->speed = 0.0f;
    brain->Think(0.1f);
    EXPECT_EQ(brain->crowdPushing, 0);
    EXPECT_EQ(brain->crowdPushTime, 0.0f);
    // A moving entity is not pushed.
    left->speed = 2.0f;
    npc->speed = 1.5f;
    brain->Think(0.1f);
    EXPECT_EQ(brain->crowdPushing, 0);
}

// ---- Off the mesh

// The ground refuses to hold a sphere between x 5 and 8; a sweep of 0.5 m ahead hits while g_blockAhead.
bool g_blockAhead = false;
bool HoleSweep(const Vec4& from, const Vec4& to, float, uint32_t, uint32_t, float*, Vec4*) {
    if (!AiEqual(from, to)) return g_blockAhead && std::fabs(AiLength(AiDifference(to, from)) - 0.5f) < 1e-4f;
    return from.x > 5.0f && from.x < 8.0f;
}

struct OffMesh : Movement {
    void SetUp() override {
        Movement::SetUp();
        AiQueryContext().physics.sphere = &HoleSweep;
        npc->masks[0] |= 0x10000;  // the physics test of the stand query
    }
    void TearDown() override {
        AiQueryContext().physics.sphere = nullptr;
        Movement::TearDown();
    }
};

// Leaving the mesh gathers the graph's nodes nearest first; the nearest reachable becomes the recovery
// point; the entity is driven there at full speed and, standing again, the path finder re-plans.
TEST_F(OffMesh, AnEntityOffTheMeshSteersToTheNearestCandidateAndRePlansOnceBack) {
    EnterMode(CZorvaAiHierarchicalBrain::kModeGoto);
    brain->gotoAgent->inactive = 0;
    npc->maxSpeed->value = 3.0f;
    npc->position = {6, 0, 0};
    brain->Think(0.05f);
    ASSERT_EQ(brain->offMesh, 1);
    ASSERT_EQ(brain->recoveryCandidateCount, 4u) << "A, B, C, D of the box; the island lies outside";
    EXPECT_FLOAT_EQ(brain->recoveryCandidates[0].x, 10.0f);
    EXPECT_FLOAT_EQ(brain->recoveryCandidates[0].z, 0.0f);
    EXPECT_FLOAT_EQ(brain->recoveryCandidates[1].x, 0.0f);
    const int replans = planner->replans;
    const int updates = planner->updates;
    EXPECT_TRUE(brain->Think(0.05f));
    EXPECT_EQ(brain->recoveryChosen, 1);
    EXPECT_FLOAT_EQ(brain->recoveryPoint.x, 10.0f);
    EXPECT_NEAR(brain->recoveryDirection.x, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(Speed(), 3.0f);
    EXPECT_NEAR(static_cast<CZorvaAiAction*>(brain->action.get())->rotate->heading, 90.0f, 1e-4f);
    EXPECT_EQ(planner->updates, updates) << "no path step while recovering";
    // An entity that keeps to its visibility points stops when a sphere swept half a metre ahead hits.
    npc->usePoints = 1;
    g_blockAhead = true;
    EXPECT_TRUE(brain->Think(0.05f));
    EXPECT_EQ(Speed(), 0.0f);
    g_blockAhead = false;
    EXPECT_TRUE(brain->Think(0.05f));
    EXPECT_FLOAT_EQ(Speed(), 3.0f);
    npc->position = {8.5f, 0, 0};
    brain->Think(0.05f);
    EXPECT_EQ(brain->offMesh, 0);
    EXPECT_EQ(brain->recoveryChosen, 0);
    EXPECT_EQ(planner->replans, replans + 1);
}

// With no candidate the entity waits, and gives up after 2.0 s; holding its position ends it at once.
TEST_F(OffMesh, WithoutACandidateTheEntityWaitsTwoSecondsThenGivesUpAndHoldPositionEndsItAtOnce) {
    EnterMode(CZorvaAiHierarchicalBrain::kModeGoto);
    planner->graph = nullptr;  // no graph: no candidates
    npc->position = {6, 0, 0};
    brain->Think(1.0f / 30.0f);
    ASSERT_EQ(brain->offMesh, 1);
    // A point left in the table from before is not a candidate of this episode.
    brain->recoveryCandidates[0] = {0, 0, 0};
    planner->position = {-1, -1, -1};
    int waited = 0;
    while (brain->Think(1.0f / 30.0f) && brain->offMesh && waited < 100) {
        ++waited;
        EXPECT_EQ(brain->recoveryChosen, 0);
    }
    EXPECT_EQ(waited, 60) << "true while waiting, up to 2.0 s";
    EXPECT_FLOAT_EQ(planner->position.x, 6.0f) << "the step that gives up goes on to its mode";
    EXPECT_EQ(brain->recoveryTime, 0.0f);

    brain->offMesh = 1;
    brain->holdPosition = 1;
    brain->Think(1.0f / 30.0f);
    EXPECT_EQ(brain->offMesh, 0) << "held: no recovery and no mesh test";
}

// The first candidate away from the entity, heights counted: one straight above is taken, upwards.
TEST_F(OffMesh, ACandidateAboveTheEntityCountsByItsHeight) {
    npc->position = {6, 0, 0};
    brain->offMesh = 1;
    brain->recoveryCandidates[0] = {6, 0, 0};  // where it stands: skipped
    brain->recoveryCandidates[1] = {6, 2, 0};
    brain->recoveryCandidateCount = 2;
    brain->ChooseRecoveryPoint();
    ASSERT_EQ(brain->recoveryChosen, 1);
    EXPECT_FLOAT_EQ(brain->recoveryPoint.y, 2.0f);
    EXPECT_NEAR(brain->recoveryDirection.y, 1.0f, 1e-6f);
}

TEST_F(Movement, ResetClearsTheRequestsAndLeavesTheModeThroughItsNotifications) {
    EnterMode(CZorvaAiHierarchicalBrain::kModeFollow);
    brain->holdPosition = brain->offMesh = brain->stopFlag = brain->crowdPushing = 1;
    brain->pathParameter = 3.0f;
    brain->avoidanceCount = 2;
    brain->followAgent->inactive = 0;
    const int resets = planner->resets, replans = planner->replans;
    brain->Reset();
    EXPECT_EQ(brain->moveMode, 0);
    EXPECT_EQ(brain->holdPosition + brain->offMesh + brain->stopFlag + brain->crowdPushing, 0);
    EXPECT_EQ(brain->pathParameter, 0.0f);
    EXPECT_EQ(brain->avoidanceCount, 0);
    EXPECT_EQ(brain->followAgent->inactive, 1);
    EXPECT_EQ(planner->resets, resets + 1);
    EXPECT_EQ(planner->replans, replans + 1);
    EXPECT_EQ(brain->traversalAgent->inactive, 0) << "the traversal agent waits for a request";
}

TEST_F(Movement, APathDataChangeRePlansOnlyOffTrackAndAroundTheTarget) {
    planner->target = {5, 0, 5};
    // The box holds its faces: the target lies on two of them.
    const CAiPathDataChange around{{4, 0, 4}, {6, 1, 5}}, elsewhere{{20, -1, 20}, {30, 1, 30}};
    brain->onTrack = 1;
    brain->OnPathDataFamilyEventA(nullptr, around);
    EXPECT_EQ(planner->replans, 1) << "the one of Reset";
    brain->onTrack = 0;
    brain->OnPathDataFamilyEventA(nullptr, elsewhere);
    EXPECT_EQ(planner->replans, 1);
    brain->OnPathDataFamilyEventA(nullptr, around);
    EXPECT_EQ(planner->replans, 2);
}

}  // namespace ai_brains
}  // namespace
