// The game side of an NPC human's brain: the agent mirror, the four commands and the action result, each
// exchanged with the brain and agents the world makes, on the test's path finder.
#include "game/ai/link/ai_link.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/ai/kinds/ai_kinds.h"
#include "game/objects/entities/entity.h"
#include "tests/game/ai/brains/brain_fixture.h"

namespace {
namespace ai_link {

using namespace brain_fixture;

// Links one agent on the game side with one NPC that the world made. `brain` and `planner` are
// borrowed from that NPC, so tests can set AI values directly and watch what an exchange carries
// over in each direction.
struct Link : BrainWorld {
    CNPCHumanAiEntity* npc = nullptr;
    CNPCHumanAiBrain* brain = nullptr;
    FakePlanner* planner = nullptr;
    bool ownGamePool = false;
    void SetUp() override {
        BrainWorld::SetUp();
        // Goal pool 1 is shared by the whole process and may exist already. It is created only
        // when empty, and `ownGamePool` remembers that, so that TearDown destroys nothing it did
        // not make.
        if (AiGoalPool(1).Capacity() == 0) {
            ASSERT_TRUE(AiGoalPool(1).Create(64));
            ownGamePool = true;
        }
        npc = MakeNpc("npc", {1, 0, 1});
        ASSERT_NE(npc, nullptr);
        brain = BrainOf(npc);
        planner = &PlannerOf(npc);
    }
    void TearDown() override {
        // The agent is cleared while the goal pool still exists, since as a member it outlives
        // TearDown. The base fixture goes last, in reverse order of SetUp.
        agent.Clear();
        if (ownGamePool) AiGoalPool(1).Destroy();
        BrainWorld::TearDown();
    }
    CAiAgent agent;
};

TEST_F(Link, ResetGivesTheStartValues) {
    // Each field first gets a value other than its start value, so Reset has to write it for the
    // checks to pass.
    agent.moveMode = 3;
    agent.requestedMode = 2;
    agent.arrivalRadius = agent.arrivalRadiusOut = 5.0f;
    agent.crowdPushTime = 4.0f;
    agent.constraintFlags = 0x7;
    agent.steerDistanceMinOut = agent.steerDistanceMaxOut = 0.0f;
    agent.fresh = 0;
    agent.resultsValid = 1;
    agent.Reset();
    EXPECT_EQ(agent.moveMode, -1);
    EXPECT_EQ(agent.requestedMode, -1);
    EXPECT_FLOAT_EQ(agent.arrivalRadius, 0.2f);
    EXPECT_FLOAT_EQ(agent.arrivalRadiusOut, 0.2f);
    EXPECT_FLOAT_EQ(agent.crowdPushTime, -1.0f);
    EXPECT_EQ(agent.constraintFlags, 0x41u);
    EXPECT_FLOAT_EQ(agent.steerDistanceMinOut, 1.0f);
    EXPECT_FLOAT_EQ(agent.steerDistanceMaxOut, 8.0f);
    // A reset agent counts as fresh and its results as not valid, so what it mirrors must not be
    // relied on until the hand-shake has run again.
    EXPECT_EQ(agent.fresh, 1);
    EXPECT_EQ(agent.resultsValid, 0);
    EXPECT_EQ(agent.ignoreCapacity, 16);
}

TEST_F(Link, ANullOrForeignBrainIsLeftUntouched) {
    // Requests are used up by a real exchange. With a null or wrong object they must stay pending,
    // so that they still reach the brain once there is one.
    agent.holdPositionOut = 1;
    agent.constraintFlags = 0x3;
    agent.Exchange(nullptr);
    // Exchange accepts a general engine object and checks its class itself, so an entity passed by
    // mistake is ignored and not read as a brain.
    agent.Exchange(npc);  // an entity, not a brain
    EXPECT_EQ(agent.holdPositionOut, 1);
    EXPECT_EQ(agent.constraintFlags, 0x3u);
    EXPECT_EQ(brain->holdPosition, 0);
}

TEST_F(Link, HoldPositionLastsOneExchangeAndClearsRecovery) {
    // The brain is put in the middle of a recovery, off the mesh with a candidate chosen. Holding
    // the position has to cancel all of that, or the brain would go on moving back.
    brain->offMesh = 1;
    brain->recoveryChosen = 1;
    brain->recoveryCandidateCount = 3;
    agent.holdPositionOut = 1;
    agent.Exchange(brain);
    EXPECT_EQ(brain->holdPosition, 1);
    EXPECT_EQ(brain->offMesh, 0);
    EXPECT_EQ(brain->recoveryChosen, 0);
    EXPECT_EQ(brain->recoveryCandidateCount, 0u);
    // The request goes back to 0 once sent, so the game must ask again before each exchange for as
    // long as the creature is to stand still. The next exchange without it releases the brain.
    EXPECT_EQ(agent.holdPositionOut, 0);
    agent.Exchange(brain);
    EXPECT_EQ(brain->holdPosition, 0);
}

TEST_F(Link, ModeChangesOnlyOnRequestAndTheActiveModeIsNotReset) {
    // A mode alone does nothing: `modeChangeRequested` has to be set with it.
    agent.requestedMode = CZorvaAiHierarchicalBrain::kModeFollow;
    agent.Exchange(brain);
    EXPECT_EQ(brain->moveMode, CZorvaAiHierarchicalBrain::kModeNone) << "no request, no change";

    // Set again, so that this step does not depend on what the first exchange did to the field.
    agent.requestedMode = CZorvaAiHierarchicalBrain::kModeFollow;
    agent.modeChangeRequested = 1;
    agent.Exchange(brain);
    EXPECT_EQ(brain->moveMode, CZorvaAiHierarchicalBrain::kModeFollow);
    EXPECT_EQ(agent.modeChangeRequested, 0);

    // The follow agent's state survives a request of the mode it is already in.
    brain->followAgent->followDistance = 7.0f;
    // Asking for the mode that is already active must not restart it. The 7.0 stands in for state
    // the follow agent has gathered and would lose in a reset.
    agent.modeChangeRequested = 1;
    agent.Exchange(brain);
    EXPECT_FLOAT_EQ(brain->followAgent->followDistance, 7.0f);
    // The mode is read in before a change is applied, so the exchange that switches to follow
    // still reports the old mode. The one after it reports follow.
    EXPECT_EQ(agent.moveMode, CZorvaAiHierarchicalBrain::kModeFollow) << "read before the change applies";
}

TEST_F(Link, ConstraintFlagsGoOutThenReturnTo0x41) {
    agent.constraintFlags = 0x5;
    agent.Exchange(brain);
    EXPECT_EQ(brain->constraint.flags, 0x5u);
    // The flags hold for one exchange. Afterwards the agent falls back to 0x41, so any other set
    // has to be given again before each exchange.
    EXPECT_EQ(agent.constraintFlags, 0x41u);
    agent.Exchange(brain);
    EXPECT_EQ(brain->constraint.flags, 0x41u);
}

TEST_F(Link, ResultsAreValidFromTheExchangeAfterTheAcknowledgement) {
    agent.Exchange(brain);
    EXPECT_EQ(agent.resultsValid, 0);
    agent.Exchange(brain);
    EXPECT_EQ(agent.resultsValid, 0) << "not acknowledged yet";
    // Fresh stays 1 until the game acknowledges it. The third exchange judges validity while fresh
    // is still 1 and clears it afterwards, so the results become valid at the fourth.
    agent.freshAcknowledged = 1;
    agent.Exchange(brain);
    EXPECT_EQ(agent.resultsValid, 0) << "the acknowledging exchange still reads the fresh state";
    EXPECT_EQ(agent.fresh, 0);
    EXPECT_EQ(agent.freshAcknowledged, 0);
    agent.Exchange(brain);
    EXPECT_EQ(agent.resultsValid, 1);
}

TEST_F(Link, ValuesComeInAndGoOut) {
    planner->pathState = CAiPathPlanner::kPathFound;
    planner->searchState = 8;
    planner->error = 2;
    brain->onTrack = 1;
    brain->offTrackTime = 1.5f;
    brain->crowdPushTime = 0.75f;
    brain->crowdPushDirection = {1, 0, 0};
    agent.pathParameterOut = 0.4f;
    agent.orientRequestedOut = 1;
    agent.steerSwitchOut = 1;
    agent.crowdPushEnabledOut = 1;
    // The game gives a scale, not a direction: the brain's steer vector is the entity's front
    // times that scale, here 2.0.
    agent.steerScale = 2.0f;
    agent.steerDistanceMinOut = 3.0f;
    agent.steerDistanceMaxOut = 9.0f;
    agent.Exchange(brain);
    EXPECT_EQ(agent.pathState, 1);
    EXPECT_EQ(agent.searchState, 8);
    EXPECT_EQ(agent.pathError, 2);
    EXPECT_EQ(agent.onTrack, 1);
    EXPECT_FLOAT_EQ(agent.offTrackTime, 1.5f);
    EXPECT_FLOAT_EQ(agent.crowdPushTime, 0.75f);
    EXPECT_FLOAT_EQ(agent.crowdPushDirection.x, 1.0f);
    // The brain's direction has three components; the game's copy gets w = 1.
    EXPECT_FLOAT_EQ(agent.crowdPushDirection.w, 1.0f);
    EXPECT_FLOAT_EQ(brain->pathParameter, 0.4f);
    EXPECT_EQ(brain->orientRequested, 1);
    EXPECT_EQ(brain->steerSwitch, 1);
    EXPECT_EQ(brain->crowdPushEnabled, 1);
    const Kaim::CVec3 front = npc->Front();
    EXPECT_FLOAT_EQ(brain->steerVector.x, front.x * 2.0f);
    EXPECT_FLOAT_EQ(brain->steerVector.z, front.z * 2.0f);
    EXPECT_FLOAT_EQ(brain->steerDistanceMin, 3.0f);
    EXPECT_FLOAT_EQ(brain->steerDistanceMax, 9.0f);
    // The brain's values come in before the out values are written.
    EXPECT_FLOAT_EQ(agent.pathParameter, 0.0f);
    // What the game sends comes back one exchange later: the first still read 0, this one reads
    // the 0.4 that the first wrote.
    agent.Exchange(brain);
    EXPECT_FLOAT_EQ(agent.pathParameter, 0.4f);
}

TEST_F(Link, TheSeventeenthIgnoredEntityIsDroppedAndTheListEmptiedByTheExchange) {
    CNPCHumanAiEntity* others[17] = {};
    // All 17 are offered to a list of 16, so others[15] is the last one to fit and others[16] is
    // dropped without an error.
    for (int i = 0; i < 17; ++i) {
        others[i] = MakeNpc(("other" + std::to_string(i)).c_str());
        ASSERT_NE(others[i], nullptr);
        agent.IgnoreEntity(others[i]);
    }
    agent.IgnoreEntity(nullptr);
    EXPECT_EQ(agent.ignoreCount, 16);
    agent.Exchange(brain);
    EXPECT_EQ(agent.ignoreCount, 0);
    EXPECT_EQ(brain->avoidanceCount, 16);
    EXPECT_TRUE(brain->IgnoresObstacle(others[15]));
    EXPECT_FALSE(brain->IgnoresObstacle(others[16]));
    // The list was emptied when it was sent, so this exchange sends an empty one and the brain
    // forgets the earlier entities. An entity has to be added again for each exchange in which it
    // is to be ignored.
    agent.Exchange(brain);
    EXPECT_FALSE(brain->IgnoresObstacle(others[0])) << "each exchange sends only this frame's list";
}

// A game entity whose AI entity is the test's.
struct GameEntityWithAi : ::CEntity {
    void* ai = nullptr;
    // Answers for argument 0 alone, so the test also fixes which argument the agent asks with.
    void* GetAiEntity(int32_t argument) const override { return argument == 0 ? ai : nullptr; }
};

TEST_F(Link, AGameEntityIsIgnoredThroughItsAiEntity) {
    GameEntityWithAi withAi, without;
    CNPCHumanAiEntity* other = MakeNpc("other");
    ASSERT_NE(other, nullptr);
    withAi.ai = other;
    agent.IgnoreEntityOf(nullptr);
    // A game entity without an AI entity adds nothing, just like a null one. A null entry would
    // otherwise take up one of the 16 places.
    agent.IgnoreEntityOf(&without);
    EXPECT_EQ(agent.ignoreCount, 0);
    agent.IgnoreEntityOf(&withAi);
    ASSERT_EQ(agent.ignoreCount, 1);
    EXPECT_EQ(agent.ignoreList[0], other);
}

TEST_F(Link, TheMirrorCopiesTheBrainsListsAndDropsARemovedSource) {
    ::CEntity* source = reinterpret_cast<::CEntity*>(&agent);  // an address only, never read
    CAiGoal record;
    // The records are matched by the address of their source, never through its contents, so any
    // unique address will do here.
    record.entity = source;
    ASSERT_NE(brain->sightList.Add(record), nullptr);
    ASSERT_NE(brain->smellList.Add(record), nullptr);
    agent.Exchange(brain);
    EXPECT_EQ(agent.sightCopy.count, 1);
    EXPECT_EQ(agent.hearingCopy.count, 0);
    EXPECT_EQ(agent.smellCopy.count, 1);
    // A null removal matches no record, so the copies stay.
    agent.OnGameEntityRemoved(nullptr);
    EXPECT_EQ(agent.sightCopy.count, 1);
    // The copies drop records of the removed source at once and do not wait for the next exchange,
    // as the game could otherwise follow a pointer to a gone entity.
    agent.OnGameEntityRemoved(source);
    EXPECT_EQ(agent.sightCopy.count, 0);
    EXPECT_EQ(agent.smellCopy.count, 0);
    // The removal went to the agent's copies. The brain's own lists are separate and still hold
    // the made-up address, so they are emptied by hand.
    brain->sightList.Clear();
    brain->smellList.Clear();
}

TEST_F(Link, AHumanAgentCopiesItsMoveRecordsOnlyWithBothSources) {
    CNPCHumanAiAgent human;
    uint32_t first[20], second[20];
    for (uint32_t i = 0; i < 20; ++i) {
        // The ranges 100 to 119 and 200 to 219 do not overlap, so a swapped source or a shifted
        // word shows: word 3 of the first is 103, word 19 of the second is 219.
        first[i] = 100 + i;
        second[i] = 200 + i;
    }
    brain->moveRecord[3] = 7;
    human.moveRecordSource = first;
    human.Exchange(brain);
    EXPECT_EQ(brain->moveRecord[3], 7u) << "one source copies nothing";
    human.secondMoveRecordSource = second;
    human.Exchange(brain);
    EXPECT_EQ(brain->moveRecord[3], 103u);
    EXPECT_EQ(brain->secondMoveRecord[19], 219u);
    human.Reset();
    EXPECT_EQ(human.moveRecordSource, nullptr);
    EXPECT_EQ(human.secondMoveRecordSource, nullptr);
}

// ---- Commands

TEST_F(Link, EveryCommandIgnoresANullAgent) {
    CAiGotoCommand go;
    go.newGoal = 1;
    go.Exchange(nullptr);
    // The goal is still marked as new, so it is not lost when there is no agent yet and goes out
    // at the first real exchange.
    EXPECT_EQ(go.newGoal, 1);
    CAiFollowCommand follow;
    follow.Exchange(nullptr);
    EXPECT_EQ(follow.waiting, 1);
    CAiOrientCommand orient;
    orient.Exchange(nullptr);
    EXPECT_EQ(orient.restoreTolerance, 1);
    CAiTraversalCommand traversal;
    traversal.startRequested = 1;
    traversal.Exchange(nullptr);
    EXPECT_EQ(traversal.startRequested, 1);
    CAiActionResult result;
    result.Exchange(nullptr);
    EXPECT_FLOAT_EQ(result.headingDirection.z, 1.0f);
    // An agent of another kind is no agent for the command.
    go.Exchange(brain->followAgent);
    EXPECT_EQ(go.newGoal, 1);
}

TEST_F(Link, GotoSendsItsGoalOnceAndActivatesTheAgent) {
    CAiGotoCommand go;
    CHierarchicalGotoAgent& agentOnBrain = *brain->gotoAgent;
    // Starts inactive to show what wakes the agent: a new goal does, while a steer vector is
    // passed on without doing so.
    agentOnBrain.inactive = 1;
    go.steerVectorOut = {0.5f, 0, 0, 0};
    go.Exchange(&agentOnBrain);
    EXPECT_EQ(go.arrived, 0);
    EXPECT_EQ(agentOnBrain.inactive, 1) << "no goal yet";
    EXPECT_FLOAT_EQ(agentOnBrain.steerVector.x, 0.5f) << "the steer vector goes at every exchange";
    go.goalOut = {4, 0, 5, 1};
    go.newGoal = 1;
    go.Exchange(&agentOnBrain);
    EXPECT_EQ(agentOnBrain.inactive, 0);
    EXPECT_FLOAT_EQ(agentOnBrain.goal.x, 4.0f);
    EXPECT_FLOAT_EQ(agentOnBrain.goal.z, 5.0f);
    // The goal is sent once. Clearing the mark keeps later exchanges from giving the agent the
    // same goal again.
    EXPECT_EQ(go.newGoal, 0);
    EXPECT_EQ(go.waiting, 0);
    // The current goal is read in before the new one is written, so it takes a second exchange to
    // see it on the game side.
    go.Exchange(&agentOnBrain);
    EXPECT_FLOAT_EQ(go.currentGoal.x, 4.0f);
    EXPECT_FLOAT_EQ(go.currentGoal.w, 1.0f);
}

TEST_F(Link, FollowStartsWithItsDefaultsAndActivatesItsAgentEveryExchange) {
    CAiFollowCommand follow;
    EXPECT_FLOAT_EQ(follow.followDistanceOut, 2.0f);
    EXPECT_FLOAT_EQ(follow.replanDistanceOut, 1.0f);
    EXPECT_FLOAT_EQ(follow.followAngleOut, 360.0f);
    CHierarchicalFollowAgent& f = *brain->followAgent;
    follow.Exchange(&f);
    EXPECT_EQ(follow.waiting, 0);
    EXPECT_EQ(f.inactive, 0);
    EXPECT_FLOAT_EQ(f.followDistance, 2.0f);
    EXPECT_FLOAT_EQ(f.followAngle, 360.0f);
    EXPECT_FLOAT_EQ(f.replanDistance, 1.0f);
    // The follow command wakes its agent at each exchange, unlike the goto command, which needs a
    // new goal for that.
    f.inactive = 1;
    // A negative distance means "do not send", so the agent keeps the 1.0 from the exchange
    // before.
    follow.replanDistanceOut = -1.0f;
    follow.Exchange(&f);
    EXPECT_EQ(f.inactive, 0) << "activated without a new target";
    EXPECT_FLOAT_EQ(f.replanDistance, 1.0f) << "a negative replan distance is not sent";
}

TEST_F(Link, OrientRestoreBeatsSetToleranceAndWaitingReportsNotOriented) {
    CAiOrientCommand orient;
    CAgentOrient& o = *brain->orientAgent;
    // A target straight ahead of the entity: the agent is oriented, but the command still waits.
    o.target = {npc->position.x + npc->Front().x * 4.0f, npc->position.y,
                npc->position.z + npc->Front().z * 4.0f};
    ASSERT_TRUE(o.IsOriented());
    // The two tolerances differ, 0.3 by default and 0.9 asked for, so the result tells which
    // request won.
    o.defaultTolerance = 0.3f;
    orient.toleranceOut = 0.9f;
    orient.setTolerance = 1;
    // A new command starts with its restore request set. With both requests pending the default is
    // put back and 0.9 is not applied. That uses up the restore, so asking again before the next
    // exchange gives 0.9.
    orient.Exchange(&o);
    EXPECT_FLOAT_EQ(o.tolerance, 0.3f) << "restoring after Reset wins over the set tolerance";
    EXPECT_EQ(orient.oriented, 0) << "waiting";
    orient.setTolerance = 1;
    orient.Exchange(&o);
    EXPECT_FLOAT_EQ(o.tolerance, 0.9f);
    const Kaim::CVec3 ahead = o.target;
    orient.targetOut = {ahead.x, ahead.y, ahead.z, 1};
    // Ends the waiting. Until a target has been sent, the command reports "not oriented" even when
    // the agent is, because that answer would belong to an older target.
    orient.newTarget = 1;
    o.inactive = 1;
    orient.Exchange(&o);
    EXPECT_EQ(o.inactive, 0);
    EXPECT_FLOAT_EQ(o.target.z, ahead.z);
    EXPECT_EQ(orient.waiting, 0);
    // The result is read before the target goes out, so "oriented" appears one exchange after the
    // target was sent.
    orient.Exchange(&o);
    EXPECT_EQ(orient.oriented, 1) << "no longer waiting";
}

TEST_F(Link, TraversalLimitsTheNodeCountAndCancelsBeforeStarting) {
    CAiTraversalCommand t;
    EXPECT_EQ(t.maxNodeCountOut, 200);
    EXPECT_FLOAT_EQ(t.maxDistanceOut, 200.0f);
    EXPECT_FLOAT_EQ(t.thresholdOut, -1.0f);
    CAgentTraversal& a = *brain->traversalAgent;
    struct Case {
        int32_t asked, sent;
    } cases[] = {{800, 500}, {500, 500}, {200, 200}};
    // The node count is capped at 500 on its way out: 800 becomes 500, while 500 and 200 pass
    // unchanged.
    for (const Case& c : cases) {
        // Nothing runs the traversal here, so the agent's request flags stay set from the previous
        // case and must be cleared for the checks to mean anything.
        a.startRequested = a.cancelRequested = 0;
        // The agent reports that it is running, and the exchange reads that in. A cancel or a
        // start makes it out of date, so the command must show 0 at the end.
        a.running = 1;
        t.maxNodeCountOut = c.asked;
        t.centerOut = {3, 0, 4, 1};
        t.cancelRequested = 1;
        t.startRequested = 1;
        t.Exchange(&a);
        EXPECT_EQ(a.maxNodeCount, c.sent) << c.asked;
        EXPECT_EQ(a.cancelRequested, 1);
        EXPECT_EQ(a.startRequested, 1);
        EXPECT_FLOAT_EQ(a.center.x, 3.0f);
        EXPECT_EQ(t.running, 0) << "the cancel and the start both clear what came in";
        EXPECT_EQ(t.startRequested, 0);
        EXPECT_EQ(t.cancelRequested, 0);
    }
}

TEST_F(Link, ActionResultReadsTheSetAttributes) {
    CNPCHumanAiAction action;
    CAiActionResult r;
    EXPECT_FLOAT_EQ(r.torsoDirection.z, 1.0f);
    action.speed->Set(1.5f);
    // A heading in degrees comes back as a direction: 90 gives +x, the same convention as the
    // entities' yaw.
    action.rotate->Set(90.0f);
    // The first angle is the pitch and the second the heading. A pitch of 30 gives y = sin 30 =
    // 0.5. The remaining length, cos 30 = sqrt(0.75), points along -z because the heading is 180.
    action.torsoRotate->Set(30.0f, 180.0f);
    // Serves as an address to compare with. The target is passed through as a pointer and not
    // looked into.
    int door = 0;
    action.open->target = &door;  // not set: no target
    r.Exchange(&action);
    EXPECT_EQ(r.speedSet, 1);
    EXPECT_FLOAT_EQ(r.speed, 1.5f);
    EXPECT_EQ(r.headingSet, 1);
    EXPECT_NEAR(r.headingDirection.x, 1.0f, 1e-5f);
    EXPECT_NEAR(r.headingDirection.z, 0.0f, 1e-5f);
    EXPECT_EQ(r.torsoSet, 1);
    EXPECT_NEAR(r.torsoDirection.y, 0.5f, 1e-5f);
    EXPECT_NEAR(r.torsoDirection.z, -std::sqrt(0.75f), 1e-5f);
    EXPECT_EQ(r.openSet, 0);
    // A target left in an attribute that is not set must not reach the game, so the result holds
    // null although `target` points at the door.
    EXPECT_EQ(r.openTarget, nullptr);
    action.open->set = 1;
    r.Exchange(&action);
    EXPECT_EQ(r.openTarget, &door);
    action.open->set = 0;
    action.speed->set = 0;
    // The result follows the attributes at each exchange. Once they are no longer set, the earlier
    // door and speed flag must go, or the game would act on them again.
    r.Exchange(&action);
    EXPECT_EQ(r.openTarget, nullptr);
    EXPECT_EQ(r.speedSet, 0);
}

TEST_F(Link, OrientingResultsReadTheOrientation) {
    CFissureAiAction action;
    CFissureAiActionResult r;
    r.Exchange(&action);
    EXPECT_EQ(r.orientationSet, 0);
    action.orientation->direction = {0, 1, 0};
    action.orientation->point = {5, 6, 7};
    action.orientation->set = 1;
    r.Exchange(&action);
    EXPECT_EQ(r.orientationSet, 1);
    EXPECT_FLOAT_EQ(r.orientationDirection.y, 1.0f);
    // A direction gets w = 0 and a point gets w = 1, so a matrix moves the point but just turns
    // the direction.
    EXPECT_FLOAT_EQ(r.orientationDirection.w, 0.0f);
    EXPECT_FLOAT_EQ(r.orientationPoint.z, 7.0f);
    EXPECT_FLOAT_EQ(r.orientationPoint.w, 1.0f);
    CVampireZAiActionResult v;
    v.Exchange(&action);
    v.Reset();
    EXPECT_EQ(v.orientationSet, 0);
    EXPECT_FLOAT_EQ(v.orientationPoint.z, 0.0f);
}

}  // namespace ai_link
}  // namespace
