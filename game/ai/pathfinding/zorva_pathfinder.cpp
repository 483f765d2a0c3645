/*
 * Wraps the middleware's path update with the game's own bookkeeping. Each Update call probes for
 * breakable bodies, saves and clears the last target, runs the base's update and then measures the
 * path against the target that came out of it. The target kind ties these steps together: it
 * selects how the distance is measured and whether the target may be clipped at a refusing edge.
 * Lengths use -1 for "unknown", and their last good values bridge the steps in which a path is
 * still being built.
 */
#include "game/ai/pathfinding/zorva_pathfinder.h"

#include <cmath>
#include <cstring>
#include <new>

#include "game/ai/entities/ai_entities.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/registry/ai_classes.h"

namespace {

float Distance(const Kaim::CVec3& a, const Kaim::CVec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Exact comparison on purpose: it recognises a position copied from the same source, while a
// recomputed point that differs by rounding counts as different.
bool SamePoint(const Kaim::CVec3& a, const Kaim::CVec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

Kaim::CVec3 ToVec3(const Vec4& v) {
    return {v.x, v.y, v.z};
}

// Checks the class before the unchecked cast; the result is null for an entity of another class,
// so callers test it before use.
CZorvaAiBaseEntity* AsBaseEntity(Kaim::CEntity* entity) {
    return Kaim::IsAiClassOf(entity, CZorvaAiBaseEntity::MetaClass())
               ? static_cast<CZorvaAiBaseEntity*>(entity)
               : nullptr;
}

}  // namespace

const char* TargetKindName(TargetKind kind) {
    switch (kind) {
        case TargetKind::None:
            return "None";
        case TargetKind::Goal:
            return "Goal";
        case TargetKind::Smooth:
            return "Smooth";
        case TargetKind::Queue:
            return "Queue";
        case TargetKind::Pathobject:
            return "Pathobject";
        case TargetKind::GapDA:
            return "GapDA";
    }
    return "?";
}

const Kaim::CMetaClass* CZorvaPathfinder::MetaClass() {
    return GameAiClass(Kaim::EClassKind::kBrainService, "CZorvaPathfinder");
}

const Kaim::CMetaClass* CZorvaPathfinder::GetMetaClass() const {
    return MetaClass();
}

CZorvaPathfinder::CZorvaPathfinder(Kaim::CBrain* owner) : Kaim::CHierarchicalPathFinder(owner) {
    metaClass = MetaClass();
    ClearOwnFields();
}

// The pointer is converted to CBrainService before it becomes void*, so whoever casts it back must
// use that same type. A failed allocation gives null.
void* NewZorvaPathfinder(const Kaim::CFactoryArgs& args) {
    auto* owner = static_cast<Kaim::CBrain*>(args.owner);
    return static_cast<Kaim::CBrainService*>(new (std::nothrow) CZorvaPathfinder(owner));
}

// Also drops the arrival flags, so they have to be set again after Initialize or Reset. The queue
// module and the query context are left as they are.
void CZorvaPathfinder::ClearOwnFields() {
    exactArrival = 0;
    arrivalFlag2 = 0;
    targetKind = static_cast<int32_t>(TargetKind::None);
    previousTargetKind = targetKind;
    replanPending = 0;
    targetPoint = {};
    previousTargetPoint = {};
    remainingLength = targetDistance = lastRemainingLength = lastTargetDistance = -1.0f;
}

bool CZorvaPathfinder::Initialize(const Kaim::CWorldDefinition& parameters) {
    ClearOwnFields();
    SetPathState(Kaim::PATH_IN_CONSTRUCTION);
    // Cleared before the base runs, so a failed initialisation or a missing module leaves null and
    // not a pointer from an earlier run.
    queueModule = nullptr;
    if (!Kaim::CHierarchicalPathFinder::Initialize(parameters)) return false;
    // By its exact name: the smoothing chains into this instance, not into a look-alike.
    const int32_t count = ModuleCount(Kaim::EHpfModuleKind::kComputeTargetPoint);
    for (int32_t i = 0; i < count; ++i) {
        Kaim::CHpfModifier* module = Module(Kaim::EHpfModuleKind::kComputeTargetPoint, i);
        if (std::strcmp(module->Name(), kQueueModuleName) == 0) {
            queueModule = static_cast<Kaim::IComputeTargetPoint*>(module);
            break;
        }
    }
    // Set after the base's Initialize, so these values have the last word.
    SetMaxExpansions(kMaxExpansions);
    SetAccidentPeriod(kAccidentPeriod);
    // The doors and passages on the graph's edges.
    SetPathObjectLookup(&CAiPathObjectManager::Lookup, &g_AiManager.PathObjects());
    return true;
}

// The queue module found by Initialize stays valid for use here, since only the per-path fields
// are cleared.
void CZorvaPathfinder::Reset() {
    ClearOwnFields();
    Kaim::CHierarchicalPathFinder::Reset();
}

bool CZorvaPathfinder::Step(const Kaim::CPointWrapper& goal) {
    return Kaim::CHierarchicalPathFinder::Step(goal);
}

const Kaim::CHierarchicalGraph* CZorvaPathfinder::EntityGraph() const {
    const CZorvaAiBaseEntity* base = AsBaseEntity(Entity());
    // The cast is unchecked: a non-null pathDataFamily has to point to a CHierarchicalGraph.
    if (base && base->pathDataFamily)
        return static_cast<const Kaim::CHierarchicalGraph*>(base->pathDataFamily);
    return Kaim::CHierarchicalPathFinder::EntityGraph();
}

bool CZorvaPathfinder::Update(const Kaim::CVec3& goal) {
    // Runs first, so that a re-plan it forces is already requested when the base's update starts.
    ProbeBreakableAhead();
    // Saved before the clearing below; KeepPreviousTarget has nothing else to restore from.
    previousTargetKind = targetKind;
    previousTargetPoint = targetPoint;
    targetKind = static_cast<int32_t>(TargetKind::None);
    targetPoint = {};
    remainingLength = -1.0f;
    targetDistance = -1.0f;
    const bool result = Kaim::CHierarchicalPathFinder::Update(goal);
    // A path object's target overrides whatever kind was set during the base's update. This has to
    // precede UpdateTargetDistance, which switches on the kind.
    if (TargetFromPathObject()) {
        targetKind = static_cast<int32_t>(TargetKind::Pathobject);
        targetPoint = ToVec3(MoveTargetPoint().position);
    }
    UpdateRemainingPathLength();
    UpdateTargetDistance();
    return result;
}

// Restores kind and point only; the lengths are not carried over but measured again at the end of
// Update.
void CZorvaPathfinder::KeepPreviousTarget() {
    targetKind = previousTargetKind;
    targetPoint = previousTargetPoint;
}

// Adds the straight line to the target node and every later segment of the path. With nodes at x =
// 0, 4, 10 and 13, the entity at 3 and node 1 as target, that is 1 + 6 + 3 = 10.
void CZorvaPathfinder::UpdateRemainingPathLength() {
    const Kaim::CEntity* entity = Entity();
    if (PathState() == Kaim::PATH_FOUND && HasTargetNode() && entity) {
        const Kaim::CHpfPath& path = Path();
        const Kaim::CVec3 target = TargetNodePosition();
        float length = 0.0f;
        // When the target is already the refined goal, no later segment counts.
        if (SamePoint(target, ToVec3(RefinedGoal().position))) {
            length = Distance(entity->position, target);
        } else {
            length = Distance(entity->position, target);
            for (size_t i = static_cast<size_t>(CurrentNodeIndex()) + 1; i < path.size(); ++i)
                length += Distance(path[i - 1].position, path[i].position);
        }
        remainingLength = lastRemainingLength = length;
        return;
    }
    // While a new path is being built the last measured length stands in, so readers see no gap;
    // in any other state the length is unknown.
    remainingLength = PathState() == Kaim::PATH_IN_CONSTRUCTION ? lastRemainingLength : -1.0f;
}

// Measures like UpdateRemainingPathLength but stops at the first refusing edge. Edge i joins nodes
// i-1 and i, so with nodes at 0, 4, 10 and 13, the entity at 3 and edge 3 refusing, the result is
// 1 + 6 = 7. The edge leading to the current target node is not tested.
float CZorvaPathfinder::ComputeLengthToClosedPathObject() {
    const Kaim::CEntity* entity = Entity();
    if (PathState() == Kaim::PATH_FOUND && HasTargetNode() && entity) {
        const Kaim::CHpfPath& path = Path();
        const Kaim::CVec3 target = TargetNodePosition();
        float length = Distance(entity->position, target);
        if (!SamePoint(target, ToVec3(RefinedGoal().position)))
            for (size_t i = static_cast<size_t>(CurrentNodeIndex()) + 1; i < path.size(); ++i) {
                if (EdgeRefuses(static_cast<int32_t>(i))) break;
                length += Distance(path[i - 1].position, path[i].position);
            }
        lastTargetDistance = length;
        return length;
    }
    return PathState() == Kaim::PATH_IN_CONSTRUCTION ? lastTargetDistance : -1.0f;
}

// Goal and Smooth targets lie along the path and are measured along it; the other kinds are fixed
// spots measured in a straight line. Both ways store lastTargetDistance, so the value reused
// during path construction may come from either.
void CZorvaPathfinder::UpdateTargetDistance() {
    switch (static_cast<TargetKind>(targetKind)) {
        case TargetKind::Goal:
        case TargetKind::Smooth:
            targetDistance = ComputeLengthToClosedPathObject();
            break;
        case TargetKind::Queue:
        case TargetKind::Pathobject:
        case TargetKind::GapDA: {
            const Kaim::CEntity* entity = Entity();
            targetDistance = entity ? Distance(entity->position, ToVec3(MoveTargetPoint().position)) : -1.0f;
            lastTargetDistance = targetDistance;
            break;
        }
        default:
            targetDistance = -1.0f;
            break;
    }
}

void CZorvaPathfinder::SetArrivalParameters(uint8_t exact, float radius, uint8_t flag) {
    SetArrivalRadius(radius);
    exactArrival = exact;
    arrivalFlag2 = flag;
}

// Changes targetPoint alone: the kind and the base's move target stay as they were. Nothing
// happens when no edge lies beyond the current node or no edge there refuses.
void CZorvaPathfinder::ClipTargetAtClosedPathObject() {
    const auto kind = static_cast<TargetKind>(targetKind);
    if (kind != TargetKind::Goal && kind != TargetKind::Smooth) return;
    if (PathState() != Kaim::PATH_FOUND || !HasTargetNode()) return;
    const Kaim::CHpfPath& path = Path();
    const auto current = static_cast<size_t>(CurrentNodeIndex());
    if (current + 1 >= path.size()) return;
    if (SamePoint(TargetNodePosition(), ToVec3(RefinedGoal().position))) return;
    for (size_t i = current + 1; i < path.size(); ++i) {
        if (!EdgeRefuses(static_cast<int32_t>(i))) continue;
        // Seeded with the node before the edge, because a path object may decline without writing
        // a point, as a door without an owner does. The radius it reports is not used here.
        Kaim::CVec3 entry = path[i - 1].position;
        bool hasRadius = false;
        float radius = 0.0f;
        path[i].pathObject->GetEntryPoint(Entity(), entry, hasRadius, radius);
        targetPoint = entry;
        return;
    }
}

// Needs the mask bit, a game entity and a break attribute. It either forces a re-plan or traces
// ahead and records the blocking body in the attribute, and finally withholds the break abilities
// while a re-plan is pending.
void CZorvaPathfinder::ProbeBreakableAhead() {
    CZorvaAiBaseEntity* base = AsBaseEntity(Entity());
    Kaim::CEntity* entity = Entity();
    CBreakAttribute* breaking = entity ? entity->Find<CBreakAttribute>() : nullptr;
    const uint32_t mask = base ? base->GetObstacleMask() : 0u;
    if ((mask & kBreakProbeMask) && base && breaking) {
        breaking->blocked = 0;
        const Vec4 position = base->PositionVector();
        const Vec4 front = base->FrontVector();
        const Vec4 ahead = {position.x + kBreakProbeReach * front.x, position.y + kBreakProbeReach * front.y,
                            position.z + kBreakProbeReach * front.z, 1.0f};
        // The pending flag keeps this from forcing a new plan on every step. No trace is made in
        // the step that forces one.
        if (breaking->abilities[4] && !replanPending) {
            ForceReplan();
            replanPending = 1;
        } else if (breaking->abilities[0] || breaking->abilities[1]) {
            // Every dynamic obstacle blocks the traces, whatever its resistance.
            const uint8_t saved[2] = {breaking->abilities[0], breaking->abilities[1]};
            // Cleared only for the traces; the saved values must be put back on every way out of
            // this block.
            breaking->abilities[0] = breaking->abilities[1] = 0;
            if (HasTargetNode() && !ReplanForced() && !replanPending) {
                const CAiQueryContext& c = queryContext ? *queryContext : AiQueryContext();
                const float radius = base->Width() * 0.5f;
                const float half = base->Height() * 0.5f;
                // Middle, top and bottom of the body: a height of 2 gives offsets 1, 0 and -1. The
                // first trace that hits ends the search.
                const float lifts[3] = {half, 0.0f, -half};
                bool hit = false;
                Vec4 hitPoint = position;
                for (float lift : lifts) {
                    const Vec4 from = {position.x, position.y + lift, position.z, 1.0f};
                    const Vec4 to = {ahead.x, ahead.y + lift, ahead.z, 1.0f};
                    Vec4 reach = to, normal = {0, 0, 0, 0};
                    // A false answer means the way is blocked, and reach then holds the point
                    // where the trace stopped.
                    if (!TraceSegment(c, from, to, radius, base, kBreakProbeFlags, reach, normal)) {
                        hit = true;
                        hitPoint = reach;
                        break;
                    }
                }
                const ObstacleRecord* blocker = c.dynamic ? c.dynamic->lastBlocker : nullptr;
                // The comparison is strict, so a body whose resistance equals the reach is not
                // breakable. Requiring a hit keeps a blocker record from counting when these
                // traces were all clear.
                if (hit && blocker && breaking->reach > blocker->resistance) {
                    breaking->blocked = 1;
                    breaking->contact = ToVec3(hitPoint);
                    // The matrix and bounds are copied, so the attribute does not depend on the
                    // obstacle record staying unchanged.
                    std::memcpy(breaking->obstacleBlock, &blocker->localToWorld,
                                sizeof(breaking->obstacleBlock));
                    std::memcpy(breaking->obstacleVectors[0], &blocker->localMin,
                                sizeof(breaking->obstacleVectors[0]));
                    std::memcpy(breaking->obstacleVectors[1], &blocker->localMax,
                                sizeof(breaking->obstacleVectors[1]));
                    breaking->target = blocker->physicsObject;
                }
            }
            breaking->abilities[0] = saved[0];
            breaking->abilities[1] = saved[1];
            // An obstacle more than a right angle off the way the torso faces is behind: not reported.
            if (breaking->blocked) {
                // Elements 12 to 14 are the matrix's translation, so the direction runs to the
                // body's origin and not to the contact point.
                const float dx = breaking->obstacleBlock[12] - position.x;
                const float dy = breaking->obstacleBlock[13] - position.y;
                const float dz = breaking->obstacleBlock[14] - position.z;
                const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
                // Guards the division below; a body centred exactly on the entity stays reported.
                if (length > 0.0f) {
                    float yaw = 0.0f, pitch = 0.0f;
                    if (base->torsoOrientation) {
                        yaw = base->torsoOrientation->yaw;
                        pitch = base->torsoOrientation->pitch;
                    }
                    const float y = yaw * 0.017453292f, p = pitch * 0.017453292f;
                    // Yaw 0 faces +z, yaw 90 faces +x, and positive pitch points up. Without a
                    // torso orientation the facing is therefore +z.
                    const float tx = std::sin(y) * std::cos(p), ty = std::sin(p),
                                tz = std::cos(y) * std::cos(p);
                    float cosine = (tx * dx + ty * dy + tz * dz) / length;
                    // Rounding can push the cosine slightly past 1 or -1, where acos returns NaN;
                    // the test below would then be false and a body directly behind would stay
                    // reported.
                    cosine = std::fmax(-1.0f, std::fmin(1.0f, cosine));
                    if (std::acos(cosine) > 1.5707964f) breaking->blocked = 0;
                }
            }
        }
    }
    // 6. A pending re-plan lasts until a new path was found; meanwhile the entity does not break through.
    if (replanPending) {
        if (NewPathThisStep() && PathState() == Kaim::PATH_FOUND && !ReplanForced()) {
            replanPending = 0;
        } else if (breaking) {
            // Comes after the restore above, so the zeros last beyond this call. It also applies
            // to entities that skipped the probe.
            breaking->abilities[0] = 0;
            breaking->abilities[1] = 0;
        }
    }
}
