/*
 * Turns what the game asks of a brain's helpers (face a point, go to a goal, follow an entity,
 * search the path graph) into one step of work per Think. Each agent's Think first passes through
 * CZorvaAiAgent::Think, which resets the agent's own action and stops an inactive agent. The
 * orienting agent then writes its torso attribute itself, while the two move agents share
 * DriveTowards, which copies the path finder's action into theirs. The traversal agent gives no
 * move: it borrows a traversal from a pool, advances it over several steps and leaves its answer
 * in flags and a result. Initialize must succeed before an agent is used, and it ends in Reset.
 */
#include "game/ai/agents/ai_agents.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/services.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/ai/actions/ai_actions.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/pathfinding/hierarchical_path_finder.h"

namespace {

constexpr float kAgentPi = 3.14159265358979f;
// Degrees times this give radians, so 90 becomes about 1.5708. Headings, yaw and pitch are kept in
// degrees here, while the standard sine and cosine take radians.
constexpr float kRadians = kAgentPi / 180.0f;
constexpr float kLargest = std::numeric_limits<float>::max();

// Gives the first attribute whose class matches meta, or null when there is none or either
// argument is null. The cast is unchecked, so T must be the class that meta describes or a base of
// it.
template <class T>
T* FindAgentActionAttribute(const Kaim::CAction* action, const Kaim::CMetaClass* meta) {
    if (!action || !meta) return nullptr;
    for (int32_t i = 0; i < action->AttributeCount(); ++i)
        if (Kaim::IsAiClassOf(action->Attribute(i), meta)) return static_cast<T*>(action->Attribute(i));
    return nullptr;
}

const Kaim::CMetaClass* OrientationClass() {
    return GameAiClass(Kaim::EClassKind::kActionAttribute, "CAiActionOrientation");
}

bool HasOrientation(const Kaim::CAction* action) {
    return FindAgentActionAttribute<Kaim::CActionAttribute>(action, OrientationClass()) != nullptr;
}

// Heading 0 points along +z, heading 90 along +x, and a positive pitch points up: yaw 90 with
// pitch 0 gives about (1, 0, 0). The result has length 1.
Kaim::CVec3 TorsoVector(const Kaim::CEntityTorsoOrientation& torso) {
    const float yaw = torso.yaw * kRadians, pitch = torso.pitch * kRadians;
    return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

float Length(const Kaim::CVec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The move agents' common end: the path finder's move into the agent's action, or whether the path can
// still be found.
bool DriveTowards(CAiPathPlanner& pathFinder, Kaim::CAction* action, float pathParameter,
                  const Kaim::CVec3& goal) {
    pathFinder.SetSingleValue(pathParameter);
    if (pathFinder.Update(goal)) {
        if (action && pathFinder.Action()) action->CopyFrom(*pathFinder.Action());
        return true;
    }
    // No move came out of this step, so nothing was copied, yet the answer stays true while the
    // path may still turn up. Only kPathNotFound gives false.
    return pathFinder.PathState() != CAiPathPlanner::kPathNotFound;
}

}  // namespace

// ---- CZorvaAiAgent

bool CZorvaAiAgent::ReadParameter(const Kaim::CWorldDefinition& leaf) {
    // A tag such as "_note" is accepted without being stored; an empty tag or another first
    // character is refused.
    return !leaf.Tag().empty() && leaf.Tag()[0] == '_';
}

bool CZorvaAiAgent::Think(float duration) {
    (void)duration;
    // The reset comes before the inactive test, so it runs for a switched-off agent as well and no
    // move from an earlier step stays behind in its action.
    ResetOwnAction();
    return !inactive;
}

CZorvaAiHierarchicalBrain* CZorvaAiAgent::HierarchicalBrain() const {
    return Kaim::IsAiClassOf(brain, CZorvaAiHierarchicalBrain::MetaClass())
               ? static_cast<CZorvaAiHierarchicalBrain*>(brain)
               : nullptr;
}

// ---- CAgentOrient

bool CAgentOrient::Initialize(const Kaim::CWorldDefinition& definition) {
    if (!Kaim::CAgent::Initialize(definition)) return false;
    Reset();
    return true;
}

void CAgentOrient::Reset() {
    // The agent stays idle after Initialize or Reset: Think returns false until inactive is
    // cleared.
    inactive = 1;
    target = {};
    defaultTolerance = kDefaultTolerance;
    tolerance = kDefaultTolerance;
}

bool CAgentOrient::Think(float duration) {
    if (!CZorvaAiAgent::Think(duration)) return false;
    const Kaim::CEntity* entity = brain ? brain->entity : nullptr;
    if (!entity) return false;
    const Kaim::CVec3 d = {target.x - entity->position.x, target.y - entity->position.y,
                           target.z - entity->position.z};
    // Pitch is only given to actions that carry an orientation attribute; for the others the torso
    // turns level, whatever the target's height. IsOriented makes the same distinction, so the two
    // must change together.
    const float pitch = HasOrientation(action.get()) ? AiPitchDegrees(d) : 0.0f;
    if (auto* torso = FindAgentActionAttribute<Kaim::CActionTorsoRotate>(
            action.get(), Kaim::CActionTorsoRotate::MetaClass()))
        torso->Set(pitch, AiHeadingDegrees(d));
    return true;
}

bool CAgentOrient::IsOriented() const {
    const Kaim::CEntity* entity = brain ? brain->entity : nullptr;
    if (!entity) return false;
    Kaim::CVec3 d = {target.x - entity->position.x, target.y - entity->position.y,
                     target.z - entity->position.z};
    // The torso's direction, where the entity has one, replaces the body's front, since the torso
    // is what Think turns.
    Kaim::CVec3 facing = entity->Front();
    if (const auto* torso = entity->Find<Kaim::CEntityTorsoOrientation>()) facing = TorsoVector(*torso);
    if (!HasOrientation(action.get())) {
        d.y = 0.0f;
        facing.y = 0.0f;
    }
    const float dLength = Length(d), fLength = Length(facing);
    // A target where the entity stands (or, heights ignored, straight above it) lies in every direction.
    if (!(dLength > 1e-6f)) return true;
    // The comparisons are negated so that a NaN length also leaves here instead of reaching the
    // division.
    if (!(fLength > 1e-6f)) return false;
    // Rounding can push the cosine slightly past 1, for which acos gives NaN and the test below
    // would fail for a perfectly aligned entity; hence the clamp. The tolerance is in radians: a
    // target 45 degrees off gives about 0.785.
    const float c =
        std::clamp((d.x * facing.x + d.y * facing.y + d.z * facing.z) / (dLength * fLength), -1.0f, 1.0f);
    return std::fabs(std::acos(c)) < tolerance;
}

// ---- CHierarchicalGotoAgent

bool CHierarchicalGotoAgent::Initialize(const Kaim::CWorldDefinition& definition) {
    if (!Kaim::CAgent::Initialize(definition)) return false;
    pathFinder = AiPathPlannerOf(brain);
    if (!pathFinder) return false;
    Reset();
    return true;
}

void CHierarchicalGotoAgent::Reset() {
    inactive = 1;
    goal = {};
    steerVector = {};
    goalEntity = nullptr;
    pathParameter = 0.0f;
}

bool CHierarchicalGotoAgent::Think(float duration) {
    if (!CZorvaAiAgent::Think(duration) || !pathFinder) return false;
    // A brain of another class has no place for these values; the agent then skips them and still
    // drives towards its goal.
    if (CZorvaAiHierarchicalBrain* owner = HierarchicalBrain()) {
        owner->goalEntity = goalEntity;
        owner->steerVector = steerVector;
        owner->steerDistanceMin = kSteerDistanceMin;
        owner->steerDistanceMax = kSteerDistanceMax;
    }
    return DriveTowards(*pathFinder, action.get(), pathParameter, goal);
}

// ---- CHierarchicalFollowAgent

bool CHierarchicalFollowAgent::Initialize(const Kaim::CWorldDefinition& definition) {
    if (!Kaim::CAgent::Initialize(definition)) return false;
    pathFinder = AiPathPlannerOf(brain);
    if (!pathFinder) return false;
    Reset();
    return true;
}

void CHierarchicalFollowAgent::Reset() {
    inactive = 1;
    targetEntity = nullptr;
    targetPosition = {};
    targetHeading = {};
    // Until a goal is computed the agent's goal is where its own entity stands, or the origin
    // without an entity.
    goal = brain && brain->entity ? brain->entity->position : Kaim::CVec3{};
    lastTargetPosition = {kLargest, kLargest, kLargest};
    followDistance = 0.0f;
    followAngle = 0.0f;
    replanDistance = 0.0f;
    pathParameter = 0.0f;
}

void CHierarchicalFollowAgent::ComputeGoal() {
    // Movement is measured from the position the last goal was made for, not from the previous
    // step, so small steps add up. With replanDistance 2 and steps of 0.5, the fifth step (2.5)
    // brings a new goal.
    lastTargetPosition = targetPosition;
    float heading;
    if (targetEntity) {
        if (const auto* torso = targetEntity->Find<Kaim::CEntityTorsoOrientation>())
            heading = AiHeadingDegrees(TorsoVector(*torso));
        else
            heading = targetEntity->Yaw();
    } else {
        heading = AiHeadingDegrees(targetHeading);
    }
    if (targetEntity && followDistance > 0.0f) {
        // An angle below 360 is taken relative to the target's heading; 360 or more asks for a
        // random side. With followAngle 90 and heading 120 the sum is 210, which wraps to -150; at
        // distance 2 the goal then lies about 1 below the target in x and 1.73 below in z.
        float a = followAngle < 360.0f ? followAngle + heading
                                       : static_cast<float>(Rand15()) / 32767.0f * 359.0f + heading;
        if (a > 180.0f)
            a -= 360.0f;
        else if (a < -180.0f)
            a += 360.0f;
        const float r = a * kRadians;
        goal = {targetPosition.x + followDistance * std::sin(r), targetPosition.y,
                targetPosition.z + followDistance * std::cos(r)};
    } else {
        goal = targetPosition;
    }
}

bool CHierarchicalFollowAgent::Think(float duration) {
    if (!CZorvaAiAgent::Think(duration) || !pathFinder) return false;
    // Without an entity, or with a follow distance of 0, targetPosition stays as the caller set it
    // and ComputeGoal uses it unchanged as the goal.
    if (targetEntity && followDistance > 0.0f) targetPosition = targetEntity->position;
    // The largest float marks "never computed": its distance is infinite, so the first step computes.
    const float dx = targetPosition.x - lastTargetPosition.x, dy = targetPosition.y - lastTargetPosition.y,
                dz = targetPosition.z - lastTargetPosition.z;
    const float moved = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Negated so that a NaN distance also recomputes. A distance equal to replanDistance keeps the
    // goal.
    if (!(moved <= replanDistance)) ComputeGoal();
    if (CZorvaAiHierarchicalBrain* owner = HierarchicalBrain()) owner->goalEntity = targetEntity;
    return DriveTowards(*pathFinder, action.get(), pathParameter, goal);
}

// ---- CAgentTraversal

CAgentTraversal::~CAgentTraversal() {
    // The walk is stopped before the traversal goes back to its pool, because it holds pointers to
    // records inside this agent.
    Release();
    if (pool_ && traversal) pool_->Release(traversal);
    traversal = nullptr;
}

bool CAgentTraversal::ReadParameter(const Kaim::CWorldDefinition& leaf) {
    if (strcasecmp(leaf.Tag().c_str(), "TraversalConfig") != 0) return CZorvaAiAgent::ReadParameter(leaf);
    Kaim::CWorld* world = brain && brain->entity ? brain->entity->world : nullptr;
    auto* manager =
        world ? static_cast<Kaim::CHierarchicalGraphManager*>(world->FindService("CHierarchicalGraphManager"))
              : nullptr;
    if (!manager) return false;
    // The configured name is matched against the pools without regard to case, and the index of
    // the first match is kept for Initialize. With no match the index stays -1 and the parameter
    // is refused.
    traversalConfig = -1;
    for (int32_t i = 0; i < manager->PoolCount(); ++i)
        if (strcasecmp(manager->Pool(i)->Name().c_str(), leaf.Text().c_str()) == 0) {
            traversalConfig = i;
            break;
        }
    return traversalConfig != -1;
}

bool CAgentTraversal::Initialize(const Kaim::CWorldDefinition& definition) {
    if (!Kaim::CAgent::Initialize(definition)) return false;
    pathFinder = AiPathPlannerOf(brain);
    Kaim::CWorld* world = brain && brain->entity ? brain->entity->world : nullptr;
    graphManager =
        world ? static_cast<Kaim::CHierarchicalGraphManager*>(world->FindService("CHierarchicalGraphManager"))
              : nullptr;
    graph = pathFinder ? pathFinder->Graph() : nullptr;
    // A traversal borrowed earlier is kept when Initialize runs again, so an agent holds at most
    // one. A loan of the wrong class goes straight back to the pool, since the cast would not
    // notice it.
    if (!traversal && graphManager) {
        pool_ = graphManager->Pool(traversalConfig);
        Kaim::CHierarchicalGraphTraversal* lent = pool_ ? pool_->Acquire() : nullptr;
        if (lent && Kaim::IsAiClassOf(lent, GameAiClass(Kaim::EClassKind::kHierarchicalTraversal,
                                                        "CHierarchicalGenericTraversal")))
            traversal = static_cast<CHierarchicalGenericTraversal*>(lent);
        else if (lent)
            pool_->Release(lent);
    }
    if (!pathFinder || !graphManager || !graph || !traversal) return false;
    Reset();
    return true;
}

// Clears the limits and callbacks too, so a caller sets them after Reset and before raising
// startRequested.
void CAgentTraversal::Reset() {
    inactive = 1;
    Release();
    maxDistance = kDefaultMaxDistance;
    startRequested = 0;
    cancelRequested = 0;
    maxNodeCount = kMaxNodes;
    threshold = -1.0f;
    evaluator = nullptr;
    evaluatorUser = nullptr;
    initialProbe = nullptr;
    initialProbeUser = nullptr;
    running = 0;
    done = 0;
    found = 0;
    startNode = -1;
    // Always active: it waits for a start request.
    inactive = 0;
}

// Forgets the current search but keeps the borrowed traversal for the next one. It leaves running,
// done and found alone, so an answer survives it and callers set those flags themselves.
void CAgentTraversal::Release() {
    search = nullptr;
    started_ = false;
    if (traversal && traversal->Running()) traversal->Stop();
    startNode = -1;
    newSearch = 1;
}

// Failure leaves running and done both 1, while a finished walk leaves running 0 and done 1. This
// tells a search that could not be made from one that found nothing.
void CAgentTraversal::Fail() {
    Release();
    running = 1;
    done = 1;
    found = 0;
}

bool CAgentTraversal::Think(float duration) {
    if (!CZorvaAiAgent::Think(duration)) return false;
    // Cancelling is handled before starting, so when both are requested in one step the old search
    // ends and the new one begins at once.
    if (cancelRequested) {
        Release();
        running = done = found = 0;
        cancelRequested = 0;
    }
    if (running && !done) {
        // A start request made during a search stays raised and is taken up in a later step, once
        // done is set.
        Search();
    } else if (startRequested) {
        // found keeps the previous answer until this search ends, so it counts only while done is
        // 1.
        done = 0;
        startRequested = 0;
        running = 1;
        newSearch = 1;
        Search();
    }
    return true;
}

bool CAgentTraversal::RequestStartNode() {
    uint32_t capacity = 0;
    // Only a new search rewrites the buffer's head; otherwise the word already there is what gets
    // checked.
    if (newSearch) {
        std::memset(searchBuffer, 0, sizeof searchBuffer);
        capacity = kSearchBufferBytes;
        std::memcpy(searchBuffer, &capacity, 4);
        newSearch = 0;
    }
    // The buffer's capacity word is checked here, whoever wrote it: the answer (capacity, count, node)
    // must fit in the buffer that holds it.
    std::memcpy(&capacity, searchBuffer, 4);
    if (capacity != kSearchBufferBytes) return false;
    const Kaim::CPathNode* node = search ? search->NodeUnder({center.x, center.y, center.z}) : nullptr;
    // The graph's nodes stand metres apart: a centre between them has none under it. The walk then starts
    // at the node the path finder would start from, the nearest one the mesh reaches from the centre, so
    // long as it lies within the search's distance (a search from anywhere but a node answered nothing).
    uint32_t nearest = 0;
    if (!node && search &&
        Kaim::FindNearestReachableNode(*search, {center.x, center.y, center.z, 1.0f}, maxDistance, &nearest))
        node = search->FindNode(nearest);
    if (!node) return false;
    // The answer is laid out as three 32-bit words: capacity at byte 0, count at 4, node id at 8.
    // Node 17 is stored as count 1 followed by 17.
    const uint32_t count = 1;
    std::memcpy(searchBuffer + 4, &count, 4);
    std::memcpy(searchBuffer + 8, &node->id, 4);
    startNode = static_cast<int32_t>(node->id);
    return true;
}

void CAgentTraversal::Search() {
    if (!traversal) return;
    if (!pathFinder) {
        Release();
        return;
    }
    if (!search) {
        search = graph;
        if (!search || !search->InUse()) return Fail();
    }
    if (startNode == -1 && !RequestStartNode()) return Fail();
    if (!started_) {
        // The arrays hold 500 nodes: a larger count the game asked for is cut to them.
        maxNodeCount = std::clamp(maxNodeCount, 0, kMaxNodes);
        const Kaim::CPathNode* start = search->FindNode(static_cast<uint32_t>(startNode));
        // A count of 0, or a negative one that the clamp raised to 0, fails here.
        if (!start || maxNodeCount == 0) return Fail();
        // The callbacks, threshold and distance are handed over at the start, so changing these
        // fields during a walk takes effect with the next search. maxNodeCount, by contrast, is
        // read again in each step.
        evaluatorRecord_.evaluate = evaluator;
        evaluatorRecord_.user = evaluatorUser;
        probeRecord_.probe = initialProbe;
        probeRecord_.user = initialProbeUser;
        traversal->threshold = threshold;
        traversal->evaluator = evaluator ? &evaluatorRecord_ : nullptr;
        traversal->initialProbe = initialProbe ? &probeRecord_ : nullptr;
        traversal->SetMaxDistance(maxDistance);
        if (!traversal->Start(*search, {start->x, start->y, start->z}, pathFinder)) return Fail();
        started_ = true;
        // The starting step ends here; Advance is first called in the next one.
        return;
    }
    // Advanced while the task "TaskGenericTraversal" grants it, never past maxNodeCount visits.
    Kaim::CWorld* world = brain && brain->entity ? brain->entity->world : nullptr;
    Kaim::CTimeManager* time = world ? &world->TimeManager() : nullptr;
    Kaim::CTimeManager::CTask* task = time ? time->FindTask(traversal->TaskName().c_str()) : nullptr;
    bool more = traversal->Running();
    int32_t remaining = maxNodeCount - traversal->Visits();
    if (task) {
        // Each grant covers at most kVisitsPerGrant visits, cut to what is left: after 480 visits
        // of 500, no more than 20 are asked for. Start and End bracket each slice, and CanRun is
        // asked again before the next.
        while (more && remaining > 0 && time->CanRun(task, brain->entity)) {
            time->Start(task);
            more = traversal->Advance(std::min(remaining, kVisitsPerGrant));
            time->End(task);
            remaining = maxNodeCount - traversal->Visits();
        }
    } else if (more && remaining > 0) {
        // Without such a task nothing rations the work, and all remaining visits are asked for in
        // this step.
        more = traversal->Advance(remaining);
    }
    if (more && traversal->Visits() >= maxNodeCount) {
        traversal->Stop();
        more = false;
    }
    // The task granted no more time, though visits remain; the walk stays open and goes on in the
    // next step.
    if (more) return;
    // Record the walk's visits count in the first array's head, for the game's diagnostics.
    nodeBuffers[0][0] = static_cast<uint32_t>(traversal->Visits());
    // A walk cut off at its visit limit is read the same way as one that ran out of nodes. When
    // nothing was found, result keeps its earlier value, so test found first.
    found = traversal->found;
    if (found) result = {traversal->bestPoint.x, traversal->bestPoint.y, traversal->bestPoint.z};
    Release();
    running = 0;
    done = 1;
}

// ---- Factories

namespace {

template <class T>
void* MakeAgent(const Kaim::CFactoryArgs& args) {
    // The brain is set before the agent is handed out, because Initialize reads it. The owner in
    // args must be a Kaim::CBrain, as the cast checks nothing.
    T* made = new (std::nothrow) T();
    if (made) made->brain = static_cast<Kaim::CBrain*>(args.owner);
    return static_cast<Kaim::CAgent*>(made);
}

}  // namespace

void* NewZorvaAiAgent(const Kaim::CFactoryArgs& args) {
    return MakeAgent<CZorvaAiAgent>(args);
}
void* NewAgentOrient(const Kaim::CFactoryArgs& args) {
    return MakeAgent<CAgentOrient>(args);
}
void* NewAgentOrientFissure(const Kaim::CFactoryArgs& args) {
    return MakeAgent<CAgentOrientFissure>(args);
}
void* NewHierarchicalGotoAgent(const Kaim::CFactoryArgs& args) {
    return MakeAgent<CHierarchicalGotoAgent>(args);
}
void* NewHierarchicalFollowAgent(const Kaim::CFactoryArgs& args) {
    return MakeAgent<CHierarchicalFollowAgent>(args);
}
void* NewAgentTraversal(const Kaim::CFactoryArgs& args) {
    return MakeAgent<CAgentTraversal>(args);
}
