/*
 * Runs the replaceable steps of an NPC's path-finder: testing moves, noticing blocked ways and
 * reached points, refining the goal, choosing the point to walk to, and turning that point into
 * heading and speed. The steps share state through the owning path-finder and its brain: the
 * smoothing step publishes the target point and its kind there, the queue step may pull that point
 * back, and the steering reads the kind and sets the brain's stop flag. Costly steps are throttled
 * by named tasks of the world's time manager and fall back to an earlier or simpler answer when
 * they may not run. Obstacle queries go through the path-finder's own query context when it has
 * one, else through the shared one.
 */
#include "game/ai/modules/npc_modules.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/ai/actions/ai_actions.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/modules/module_entities.h"
#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "game/ai/queries/ai_queries.h"
#include "game/ai/registry/ai_classes.h"

namespace npc_modules_detail {

using Kaim::CPointWrapper;
using Kaim::CVec3;

// The largest float stands for "no position yet". A squared distance to it overflows to infinity,
// so a test such as Distance(g, lastGoal) < arrival fails, and no real position equals it.
constexpr float kFar = 3.4028235e38f;
// Degrees in one radian: multiply to get degrees, divide to get radians.
constexpr float kDegrees = 57.29578f;

Vec4 V4(const CVec3& v) {
    return {v.x, v.y, v.z, 1.0f};
}
CVec3 V3(const Vec4& v) {
    return {v.x, v.y, v.z};
}
CVec3 Sub(const CVec3& a, const CVec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
CVec3 Add(const CVec3& a, const CVec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
CVec3 Scale(const CVec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(const CVec3& a, const CVec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length(const CVec3& a) {
    return std::sqrt(Dot(a, a));
}
float Distance(const CVec3& a, const CVec3& b) {
    return Length(Sub(a, b));
}
// Exact, with no tolerance. It recognises a point that was copied from another, so a point
// recomputed with a rounding difference counts as a different one.
bool Same(const CVec3& a, const CVec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
// A zero vector stays zero instead of dividing by zero, which the steering relies on when the
// entity stands exactly on its target.
CVec3 Unit(const CVec3& a) {
    const float l = Length(a);
    return l > 0.0f ? Scale(a, 1.0f / l) : CVec3{};
}
// Corrects by one turn at most, enough for the difference of two headings that each lie in -180 to
// 180: 170 - (-170) = 340 becomes -20.
float Wrap(float degrees) {
    if (degrees > 180.0f) return degrees - 360.0f;
    if (degrees < -180.0f) return degrees + 360.0f;
    return degrees;
}
// Heading (yaw about the vertical, 0 along +z, 90 along +x, as the entities' angles) and pitch, degrees.
void HeadingOf(const CVec3& u, float* heading, float* pitch) {
    *heading = std::atan2(u.x, u.z) * kDegrees;
    // The horizontal length is never negative, so the pitch stays within -90 to 90. A zero vector
    // gives heading 0 and pitch 0.
    const float across = std::sqrt(u.x * u.x + u.z * u.z);
    *pitch = std::atan2(u.y, across) * kDegrees;
}

using ai_module_entities::AsBase;
using ai_module_entities::HeightOf;
using ai_module_entities::MaskOf;
using ai_module_entities::WidthOf;

// Null for a null path-finder or one of another class; the callers test for it and then work
// without the shared target state.
CZorvaPathfinder* Zorva(Kaim::CHierarchicalPathFinder* pf) {
    return dynamic_cast<CZorvaPathfinder*>(pf);
}
CZorvaAiHierarchicalBrain* BrainOf(const Kaim::CHierarchicalPathFinder* pf) {
    return pf ? dynamic_cast<CZorvaAiHierarchicalBrain*>(pf->OwnerBrain()) : nullptr;
}
// Returns a reference, so the context behind queryContext has to outlive the query made with it.
const CAiQueryContext& Queries(Kaim::CHierarchicalPathFinder* pf) {
    const CZorvaPathfinder* z = Zorva(pf);
    return z && z->queryContext ? *z->queryContext : AiQueryContext();
}

struct MoveRecord {
    float currentSpeed = 0.0f, slowSpeed = 0.0f, deceleration = 0.0f;
};
// Without a brain or a record the three values stay 0; SpeedChangeDistance then sees a rate of 0
// and answers 0, so no braking distance is added.
MoveRecord MoveRecordOf(const Kaim::CHierarchicalPathFinder* pf) {
    MoveRecord m;
    CZorvaAiHierarchicalBrain* brain = BrainOf(pf);
    const uint32_t* record = brain ? brain->GetMoveRecord() : nullptr;
    if (record) {
        m.currentSpeed = AiMoveRecordFloat(record, 4);
        m.slowSpeed = AiMoveRecordFloat(record, 16);
        m.deceleration = AiMoveRecordFloat(record, 19);
    }
    return m;
}

// Index -1, which FindTask gives for an unknown name, yields null. That makes StartTask and
// EndTask do nothing for a task the world lacks.
Kaim::CTimeManager::CTask* TaskOf(Kaim::CHierarchicalPathFinder* pf, int32_t index) {
    Kaim::CWorld* world = pf ? pf->World() : nullptr;
    return world && index >= 0 ? world->TimeManager().Task(index) : nullptr;
}
int32_t FindTask(Kaim::CHierarchicalPathFinder* pf, const char* name) {
    Kaim::CWorld* world = pf ? pf->World() : nullptr;
    return world ? world->TimeManager().FindTaskIndex(name) : -1;
}
// A task the world does not define never holds the module back.
bool CanRun(Kaim::CHierarchicalPathFinder* pf, int32_t index) {
    // The time manager decides per entity, so one NPC can be held back while another runs the same
    // task.
    Kaim::CTimeManager::CTask* task = TaskOf(pf, index);
    return !task || pf->World()->TimeManager().CanRun(task, pf->Entity());
}
// Each successful CanRun that leads to work is followed by this and, on every way out of that
// work, by EndTask. A new early return between the two has to end the task as well.
void StartTask(Kaim::CHierarchicalPathFinder* pf, int32_t index) {
    if (Kaim::CTimeManager::CTask* task = TaskOf(pf, index)) pf->World()->TimeManager().Start(task);
}
void EndTask(Kaim::CHierarchicalPathFinder* pf, int32_t index) {
    if (Kaim::CTimeManager::CTask* task = TaskOf(pf, index)) pf->World()->TimeManager().End(task);
}

// Only the word "true", in any letter case, gives true. Other text, "1" included, reads as false
// and is not reported as an error.
bool ReadBool(const Kaim::CWorldDefinition& leaf) {
    return strcasecmp(leaf.Text().c_str(), "true") == 0;
}
bool Is(const Kaim::CWorldDefinition& leaf, const char* key) {
    return strcasecmp(leaf.Tag().c_str(), key) == 0;
}

// Returns whether the whole segment is free; `reach`, which may be null, receives the point the
// query reports as reached.
bool Trace(Kaim::CHierarchicalPathFinder* pf, const CVec3& from, const CVec3& to, float radius,
           const Kaim::CEntity* e, uint32_t flags, CVec3* reach) {
    Vec4 r, n;
    const bool through = TraceSegment(Queries(pf), V4(from), V4(to), radius, e, flags, r, n);
    if (reach) *reach = V3(r);
    return through;
}

}  // namespace npc_modules_detail

using namespace npc_modules_detail;

// The mean of the two speeds times the time the change takes. From 4 to 0 at rate 8: 2 x 4 / 8 =
// 1. The negated test also turns away a NaN rate, and an overflowing result becomes 0.
float SpeedChangeDistance(float from, float to, float rate) {
    if (!(rate > 0.0f)) return 0.0f;
    const float d = (from + to) * 0.5f * std::fabs(to - from) / rate;
    return std::isfinite(d) ? d : 0.0f;
}

// ---- CAiCanGo_Npc

bool CAiCanGo_Npc::CanGo(const CPointWrapper& from, const CPointWrapper& to, const Kaim::CEntity* entity) {
    // The sphere is sized by the path-finder's own entity, while the mask and the entity handed to
    // the query come from the argument.
    return CanGoSegment(Queries(Owner()), from.position, to.position, WidthOf(Owner()->Entity()) * 0.5f,
                        entity, MaskOf(entity));
}

bool CAiCanGo_Npc::CanGo(const CPointWrapper& from, const CPointWrapper& to, float radius) {
    const Kaim::CEntity* e = Owner()->Entity();
    return CanGoSegment(Queries(Owner()), from.position, to.position, radius, e, MaskOf(e));
}

void CAiCanGo_Npc::TraceLine(const CPointWrapper& from, const CPointWrapper& to, const Kaim::CEntity* entity,
                             CPointWrapper& out) {
    // Starting from the end point means that a query which writes no reach leaves the full segment
    // as the answer.
    Vec4 reach = to.position, normal;
    TraceSegment(Queries(Owner()), from.position, to.position, WidthOf(entity) * 0.5f, entity, MaskOf(entity),
                 reach, normal);
    out = CPointWrapper(Vec4{reach.x, reach.y, reach.z, 1.0f});
}

void CAiCanGo_Npc::TraceLine(const CPointWrapper& from, const CPointWrapper& to, float radius,
                             CPointWrapper& out) {
    const Kaim::CEntity* e = Owner()->Entity();
    Vec4 reach = to.position, normal;
    TraceSegment(Queries(Owner()), from.position, to.position, radius, e, MaskOf(e), reach, normal);
    out = CPointWrapper(Vec4{reach.x, reach.y, reach.z, 1.0f});
}

// ---- CAiDetectAccident_Npc

bool CAiDetectAccident_Npc::Initialize(const Kaim::CWorldDefinition* parameters) {
    if (!CHpfModifier::Initialize(parameters)) return false;
    Reset();
    return true;
}

// Clears the latch and forgets the watched node, so the next OnMoveComputed with a target node
// takes that node as new.
void CAiDetectAccident_Npc::Reset() {
    latch = 0;
    watched = {kFar, kFar, kFar};
}

// The first blocked test sets the latch, and later calls answer true without another query until
// OnMoveComputed sees a different target node. Without a target node the answer is false, whatever
// the latch holds.
bool CAiDetectAccident_Npc::DetectAccident() {
    Kaim::CHierarchicalPathFinder* pf = Owner();
    if (!pf->HasTargetNode()) return false;
    if (latch) return true;
    const Kaim::CEntity* e = pf->Entity();
    if (e && !CanGoSegment(Queries(pf), V4(e->position), V4(pf->TargetNodePosition()), WidthOf(e) * 0.5f, e,
                           MaskOf(e)))
        latch = 1;
    return latch != 0;
}

// Releases the latch when the target node moved or was replaced. While the node stays the same, a
// detected accident stays reported even if the way clears.
void CAiDetectAccident_Npc::OnMoveComputed() {
    const Kaim::CHierarchicalPathFinder* pf = Owner();
    if (!pf->HasTargetNode()) return;
    const CVec3 target = pf->TargetNodePosition();
    if (!Same(target, watched)) {
        watched = target;
        latch = 0;
    }
}

// ---- CAiDetectGoalChanged_Distance3D

bool CAiDetectGoalChanged_Distance3D::ReadParameter(const Kaim::CWorldDefinition& leaf) {
    // A recognised key whose text is no number fails the read. Keys not handled here go on to the
    // base class.
    if (Is(leaf, "MaxNewGoalDistToTestWithCanGo")) {
        float v = 0.0f;
        if (!ReadFloat(leaf, &v)) return false;
        maxNewGoalDist = Meters(v);
        return true;
    }
    return CHpfModifier::ReadParameter(leaf);
}

// The goal counts as changed from exactly one arrival radius on, so a goal that drifts by less
// does not cause a change.
bool CAiDetectGoalChanged_Distance3D::DetectGoalChanged(const CPointWrapper& oldGoal,
                                                        const CPointWrapper& newGoal) {
    return Distance(V3(oldGoal.position), V3(newGoal.position)) >= Owner()->ArrivalRadius();
}

// ---- CAiDetectPathNodeReached_Distance3D

bool CAiDetectPathNodeReached_Distance3D::ReadParameter(const Kaim::CWorldDefinition& leaf) {
    if (Is(leaf, "MaxDist")) {
        float v = 0.0f;
        if (!ReadFloat(leaf, &v)) return false;
        maxDist = Meters(v);
        return true;
    }
    return CHpfModifier::ReadParameter(leaf);
}

// Tests the entity against an upright cylinder: a horizontal circle around the node and half the
// entity's height above and below. The circle's centre and radius can be replaced by those of a
// path object on the next edge.
bool CAiDetectPathNodeReached_Distance3D::DetectPathNodeReached(const CPointWrapper& entity,
                                                                const CPointWrapper& node) {
    Kaim::CHierarchicalPathFinder* pf = Owner();
    CVec3 at = V3(node.position);
    float radius = pf->ArrivalRadius();
    const int32_t current = pf->CurrentNodeIndex();
    const Kaim::CHpfPath& path = pf->Path();
    // Needs at least two nodes after the current one: with 5 nodes and current 2, 5 - 2 = 3
    // passes. The same condition keeps the index current + 1 inside the path.
    if (pf->HasTargetNode() && static_cast<int32_t>(path.size()) - current > 2) {
        // The edge leaving the current node: a path object on it may say where to stand before it.
        const Kaim::CHpfPathNode& next = path[static_cast<size_t>(current + 1)];
        // The object of an edge is stored on the node the edge leads to, hence the look at the
        // next node rather than the current one.
        if (next.pathObject) {
            CVec3 entry = at;
            bool hasRadius = false;
            float objectRadius = 0.0f;
            if (next.pathObject->GetEntryPoint(pf->Entity(), entry, hasRadius, objectRadius)) {
                at = entry;
                if (hasRadius) radius = objectRadius;
            }
        }
    }
    const float dx = entity.position.x - at.x, dz = entity.position.z - at.z;
    const float dy = std::fabs(entity.position.y - at.y);
    // Both comparisons are strict, so the entity needs a height attribute: a height of 0 leaves no
    // vertical room and the node is not reached.
    return dx * dx + dz * dz < radius * radius && dy < HeightOf(pf->Entity()) * 0.5f;
}

// ---- CAiDetectGoalReached_Distance2D

bool CAiDetectGoalReached_Distance2D::Initialize(const Kaim::CWorldDefinition* parameters) {
    if (!CHpfModifier::Initialize(parameters)) return false;
    Reset();
    return true;
}

// Tests the way covered since the previous position, not just the present point, so that a fast
// entity cannot step over the goal between two calls. Also clears the brain's stop flag on a new
// path and on arrival.
bool CAiDetectGoalReached_Distance2D::DetectGoalReached(const CPointWrapper& position,
                                                        const CPointWrapper& goal) {
    Kaim::CHierarchicalPathFinder* pf = Owner();
    CZorvaAiHierarchicalBrain* brain = BrainOf(pf);
    if (brain && pf->NewPathThisStep()) brain->stopFlag = 0;
    const CVec3 p = V3(position.position), g = V3(goal.position);
    CVec3 previous = p;
    const Kaim::CEntity* e = pf->Entity();
    // Other entity classes keep previous = p; the segment then has no length and the test uses the
    // present position alone.
    if (e && Kaim::IsAiClassOf(e, CZorvaAiStimEntity::MetaClass()))
        previous = static_cast<const CZorvaAiStimEntity*>(e)->previousPosition;
    // The point of the swept segment nearest the goal.
    CVec3 closest = p;
    const CVec3 seg = Sub(previous, p);
    const float lengthSquared = Dot(seg, seg);
    // Below a movement of 0.1 the present position serves as the nearest point, which also avoids
    // dividing by a length near 0. Otherwise t is clamped to the segment: p at x = 0, previous at
    // x = -2 and the goal at x = -0.5 give t = 1 / 4 and closest x = -0.5.
    if (lengthSquared > 0.01f) {
        const float t = Dot(Sub(g, p), seg) / lengthSquared;
        closest = t <= 0.0f ? p : (t >= 1.0f ? previous : Add(p, Scale(seg, t)));
    }
    // Hysteresis: after arrival the outer radius applies, so small movements around the inner
    // radius do not switch the answer back and forth.
    const float radius = reached ? pf->OuterArrivalRadius() : pf->ArrivalRadius();
    const float dx = closest.x - g.x, dz = closest.z - g.z, dy = closest.y - g.y;
    // The vertical limit is a fixed distance of 1 in either direction, independent of the radius.
    reached = (dx * dx + dz * dz < radius * radius && dy * dy < 1.0f) ? 1 : 0;
    if (reached && brain) brain->stopFlag = 0;
    return reached != 0;
}

// ---- CAiFindNodesFromPositions_NearestReachable

bool CAiFindNodesFromPositions_NearestReachable::FindNodes(const CPointWrapper& start,
                                                           const CPointWrapper& goal,
                                                           const Kaim::CHpfSearchContext& context,
                                                           int32_t option, uint32_t& startNode,
                                                           uint32_t& goalNode) {
    (void)option;
    // The start is resolved before the goal. A start node the caller already filled in is kept,
    // and so is a node attached to the goal; only what is left costs a search in the graph.
    if (!context.graph) return false;
    if (startNode == Kaim::CHpfPathNode::kNoId) {
        if (!Kaim::FindNearestReachableNode(*context.graph, start.position, context.searchRadius, &startNode))
            return false;
        // The search worked but found no node near the start: this counts as success, with
        // startNode left at kNoId and goalNode untouched, so a caller has to check the ids too.
        if (startNode == Kaim::CHpfPathNode::kNoId) return true;
    }
    if (goal.attachedNode != Kaim::CHpfPathNode::kNoId) {
        goalNode = goal.attachedNode;
        return true;
    }
    return Kaim::FindNearestReachableNode(*context.graph, goal.position, context.searchRadius, &goalNode);
}

// ---- CAiSelectPathNodeCandidate_NextPathNode

bool CAiSelectPathNodeCandidate_NextPathNode::ReadParameter(const Kaim::CWorldDefinition& leaf) {
    if (Is(leaf, "MaxDistPathNode")) {
        float v = 0.0f;
        if (!ReadFloat(leaf, &v) || v < 0.0f) return false;
        maxDistPathNode = Meters(v);
        return true;
    }
    if (Is(leaf, "MaxCandidatePerFrame")) {
        int32_t v = 0;
        if (!ReadInt(leaf, &v) || v < 0) return false;
        maxCandidatePerFrame = static_cast<uint32_t>(v);
        return true;
    }
    return CHpfModifier::ReadParameter(leaf);
}

// The defaults are assigned before the base call, which receives the parameters. Assigned after
// it, they would overwrite values read there.
bool CAiSelectPathNodeCandidate_NextPathNode::Initialize(const Kaim::CWorldDefinition* parameters) {
    maxCandidatePerFrame = 1;
    maxDistPathNode = 20.0f;
    Reset();
    return CHpfModifier::Initialize(parameters);
}

// No real step time equals this value, so the next NextCandidate call begins a fresh count.
void CAiSelectPathNodeCandidate_NextPathNode::Reset() {
    frameTime = 3.4028235e38;
    candidatesThisFrame = 0;
}

// Offers the node after `node` as a possible shortcut, or null to end the walk. Two limits bound
// the work: the number of candidates in one step and the distance from the entity to `node`.
const Kaim::CHpfPathNode* CAiSelectPathNodeCandidate_NextPathNode::NextCandidate(
    const Kaim::CHpfPath& path, const Kaim::CHpfPathNode* node) {
    Kaim::CHierarchicalPathFinder* pf = Owner();
    const double now = pf->Now();
    // A changed time marks a new step and restores the allowance; calls at the same time share it.
    if (now != frameTime) {
        frameTime = now;
        candidatesThisFrame = 0;
    }
    const Kaim::CEntity* e = pf->Entity();
    if (!node || !e || path.empty() || candidatesThisFrame >= maxCandidatePerFrame) return nullptr;
    const CVec3 d = Sub(e->position, node->position);
    if (Dot(d, d) > maxDistPathNode * maxDistPathNode) return nullptr;
    // Counted before the checks below, so the last node of the path or a refused link also uses up
    // part of the allowance.
    ++candidatesThisFrame;
    // Pointer arithmetic: `node` has to point into this very path, not at a copy of one of its
    // nodes.
    const int64_t index = node - path.data();
    if (index < 0 || index + 1 >= static_cast<int64_t>(path.size())) return nullptr;
    const Kaim::CHpfPathNode& next = path[static_cast<size_t>(index + 1)];
    if (next.pathObject && !next.pathObject->LinkQueryA(e, node->id, next.id)) return nullptr;
    return &next;
}

// Accepts the shortcut when going straight to the candidate costs no more than going through the
// current node. With legs of 3 and 4, a direct cost of 5 or even 7 passes and 8 does not. A cost
// that cannot be evaluated refuses it.
bool CAiSelectPathNodeCandidate_NextPathNode::AcceptByCost(const CPointWrapper& entity,
                                                           const CPointWrapper& current,
                                                           const CPointWrapper& candidate) {
    const Kaim::CConstraint& cost = Owner()->CostEvaluator();
    const Kaim::CEntity* e = Owner()->Entity();
    float a = 0, b = 0, direct = 0;
    if (!cost.GetCost(e, V3(entity.position), V3(current.position), a) ||
        !cost.GetCost(e, V3(current.position), V3(candidate.position), b) ||
        !cost.GetCost(e, V3(entity.position), V3(candidate.position), direct))
        return false;
    return direct <= a + b;
}

// The path-finder's active movement test decides; without one the shortcut is refused, and the NPC
// keeps to its node.
bool CAiSelectPathNodeCandidate_NextPathNode::AcceptByMove(const CPointWrapper& entity,
                                                           const CPointWrapper& current,
                                                           const CPointWrapper& candidate) {
    (void)current;
    Kaim::ICanGo* canGo = Owner()->ActiveCanGo();
    return canGo && canGo->CanGo(entity, candidate, Owner()->Entity());
}

// ---- CAiRefineGoal_Npc

namespace npc_modules_detail {

// Counts from the first call, which fixes the start, so only differences between two readings have
// a meaning.
double SteadySeconds() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
CAiRefineGoal_Npc::Clock g_refineClock = nullptr;

bool InUse(const Kaim::CHierarchicalGraph* graph) {
    return graph && graph->InUse();
}

}  // namespace npc_modules_detail

// One clock for all refine-goal modules, as the pointer is global. Null returns to the world's
// clock.
void CAiRefineGoal_Npc::SetClock(Clock clock) {
    g_refineClock = clock;
}

// An installed clock comes first, then the world's, then the steady clock for a module without a
// world. The search budget is measured with whichever answers.
double CAiRefineGoal_Npc::Now() const {
    if (g_refineClock) return g_refineClock();
    // The world's step clock: in the game the AI step timer, read as the frame timer reads its records.
    const Kaim::CWorld* world = Owner() ? Owner()->World() : nullptr;
    return world ? world->TimeManager().Now() : SteadySeconds();
}

bool CAiRefineGoal_Npc::ReadParameter(const Kaim::CWorldDefinition& leaf) {
    if (Is(leaf, "Is3D")) {
        is3D = ReadBool(leaf) ? 1 : 0;
        return true;
    }
    if (Is(leaf, "UseMinDist")) {
        useMinDist = ReadBool(leaf) ? 1 : 0;
        return true;
    }
    if (Is(leaf, "ForceNoReferenceEntity")) {
        forceNoReferenceEntity = ReadBool(leaf) ? 1 : 0;
        return true;
    }
    return CHpfModifier::ReadParameter(leaf);
}

bool CAiRefineGoal_Npc::Initialize(const Kaim::CWorldDefinition* parameters) {
    // The names are looked up once and kept as indices. A missing TaskRefineGoal lets the module
    // run at each call, whereas a missing refresh task means that an unchanged goal is not refined
    // again.
    refineTask = FindTask(Owner(), "TaskRefineGoal");
    refreshTask = FindTask(Owner(), "TaskRefineGoalRefresh");
    is3D = 0;
    useMinDist = 1;
    forceNoReferenceEntity = 0;
    Reset();
    return CHpfModifier::Initialize(parameters);
}

// With lastGoal out of reach, the next RefineGoal cannot return the remembered answer.
void CAiRefineGoal_Npc::Reset() {
    lastGoal = lastReferencePos = {kFar, kFar, kFar};
    lastRefined = {};
    attachedNode = 0xFFFFFFFFu;
    visitedCount = 0;
}

bool CAiRefineGoal_Npc::Ground(const CVec3& q, float radius, bool twice, float h, CVec3* grounded) const {
    const CAiQueryContext& c = Queries(Owner());
    if (!c.physics.sphere) return false;
    // RefineGoal has to set testMask before this runs; Pass depends on it in the same way.
    const uint32_t filter = QueryFlagsToPhysicsFilter(testMask);
    auto cast = [&](const CVec3& from, float r, CVec3* centre) {
        float distance = 0.0f;
        Vec4 normal{0, 0, 0, 0};
        const Vec4 a = V4(from), b{from.x, from.y - 20.0f, from.z, 1.0f};
        if (!c.physics.sphere(a, b, r, 7, filter, &distance, &normal)) return false;
        *centre = {from.x, from.y - distance, from.z};
        return true;
    };
    CVec3 centre;
    // With `twice` the first sweep is wider by 0.05, and the second takes the true radius from
    // where the first stopped. The second sweep thus starts with a little room around it; if it
    // hits nothing, the first result stands.
    if (!cast(q, twice ? radius + 0.05f : radius, &centre)) return false;
    if (twice) {
        CVec3 second;
        if (cast(centre, radius, &second)) centre = second;
    }
    *grounded = {centre.x, centre.y + h * 0.5f - radius, centre.z};
    return true;
}

// One round of the candidate search: collects the graph nodes in a box of half size e around
// `search`, keeps those the entity can stand at, traces from each toward `search`, and takes the
// end point nearest to it. Only success overwrites `search`; `traces` and `reach` carry over to
// the later rounds.
bool CAiRefineGoal_Npc::Pass(float e, CVec3& search, float r, float lift, int32_t& traces, bool& reach) {
    Kaim::CHierarchicalPathFinder* pf = Owner();
    const Kaim::CHierarchicalGraph* graph = pf->EntityGraph();
    if (!InUse(graph)) return false;
    const Kaim::CPathNode* nodes[kVisitedCapacity];
    const int32_t count =
        graph->NodesInBox({search.x - e, search.y - e, search.z - e},
                          {search.x + e, search.y + e, search.z + e}, nodes, kVisitedCapacity);
    if (count <= 0) return false;
    const Kaim::CEntity* entity = pf->Entity();
    const CAiQueryContext& c = Queries(pf);
    CVec3 candidates[kVisitedCapacity];
    int32_t candidateCount = 0;
    // Measured from startTime, which RefineGoal sets once for its three rounds, so they share one
    // budget. Running out abandons the round, including candidates already gathered.
    auto outOfTime = [&] {
        if (Now() - static_cast<double>(startTime) > kSearchBudget) {
            timedOut = 1.0f;
            return true;
        }
        return false;
    };
    for (int32_t i = 0; i < count; ++i) {
        if (outOfTime()) return false;
        const Kaim::CPathNode* node = nodes[i];
        if (!node) continue;
        // The boxes grow around the same centre, so a larger one contains the nodes of the
        // smaller. Remembering the ids keeps a node from being tested again; ids beyond the
        // capacity are not remembered.
        if (std::find(visited, visited + visitedCount, node->id) != visited + visitedCount) continue;
        if (visitedCount < kVisitedCapacity) visited[visitedCount++] = node->id;
        const CVec3 at{node->x, node->y, node->z};
        // The trace below starts at the node raised to the entity's mid-height, where the goal is placed:
        // from the node itself (on the floor) the swept sphere starts in the ground and reaches nothing.
        if (CanStandAt(c, V4(at), r, entity, testMask & ~kAiQueryMesh))
            candidates[candidateCount++] = {at.x, at.y + lift, at.z};
    }
    for (int32_t i = 0; i < candidateCount; ++i) {
        if (outOfTime()) return false;
        // The candidate is replaced by the point its trace reached, so the choice below compares
        // how near each node's trace came to the goal, not how near the nodes are.
        CVec3 end;
        const bool through =
            Trace(pf, candidates[i], search, r + 0.01f, entity, testMask | kAiQueryLayer16, &end);
        candidates[i] = end;
        ++traces;
        // One trace that gets through, or ends within r + 1 of the goal, is enough for `reach`,
        // and it stays set for the rounds that follow.
        if (!reach && (through || Distance(end, search) <= r + 1.0f)) reach = true;
    }
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < candidateCount; ++i) {
        const float d = Distance(candidates[i], search);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    // Only the nearest end point is checked, now with the full mask, which includes the mesh left
    // out when the nodes were filtered. If it fails, the round fails; the second nearest is not
    // tried.
    if (best < 0 || !CanStandAt(c, V4(candidates[best]), r, entity, testMask)) return false;
    search = candidates[best];
    return true;
}

// Turns the wanted goal into a point where the entity can stand: reuse of the last answer,
// placement on the ground, a search over graph nodes in growing boxes, and a last grounding.
// Returns true on every way out; when the search finds nothing, the placed point is the answer.
bool CAiRefineGoal_Npc::RefineGoal(const CPointWrapper& goal, CPointWrapper& refined) {
    Kaim::CHierarchicalPathFinder* pf = Owner();
    const Kaim::CEntity* entity = pf->Entity();
    CZorvaAiHierarchicalBrain* brain = BrainOf(pf);
    const Kaim::CEntity* reference = brain && !forceNoReferenceEntity ? brain->goalEntity : nullptr;
    const CVec3 g = V3(goal.position);
    const float arrival = pf->ArrivalRadius();
    // 2. The last answer while neither the goal nor the reference moved, until the refresh falls due.
    if (useMinDist && Distance(g, lastGoal) < arrival &&
        (!reference || Distance(reference->position, lastReferencePos) < arrival)) {
        // Unlike CanRun, a missing task here means that no refresh falls due, so the remembered
        // answer holds until the goal or the reference moves by the arrival radius.
        Kaim::CTimeManager::CTask* refresh = TaskOf(pf, refreshTask);
        if (!refresh || !pf->World()->TimeManager().CanRun(refresh, entity)) {
            refined = CPointWrapper(V4(lastRefined));
            refined.attachedNode = attachedNode;
            return true;
        }
    }
    // 3. No CPU this frame: the goal as it is, nothing remembered.
    if (!CanRun(pf, refineTask)) {
        refined = goal;
        return true;
    }
    StartTask(pf, refineTask);
    CVec3 out = g;
    // Set ahead of Ground and Pass, which read it as a member instead of taking it as a parameter.
    testMask = MaskOf(entity) | 0x100000u;
    if (reference) lastReferencePos = reference->position;
    // 5.
    const float r = WidthOf(entity) * 0.5f;
    float h = HeightOf(entity);
    // Keeps the height from coinciding with the diameter: width 0.8 and height 0.8 give r = 0.4
    // and h = 0.85.
    if (std::fabs(2.0f * r - h) < 0.01f) h += 0.05f;
    // 6. Placement.
    if (is3D) {
        // In 3D there is no grounding: the goal is cut back to what a sphere from the reference
        // can reach, and without a reference it stays as given.
        if (reference) Trace(pf, reference->position, g, r + 0.1f, entity, testMask, &out);
    } else {
        CVec3 p = g;
        if (reference) {
            // Half the height difference puts the entity's feet level with the reference's, and
            // 0.5 lifts both ends off the ground. With h = 1.8 and a reference 1.2 high the start
            // lies 0.3 + 0.5 = 0.8 above the reference's position.
            const CVec3 a = Add(reference->position, {0.0f, 0.5f + (h - HeightOf(reference)) * 0.5f, 0.0f});
            CVec3 b = Add(g, {0.0f, 0.5f, 0.0f});
            // The mesh trace may shorten b first, so the trace after it, with a sphere of 0.8 r
            // and without the mesh flag, ends no further than the mesh allows. It is skipped where
            // the entity could not stand at a.
            if (CanStandAt(Queries(pf), V4(a), r, entity, kAiQueryMesh))
                Trace(pf, a, b, r, entity, kAiQueryMesh, &b);
            Trace(pf, a, b, 0.8f * r, entity, (testMask & ~kAiQueryMesh) | 0x8000u, &p);
        }
        // If no ground lies below within the sweep, the point is kept at its own height.
        CVec3 grounded;
        out = Ground(p, r, true, h, &grounded) ? grounded : p;
    }
    // 7. The candidate search.
    startTime = static_cast<float>(Now());
    timedOut = 0.0f;
    visitedCount = 0;
    bool reach = false;
    const float d = pf->MaxEdgeLength();
    int32_t traces = 0;
    // Half sizes of the three boxes, scaled by the longest graph edge: with an edge of 10 they are
    // 2, 5 and 11. The last exceeds one edge, so it also covers the far end of an edge starting
    // near the centre.
    const float extents[3] = {0.2f * d, 0.5f * d, 1.1f * d};
    // After this many traces in total a found point is accepted even though none came near the
    // goal. The last value is far beyond what three rounds can run, so it has no effect there.
    const int32_t reachTraces[3] = {3, 6, 1 << 30};
    CVec3 results[3];
    int32_t resultCount = 0;
    lastPasses = 0;
    for (int32_t pass = 0; pass < 3; ++pass) {
        // Each round starts again from the placed goal, not from the previous round's result, so
        // the results stay comparable.
        CVec3 search = out;
        ++lastPasses;
        const bool found = Pass(extents[pass], search, r, h * 0.5f, traces, reach);
        if (found) {
            results[resultCount++] = search;
            if (traces >= reachTraces[pass]) reach = true;
        }
        // A found point alone is not enough to stop: without `reach` a larger box may hold a node
        // with a better way to the goal.
        if (timedOut != 0.0f || (found && reach)) break;
    }
    lastTraces = traces;
    if (resultCount > 0) {
        // Among up to three results the one nearest the placed goal wins, the earlier one on a
        // tie.
        int32_t best = 0;
        for (int32_t i = 1; i < resultCount; ++i)
            if (Distance(results[i], out) < Distance(results[best], out)) best = i;
        out = results[best];
        // 8.
        if (!is3D) {
            // The search moved the point, so the ground under it may differ. One sweep at the true
            // radius sets the height again; without a hit the found point stays.
            CVec3 grounded;
            if (Ground(out, r, false, h, &grounded)) out = grounded;
        }
    }
    // 9.
    lastGoal = g;
    // The answer is stored beside the goal as it was asked for, not as refined, because the reuse
    // test compares the next request with lastGoal.
    lastRefined = out;
    ++fullRefinements;
    refined = CPointWrapper(V4(out));
    refined.attachedNode = attachedNode;
    EndTask(pf, refineTask);
    return true;
}

// ---- CAiComputeTargetPointSmooth

bool CAiComputeTargetPointSmooth::ReadParameter(const Kaim::CWorldDefinition& leaf) {
    if (Is(leaf, "MinCheckDist")) {
        float v = 0.0f;
        if (!ReadFloat(leaf, &v) || v < 0.0f) return false;
        minCheckDist = Meters(v);
        return true;
    }
    return CHpfModifier::ReadParameter(leaf);
}

bool CAiComputeTargetPointSmooth::Initialize(const Kaim::CWorldDefinition* parameters) {
    smoothTask = FindTask(Owner(), "TaskCTPSmooth");
    return CHpfModifier::Initialize(parameters);
}

// At least minCheckDist, and further when braking to the slow speed needs more room. Speed 4, slow
// speed 1 and deceleration 3 need 2.5 x 3 / 3 = 2.5, times 1.2 = 3.
float CAiComputeTargetPointSmooth::Lookahead() const {
    const MoveRecord m = MoveRecordOf(Owner());
    return std::max(minCheckDist, 1.2f * SpeedChangeDistance(m.currentSpeed, m.slowSpeed, m.deceleration));
}

// Looks ahead along the path and aims at the furthest point within that distance, so corners are
// cut where the straight way is free. Returns false, with `out` untouched, when there is no entity
// or the task may not run.
bool CAiComputeTargetPointSmooth::Smooth(const CPointWrapper& in, CPointWrapper& out) {
    Kaim::CHierarchicalPathFinder* pf = Owner();
    CZorvaPathfinder* z = Zorva(pf);
    const Kaim::CEntity* entity = pf->Entity();
    if (!entity || !CanRun(pf, smoothTask)) return false;  // the previous step's point stays
    StartTask(pf, smoothTask);
    const float lookahead = Lookahead();
    const float r = WidthOf(entity) * 0.5f;
    const CVec3 inPoint = V3(in.position);
    // lastPoint belongs to the path it was found on; carried over to a new path, it could send the
    // NPC back to the old one.
    if (pf->NewPathThisStep()) lastPoint = inPoint;
    const CVec3 refinedGoal = V3(pf->RefinedGoal().position);
    if (z) {
        // Published before the walk, since the queue step compares its input with targetPoint and
        // acts only when they are equal. A smoothed point on the way therefore passes through it
        // unchanged.
        z->targetPoint = refinedGoal;
        z->targetKind =
            static_cast<int32_t>(Same(inPoint, refinedGoal) ? TargetKind::Goal : TargetKind::Smooth);
    }
    CVec3 t = inPoint;
    const Kaim::CHpfPath& path = pf->Path();
    const int32_t current = pf->CurrentNodeIndex();
    const CVec3 e = entity->position;
    if (pf->HasTargetNode()) {
        CVec3 c = path[static_cast<size_t>(current)].position;
        const int32_t n = static_cast<int32_t>(path.size()) - current;
        // The node lies behind the entity's front, so walking to it would mean turning back. The
        // local copy moves to the entity's foot on the line to the next node: node (0, 0, 0), next
        // (0, 0, 10) and entity (1, 0, 3) give (0, 0, 3). The path itself is not changed.
        if (n >= 2 && Dot(Sub(c, e), entity->Front()) < 0.0f) {
            // Behind: the entity's foot on the line from the current node toward the next.
            const CVec3 next = path[static_cast<size_t>(current + 1)].position;
            const CVec3 line = Sub(next, c);
            const float ll = Dot(line, line);
            if (ll > 0.0f) c = Add(c, Scale(line, Dot(Sub(e, c), line) / ll));
        }
        // With one or two nodes left, or no lookahead, the target stays the input point. It also
        // stays so when the remaining path is shorter than the lookahead.
        if (n >= 3 && lookahead != 0.0f) {
            float remaining = lookahead;
            CVec3 from = e;
            for (int32_t i = current; i < static_cast<int32_t>(path.size()); ++i) {
                const CVec3 to = i == current ? c : path[static_cast<size_t>(i)].position;
                if (i != current) {
                    const Kaim::CHpfPathNode& node = path[static_cast<size_t>(i)];
                    // A refused link ends the lookahead: the target becomes the entry point of its
                    // object, with kind Pathobject, and neither later nodes nor the corner trace
                    // are considered.
                    if (node.pathObject &&
                        !node.pathObject->LinkQueryA(entity, path[static_cast<size_t>(i - 1)].id, node.id)) {
                        CVec3 entry = t;
                        bool hasRadius = false;
                        float radius = 0.0f;
                        if (node.pathObject->GetEntryPoint(entity, entry, hasRadius, radius)) {
                            out = CPointWrapper(V4(entry));
                            if (z) {
                                z->targetKind = static_cast<int32_t>(TargetKind::Pathobject);
                                z->targetPoint = entry;
                                if (hasRadius) z->SetArrivalParameters(1, radius, 0);
                            }
                        }
                        EndTask(pf, smoothTask);
                        return true;
                    }
                }
                const float leg = Distance(from, to);
                // The lookahead ends on this leg, so the target is interpolated on it: 3 to go
                // with legs of 2 and 4 leaves 1, a quarter of the way along the second leg.
                if (leg >= remaining) {
                    t = leg > 0.0f ? Add(from, Scale(Sub(to, from), remaining / leg)) : to;
                    break;
                }
                remaining -= leg;
                from = to;
                if (remaining == 0.0f) break;
            }
        }
    }
    // Corners are cut while the straight line is free; else the last point that was reachable.
    if (Trace(pf, e, t, r, entity, MaskOf(entity), nullptr)) {
        lastPoint = t;
    } else {
        // lastPoint is kept between steps. The input point replaces it only when that lies nearer
        // to the blocked target, so progress made along the corner is not given up.
        if (Distance(inPoint, t) < Distance(lastPoint, t)) lastPoint = inPoint;
        t = lastPoint;
    }
    out = CPointWrapper(V4(t));
    EndTask(pf, smoothTask);
    return true;
}

// Smoothing runs first and the queue step works on its result; swapped, the smoothing would
// overwrite the pulled-back point.
bool CAiComputeTargetPointSmooth::ComputeTargetPoint(const CPointWrapper& in, CPointWrapper& out) {
    CZorvaPathfinder* z = Zorva(Owner());
    if (!Smooth(in, out)) {
        // The kept point went through the queue when it was made. Cleared to None, a kept queue point
        // would read as an ordinary target a few centimetres off, and the NPC standing on it would turn
        // towards it and step; queued once more from itself, it would creep back by the margin.
        if (z) z->KeepPreviousTarget();
        return true;
    }
    if (z && z->queueModule) {
        // The module takes its input by reference and writes `out`, so passing the same object
        // twice would change the input while it is in use.
        const CPointWrapper copy = out;
        z->queueModule->ComputeTargetPoint(copy, out);
    }
    return true;
}

// ---- CAiComputeTargetPoint_Queue_Npc

bool CAiComputeTargetPoint_Queue_Npc::ReadParameter(const Kaim::CWorldDefinition& leaf) {
    if (Is(leaf, "MaxDist")) {
        float v = 0.0f;
        if (!ReadFloat(leaf, &v) || v < 0.0f) return false;
        maxDist = Meters(v);
        return true;
    }
    return CHpfModifier::ReadParameter(leaf);
}

namespace npc_modules_detail {

// The inverse of HeadingOf, with angles in degrees: yaw 90 and pitch 0 give (1, 0, 0).
CVec3 TorsoFront(const Kaim::CEntityTorsoOrientation& torso) {
    const float yaw = torso.yaw / kDegrees, pitch = torso.pitch / kDegrees;
    return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

// Where the segment a-b crosses c-d in the horizontal plane, strictly inside both; t along a-b.
bool CrossHorizontal(const CVec3& a, const CVec3& b, const CVec3& c, const CVec3& d, float* t) {
    // A quick test of the bounding rectangles turns away segments that lie apart before the
    // crossing is solved.
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.z, b.z) < std::min(c.z, d.z) || std::max(c.z, d.z) < std::min(a.z, b.z))
        return false;
    const float rx = b.x - a.x, rz = b.z - a.z, sx = d.x - c.x, sz = d.z - c.z;
    const float denom = rx * sz - rz * sx;
    // Parallel segments, overlapping ones included, count as not crossing.
    if (denom == 0.0f) return false;
    const float qx = c.x - a.x, qz = c.z - a.z;
    // In (x, z), a = (0, 0), b = (4, 0), c = (1, -1) and d = (1, 1) give denom 8, u = 2 / 8 = 0.25
    // and v = 4 / 8 = 0.5: a crossing a quarter of the way along a-b.
    const float u = (qx * sz - qz * sx) / denom;
    const float v = (qx * rz - qz * rx) / denom;
    if (!(u > 0.0f && u < 1.0f && v > 0.0f && v < 1.0f)) return false;
    *t = u;
    return true;
}

}  // namespace npc_modules_detail

// Returns the first entity, in the world's order and not by distance, whose grown outline holds
// the target, and moves `point` to where the entity should wait. Without a blocker it returns null
// and leaves `point` alone. Long bodies are tested as oriented boxes, others as squares aligned
// with the way u.
const Kaim::CEntity* CAiComputeTargetPoint_Queue_Npc::FindBlocker(const Kaim::CEntity& self,
                                                                  const CVec3& target, const CVec3& u,
                                                                  const Kaim::CEntity* excluded,
                                                                  CVec3& point) const {
    const Kaim::CWorld* world = self.world;
    if (!world) return nullptr;
    const float oneMeter = Owner()->OneMeter();
    bool has = false;
    const float selfWidth = WidthOf(&self, &has);
    const float r = has ? selfWidth * 0.5f : 0.5f * oneMeter;
    const float selfHeight = HeightOf(&self, &has);
    const float h = has ? selfHeight * 0.5f : oneMeter;
    const Kaim::CMetaClass* fissure = GameAiClass(Kaim::EClassKind::kEntity, "CFissureAiEntity");
    const CVec3 e = self.position;
    for (const Kaim::CEntity* b : world->Entities()) {
        if (!b || b == &self || b == excluded) continue;
        if (fissure && Kaim::IsAiClassOf(b, fissure)) continue;
        const float height = HeightOf(b);
        // An entity without a height, or with height 0, does not block.
        if (height == 0.0f) continue;
        const float hb = height * 0.5f;
        bool hasWidth = false;
        const float bWidth = WidthOf(b, &hasWidth);
        const float halfWidth = hasWidth ? bWidth * 0.5f : 0.5f * oneMeter;
        // Every game entity carries a length attribute; one of length 0 (a standing human) is round.
        const Kaim::CEntityLength* length = b->Find<Kaim::CEntityLength>();
        if (length && length->value > 0.0f) {
            // Bodies that do not overlap in height, such as one on the floor above, do not block
            // each other.
            if (b->position.y + hb < e.y - h || b->position.y - hb > e.y + h) continue;
            // The box grows by the walker's own radius plus a tenth, so the walker can be treated
            // as a point. Length 2, half width 0.3 and r = 0.4 give L = 1.1 x 1.4 = 1.54 and W =
            // 1.1 x 0.7 = 0.77.
            const float L = 1.1f * (length->value * 0.5f + r), W = 1.1f * (halfWidth + r);
            const Kaim::CEntityTorsoOrientation* torso = b->Find<Kaim::CEntityTorsoOrientation>();
            const CVec3 f = torso ? TorsoFront(*torso) : b->Front();
            if (!(Length(f) > 0.00001f)) continue;
            const CVec3 s{-f.z, 0.0f, f.x};  // f x up
            const CVec3 q = Sub(target, b->position);
            // Only a target inside the box counts. A body that merely stands across the way, with
            // the target beyond it, is no reason to queue.
            if (std::fabs(Dot(q, f)) > L || std::fabs(Dot(q, s)) > W) continue;
            const CVec3 base = Add(b->position, {0.0f, h - hb, 0.0f});
            // The corners go round the box in order, so each pair i, i + 1 is a side; another
            // order would test diagonals.
            const CVec3 corners[4] = {
                Add(base, Add(Scale(f, L), Scale(s, W))), Add(base, Sub(Scale(f, L), Scale(s, W))),
                Sub(base, Add(Scale(f, L), Scale(s, W))), Add(base, Sub(Scale(s, W), Scale(f, L)))};
            for (int32_t i = 0; i < 4; ++i) {
                float t = 0.0f;
                if (CrossHorizontal(e, target, corners[i], corners[(i + 1) % 4], &t)) {
                    point = Add(e, Scale(Sub(target, e), t));
                    return b;
                }
            }
            // The target is inside and no side is crossed, so the walker is within the box
            // already, or on its border: it waits where it is.
            point = e;
            return b;
        }
        const float R = 1.1f * (halfWidth + r);
        const float qx = point.x - b->position.x, qz = point.z - b->position.z;
        // The point relative to the blocker in the frame of the way: how far past the blocker's
        // centre it lies, and how far to the side.
        const float along = qx * u.x + qz * u.z;
        const float across = qz * u.x - qx * u.z;
        if (-R <= along && along < R && -R <= across && across < R) {
            // Pulls the point back to the near side of the square, but no further than the walker.
            // With along = 0.3 and R = 0.9 it moves back 1.2, or 1 if the walker is only 1 away.
            point = Sub(point, Scale(u, std::min(along + R, Distance(target, e))));
            return b;
        }
    }
    return nullptr;
}

// Pulls the target back along the straight way until no entity blocks it, so NPCs heading for one
// place line up instead of pushing together. Whatever it does not treat passes through unchanged,
// and the result is true in each case.
bool CAiComputeTargetPoint_Queue_Npc::ComputeTargetPoint(const CPointWrapper& in, CPointWrapper& out) {
    out = in;
    CZorvaPathfinder* z = Zorva(Owner());
    const Kaim::CEntity* self = Owner()->Entity();
    const CVec3 target = V3(in.position);
    if (!z || !self || !Same(target, z->targetPoint)) return true;
    const CVec3 e = self->position;
    const CVec3 d = Sub(target, e);
    const float length = Length(d);
    if (length == 0.0f || length > maxDist) return true;
    const CVec3 u = Scale(d, 1.0f / length);
    bool hasWidth = false;
    const float width = WidthOf(self, &hasWidth);
    // The least step back per round, 5 percent of the width: 0.04 for a width of 0.8.
    const float m = hasWidth ? 0.05f * width : 0.025f * Owner()->OneMeter();
    CVec3 p = target;
    float proj = Dot(Sub(p, e), u);
    const Kaim::CEntity* excluded = nullptr;
    // One round per entity at most, so the loop ends even when blockers keep handing the point to
    // one another.
    const size_t rounds = self->world ? self->world->Entities().size() : 0;
    for (size_t round = 0; round < rounds; ++round) {
        const CVec3 before = p;
        // p is passed both as the target and as the result, so FindBlocker has to finish reading
        // `target` before it writes `point`.
        const Kaim::CEntity* blocker = FindBlocker(*self, p, u, excluded, p);
        if (!blocker) break;
        z->targetKind = static_cast<int32_t>(TargetKind::Queue);
        float newProj = Dot(Sub(p, e), u);
        // With proj = 2, m = 0.04 and a new projection of 1.98, the step of 0.02 is too small; the
        // point goes to 1.96 instead. When the walker has less than m left, or the point fell
        // behind it, it stays at its own position.
        if (newProj > proj - m) {
            // Pulled back by less than the margin: it still steps back by the margin.
            if (newProj < 0.0f || proj <= m) {
                p = e;
                newProj = 0.0f;
            } else {
                p = Sub(before, Scale(u, m));
                newProj = proj - m;
            }
        }
        proj = newProj;
        // Only the latest blocker is skipped in the next round; an earlier one is tested again,
        // since the point has moved since then.
        excluded = blocker;
        if (Same(p, e)) break;
    }
    if (!Same(p, V3(out.position))) {
        out = CPointWrapper(V4(p));
        // The shared target follows the output, so readers of targetPoint see the place in the
        // queue and not the occupied goal.
        if (z->targetKind == static_cast<int32_t>(TargetKind::Queue)) z->targetPoint = p;
    }
    return true;
}

// ---- CAiGoto_Trivial

bool CAiGoto_Trivial::Goto(const CPointWrapper& target, Kaim::CHpfMove& move) {
    // Leaves the movement to the active steering module, with the path-finder's speed as the
    // wanted one. It also serves as the maximum for an entity without a maximum speed attribute.
    // Fails without steering or entity.
    Kaim::CHierarchicalPathFinder* pf = Owner();
    Kaim::ISteering* steering = pf->ActiveSteering();
    Kaim::CEntity* entity = pf->Entity();
    if (!steering || !entity) return false;
    const Kaim::CEntityMaxSpeed* max = entity->Find<Kaim::CEntityMaxSpeed>();
    return steering->Steer(entity, max ? max->value : pf->Speed(), target, pf->Speed(), 0, move);
}

// ---- CAiSteering_Human

namespace npc_modules_detail {

float (*g_stepDuration)() = nullptr;

// Read anew at each use, so a source installed later takes effect at once.
float StepDuration() {
    return g_stepDuration ? g_stepDuration() : g_AiManager.StepDuration();
}

// Finds the action's first attribute whose class is exactly `meta`; a derived class does not
// match. The cast is unchecked, so the caller has to pass the meta class that belongs to T.
template <class T>
T* FindInAction(Kaim::CAction* action, const Kaim::CMetaClass* meta) {
    if (!action || !meta) return nullptr;
    for (int32_t i = 0; i < action->AttributeCount(); ++i) {
        Kaim::CActionAttribute* a = action->Attribute(i);
        if (a && a->GetMetaClass() == meta) return static_cast<T*>(a);
    }
    return nullptr;
}

}  // namespace npc_modules_detail

// Applies to all steering modules, as the pointer is global. Null returns to the AI manager's
// duration.
void SetSteeringStepDuration(float (*source)()) {
    g_stepDuration = source;
}

bool CAiSteering_Human::ReadParameter(const Kaim::CWorldDefinition& leaf) {
    if (Is(leaf, "Is3D")) {
        is3D = ReadBool(leaf) ? 1 : 0;
        return true;
    }
    if (Is(leaf, "CanUseTargetVelocity")) {
        canUseTargetVelocity = ReadBool(leaf) ? 1 : 0;
        return true;
    }
    return CHpfModifier::ReadParameter(leaf);
}

bool CAiSteering_Human::Initialize(const Kaim::CWorldDefinition* parameters) {
    steeringTask = FindTask(Owner(), "TaskSteering");
    is3D = 0;
    canUseTargetVelocity = 0;
    return CHpfModifier::Initialize(parameters);
}

// Gives a sideways unit vector that leads around an obstacle, or zero when the straight way is
// free, both sides are blocked or the graph is not in use. For a way along (0, 0, 1) the sides are
// (1, 0, 0), tried first, and (-1, 0, 0).
CVec3 CAiSteering_Human::Sidestep(const Kaim::CEntity& entity, const CVec3& target) const {
    Kaim::CHierarchicalPathFinder* pf = Owner();
    const CVec3 e = entity.position;
    const CVec3 d = Unit(CVec3{target.x - e.x, 0.0f, target.z - e.z});
    const float r = WidthOf(&entity) * 0.5f;
    const CVec3 p{d.z, 0.0f, -d.x};  // up x d
    if (!InUse(pf->EntityGraph())) return {};
    const uint32_t mask = MaskOf(&entity);
    if (Trace(pf, e, target, r, &entity, mask, nullptr)) return {};
    const CVec3 left = Add(e, Scale(p, r)), right = Sub(e, Scale(p, r));
    // Thin rays of length 3 run parallel to the way from the two flanks of the body. The first
    // free one decides, so with both free the +p side wins.
    if (Trace(pf, left, Add(left, Scale(d, 3.0f)), 0.0f, &entity, mask, nullptr)) return p;
    if (Trace(pf, right, Add(right, Scale(d, 3.0f)), 0.0f, &entity, mask, nullptr)) return Scale(p, -1.0f);
    return {};
}

// Turns the target into attributes of the brain's action and into `move`: it picks the point,
// updates the stop flag, derives the speed from distance, turn and free way, then sets the torso
// and body headings. The stop flag is applied last and overrides the speed.
bool CAiSteering_Human::Steer(const Kaim::CEntity* entity, float maxSpeed, const CPointWrapper& target,
                              float desiredSpeed, uint32_t ignored, Kaim::CHpfMove& move) {
    (void)ignored;
    if (desiredSpeed == 0.0f || !entity) return false;
    Kaim::CHierarchicalPathFinder* pf = Owner();
    CZorvaPathfinder* z = Zorva(pf);
    CZorvaAiHierarchicalBrain* brain = BrainOf(pf);
    const MoveRecord record = MoveRecordOf(pf);
    const CVec3 e = entity->position;
    const float r = WidthOf(entity) * 0.5f;
    // 2. The path point when the target lies the same way (within about 11 degrees).
    const CVec3 t = V3(target.position), p = V3(pf->MoveTargetPoint().position);
    // 0.98 is the cosine of about 11.5 degrees. If the entity stands on either point, that
    // direction is zero, the product is 0 and the target itself is used.
    const CVec3 s = Dot(Unit(Sub(t, e)), Unit(Sub(p, e))) > 0.98f ? p : t;
    // 3.
    if (z) {
        // In this order, so that the distance is updated after the clip has had its effect on the
        // target.
        z->ClipTargetAtClosedPathObject();
        z->UpdateTargetDistance();
    }
    // 4, 5.
    float vt = brain ? Length(brain->steerVector) : 0.0f;
    // Slow steering vectors count as standing still. vt = 0 allows the stop flag below and turns
    // off the speed matching at the goal.
    if (vt < 0.1f) vt = 0.0f;
    lastTarget = s;
    const TargetKind kind = z ? static_cast<TargetKind>(z->targetKind) : TargetKind::None;
    const bool atGoal = kind == TargetKind::Goal && z && Same(s, z->targetPoint);
    // 6. The stop flag, with hysteresis.
    lastStopDistance = -1.0f;
    if (brain && z && vt == 0.0f && !pf->NewPathThisStep()) {
        const float d = z->GetTargetDistance();
        if (d >= 0.0f) {
            // Braking distance plus the way covered in two steps, so the flag is set before the
            // NPC runs past its target. Speed 4, deceleration 8 and a step of 0.05 give 1 + 0.4 =
            // 1.4.
            const float stopDistance = SpeedChangeDistance(record.currentSpeed, 0.0f, record.deceleration) +
                                       2.0f * record.currentSpeed * StepDuration();
            lastStopDistance = stopDistance;
            if (!brain->stopFlag && stopDistance >= d)
                brain->stopFlag = 1;
            else if (brain->stopFlag && d > stopDistance)
                brain->stopFlag = 0;
        }
    }
    Kaim::CAction* action = pf->OwnerBrain() ? pf->OwnerBrain()->action.get() : nullptr;
    // 7.
    if (is3D && !Same(s, e)) {
        if (auto* orientation = FindInAction<CAiActionOrientation>(
                action, GameAiClass(Kaim::EClassKind::kActionAttribute, "CAiActionOrientation"))) {
            orientation->point = s;
            orientation->direction = Unit(Sub(s, e));
            orientation->set = 1;
        }
        if (auto* speed = FindInAction<Kaim::CActionSpeed>(action, Kaim::CActionSpeed::MetaClass()))
            speed->Set(pf->Speed());
    }
    // 8.
    CVec3 dir = Sub(s, e);
    // On the ground the height difference is dropped, so a target above or below does not shorten
    // the horizontal direction.
    if (!is3D) dir.y = 0.0f;
    const CVec3 u = Unit(dir);
    const CVec3 side = is3D ? CVec3{} : Sidestep(*entity, s);
    float heading = 0.0f, pitch = 0.0f;
    HeadingOf(u, &heading, &pitch);
    // 9. The speed.
    float speed = desiredSpeed;
    const float dist = Distance(s, e);
    if (desiredSpeed > 0.0f) {
        // Standing in its place in the queue, the NPC stops altogether rather than creeping on at
        // the slow speed.
        if (dist < 0.1f && kind == TargetKind::Queue) {
            speed = 0.0f;
        } else {
            // Wrapped, so a turn across the 180 degree seam counts by its short side; the result
            // lies between 0 and 180.
            const float turn = std::fabs(Wrap(heading - entity->Yaw()));
            const auto* smooth =
                dynamic_cast<const CAiComputeTargetPointSmooth*>(pf->ActiveComputeTargetPoint());
            if (!smooth) {
                speed = maxSpeed;
            } else {
                float brake = 0.0f;
                // While the NPC is still fast, a braking distance stored by an earlier step is
                // kept. Recomputed from the falling speed it would shrink, the NPC would seem to
                // have room again, and the speed would swing up and down. Below the slow speed the
                // stored value is dropped.
                if (record.currentSpeed >= record.slowSpeed) {
                    if (brakeDistance > 0.0f) {
                        brake = brakeDistance;
                    } else {
                        brake = SpeedChangeDistance(record.currentSpeed, 0.0f, record.deceleration) + 0.3f;
                        brakeDistance = 0.0f;
                    }
                } else {
                    brakeDistance = 0.0f;
                }
                // If the task may not run, the way is taken as free for this step, and only
                // distance and turn limit the speed.
                bool free = true;
                if (CanRun(pf, steeringTask)) {
                    StartTask(pf, steeringTask);
                    free = CanGoSegment(Queries(pf), V4(e), V4(Add(e, Scale(u, brake))), r, entity,
                                        MaskOf(entity));
                    EndTask(pf, steeringTask);
                }
                const float minCheck = smooth->minCheckDist;
                const float slow = record.slowSpeed;
                if (brain && brain->steerSwitch) {
                    if (!free) {
                        const float s1 = RemapClamped(dist, 0.5f, minCheck, slow, desiredSpeed);
                        // The turn is applied on top of the distance: up to 5 degrees s1 holds,
                        // from 90 on the slow speed. With s1 = 4 and slow = 1, a turn of 47.5
                        // degrees lies halfway and gives 2.5.
                        speed = RemapClamped(turn, 5.0f, 90.0f, s1, slow);
                    }
                } else if (atGoal && vt > 0.0f) {
                    // vt is above 0 only with a brain, so the pointer is valid here. Within
                    // steerDistanceMax the speed blends from the wanted speed down to vt at
                    // steerDistanceMin; beyond it the wanted speed stays.
                    if (!(brain->steerDistanceMax <= dist)) {
                        const float s1 =
                            RemapClamped(std::max(dist, brain->steerDistanceMin), brain->steerDistanceMin,
                                         brain->steerDistanceMax, vt, desiredSpeed);
                        speed = RemapClamped(turn, 5.0f, 90.0f, s1, slow);
                    }
                } else {
                    float s1 = desiredSpeed;
                    // Slows down when the way is blocked or the braking distance reaches the
                    // target, and stores that distance so the next step keeps to the same
                    // decision.
                    if (!(free && brake < dist)) {
                        brakeDistance = brake;
                        s1 = RemapClamped(dist, 0.5f, minCheck, slow, desiredSpeed);
                    }
                    speed = RemapClamped(turn, 5.0f, 90.0f, s1, slow);
                }
                speed = std::min(speed, maxSpeed);
            }
        }
    }
    // 10. The torso keeps its heading while the entity stands on its target.
    if (dist > 0.1f)
        lastHeading = heading;
    else
        heading = lastHeading;
    if (auto* torso = FindInAction<Kaim::CActionTorsoRotate>(action, Kaim::CActionTorsoRotate::MetaClass()))
        torso->Set(is3D ? pitch : 0.0f, heading);
    // 11. The body turns toward the way plus the sidestep.
    const CVec3 body = Unit(Add(u, side));
    // The sidestep weighs as much as the way itself: for a way along (0, 0, 1) and a side of (1,
    // 0, 0) the body heads 45 degrees off, while the torso keeps facing the target.
    float bodyHeading = 0.0f, bodyPitch = 0.0f;
    HeadingOf(body, &bodyHeading, &bodyPitch);
    if (auto* rotate = FindInAction<Kaim::CActionRotate>(action, Kaim::CActionRotate::MetaClass()))
        rotate->Set(bodyHeading);
    // 12.
    const float finalSpeed = brain && brain->stopFlag ? 0.0f : speed;
    lastSpeed = finalSpeed;
    move.direction = {body.x, 0.0f, body.z};
    move.heading = bodyHeading;
    move.speed = finalSpeed;
    // Without an action `move` alone carries the result, and it is complete at this point.
    if (!action) {
        move.computed = 1;
        return true;
    }
    // A speed attribute is preferred; an acceleration attribute is the fallback for actions
    // without one.
    if (auto* speedAttribute = FindInAction<Kaim::CActionSpeed>(action, Kaim::CActionSpeed::MetaClass())) {
        speedAttribute->Set(finalSpeed);
        move.computed = 1;
        return true;
    }
    if (auto* acceleration =
            FindInAction<Kaim::CActionAcceleration>(action, Kaim::CActionAcceleration::MetaClass())) {
        // An entity of another class has no speed to read here and counts as standing still. The
        // value set is a direction, 1 to speed up and -1 to slow down, not an amount.
        const auto* stim = Kaim::IsAiClassOf(entity, CZorvaAiStimEntity::MetaClass())
                               ? static_cast<const CZorvaAiStimEntity*>(entity)
                               : nullptr;
        acceleration->Set(speed > (stim ? stim->speed : 0.0f) ? 1.0f : -1.0f);
        move.computed = 1;
        return true;
    }
    // The action has neither attribute: `move` holds direction, heading and speed, but `computed`
    // is not set here and the step reports failure.
    return false;
}

// ---- Factories

namespace npc_modules_detail {
// The pointer becomes a CHpfModifier* before it turns into void*, so whoever receives it has to
// cast back to exactly that type. The owner is cast unchecked and must be a path-finder. A failed
// allocation gives null, and a null name becomes an empty one.
template <class T>
void* MakeModule(const Kaim::CFactoryArgs& args) {
    return static_cast<Kaim::CHpfModifier*>(new (std::nothrow) T(
        static_cast<Kaim::CHierarchicalPathFinder*>(args.owner), args.name ? args.name : ""));
}
}  // namespace npc_modules_detail

// This and the factories below differ only in the type they build. None of them keeps the pointer,
// so the caller takes over the new module.
void* NewAiCanGo_Npc(const Kaim::CFactoryArgs& args) {
    return MakeModule<CAiCanGo_Npc>(args);
}
void* NewAiDetectAccident_Npc(const Kaim::CFactoryArgs& args) {
    return MakeModule<CAiDetectAccident_Npc>(args);
}
void* NewAiDetectGoalChanged_Distance3D(const Kaim::CFactoryArgs& args) {
    return MakeModule<CAiDetectGoalChanged_Distance3D>(args);
}
void* NewAiDetectPathNodeReached_Distance3D(const Kaim::CFactoryArgs& args) {
    return MakeModule<CAiDetectPathNodeReached_Distance3D>(args);
}
void* NewAiDetectGoalReached_Distance2D(const Kaim::CFactoryArgs& args) {
    return MakeModule<CAiDetectGoalReached_Distance2D>(args);
}
void* NewAiFindNodesFromPositions_NearestReachable(const Kaim::CFactoryArgs& args) {
    return MakeModule<CAiFindNodesFromPositions_NearestReachable>(args);
}
void* NewAiSelectPathNodeCandidate_NextPathNode(const Kaim::CFactoryArgs& args) {
    return MakeModule<CAiSelectPathNodeCandidate_NextPathNode>(args);
}
void* NewAiRefineGoal_Npc(const Kaim::CFactoryArgs& args) {
    return MakeModule<CAiRefineGoal_Npc>(args);
}
void* NewAiComputeTargetPointSmooth(const Kaim::CFactoryArgs& args) {
    return MakeModule<CAiComputeTargetPointSmooth>(args);
}
void* NewAiComputeTargetPoint_Queue_Npc(const Kaim::CFactoryArgs& args) {
    return MakeModule<CAiComputeTargetPoint_Queue_Npc>(args);
}
void* NewAiComputeTargetPoint_Trivial_Npc(const Kaim::CFactoryArgs& args) {
    return MakeModule<CAiComputeTargetPoint_Trivial_Npc>(args);
}
void* NewAiGoto_Trivial(const Kaim::CFactoryArgs& args) {
    return MakeModule<CAiGoto_Trivial>(args);
}
void* NewAiSteering_Human(const Kaim::CFactoryArgs& args) {
    return MakeModule<CAiSteering_Human>(args);
}
