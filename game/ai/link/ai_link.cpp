/*
 * Passes requests and results between the game's small objects and the brain, agents and action on
 * the AI side. Apart from the action results, an Exchange checks the class of its untyped argument
 * and does nothing on a mismatch. It reads results before it writes requests, so the game sees
 * what the last AI step left, not an echo of its own new values. Some requests are marked by a
 * flag that the exchange clears once they are sent; other out values are sent again each time. The
 * waiting and fresh flags keep old results from passing for answers to a new request.
 */
#include "game/ai/link/ai_link.h"

#include <cmath>

#include "engine/ai/class_registry.h"
#include "engine/ai/memory.h"
#include "engine/ai/objects.h"
#include "game/ai/actions/ai_actions.h"
#include "game/ai/agents/ai_agents.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/pathfinding/hierarchical_path_finder.h"
#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "game/objects/entities/entity.h"

namespace {

constexpr float kLinkDegToRad = 0.017453292f;

// Sets w to 1 whatever the source held.
Vec4 LinkPoint(const Kaim::CVec3& v) {
    return {v.x, v.y, v.z, 1.0f};
}
Vec4 LinkPoint(const Vec4& v) {
    return {v.x, v.y, v.z, 1.0f};
}
Kaim::CVec3 LinkVec3(const Vec4& v) {
    return {v.x, v.y, v.z};
}

// The game's path finder behind the brain's planner; null when a test's planner stands there.
CZorvaPathfinder* LinkPathFinderOf(CZorvaAiHierarchicalBrain* brain) {
    // The brain's own planner is asked only while it is the active one; otherwise the results
    // would come from a finder that is not steering the brain.
    if (!brain || brain->pathFinder != &brain->ownPlanner) return nullptr;
    return brain->ownPlanner.PathFinder();
}

CZorvaPathfinder* LinkAgentPathFinder(CZorvaAiAgent* agent) {
    return LinkPathFinderOf(agent->HierarchicalBrain());
}

template <class T>
T* LinkObjectAs(void* object) {
    // The untyped pointer is read as a CObject before its class is known, so callers must pass the
    // address of that base part.
    auto* o = static_cast<Kaim::CObject*>(object);
    return o && Kaim::IsAiClassOf(o, T::MetaClass()) ? static_cast<T*>(o) : nullptr;
}

}  // namespace

Vec4 AiAnglesToDirection(float pitchDegrees, float headingDegrees) {
    const float p = pitchDegrees * kLinkDegToRad, h = headingDegrees * kLinkDegToRad;
    // Pitch shortens the horizontal part by its cosine, which keeps the length at 1. Pitch 30 and
    // heading 45 give about (0.612, 0.5, 0.612); at pitch 90 the heading no longer matters.
    return {std::sin(h) * std::cos(p), std::sin(p), std::cos(h) * std::cos(p), 0.0f};
}

// ---- CAiPerceptionMirror

void CAiPerceptionMirror::Exchange(void* aiBrain) {
    auto* brain = LinkObjectAs<CZorvaAiBaseBrain>(aiBrain);
    // Without a usable brain the copies keep what the last exchange brought.
    if (!brain) return;
    sightCopy.CopyFrom(brain->sightList);
    hearingCopy.CopyFrom(brain->hearingList);
    smellCopy.CopyFrom(brain->smellList);
}

void CAiPerceptionMirror::Clear() {
    sightCopy.Clear();
    hearingCopy.Clear();
    smellCopy.Clear();
}

// The copies last until the next exchange, so the entity is taken out of them at once rather than
// being named there after its removal.
void CAiPerceptionMirror::OnGameEntityRemoved(CEntity* gameEntity) {
    if (!gameEntity) return;
    sightCopy.RemoveEntity(gameEntity);
    hearingCopy.RemoveEntity(gameEntity);
    smellCopy.RemoveEntity(gameEntity);
}

// ---- CAiAgent

CAiAgent::CAiAgent() {
    void* block = Kaim::Allocate(sizeof(Kaim::CEntity*) * kIgnoreCapacity);
    // If the allocation fails, the capacity stays 0 and IgnoreEntity drops every request, so the
    // null list is never indexed.
    if (block) {
        ignoreList = static_cast<Kaim::CEntity**>(block);
        for (int32_t i = 0; i < kIgnoreCapacity; ++i)
            ignoreList[i] = nullptr;
        ignoreCapacity = kIgnoreCapacity;
    }
    // Inside a constructor this runs CAiAgent's own Reset, not the override of a derived agent.
    Reset();
}

CAiAgent::~CAiAgent() {
    Kaim::Free(ignoreList);
    ignoreList = nullptr;
    ignoreCapacity = ignoreCount = 0;
}

// Returns both directions to their defaults but keeps the ignore list's block and capacity. Since
// modeChangeRequested is cleared too, the requested mode of -1 is not sent and the brain stays in
// its mode.
void CAiAgent::Reset() {
    Clear();
    const Vec4 zero = {0, 0, 0, 0};
    moveMode = -1;
    pathParameter = 0.0f;
    orientRequested = 0;
    pathState = searchState = pathError = targetKind = 0;
    remainingPathLength = targetDistance = 0.0f;
    goal = refinedGoal = moveTargetPoint = targetNodePosition = targetPoint = zero;
    onTrack = 0;
    offTrackTime = 0.0f;
    arrivalRadius = 0.2f;
    exactArrival = arrivalFlag2 = resultsValid = 0;
    crowdPushTime = -1.0f;
    crowdPushDirection = zero;
    requestedMode = -1;
    pathParameterOut = 0.0f;
    orientRequestedOut = 0;
    constraintFlags = kDefaultConstraintFlags;
    ignoreCount = 0;
    avoidanceMode = 0;
    arrivalRadiusOut = 0.2f;
    exactArrivalOut = arrivalFlag2Out = steerSwitchOut = crowdPushEnabledOut = 0;
    steerScale = 0.0f;
    steerDistanceMinOut = 1.0f;
    steerDistanceMaxOut = 8.0f;
    holdPositionOut = modeChangeRequested = avoidanceModeChangeRequested = 0;
    // Marks the results as belonging to the time before the reset, so resultsValid stays 0 until
    // this is acknowledged.
    fresh = 1;
    freshAcknowledged = 0;
    moveData = MoveData{};
}

void CAiAgent::IgnoreEntityOf(const CEntity* gameEntity) {
    if (!gameEntity) return;
    // An entity without an AI entity gives null here, which IgnoreEntity turns away.
    IgnoreEntity(static_cast<Kaim::CEntity*>(gameEntity->GetAiEntity(0)));
}

void CAiAgent::IgnoreEntity(Kaim::CEntity* aiEntity) {
    // There is no test for duplicates: an entity added twice takes two slots.
    if (!aiEntity || ignoreCount >= ignoreCapacity) return;
    ignoreList[ignoreCount++] = aiEntity;
}

void CAiAgent::Exchange(void* aiBrain) {
    auto* brain = LinkObjectAs<CZorvaAiHierarchicalBrain>(aiBrain);
    if (!brain) return;
    // 1-2. The lists, then whether the results may be read.
    CAiPerceptionMirror::Exchange(brain);
    // Taken from fresh before the acknowledgement is handled, so validity comes one exchange late.
    // After a reset, the exchange that finds freshAcknowledged set still reports 0 and clears
    // fresh, and the next one reports 1.
    resultsValid = fresh == 0 ? 1 : 0;
    if (freshAcknowledged) {
        freshAcknowledged = 0;
        fresh = 0;
    }
    // 3. In.
    moveMode = brain->moveMode;
    pathParameter = brain->pathParameter;
    orientRequested = brain->orientRequested;
    CAiPathPlanner* planner = brain->pathFinder;
    CZorvaPathfinder* finder = LinkPathFinderOf(brain);
    // Any planner can give the three states; the details below need the game's own path finder.
    if (planner) {
        pathState = planner->PathState();
        searchState = planner->SearchState();
        pathError = planner->Error();
    }
    if (finder) {
        targetKind = finder->targetKind;
        remainingPathLength = finder->GetRemainingPathLength();
        targetDistance = finder->GetTargetDistance();
        goal = LinkPoint(finder->RawGoal().position);
        refinedGoal = LinkPoint(finder->RefinedGoal().position);
        moveTargetPoint = LinkPoint(finder->MoveTargetPoint().position);
        targetNodePosition = LinkPoint(finder->TargetNodePosition());
        targetPoint = LinkPoint(finder->targetPoint);
        arrivalRadius = finder->ArrivalRadius();
        exactArrival = finder->exactArrival;
        arrivalFlag2 = finder->arrivalFlag2;
    } else if (planner) {
        // With another planner only the target point is brought in; goals, distances and arrival
        // values keep what they held.
        targetPoint = LinkPoint(planner->TargetPoint());
    }
    crowdPushTime = brain->crowdPushTime;
    crowdPushDirection = LinkPoint(brain->crowdPushDirection);
    onTrack = brain->onTrack;
    offTrackTime = brain->offTrackTime;
    // 4. Mode: only on request, and only when it differs (the active mode's agent keeps its state).
    if (modeChangeRequested) {
        // Asking for the mode already active only clears the request. From mode 2 to 5,
        // OnModeLeft(2) runs while the brain still says 2, then the mode is stored and
        // OnModeEntered(5) runs. The game's moveMode was read earlier, so it shows 2 until the
        // next exchange.
        if (brain->moveMode != requestedMode) {
            brain->OnModeLeft(brain->moveMode);
            brain->moveMode = requestedMode;
            brain->OnModeEntered(requestedMode);
        }
        modeChangeRequested = 0;
    }
    // 5. Out.
    brain->pathParameter = pathParameterOut;
    brain->orientRequested = orientRequestedOut;
    // Copies the ignore list without gaps, as far as the brain has room, and nulls the rest so
    // that no pointer of an earlier frame remains. With A and B listed and a capacity of 4, the
    // brain gets A, B, null, null and a count of 2.
    int32_t kept = 0;
    for (int32_t i = 0; i < ignoreCount && kept < brain->avoidanceCapacity; ++i)
        if (ignoreList[i]) brain->avoidanceIgnore[kept++] = ignoreList[i];
    for (int32_t i = kept; i < brain->avoidanceCapacity; ++i)
        brain->avoidanceIgnore[i] = nullptr;
    brain->avoidanceCount = kept;
    // The list serves one exchange, so the game must name the entities again for each one.
    ignoreCount = 0;
    // 6-7.
    if (avoidanceModeChangeRequested) {
        brain->SetAvoidanceMode(avoidanceMode);
        avoidanceModeChangeRequested = 0;
    }
    brain->constraint.flags = constraintFlags;
    // Other flags also hold for one exchange only; a creature that needs them must set them again
    // before the next.
    constraintFlags = kDefaultConstraintFlags;
    // 8-10.
    if (finder) finder->SetArrivalParameters(exactArrivalOut, arrivalRadiusOut, arrivalFlag2Out);
    brain->steerSwitch = steerSwitchOut;
    brain->crowdPushEnabled = crowdPushEnabledOut;
    Kaim::CVec3 front;
    if (brain->entity) front = brain->entity->Front();
    // The push follows the entity's facing at the hand-shake: front (0, 0, 1) with a scale of 2.5
    // gives (0, 0, 2.5), and a scale of 0 gives no steering.
    brain->steerVector = {front.x * steerScale, front.y * steerScale, front.z * steerScale};
    brain->steerDistanceMin = steerDistanceMinOut;
    brain->steerDistanceMax = steerDistanceMaxOut;
    brain->holdPosition = holdPositionOut;
    // Holding also drops any recovery in progress, so the brain does not go on with a recovery
    // point chosen before the hold.
    if (holdPositionOut) {
        brain->offMesh = 0;
        brain->recoveryChosen = 0;
        brain->recoveryCandidateCount = 0;
    }
    // A hold lasts for one exchange; without a new request the next one writes 0 to the brain.
    holdPositionOut = 0;
}

// ---- Commands

void CAiGotoCommand::Reset() {
    arrived = 0;
    currentGoal = goalOut = steerVectorOut = {0, 0, 0, 0};
    goalEntityOut = nullptr;
    newGoal = 0;
    // Keeps arrived at 0 until a goal has been sent, since the finder may still report an earlier
    // goal as reached.
    waiting = 1;
}

void CAiGotoCommand::Exchange(void* gotoAgent) {
    auto* agent = LinkObjectAs<CHierarchicalGotoAgent>(gotoAgent);
    if (!agent) return;
    CZorvaPathfinder* finder = LinkAgentPathFinder(agent);
    // Judged before a new goal is stored below, so in the exchange that sends one the answer still
    // concerns the previous goal.
    arrived = !waiting && finder && finder->GoalReached() ? 1 : 0;
    currentGoal = LinkPoint(agent->goal);
    if (newGoal) {
        agent->goal = LinkVec3(goalOut);
        agent->inactive = 0;
        agent->goalEntity = goalEntityOut;
        newGoal = 0;
        waiting = 0;
    }
    // Sent even without a new goal, so a steering vector stays in force until the game changes it.
    agent->steerVector = LinkVec3(steerVectorOut);
}

void CAiFollowCommand::Reset() {
    followDistanceOut = 2.0f;
    replanDistanceOut = 1.0f;
    followAngleOut = 360.0f;
    arrived = 0;
    targetEntityOut = nullptr;
    waiting = 1;
}

void CAiFollowCommand::Exchange(void* followAgent) {
    auto* agent = LinkObjectAs<CHierarchicalFollowAgent>(followAgent);
    if (!agent) return;
    // On the first exchange after a reset the finder may still answer for an earlier target, so
    // its result is ignored once. Unlike the goto command, no new target is needed to end the
    // wait.
    if (waiting) {
        arrived = 0;
        waiting = 0;
    } else {
        CZorvaPathfinder* finder = LinkAgentPathFinder(agent);
        arrived = finder && finder->GoalReached() ? 1 : 0;
    }
    if (agent->targetEntity != targetEntityOut) agent->targetEntity = targetEntityOut;
    agent->inactive = 0;
    // Position and heading carry no request flag, so the game must keep them current for as long
    // as it follows.
    agent->targetPosition = {targetPositionOut[0], targetPositionOut[1], targetPositionOut[2]};
    agent->targetHeading = {targetHeadingOut[0], targetHeadingOut[1], targetHeadingOut[2]};
    if (agent->followDistance != followDistanceOut) agent->followDistance = followDistanceOut;
    if (agent->followAngle != followAngleOut) agent->followAngle = followAngleOut;
    // A negative distance leaves the agent's own value alone; 0 is still sent.
    if (replanDistanceOut >= 0.0f) agent->replanDistance = replanDistanceOut;
}

void CAiOrientCommand::Reset() {
    oriented = 0;
    currentTarget = targetOut = {0, 0, 0, 0};
    defaultToleranceOut = toleranceOut = 0.0f;
    newTarget = setDefaultTolerance = setTolerance = 0;
    restoreTolerance = 1;
    waiting = 1;
}

void CAiOrientCommand::Exchange(void* orientAgent) {
    auto* agent = LinkObjectAs<CAgentOrient>(orientAgent);
    if (!agent) return;
    // Read before the new target is stored, so it never judges a target sent in this same
    // exchange.
    oriented = !waiting && agent->IsOriented() ? 1 : 0;
    currentTarget = LinkPoint(agent->target);
    if (newTarget) {
        agent->target = LinkVec3(targetOut);
        agent->inactive = 0;
        newTarget = 0;
        waiting = 0;
    }
    // The default is stored first so that a restore in the same exchange uses it. With a default
    // of 0.1, a tolerance of 0.5 and all three flags set, the agent ends at 0.1. Reset raises
    // restoreTolerance, so the first exchange afterwards returns the agent to its default.
    if (setDefaultTolerance) {
        agent->defaultTolerance = defaultToleranceOut;
        setDefaultTolerance = 0;
    }
    if (setTolerance) {
        agent->tolerance = toleranceOut;
        setTolerance = 0;
    }
    if (restoreTolerance) {
        agent->tolerance = agent->defaultTolerance;
        restoreTolerance = 0;
    }
}

void CAiTraversalCommand::Reset() {
    running = done = found = 0;
    result = centerOut = {0, 0, 0, 0};
    startRequested = cancelRequested = 0;
    maxNodeCountOut = 200;
    maxDistanceOut = 200.0f;
    thresholdOut = -1.0f;
    evaluatorOut = CTraversalEvaluator();
    initialProbeOut = CTraversalInitialProbe();
}

void CAiTraversalCommand::Exchange(void* traversalAgent) {
    auto* agent = LinkObjectAs<CAgentTraversal>(traversalAgent);
    if (!agent) return;
    running = agent->running;
    done = agent->done;
    found = agent->found;
    result = LinkPoint(agent->result);
    // The agent has not acted on the request yet, so the flags just copied are zeroed to keep an
    // old search from looking current. They are read from the agent again at the next exchange.
    if (cancelRequested) {
        agent->cancelRequested = 1;
        running = done = found = 0;
        cancelRequested = 0;
    }
    if (startRequested) {
        agent->center = LinkVec3(centerOut);
        // Only the upper end is limited: 800 becomes 500, while 200 passes unchanged.
        agent->maxNodeCount = maxNodeCountOut < kMaxNodeCount ? maxNodeCountOut : kMaxNodeCount;
        agent->maxDistance = maxDistanceOut;
        agent->threshold = thresholdOut;
        // Each function travels with its caller's record, so a new search never pairs one with the
        // record of an earlier search.
        agent->evaluator = evaluatorOut.evaluate;
        agent->evaluatorUser = evaluatorOut.user;
        agent->initialProbe = initialProbeOut.probe;
        agent->initialProbeUser = initialProbeOut.user;
        agent->startRequested = 1;
        running = done = found = 0;
        startRequested = 0;
    }
}

// ---- Action results

void CAiActionResult::Exchange(void* aiAction) {
    // No class check is made here, so the caller must pass a Kaim::CAction or null.
    auto* action = static_cast<Kaim::CAction*>(aiAction);
    if (!action) return;
    // Only the flags and the open target are cleared. Speed and directions keep their last values,
    // so they count only while their flag is set.
    speedSet = headingSet = torsoSet = openSet = 0;
    openTarget = nullptr;
    for (int32_t i = 0; i < action->AttributeCount(); ++i) {
        Kaim::CActionAttribute* a = action->Attribute(i);
        // An attribute the brain did not set in this action is passed over. If two of one kind are
        // set, the later one wins.
        if (!a || !a->set) continue;
        const Kaim::CMetaClass* kind = a->GetMetaClass();
        // These comparisons want the exact class, while the cast for CAiActionOpen further down
        // also accepts classes derived from it.
        if (kind == Kaim::CActionSpeed::MetaClass()) {
            speedSet = 1;
            speed = static_cast<Kaim::CActionSpeed*>(a)->speed;
        } else if (kind == Kaim::CActionRotate::MetaClass()) {
            // Pitch 0 keeps the heading level: 90 degrees gives (1, 0, 0).
            headingDirection = AiAnglesToDirection(0.0f, static_cast<Kaim::CActionRotate*>(a)->heading);
            headingSet = 1;
        } else if (kind == Kaim::CActionTorsoRotate::MetaClass()) {
            auto* torso = static_cast<Kaim::CActionTorsoRotate*>(a);
            torsoDirection = AiAnglesToDirection(torso->pitch, torso->heading);
            torsoSet = 1;
        } else if (auto* open = dynamic_cast<CAiActionOpen*>(a)) {
            openSet = 1;
            openTarget = open->target;
        }
    }
}

void CAiOrientingActionResult::Exchange(void* aiAction) {
    // With no action the earlier flags and values all stay as they were.
    if (!aiAction) return;
    CAiActionResult::Exchange(aiAction);
    auto* action = static_cast<Kaim::CAction*>(aiAction);
    // Cleared before the second pass over the attributes, so an orientation from an earlier action
    // does not linger.
    orientationSet = 0;
    for (int32_t i = 0; i < action->AttributeCount(); ++i) {
        Kaim::CActionAttribute* a = action->Attribute(i);
        auto* o = a && a->set ? dynamic_cast<CAiActionOrientation*>(a) : nullptr;
        if (!o) continue;
        orientationSet = 1;
        orientationDirection = {o->direction.x, o->direction.y, o->direction.z, 0.0f};
        // The point gets w = 1 and the direction above w = 0.
        orientationPoint = {o->point.x, o->point.y, o->point.z, 1.0f};
    }
}

// Clears the orientation alone; speed, heading, torso and open results stay until the next
// exchange with an action.
void CVampireZAiActionResult::Reset() {
    orientationSet = 0;
    orientationDirection = orientationPoint = {0, 0, 0, 0};
}
