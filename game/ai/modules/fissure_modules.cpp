/*
 * Path-finder modules for an entity that moves over surfaces of any slant, its normal attribute
 * standing for the surface it is on. Most distances are therefore split into a part within that
 * surface and a part off it. The goal is first drawn to a nearby surface and then to a place where
 * the entity can stand; steering aims at the edge between two surfaces when the target lies beyond
 * one. Goto writes the action's speed, which the accident detector turns into expected travel and
 * compares with the distance really covered. Physics questions go through the owner's query
 * context, and the factories at the end build the modules.
 */
#include "game/ai/modules/fissure_modules.h"

#include <strings.h>

#include <cmath>
#include <new>

#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "game/ai/actions/ai_actions.h"
#include "game/ai/attributes/ai_attributes.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/modules/module_entities.h"
#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "game/ai/queries/ai_queries.h"
#include "game/ai/registry/ai_classes.h"

namespace fissure_modules_detail {

// Stands for "no position yet". No real target equals it, and the squared distance to it overflows
// to infinity, so both exact comparisons and "nearer than" tests fail until a real position is
// stored.
constexpr float kFissureFar = 3.4028235e38f;
// Sizes the stack arrays of FindSurfaceContact, whose loop also stops here should the query report
// a larger count.
constexpr int32_t kMaxContacts = 32;

Vec4 FPoint(float x, float y, float z) {
    return {x, y, z, 1.0f};
}
Vec4 FPointOf(const Kaim::CVec3& v) {
    return {v.x, v.y, v.z, 1.0f};
}
Kaim::CVec3 FVec3(const Vec4& v) {
    return {v.x, v.y, v.z};
}
// Differences and scaled vectors carry w = 0, while FAdd and FPoint give w = 1, so a sum is a
// point again. FDot and FSame leave w out.
Vec4 FSub(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
Vec4 FAdd(const Vec4& a, const Vec4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 1.0f};
}
Vec4 FScale(const Vec4& a, float s) {
    return {a.x * s, a.y * s, a.z * s, 0.0f};
}
float FDot(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec4 FCross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
float FLength(const Vec4& a) {
    return std::sqrt(FDot(a, a));
}
float FDistance(const Vec4& a, const Vec4& b) {
    return FLength(FSub(a, b));
}
// The unit vector; a vector of length 0.001 or less is kept as it is.
Vec4 FUnit(const Vec4& a) {
    const float l = FLength(a);
    return l > 0.001f ? FScale(a, 1.0f / l) : a;
}
// Exact on purpose of its callers' tests: it recognises a position that was copied through
// unchanged, with no tolerance for a recomputed one.
bool FSame(const Vec4& a, const Vec4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
// The projection of p onto the plane through q with normal n (n need not be unit; a null n keeps p).
Vec4 FProject(const Vec4& n, const Vec4& q, const Vec4& p) {
    // The negated comparison also catches a NaN normal, which then keeps p like a null one.
    const float nn = FDot(n, n);
    if (!(nn > 0.0f)) return FPoint(p.x, p.y, p.z);
    const float t = FDot(n, FSub(p, q)) / nn;
    return FPoint(p.x - n.x * t, p.y - n.y * t, p.z - n.z * t);
}

using ai_module_entities::AsBase;
using ai_module_entities::MaskOf;
using ai_module_entities::WidthOf;

// Half the width, or the fallback without a width attribute.
float FHalfWidth(const Kaim::CEntity* e, float fallback) {
    bool has = false;
    const float w = WidthOf(e, &has);
    return has ? w * 0.5f : fallback;
}
// On false *n is left as it was, so a caller must either zero it beforehand or read it only after
// true. True says nothing about its length: the attribute may hold a null normal.
bool FNormal(const Kaim::CEntity* e, Vec4* n) {
    const CEntityNormal* normal = e ? e->Find<CEntityNormal>() : nullptr;
    if (!normal) return false;
    *n = {normal->normal.x, normal->normal.y, normal->normal.z, 0.0f};
    return true;
}

CZorvaPathfinder* FZorva(Kaim::CHierarchicalPathFinder* pf) {
    return dynamic_cast<CZorvaPathfinder*>(pf);
}
// The path finder's own query context wins; without one, or with a path finder of another class,
// the shared context answers.
const CAiQueryContext& FQueries(Kaim::CHierarchicalPathFinder* pf) {
    const CZorvaPathfinder* z = FZorva(pf);
    return z && z->queryContext ? *z->queryContext : AiQueryContext();
}
Kaim::CAction* FAction(Kaim::CHierarchicalPathFinder* pf) {
    return pf && pf->OwnerBrain() ? pf->OwnerBrain()->action.get() : nullptr;
}
// The first attribute whose class is exactly `meta`; an attribute of a derived class is passed
// over. The cast is unchecked, so T must be the type that `meta` describes.
template <class T>
T* FFindInAction(Kaim::CAction* action, const Kaim::CMetaClass* meta) {
    if (!action || !meta) return nullptr;
    for (int32_t i = 0; i < action->AttributeCount(); ++i) {
        Kaim::CActionAttribute* a = action->Attribute(i);
        if (a && a->GetMetaClass() == meta) return static_cast<T*>(a);
    }
    return nullptr;
}
CAiActionOrientation* FOrientation(Kaim::CAction* action) {
    return FFindInAction<CAiActionOrientation>(
        action, GameAiClass(Kaim::EClassKind::kActionAttribute, "CAiActionOrientation"));
}
Kaim::CActionSpeed* FSpeed(Kaim::CAction* action) {
    return FFindInAction<Kaim::CActionSpeed>(action, Kaim::CActionSpeed::MetaClass());
}

// Takes the place of the manager's step duration while it is set; null goes back to the manager.
float (*g_fissureStepDuration)() = nullptr;
float FStepDuration() {
    return g_fissureStepDuration ? g_fissureStepDuration() : g_AiManager.StepDuration();
}

// Null for an index of -1 or without a world. RefineGoal takes a null task to mean that no time
// budget applies.
Kaim::CTimeManager::CTask* FTask(Kaim::CHierarchicalPathFinder* pf, int32_t index) {
    Kaim::CWorld* world = pf ? pf->World() : nullptr;
    return world && index >= 0 ? world->TimeManager().Task(index) : nullptr;
}

}  // namespace fissure_modules_detail

namespace fd = fissure_modules_detail;

// ---- Surface queries

bool CastSphereToSurface(const CAiQueryContext& queries, const Vec4& start, Vec4& target, Vec4& normal,
                         float offset, float radius) {
    // Cleared before the sweep, so a miss leaves a null normal and the target untouched. On a hit
    // the target is overwritten with a point `offset` from the surface along its normal.
    normal = {0, 0, 0, 0};
    Vec4 contact = {0, 0, 0, 1}, m = {0, 0, 0, 0};
    if (queries.physics.sphereContact) {
        if (!queries.physics.sphereContact(start, target, radius, kFissureSurfaceLayer, kFissureSurfaceFilter,
                                           &contact, &m))
            return false;
    } else {
        // Only the distance along the sweep is known: the contact lies a radius from the touching centre.
        float distance = 0.0f;
        if (!queries.physics.sphere || !queries.physics.sphere(start, target, radius, kFissureSurfaceLayer,
                                                               kFissureSurfaceFilter, &distance, &m))
            return false;
        // With start equal to target the direction is a null vector, and the centre stays at the
        // start whatever distance comes back.
        const Vec4 direction = fd::FUnit(fd::FSub(target, start));
        const Vec4 centre = fd::FAdd(start, fd::FScale(direction, distance));
        // Steps back from the touching centre against the normal, which must be unit length for
        // this to land on the surface. With radius 1.3 and offset 1, the final target lies 0.3
        // nearer the surface than the touching centre did.
        contact = fd::FAdd(centre, fd::FScale(m, -radius));
    }
    target = fd::FAdd(contact, fd::FScale(m, offset));
    normal = {m.x, m.y, m.z, 0.0f};
    return true;
}

// Picks among the closest points around the centre, keeping only those that a ray from the centre
// confirms. A surface parallel to the reference wins over a slanted one, and the nearest parallel
// one wins among those. The point and normal returned are those of the closest-point query, not of
// the ray; both outputs are left alone on false.
bool FindSurfaceContact(const CAiQueryContext& queries, const Vec4& centre, float radius,
                        const Vec4& referenceNormal, Vec4& point, Vec4& normal) {
    if (!queries.physics.closest || !queries.physics.ray) return false;
    Vec4 points[fd::kMaxContacts], normals[fd::kMaxContacts];
    const int32_t count = queries.physics.closest(centre, radius, points, normals, fd::kMaxContacts);
    int32_t best = -1;
    float bestScore = 0.0f;
    for (int32_t i = 0; i < count && i < fd::kMaxContacts; ++i) {
        const Vec4 towards = fd::FUnit(fd::FSub(points[i], centre));
        // The ray runs half as far again as the search radius, so that it passes through a contact
        // lying right at the edge of the search instead of ending on it.
        const Vec4 end = fd::FAdd(centre, fd::FScale(towards, 1.5f * radius));
        Vec4 hit = end, hitNormal;
        if (!queries.physics.ray(centre, end, kFissureSurfaceLayer, kFissureSurfaceFilter, nullptr, &hit,
                                 &hitNormal))
            continue;
        // A surface that is not parallel to the reference one scores as far as can be.
        const float score =
            std::fabs(fd::FDot(normals[i], referenceNormal)) < 0.999f ? 1e10f : fd::FDistance(centre, hit);
        // The comparison is strict, so among equal scores the first stays: when no surface is
        // parallel to the reference, the first confirmed contact is returned, not the nearest. A
        // dot product of 0.999 is an angle of about 2.6 degrees, and the absolute value lets
        // opposite normals count as parallel.
        if (best < 0 || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    if (best < 0) return false;
    point = fd::FPoint(points[best].x, points[best].y, points[best].z);
    normal = {normals[best].x, normals[best].y, normals[best].z, 0.0f};
    return true;
}

// Finds the line where two planes meet and drops the query point onto it. For the planes y = 2 and
// x = 3, u is (0, 0, -1) and onLine is (3, 2, 0); the query (5, 5, 7) gives t = -7 and so the
// answer (3, 2, 7).
bool ClosestPointOnPlaneIntersection(const Vec4& firstNormal, const Vec4& firstPoint, Vec4& out,
                                     const Vec4& query, const Vec4& secondPoint, const Vec4& secondNormal) {
    const Vec4 n1 = fd::FUnit(firstNormal), n2 = fd::FUnit(secondNormal);
    const Vec4 u = fd::FCross(n1, n2);
    const float uu = fd::FDot(u, u);
    // For unit normals uu is the squared sine of the angle between the planes. Parallel planes and
    // null normals end here, before the divisions by uu, with `out` untouched.
    if (uu < 1e-8f) return false;
    // A point of the line: the combination of the two normals that lies on both planes.
    const float d1 = fd::FDot(n1, firstPoint), d2 = fd::FDot(n2, secondPoint);
    const Vec4 a = fd::FScale(fd::FCross(n2, u), d1);
    const Vec4 b = fd::FScale(fd::FCross(u, n1), d2);
    const Vec4 onLine = fd::FPoint((a.x + b.x) / uu, (a.y + b.y) / uu, (a.z + b.z) / uu);
    const float t = fd::FDot(fd::FSub(query, onLine), u) / uu;
    out = fd::FAdd(onLine, fd::FScale(u, t));
    return true;
}

void SetFissureStepDuration(float (*source)()) {
    fd::g_fissureStepDuration = source;
}

// ---- CAiFissureCanGoModifier

bool CAiFissureCanGoModifier::CanGo(const Kaim::CPointWrapper& from, const Kaim::CPointWrapper& to,
                                    const Kaim::CEntity* entity) {
    // The entity given supplies the width and the mask, while the owner's entity is the one handed
    // to the query. The sweep uses only 0.3 of half the width: a width of 0.4 is tested with 0.06.
    const float f = fd::FHalfWidth(entity, Meters(0.2f));
    return CanGoSegment(fd::FQueries(Owner()), from.position, to.position, 0.3f * f, Owner()->Entity(),
                        fd::MaskOf(entity));
}

bool CAiFissureCanGoModifier::CanGo(const Kaim::CPointWrapper& from, const Kaim::CPointWrapper& to,
                                    float radius) {
    const Kaim::CEntity* e = Owner()->Entity();
    return CanGoSegment(fd::FQueries(Owner()), from.position, to.position, radius, e, fd::MaskOf(e));
}

void CAiFissureCanGoModifier::TraceLine(const Kaim::CPointWrapper& from, const Kaim::CPointWrapper& to,
                                        const Kaim::CEntity* entity, Kaim::CPointWrapper& out) {
    // Unlike CanGo above, the full half width is traced, and the entity given supplies nothing
    // else: the mask comes from the owner's entity.
    TraceLine(from, to, fd::FHalfWidth(entity, Meters(0.2f)), out);
}

void CAiFissureCanGoModifier::TraceLine(const Kaim::CPointWrapper& from, const Kaim::CPointWrapper& to,
                                        float radius, Kaim::CPointWrapper& out) {
    const Kaim::CEntity* e = Owner()->Entity();
    // Starts at the far end, so `out` is the whole way unless the trace writes a nearer point.
    Vec4 reach = to.position, normal;
    TraceSegment(fd::FQueries(Owner()), from.position, to.position, radius, e, fd::MaskOf(e), reach, normal);
    out = Kaim::CPointWrapper(fd::FPoint(reach.x, reach.y, reach.z));
}

// ---- CAiFissureDetectAccidentModififer

bool CAiFissureDetectAccidentModififer::ReadParameter(const Kaim::CWorldDefinition& leaf) {
    if (strcasecmp(leaf.Tag().c_str(), "AccidentRatio") == 0) return ReadFloat(leaf, &ratio);
    return CHpfModifier::ReadParameter(leaf);
}

bool CAiFissureDetectAccidentModififer::Initialize(const Kaim::CWorldDefinition* parameters) {
    // Set before the base class's Initialize, so that a ratio read in the course of it is not
    // overwritten.
    ratio = 0.3f;
    if (!CHpfModifier::Initialize(parameters)) return false;
    Reset();
    return true;
}

// lastPos becomes a far marker here. The zero in lastStep is what keeps OnMoveComputed from
// measuring a distance to that marker, which would make the travel infinite.
void CAiFissureDetectAccidentModififer::Reset() {
    latch = 0;
    travelled = expected = lastStep = targetDistance = totalExpected = 0.0f;
    watched = {fd::kFissureFar, fd::kFissureFar, fd::kFissureFar};
    lastPos = {fd::kFissureFar, fd::kFissureFar, fd::kFissureFar};
}

// Gathers the figures that DetectAccident judges. `travelled` gains the step just made and
// `expected` the step about to be made, so the two run one step apart.
void CAiFissureDetectAccidentModififer::OnMoveComputed() {
    Kaim::CHierarchicalPathFinder* pf = Owner();
    const Kaim::CEntity* e = pf->Entity();
    if (!e) return;
    const Vec4 E = fd::FPointOf(e->position);
    // 1. A new target node: the counters start again.
    if (pf->HasTargetNode()) {
        // The node is known by its exact position. A change also releases the latch, which makes
        // this and Reset the two ways out of a detected accident.
        const Kaim::CVec3 target = pf->TargetNodePosition();
        if (!(target.x == watched.x && target.y == watched.y && target.z == watched.z)) {
            watched = target;
            latch = 0;
            travelled = expected = totalExpected = 0.0f;
            targetDistance = fd::FDistance(fd::FPointOf(target), E);
        }
    }
    // 2.
    if (lastStep != 0.0f) travelled += fd::FDistance(fd::FPointOf(lastPos), E);
    // 3. The distance the move's speed gives over this step.
    float v = pf->Speed();
    // The action's speed attribute overrides the path finder's speed, and one that is not set
    // counts as standing still: such a step expects nothing, and the next call adds no travel for
    // it.
    if (const Kaim::CActionSpeed* speed = fd::FSpeed(fd::FAction(pf))) v = speed->set ? speed->speed : 0.0f;
    lastStep = v * fd::FStepDuration();
    expected += lastStep;
    totalExpected += lastStep;
    lastPos = e->position;
}

bool CAiFissureDetectAccidentModififer::DetectAccident() {
    Kaim::CHierarchicalPathFinder* pf = Owner();
    // 1.
    if (!pf->HasTargetNode()) return false;
    // Once latched the answer stays true without further queries, and the period sums are not
    // restarted.
    if (latch) return true;
    // 2. Too little or too much travel for the speed over the period, or too much toward this node.
    if (fd::FStepDuration() > 0.0f && expected > Meters(0.2f) &&
        (travelled < ratio * expected || travelled > expected / ratio ||
         totalExpected > targetDistance / ratio))
        latch = 1;
    // 3. The way to the move's target point blocked.
    const Kaim::CEntity* e = pf->Entity();
    // This test can latch by itself, however well the travel matches. Only the mask bits within
    // 0xF4900 take part in the sweep.
    if (e && !CanGoSegment(fd::FQueries(pf), fd::FPointOf(e->position), pf->MoveTargetPoint().position,
                           fd::FHalfWidth(e, 0.2f), e, fd::MaskOf(e) & 0xF4900u))
        latch = 1;
    // 4.
    travelled = expected = 0.0f;
    return latch != 0;
}

// ---- CAiFissureDectectGoalReachedModifier

bool CAiFissureDectectGoalReachedModifier::Initialize(const Kaim::CWorldDefinition* parameters) {
    if (!CHpfModifier::Initialize(parameters)) return false;
    Reset();
    return true;
}

// Splits the way to the goal into a part within the entity's surface and a part off it, and limits
// each by itself: the first by the arrival radius, the second by the full width.
bool CAiFissureDectectGoalReachedModifier::DetectGoalReached(const Kaim::CPointWrapper& position,
                                                             const Kaim::CPointWrapper& goal) {
    Kaim::CHierarchicalPathFinder* pf = Owner();
    const Kaim::CEntity* e = pf->Entity();
    bool hasWidth = false;
    const float width = fd::WidthOf(e, &hasWidth);
    Vec4 n;
    if (!hasWidth || !fd::FNormal(e, &n)) {
        // Without a width or a normal the arrival is also forgotten, so the next test starts again
        // from the inner radius.
        reached = 0;
        return false;
    }
    const Vec4 a = position.position, b = goal.position;
    // The goal's foot on the plane through the entity. With a null normal the foot is the goal
    // itself: dOff is 0 and dIn the whole distance.
    const Vec4 p = fd::FProject(n, a, b);
    const float dIn = fd::FDistance(p, a), dOff = fd::FDistance(p, b);
    // Arriving takes the inner radius, staying arrived the outer one, which stops the answer from
    // flickering at the border. With radii of 0.5 and 1.0, an entity that arrived at 0.5 counts as
    // arrived until it is more than 1.0 away.
    const float radius = reached ? pf->OuterArrivalRadius() : pf->ArrivalRadius();
    const CZorvaPathfinder* z = fd::FZorva(pf);
    const bool exact = z && z->exactArrival;
    // Exact arrival tightens the radius test to 0.001 and leaves the limit off the surface as it
    // is.
    reached = (dOff <= width && dIn <= radius && (!exact || dIn <= 0.001f)) ? 1 : 0;
    return reached != 0;
}

// ---- CAiFissureDetectPathNodeReachedModifier

bool CAiFissureDetectPathNodeReachedModifier::ReadParameter(const Kaim::CWorldDefinition& leaf) {
    if (strcasecmp(leaf.Tag().c_str(), "MaxDist") == 0) {
        float v = 0.0f;
        // Read into a local first, so a value that cannot be read leaves maxDist as it was.
        if (!ReadFloat(leaf, &v)) return false;
        maxDist = Meters(v);
        return true;
    }
    return CHpfModifier::ReadParameter(leaf);
}

// The same split as for the goal, but without memory of the last answer.
bool CAiFissureDetectPathNodeReachedModifier::DetectPathNodeReached(const Kaim::CPointWrapper& entity,
                                                                    const Kaim::CPointWrapper& node) {
    const Kaim::CEntity* e = Owner()->Entity();
    bool hasWidth = false;
    const float width = fd::WidthOf(e, &hasWidth);
    Vec4 n;
    if (!hasWidth || !fd::FNormal(e, &n)) return false;
    const Vec4 a = entity.position, b = node.position;
    const Vec4 p = fd::FProject(n, a, b);
    const float dIn = fd::FDistance(p, a), dOff = fd::FDistance(p, b);
    // With a width of 0.4, a node 0.15 away along the surface and 0.5 off it is not reached, since
    // 0.5 exceeds the width. At 0.004 along the surface it is, because straight above or below a
    // node the height no longer counts.
    if (dIn > width * 0.5f) return false;
    if (dIn <= 0.005f) return true;
    return dOff <= width;
}

// ---- CAiFissureComputeTargetPointModifier

bool CAiFissureComputeTargetPointModifier::ComputeTargetPoint(const Kaim::CPointWrapper& in,
                                                              Kaim::CPointWrapper& out) {
    Kaim::CHierarchicalPathFinder* pf = Owner();
    const Kaim::CEntity* e = pf->Entity();
    Vec4 T = in.position;
    if (e) {
        const Vec4 E = fd::FPointOf(e->position);
        const float w = fd::FHalfWidth(e, 0.2f);
        Vec4 N = {0, 0, 0, 0};
        fd::FNormal(e, &N);
        const Vec4 toTarget = fd::FSub(T, E);
        // 1.
        if (fd::FLength(N) > 0.001f && fd::FLength(toTarget) > 0.001f) {
            const Vec4 Nn = fd::FUnit(N), D = fd::FUnit(toTarget);
            Vec4 Sp, Sn, L;
            // 2 to 4: the edge between the current surface and the one under the target.
            if (FindSurfaceContact(fd::FQueries(pf), T, 1.3f * w, Nn, Sp, Sn)) {
                // The target's surface is moved out by 0.7 of the half width, so the edge found
                // keeps the entity's body clear of that surface instead of lying in the corner
                // itself.
                const Vec4 A = fd::FAdd(Sp, fd::FScale(Sn, 0.7f * w));
                // Meets that raised plane with the plane through the entity and takes the point of
                // their line nearest A. Surfaces exactly parallel have no such line, and the
                // target stays.
                if (ClosestPointOnPlaneIntersection(Sn, A, L, A, E, Nn)) {
                    // 5. An edge behind the Fissure is no way to the target.
                    const Vec4 V = fd::FSub(L, E);
                    if (!(fd::FLength(V) > 0.001f && fd::FDot(V, D) < 0.0f)) {
                        // 6. Within the distance of the edge, the target itself (farther below).
                        const float dist = fd::FLength(V);
                        // The distance at which steering switches from the edge to the target. For
                        // a half width of 0.2 it is 0.402 when the target lies below the current
                        // surface and 0.1005 otherwise, so the turn over an outer edge begins
                        // earlier.
                        float t = w + 0.001f;
                        t = fd::FDot(Nn, toTarget) < 0.0f ? 2.0f * t : 0.5f * t;
                        if (dist > t) T = L;
                    }
                }
            }
        }
    }
    // 7.
    if (CZorvaPathfinder* z = fd::FZorva(pf))
        z->targetKind = static_cast<int32_t>(fd::FSame(T, pf->RefinedGoal().position) ? TargetKind::Goal
                                                                                      : TargetKind::Smooth);
    // Built from the bare position, so a node attached to the input does not pass to the output.
    out = Kaim::CPointWrapper(fd::FPoint(T.x, T.y, T.z));
    return true;
}

// ---- CAiFissureGotoModifier

bool CAiFissureGotoModifier::Goto(const Kaim::CPointWrapper& target, Kaim::CHpfMove& move) {
    Kaim::CHierarchicalPathFinder* pf = Owner();
    Kaim::CAction* action = fd::FAction(pf);
    CAiActionOrientation* orientation = fd::FOrientation(action);
    Kaim::CActionSpeed* speedAction = fd::FSpeed(action);
    const Kaim::CEntity* e = pf->Entity();
    // 1.
    if (!orientation || !speedAction || !e) return false;
    const Vec4 E = fd::FPointOf(e->position), T = target.position;
    // The two points being equal would leave no direction to face.
    if (fd::FSame(T, E)) return false;
    // 2, 3. No faster than half the distance within the surface per step.
    Vec4 N = {0, 0, 0, 0};
    fd::FNormal(e, &N);
    const float dist = fd::FDistance(fd::FProject(N, E, T), E);
    float speed = pf->Speed();
    const float s = fd::FStepDuration();
    // With 0.1 left within the surface and a step of 0.05 s, the speed is held to 1.0, which
    // covers half the rest and cannot overshoot. A target straight off the surface has a distance
    // of 0 and sets no limit.
    if (dist > 0.0f && s > 0.001f) speed = std::min(speed, dist / s * 0.5f);
    // 4.
    const Vec4 direction = fd::FUnit(fd::FSub(T, E));
    // The direction keeps its part off the surface; only the speed limit was measured within it.
    orientation->direction = fd::FVec3(direction);
    orientation->point = fd::FVec3(T);
    orientation->set = 1;
    // OnMoveComputed of the accident detector reads this attribute, so the limited speed, not the
    // path finder's, sets the travel it expects.
    speedAction->Set(speed);
    move.computed = 1;
    move.direction = fd::FVec3(direction);
    move.speed = speed;
    return true;
}

// ---- CAiFissureFindNodesFromPositions_NearestReachable

bool CAiFissureFindNodesFromPositions_NearestReachable::FindNodes(const Kaim::CPointWrapper& start,
                                                                  const Kaim::CPointWrapper& goal,
                                                                  const Kaim::CHpfSearchContext& context,
                                                                  int32_t option, uint32_t& startNode,
                                                                  uint32_t& goalNode) {
    (void)option;
    if (!context.graph) return false;
    // A start node the caller already knows is kept; only kNoId asks for a search.
    if (startNode == Kaim::CHpfPathNode::kNoId) {
        if (!Kaim::FindNearestReachableNode(*context.graph, start.position, context.searchRadius, &startNode))
            return false;
        // Unlike the NPCs' search, an unknown start is a failure.
        if (startNode == Kaim::CHpfPathNode::kNoId) return false;
    }
    // A node attached to the goal is taken as it is, with no check that it can be reached.
    if (goal.attachedNode != Kaim::CHpfPathNode::kNoId) {
        goalNode = goal.attachedNode;
        return true;
    }
    goalNode = Kaim::CHpfPathNode::kNoId;
    return Kaim::FindNearestReachableNode(*context.graph, goal.position, context.searchRadius, &goalNode) &&
           goalNode != Kaim::CHpfPathNode::kNoId;
}

// ---- CAiFissureRefineGoalModifier

bool CAiFissureRefineGoalModifier::Initialize(const Kaim::CWorldDefinition* parameters) {
    Kaim::CWorld* world = Owner() ? Owner()->World() : nullptr;
    // Looked up by name once; -1 makes RefineGoal run without a time budget.
    refineTask = world ? world->TimeManager().FindTaskIndex("TaskRefineGoal") : -1;
    Reset();
    return CHpfModifier::Initialize(parameters);
}

void CAiFissureRefineGoalModifier::Reset() {
    lastGoal = {fd::kFissureFar, fd::kFissureFar, fd::kFissureFar};
    lastRefined = {0.0f, 0.0f, 0.0f};
    attachedNode = Kaim::CHpfPathNode::kNoId;
}

// Moves the goal to a place near a surface where the entity can stand, and remembers the answer.
// It returns true in every case: when nothing better is found, the goal itself comes back.
bool CAiFissureRefineGoalModifier::RefineGoal(const Kaim::CPointWrapper& goal, Kaim::CPointWrapper& refined) {
    Kaim::CHierarchicalPathFinder* pf = Owner();
    const Vec4 in = goal.position;
    // 1. A goal within the arrival radius of the last one keeps the last answer.
    if (fd::FDistance(in, fd::FPointOf(lastGoal)) < pf->ArrivalRadius()) {
        // lastGoal is not moved on this path, so a creeping goal is measured from the one last
        // worked out. With an arrival radius of 0.5 and a goal moving 0.3 a time, the first move
        // reuses the answer and the second, at 0.6, refines again.
        refined = Kaim::CPointWrapper(fd::FPointOf(lastRefined));
        refined.attachedNode = attachedNode;
        return true;
    }
    // 2.
    Kaim::CTimeManager::CTask* task = fd::FTask(pf, refineTask);
    if (task && !pf->World()->TimeManager().CanRun(task, pf->Entity())) {
        // Out of budget the raw goal serves for now. lastGoal stays as it is, so a later call
        // tries again instead of reusing this makeshift.
        refined = Kaim::CPointWrapper(fd::FPoint(in.x, in.y, in.z));
        refined.attachedNode = attachedNode;
        return true;
    }
    // 3.
    if (task) pf->World()->TimeManager().Start(task);
    attachedNode = Kaim::CHpfPathNode::kNoId;
    refined = Kaim::CPointWrapper(fd::FPoint(in.x, in.y, in.z));
    const float f = fd::FHalfWidth(pf->Entity(), 0.2f);
    const float R = 1.3f * f;
    // 4. The surface near the goal: the first of six sphere casts that hits.
    const CAiQueryContext& queries = fd::FQueries(pf);
    // The first aim is the goal itself, a sweep of no length that asks whether a surface already
    // lies within R. Then come straight down and the four sides, each 3.0 long; upward is not
    // tried.
    const Vec4 targets[6] = {in,
                             fd::FPoint(in.x, in.y - 3.0f, in.z),
                             fd::FPoint(in.x - 3.0f, in.y, in.z),
                             fd::FPoint(in.x + 3.0f, in.y, in.z),
                             fd::FPoint(in.x, in.y, in.z - 3.0f),
                             fd::FPoint(in.x, in.y, in.z + 3.0f)};
    // Stays null when every cast misses, which switches off the comparison with the struck surface
    // in Search.
    Vec4 n = {0, 0, 0, 0};
    lastCasts = 0;
    lastSearches = 0;
    for (const Vec4& aim : targets) {
        Vec4 T = aim, hitNormal;
        ++lastCasts;
        if (CastSphereToSurface(queries, in, T, hitNormal, f, R)) {
            // The cast has placed this point f from the surface, f being half the width.
            refined.position = fd::FPoint(T.x, T.y, T.z);
            n = hitNormal;
            break;
        }
    }
    // 5. The nearest standing node around it, in a small box and then a larger one.
    const float d = pf->MaxEdgeLength();
    // The argument is half the side of the box: for an edge length of 10 the boxes are 6 and then
    // 12 wide. Should both fail, `refined` keeps the point from the casts, or the raw goal, and
    // that is remembered too.
    if (!Search(0.3f * d, n, f, refined)) Search(0.6f * d, n, f, refined);
    // 6.
    lastGoal = fd::FVec3(in);
    lastRefined = fd::FVec3(refined.position);
    attachedNode = Kaim::CHpfPathNode::kNoId;
    // Pairs with the Start above. A return added between the two would leave the task started.
    if (task) pf->World()->TimeManager().End(task);
    return true;
}

// Looks for a standing place on the way from `out` to the nodes around it. `out` is both the
// centre of the search and its result, and changes only on success.
bool CAiFissureRefineGoalModifier::Search(float h, const Vec4& n, float f, Kaim::CPointWrapper& out) {
    ++lastSearches;
    Kaim::CHierarchicalPathFinder* pf = Owner();
    const Kaim::CHierarchicalGraph* graph = pf->EntityGraph();
    if (!graph || !graph->InUse()) return false;
    const Vec4 o = out.position;
    const Kaim::CPathNode* nodes[kNodeCapacity];
    const int32_t count =
        graph->NodesInBox({o.x - h, o.y - h, o.z - h}, {o.x + h, o.y + h, o.z + h}, nodes, kNodeCapacity);
    if (count <= 0) return false;
    const Kaim::CEntity* e = pf->Entity();
    const uint32_t mask = fd::MaskOf(e);
    const CAiQueryContext& queries = fd::FQueries(pf);
    int32_t best = -1;
    float bestDistance = 0.0f;
    Vec4 chosen;
    for (int32_t i = 0; i < count && i < kNodeCapacity; ++i) {
        if (!nodes[i]) continue;
        const Vec4 at = fd::FPoint(nodes[i]->x, nodes[i]->y, nodes[i]->z);
        if (!CanStandAt(queries, at, f, e, mask)) continue;
        // m starts null so that a trace which reports no normal passes the test below.
        Vec4 reach = at, m = {0, 0, 0, 0};
        // The candidate is the point where the trace stops, which may fall short of the node.
        // Candidates are ranked by the distance from `o` to that point, so a blocked way can win
        // with a near one.
        TraceSegment(queries, o, at, f, e, mask | kAiQueryLayer16, reach, m);
        // A trace that struck the back of a surface leaves the node out.
        if (fd::FDot(m, m) > 0.001f && fd::FDot(n, n) > 0.001f && fd::FDot(n, m) <= -0.2f) continue;
        const Vec4 c = fd::FPoint(reach.x, reach.y, reach.z);
        const Vec4 diff = fd::FSub(c, o);
        const float d2 = fd::FDot(diff, diff);
        if (best < 0 || d2 < bestDistance) {
            best = i;
            bestDistance = d2;
            chosen = c;
        }
    }
    // Standing was tested at the node, not where the trace ended, so the chosen point needs its
    // own test. If it fails, the next best is not tried and the search gives up.
    if (best < 0 || !CanStandAt(queries, chosen, f, e, mask)) return false;
    out.position = chosen;
    out.attachedNode = Kaim::CHpfPathNode::kNoId;
    return true;
}

// ---- CAiFissureSelectPathNodeCandidateModifier

bool CAiFissureSelectPathNodeCandidateModifier::Initialize(const Kaim::CWorldDefinition* parameters) {
    maxDistPathNode = Meters(50.0f);
    maxCandidatePerFrame = 2;
    Reset();
    return CHpfModifier::Initialize(parameters);
}

// Accepts a path node when the entity can move to it along its surface, or over a single turn onto
// another one. An entity without a usable normal accepts none.
bool CAiFissureSelectPathNodeCandidateModifier::AcceptByMove(const Kaim::CPointWrapper& entity,
                                                             const Kaim::CPointWrapper& current,
                                                             const Kaim::CPointWrapper& candidate) {
    Kaim::CHierarchicalPathFinder* pf = Owner();
    const Kaim::CEntity* e = pf->Entity();
    Vec4 N;
    // 1.
    if (!fd::FNormal(e, &N) || !(fd::FLength(N) > 0.001f)) return false;
    const CAiQueryContext& queries = fd::FQueries(pf);
    const uint32_t mask = fd::MaskOf(e);
    const Vec4 a = entity.position, b = current.position, c = candidate.position;
    // 2. The candidate pulled back by the difference scaled by f (not normalised).
    const float f = fd::FHalfWidth(e, 0.2f);
    // Since the whole difference is scaled, the pull grows with distance: for f = 0.2, a candidate
    // 10 away is tested up to 8, and one 1 away up to 0.8.
    const Vec4 V = fd::FScale(fd::FSub(c, a), f);
    const Vec4 P = fd::FPoint(c.x - V.x, c.y - V.y, c.z - V.z);
    // 3.
    if (!CanGoSegment(queries, a, P, f, e, mask & ~kAiQueryGround)) return false;
    // 4.
    const float R = 1.3f * f;
    // Only Nc is read later. The other results merely show that a surface lies within R of both
    // nodes.
    Vec4 pointB, normalB, pointC, Nc;
    if (!FindSurfaceContact(queries, b, R, N, pointB, normalB) ||
        !FindSurfaceContact(queries, c, R, N, pointC, Nc))
        return false;
    // 5. Both on the current surface.
    const Vec4 Nn = fd::FUnit(N);
    const float offB = std::fabs(fd::FDot(Nn, fd::FSub(b, a))),
                offC = std::fabs(fd::FDot(Nn, fd::FSub(c, a)));
    // On the current surface the first sweep is repeated with the ground bit back in the mask. The
    // limit of 0.2 is a height along the unit normal, on either side.
    if (offB <= 0.2f && offC <= 0.2f) return CanGoSegment(queries, a, P, f, e, mask);
    // 6. Onto another surface: over its foot on this one.
    if (std::fabs(fd::FDot(Nc, N)) >= 0.999f) return false;
    // Reached only when the candidate's surface is not parallel to the current one, so a shelf at
    // another height has been refused. From (0, 0, 0) with normal (0, 1, 0) to (3, 2, 0), Q is (3,
    // 0, 0): the entity must be able to go along to Q and then up to the candidate itself.
    const Vec4 Q = fd::FProject(N, a, c);
    return CanGoSegment(queries, a, Q, f, e, mask) && CanGoSegment(queries, Q, c, f, e, mask);
}

// ---- Factories

namespace fissure_modules_detail {
template <class T>
void* MakeFissureModule(const Kaim::CFactoryArgs& args) {
    // The cast to CHpfModifier comes before the conversion to void*, so whoever takes the pointer
    // back must cast to CHpfModifier and not to T. Null when memory runs out; otherwise the object
    // is the caller's. The owner is cast unchecked and must be a hierarchical path finder.
    return static_cast<Kaim::CHpfModifier*>(new (std::nothrow) T(
        static_cast<Kaim::CHierarchicalPathFinder*>(args.owner), args.name ? args.name : ""));
}
}  // namespace fissure_modules_detail

// This wrapper and those below fix T, which gives all the modules' makers one common signature.
void* NewAiFissureCanGoModifier(const Kaim::CFactoryArgs& args) {
    return fd::MakeFissureModule<CAiFissureCanGoModifier>(args);
}
void* NewAiFissureDetectAccidentModififer(const Kaim::CFactoryArgs& args) {
    return fd::MakeFissureModule<CAiFissureDetectAccidentModififer>(args);
}
void* NewAiFissureDectectGoalReachedModifier(const Kaim::CFactoryArgs& args) {
    return fd::MakeFissureModule<CAiFissureDectectGoalReachedModifier>(args);
}
void* NewAiFissureDetectPathNodeReachedModifier(const Kaim::CFactoryArgs& args) {
    return fd::MakeFissureModule<CAiFissureDetectPathNodeReachedModifier>(args);
}
void* NewAiFissureComputeTargetPointModifier(const Kaim::CFactoryArgs& args) {
    return fd::MakeFissureModule<CAiFissureComputeTargetPointModifier>(args);
}
void* NewAiFissureGotoModifier(const Kaim::CFactoryArgs& args) {
    return fd::MakeFissureModule<CAiFissureGotoModifier>(args);
}
void* NewAiFissureFindNodesFromPositions_NearestReachable(const Kaim::CFactoryArgs& args) {
    return fd::MakeFissureModule<CAiFissureFindNodesFromPositions_NearestReachable>(args);
}
void* NewAiFissureRefineGoalModifier(const Kaim::CFactoryArgs& args) {
    return fd::MakeFissureModule<CAiFissureRefineGoalModifier>(args);
}
void* NewAiFissureSelectPathNodeCandidateModifier(const Kaim::CFactoryArgs& args) {
    return fd::MakeFissureModule<CAiFissureSelectPathNodeCandidateModifier>(args);
}
