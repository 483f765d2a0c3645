/*
 * Answers movement and sight questions for the AI by running a chain of tests picked by a flag
 * word. CanGoSegment, CanStandAt and CanSeeSegment return at the first test that fails, while
 * TraceSegment goes through the whole selected chain and hands the point reached so far to the
 * next test, so later tests work on what is left of the segment. The same flag word is translated
 * into the filter bits of the physics casts. Obstacle trees, world and physics hooks come from the
 * caller's context, and a missing one counts as no obstacle. These four queries assert that the
 * caller holds the context's lock.
 */
#include "game/ai/queries/ai_queries.h"

#include <cassert>
#include <cfloat>
#include <cmath>

#include "engine/ai/class_registry.h"
#include "engine/ai/nav/ai_mesh.h"
#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/world.h"
#include "game/ai/attributes/ai_attributes.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/objects/entities/entity.h"

// The one shared instance, built on the first call and returned by reference, so whatever is set
// on it is seen by later callers. Until then its pointers are null and its hooks unset.
CAiQueryContext& AiQueryContext() {
    static CAiQueryContext context;
    return context;
}

// Ignores w, so points (w = 1) and directions (w = 0) can be mixed. AiLength inherits this.
float AiDot(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float AiLength(const Vec4& v) {
    return std::sqrt(AiDot(v, v));
}

Vec4 AiDifference(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

// Unlike AiNormalize, this keeps w as it is and does not check the divisor, so s must not be zero.
Vec4 AiDivide(const Vec4& v, float s) {
    return {v.x / s, v.y / s, v.z / s, v.w};
}

Vec4 AiNormalize(const Vec4& v) {
    const float length = AiLength(v);
    // Written as a negated comparison so that a NaN length also takes the fallback; `length <= 0`
    // would let it through.
    if (!(length > 0.0f)) return {0.0f, 0.0f, 1.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

// Exact comparison without a tolerance, w ignored. It detects segments without length and, in
// TraceSegment, whether the mesh moved the end point.
bool AiEqual(const Vec4& a, const Vec4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The low four bits move down by 8 places but 0x400000 moves by 9, so one shift cannot replace the
// tests. For example, 0x410000 gives 0x2100. Other flags add nothing: 0x200 and 0x400 belong to
// kAiQueryPhysicsFamily, yet leave the filter at 0.
uint32_t QueryFlagsToPhysicsFilter(uint32_t flags) {
    uint32_t filter = 0;
    if (flags & 0x400000u) filter |= 0x2000u;
    if (flags & 0x10000u) filter |= 0x100u;
    if (flags & 0x20000u) filter |= 0x200u;
    if (flags & 0x40000u) filter |= 0x400u;
    if (flags & 0x80000u) filter |= 0x800u;
    return filter;
}

namespace {

// The class check must come before the static_cast, which checks nothing itself. Null or an entity
// of another class gives null, so callers need a single test.
const CZorvaAiStimEntity* AsStim(const Kaim::CEntity* e) {
    return e && Kaim::IsAiClassOf(e, CZorvaAiStimEntity::MetaClass())
               ? static_cast<const CZorvaAiStimEntity*>(e)
               : nullptr;
}

const CZorvaAiBaseEntity* AsBase(const Kaim::CEntity* e) {
    return e && Kaim::IsAiClassOf(e, CZorvaAiBaseEntity::MetaClass())
               ? static_cast<const CZorvaAiBaseEntity*>(e)
               : nullptr;
}

// The querier's AI mesh: its path-data family's graph, when it has one with a loaded mesh.
const Kaim::CAiMeshData* QuerierMesh(const Kaim::CEntity* entity) {
    // Null here makes the callers skip the mesh test rather than fail it. In CanSeeSegment a
    // skipped test also does not count as a passed one.
    const CZorvaAiBaseEntity* base = AsBase(entity);
    if (!base || !base->pathDataFamily) return nullptr;
    const auto* graph = static_cast<const Kaim::CHierarchicalGraph*>(base->pathDataFamily);
    const Kaim::CAiMeshData* mesh = graph->MeshData();
    return mesh && mesh->Loaded() ? mesh : nullptr;
}

Kaim::CMeshVec MeshVec(const Vec4& v) {
    return {v.x, v.y, v.z};
}

// A stim entity with forceRaycast gets radius 0, which turns its sphere casts into rays and makes
// CanStandAt leave out the physics test. The trees and creature boxes still use the full radius.
float PhysicsRadius(float radius, const Kaim::CEntity* entity) {
    const CZorvaAiStimEntity* stim = AsStim(entity);
    return stim && stim->forceRaycast ? 0.0f : radius;
}

const ::CEntity* GameEntityOf(const Kaim::CEntity* entity) {
    const CZorvaAiStimEntity* stim = AsStim(entity);
    return stim ? stim->gameEntity : nullptr;
}

// A creature's box: centre, the three unit axes (width, height, length) and the half sizes grown by the
// radius.
struct CreatureBox {
    Vec4 centre;
    Vec4 axes[3];
    Vec4 half;
};

// Builds an orthonormal frame along the facing direction. Returns false, leaving the box unfilled,
// when the candidate has no usable direction; ForEachCreatureBox then passes over it.
bool MakeCreatureBox(const CZorvaAiBaseEntity& candidate, float radius, CreatureBox& box) {
    Vec4 axis;
    if (candidate.torsoOrientation) {
        // Degrees to radians. Yaw 0 with pitch 0 faces (0, 0, 1), yaw 90 faces (1, 0, 0), and
        // pitch 90 points straight up.
        const float yaw = candidate.torsoOrientation->yaw * 0.017453292f;
        const float pitch = candidate.torsoOrientation->pitch * 0.017453292f;
        axis = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch), 0.0f};
    } else {
        axis = candidate.FrontVector();
    }
    if (AiLength(axis) < 0.00001f) return false;
    const Vec4 length = AiNormalize(axis);
    // The look-at frame with world up: width along up x axis, height completing the frame.
    Vec4 width = {length.z, 0.0f, -length.x, 0.0f};
    // The width vanishes when the creature faces straight up or down, so the x axis stands in for
    // it; normalising alone would give (0, 0, 1).
    width = AiLength(width) < 0.00001f ? Vec4{1.0f, 0.0f, 0.0f, 0.0f} : AiNormalize(width);
    const Vec4 height = Vec3Cross(length, width);
    box.centre = candidate.PositionVector();
    box.axes[0] = width;
    box.axes[1] = {height.x, height.y, height.z, 0.0f};
    box.axes[2] = length;
    // Growing the box by the radius lets the sphere be tested as a mere point or ray. A width of
    // 0.8 and a radius of 0.3 give a half width of 0.7. At edges and corners this reaches a little
    // further than a true sphere would.
    box.half = {candidate.Width() * 0.5f + radius, candidate.Height() * 0.5f + radius,
                candidate.Length() * 0.5f + radius, 0.0f};
    return true;
}

// Points are taken relative to the centre, directions are only rotated. The axes are unit vectors
// at right angles, so distances along a ray are the same in box space and in the world.
Vec4 IntoBox(const CreatureBox& box, const Vec4& p, bool point) {
    const Vec4 d = point ? AiDifference(p, box.centre) : p;
    return {AiDot(d, box.axes[0]), AiDot(d, box.axes[1]), AiDot(d, box.axes[2]), point ? 1.0f : 0.0f};
}

bool Tracked(const Kaim::CEntity* querier, const Kaim::CEntity* candidate) {
    const CZorvaAiBaseEntity* base = AsBase(querier);
    if (!base || !base->tracked) return false;
    for (int32_t i = 0; i < base->trackedCount; ++i)
        if (base->tracked[i] == candidate) return true;
    return false;
}

// Calls `test` with each candidate's box until it answers false; false then.
template <typename Test>
bool ForEachCreatureBox(const CAiQueryContext& c, float radius, const Kaim::CEntity* querier, Test test) {
    // Without a world there are no creatures, so nothing can block.
    if (!c.world) return true;
    for (Kaim::CEntity* e : c.world->Entities()) {
        const CZorvaAiBaseEntity* candidate = AsBase(e);
        // The querier must be left out, or its own box would block every query that starts inside
        // it. Entities it tracks are left out by pointer comparison.
        if (!candidate || e == querier || Tracked(querier, e)) continue;
        CreatureBox box;
        if (!MakeCreatureBox(*candidate, radius, box)) continue;
        if (!test(box)) return false;
    }
    return true;
}

Vec4 Neg(const Vec4& v) {
    return {-v.x, -v.y, -v.z, v.w};
}

uint32_t CastLayer(uint32_t flags) {
    return (flags & kAiQueryLayer16) ? 16u : 14u;
}

bool TreesAllowSegment(const CAiQueryContext& c, const Vec4& start, const Vec4& end, float radius,
                       const Kaim::CEntity* entity, uint32_t flags, bool dynamic) {
    // A null tree counts as clear. `dynamic` selects the tree: true for the dynamic obstacles,
    // false for the fire areas.
    if (dynamic)
        return !c.dynamic || TreeSegmentClear(*c.dynamic, start, end, radius, entity, flags, nullptr);
    return !c.fire || TreeSegmentClear(*c.fire, start, end, radius, entity, flags, nullptr);
}

}  // namespace

bool CreatureBoxesClearSegment(const CAiQueryContext& c, const Vec4& start, const Vec4& end, float radius,
                               const Kaim::CEntity* entity) {
    // A segment without length is reported clear even inside a box; CreatureBoxesClearPoint is the
    // test for a single position.
    if (AiEqual(start, end)) return true;
    float length = 0.0f;
    // The direction has unit length, so `length` can serve as the ray's limit in world units.
    const Vec4 dir = AiNormalize(AiDifference(end, start));
    length = AiLength(AiDifference(end, start));
    return ForEachCreatureBox(c, radius, entity, [&](const CreatureBox& box) {
        float t = 0.0f;
        return !RayBoxEntry(IntoBox(box, start, true), IntoBox(box, dir, false), length, Neg(box.half),
                            box.half, t);
    });
}

bool CreatureBoxesClearPoint(const CAiQueryContext& c, const Vec4& point, float radius,
                             const Kaim::CEntity* entity) {
    return ForEachCreatureBox(c, radius, entity, [&](const CreatureBox& box) {
        const Vec4 p = IntoBox(box, point, true);
        // The faces belong to the box: with a half width of 0.7, a point at exactly 0.7 is blocked
        // if the other two axes are within range too.
        return !(std::fabs(p.x) <= box.half.x && std::fabs(p.y) <= box.half.y &&
                 std::fabs(p.z) <= box.half.z);
    });
}

bool CreatureBoxesTrace(const CAiQueryContext& c, const Vec4& start, const Vec4& end, float radius,
                        const Kaim::CEntity* entity, Vec4& reach) {
    if (AiEqual(start, end)) return true;
    const Vec4 dir = AiNormalize(AiDifference(end, start));
    const float length = AiLength(AiDifference(end, start));
    float best = FLT_MAX;
    // The callback answers true even on a hit, so that the walk goes on to the remaining boxes and
    // `best` ends as the nearest entry, not the first one found. An entry exactly at the end of
    // the segment does not count.
    ForEachCreatureBox(c, radius, entity, [&](const CreatureBox& box) {
        float t = 0.0f;
        if (RayBoxEntry(IntoBox(box, start, true), IntoBox(box, dir, false), length, Neg(box.half), box.half,
                        t) &&
            t < length && t < best)
            best = t;
        return true;
    });
    // FLT_MAX still in place means no box was entered; `reach` is then left untouched.
    if (best == FLT_MAX) return true;
    // The clamp keeps the stop from falling behind the start: an entry at 3.0 stops at 2.99, one
    // at 0.005 stops at 0.
    const float t = std::max(0.0f, best - 0.01f);
    reach = {start.x + dir.x * t, start.y + dir.y * t, start.z + dir.z * t, 1.0f};
    return false;
}

// True means blocked, the reverse of the clear tests. kAiQueryCast wins over kAiQueryVisibilityRay
// when both are set, and with neither set nothing is cast.
bool PhysicsBlocks(const CAiQueryContext& c, const Kaim::CPointWrapper& start, const Kaim::CPointWrapper& end,
                   uint32_t flags, float diameter, const Kaim::CEntity* entity) {
    const Vec4& a = start.position;
    const Vec4& b = end.position;
    const uint32_t filter = QueryFlagsToPhysicsFilter(flags);
    if (flags & kAiQueryCast) {
        if (diameter <= 0.0f) {
            if (AiEqual(a, b) || !c.physics.ray) return false;
            return c.physics.ray(a, b, CastLayer(flags), filter, nullptr, nullptr, nullptr);
        }
        if (!c.physics.sphere) return false;
        // The sphere is 0.001 smaller than asked, so a surface it would barely touch does not
        // block: a diameter of 0.6 casts a radius of 0.299. Equal end points are let through here,
        // because CanStandAt relies on a sweep that stays in place.
        return c.physics.sphere(a, b, diameter * 0.5f - 0.001f, CastLayer(flags), filter, nullptr, nullptr);
    }
    if (flags & kAiQueryVisibilityRay) {
        if (!c.physics.ray) return false;
        const CZorvaAiBaseEntity* base = AsBase(entity);
        // Filter bit 0x2 is added when the querier has an enabled vision attribute with flags[4]
        // clear. A querier that is no base entity, or has no vision, gets 0x1011.
        const bool opaque = base && base->vision && base->vision->enabled && !base->vision->flags[4];
        return c.physics.ray(a, b, 15u, opaque ? 0x1013u : 0x1011u, GameEntityOf(entity), nullptr, nullptr);
    }
    return false;
}

// True on a hit. For a ray, `hit` is the point the hook reports; for a sphere it is the centre at
// first contact, worked out from the swept distance: from (0, 0, 0) towards (10, 0, 0) with
// distance 4 it is (4, 0, 0).
bool PhysicsTrace(const CAiQueryContext& c, const Vec4& start, const Vec4& end, uint32_t flags,
                  float diameter, Vec4& hit, Vec4& normal) {
    if (AiEqual(start, end)) return false;
    const uint32_t filter = QueryFlagsToPhysicsFilter(flags);
    if (diameter <= 0.0f) {
        if (!c.physics.ray) return false;
        return c.physics.ray(start, end, CastLayer(flags), filter, nullptr, &hit, &normal);
    }
    if (!c.physics.sphere) return false;
    float distance = 0.0f;
    if (!c.physics.sphere(start, end, diameter * 0.5f - 0.001f, CastLayer(flags), filter | 0x1u, &distance,
                          &normal))
        return false;
    const Vec4 dir = AiNormalize(AiDifference(end, start));
    const float t = std::max(0.0f, distance);
    hit = {start.x + dir.x * t, start.y + dir.y * t, start.z + dir.z * t, 1.0f};
    return true;
}

bool CheckGroundContinuity(const CAiQueryContext& c, const Vec4& a, const Vec4& b,
                           const Kaim::CEntity* entity, Vec4& last, Vec4& normal) {
    float r = 0.2f;
    if (entity) {
        const CZorvaAiStimEntity* stim = AsStim(entity);
        if (stim && stim->width)
            r = stim->width->value * 0.5f;
        else
            r = 0.2f * (c.world ? c.world->OneMeter() : 1.0f);
    }
    // Also keeps the loop below finite, since a zero step would never use up `remaining`. `last`
    // and `normal` are not written on this path, so callers may read them only after a true
    // result.
    if (r <= 0.001f) return false;
    // Spheres of radius `step` are placed `step` apart, so neighbours overlap. With a width of
    // 0.8, r is 0.4 and step 0.52; a segment of length 3 leaves 1.959, giving four probes at 0.52,
    // 1.04, 1.56 and 2.08. Segments no longer than two steps are not probed at all.
    const float step = r * 1.3f;
    const Vec4 dir = AiNormalize(AiDifference(b, a));
    Vec4 p = {a.x + dir.x * step, a.y + dir.y * step, a.z + dir.z * step, 1.0f};
    float remaining = AiLength(AiDifference(b, a)) - 2.0f * step - 0.001f;
    // If the first probe already finds no ground, the result is the start point with a zero
    // normal.
    Vec4 lastPoint = a;
    Vec4 lastNormal = {0, 0, 0, 0};
    bool gap = false;
    // Without a physics layer there is nothing to probe: no gap.
    while (remaining > 0.0f && !gap && c.physics.contact) {
        Vec4 n = {0, 0, 0, 0};
        if (c.physics.contact(p, step, &n)) {
            lastPoint = p;
            lastNormal = n;
            remaining -= step;
            p = {p.x + dir.x * step, p.y + dir.y * step, p.z + dir.z * step, 1.0f};
        } else {
            gap = true;
        }
    }
    last = lastPoint;
    normal = lastNormal;
    return gap;
}

// With no flag set the answer is true, the opposite of CanSeeSegment. A selected mesh or tree that
// does not exist is passed over.
bool CanGoSegment(const CAiQueryContext& c, const Vec4& start, const Vec4& end, float radius,
                  const Kaim::CEntity* entity, uint32_t flags) {
    assert(!c.lock || c.lock->HeldByCaller());
    if (flags & kAiQueryMesh)
        if (const Kaim::CAiMeshData* mesh = QuerierMesh(entity))
            if (!mesh->TestSegment(MeshVec(start), MeshVec(end), nullptr)) return false;
    if ((flags & kAiQueryDynamic) && !TreesAllowSegment(c, start, end, radius, entity, flags, true))
        return false;
    if ((flags & kAiQueryFire) && !TreesAllowSegment(c, start, end, radius, entity, flags, false))
        return false;
    if ((flags & kAiQueryCreatures) && !CreatureBoxesClearSegment(c, start, end, radius, entity))
        return false;
    // The mask includes kAiQueryLayer16 and kAiQueryGround, so either of them alone also runs this
    // cast. Adding kAiQueryCast makes PhysicsBlocks take its ray or sphere branch whatever else is
    // in the flags.
    if ((flags & kAiQueryPhysicsFamily) &&
        PhysicsBlocks(c, Kaim::CPointWrapper(start), Kaim::CPointWrapper(end), flags | kAiQueryCast,
                      2.0f * PhysicsRadius(radius, entity), entity))
        return false;
    if (flags & kAiQueryGround) {
        Vec4 last, normal;
        if (CheckGroundContinuity(c, start, end, entity, last, normal)) return false;
    }
    return true;
}

// Follows the order of CanGoSegment with point tests, but without the ground sweep, which needs a
// segment.
bool CanStandAt(const CAiQueryContext& c, const Vec4& point, float radius, const Kaim::CEntity* entity,
                uint32_t flags) {
    assert(!c.lock || c.lock->HeldByCaller());
    if (flags & kAiQueryMesh)
        if (const Kaim::CAiMeshData* mesh = QuerierMesh(entity))
            if (!mesh->TestPoint(MeshVec(point), nullptr)) return false;
    if ((flags & kAiQueryDynamic) && c.dynamic &&
        !TreePointClear(*c.dynamic, point, radius, flags, entity, nullptr))
        return false;
    if ((flags & kAiQueryFire) && c.fire && !TreePointClear(*c.fire, point, radius, flags, entity, nullptr))
        return false;
    if ((flags & kAiQueryCreatures) && !CreatureBoxesClearPoint(c, point, radius, entity)) return false;
    if (flags & kAiQueryPhysicsFamily) {
        const float diameter = 2.0f * PhysicsRadius(radius, entity);
        // A zero diameter casts nothing: a ray from the point to itself.
        if (diameter > 0.0f && PhysicsBlocks(c, Kaim::CPointWrapper(point), Kaim::CPointWrapper(point),
                                             flags | kAiQueryCast, diameter, entity))
            return false;
    }
    return true;
}

bool CanSeeSegment(const CAiQueryContext& c, const Vec4& start, const Vec4& end, float radius,
                   const Kaim::CEntity* entity, uint32_t flags) {
    assert(!c.lock || c.lock->HeldByCaller());
    // Becomes true only when a selected test has run and passed, so a call with no flags, or with
    // the mesh flag and a querier without a mesh, answers false.
    bool result = false;
    if (flags & kAiQueryMesh) {
        if (const Kaim::CAiMeshData* mesh = QuerierMesh(entity)) {
            if (!mesh->TestSegment(MeshVec(start), MeshVec(end), nullptr)) return false;
            result = true;
        }
    }
    if (flags & kAiQueryLayer16) {
        // Passes the visibility flag alone instead of the caller's flags, which leads to the fixed
        // layer and filter of that branch. The diameter is 0, so `radius` has no effect on this
        // test.
        if (PhysicsBlocks(c, Kaim::CPointWrapper(start), Kaim::CPointWrapper(end), kAiQueryVisibilityRay,
                          0.0f, entity))
            return false;
        result = true;
    }
    if (flags & kAiQueryDynamic) {
        if (!TreesAllowSegment(c, start, end, radius, entity, flags, true)) return false;
        result = true;
    }
    // Last in the chain, so its answer is the final one, even when no earlier test ran.
    if (flags & kAiQueryFire) return TreesAllowSegment(c, start, end, radius, entity, flags, false);
    return result;
}

// Uses the shared context, so its lock must be held. A height of 1.6 lifts both ends by 1.6 in y.
bool AiLineTest(const Vec4& from, const Vec4& to, float height, uint32_t flags, const Kaim::CEntity* entity) {
    const Vec4 a = {from.x, from.y + height, from.z, 1.0f};
    const Vec4 b = {to.x, to.y + height, to.z, 1.0f};
    return CanSeeSegment(AiQueryContext(), a, b, 0.0f, entity, flags);
}

bool TraceSegment(const CAiQueryContext& c, const Vec4& start, const Vec4& end, float radius,
                  const Kaim::CEntity* entity, uint32_t flags, Vec4& reachOut, Vec4& normalOut) {
    assert(!c.lock || c.lock->HeldByCaller());
    // The working end point. If the mesh stops at 8 of 10 units and a creature is entered at 6,
    // reach becomes 5.99 and the physics sweep covers just that stretch. `ok` stays false once any
    // test has shortened it.
    Vec4 reach = {end.x, end.y, end.z, 1.0f};
    Vec4 normal = {0, 0, 0, 0};
    bool ok = true;
    if (flags & kAiQueryMesh) {
        if (const Kaim::CAiMeshData* mesh = QuerierMesh(entity)) {
            Kaim::CMeshVec to{};
            // A failed mesh trace counts as stopped at the start. The comparison below, not the
            // return value, decides whether the mesh blocked.
            if (!mesh->Trace(MeshVec(start), MeshVec(reach), radius + 0.001f, &to)) to = MeshVec(start);
            const Vec4 got = {to.x, to.y, to.z, 1.0f};
            if (!AiEqual(got, reach)) {
                reach = got;
                ok = false;
            }
        }
    }
    if ((flags & kAiQueryDynamic) && c.dynamic) {
        Vec4 hit = reach;
        if (!TreeTrace(*c.dynamic, start, reach, radius, hit, entity, flags, nullptr)) {
            reach = hit;
            ok = false;
        }
    }
    if ((flags & kAiQueryFire) && c.fire) {
        Vec4 hit = reach;
        if (!TreeTrace(*c.fire, start, reach, radius, hit, entity, flags, nullptr)) {
            reach = hit;
            ok = false;
        }
    }
    if (flags & kAiQueryCreatures) {
        Vec4 hit = reach;
        if (!CreatureBoxesTrace(c, start, reach, radius, entity, hit)) {
            reach = hit;
            ok = false;
        }
    }
    if (flags & kAiQueryPhysicsFamily) {
        Vec4 hit = reach, n = {0, 0, 0, 0};
        // Physics and ground are the two tests that supply a normal; a stop by the mesh, a tree or
        // a creature leaves it zero.
        if (PhysicsTrace(c, start, reach, flags | kAiQueryCast, 2.0f * PhysicsRadius(radius, entity), hit,
                         n)) {
            reach = hit;
            normal = n;
            ok = false;
        }
    }
    if (flags & kAiQueryGround) {
        Vec4 last, n;
        // Runs on the shortened segment. A gap pulls reach back to the last supported probe and
        // replaces a normal found by physics.
        if (CheckGroundContinuity(c, start, reach, entity, last, n)) {
            reach = last;
            normal = n;
            ok = false;
        }
    }
    // Written at the very end, so a caller may pass its start or end vector as the output.
    reachOut = reach;
    normalOut = normal;
    return ok;
}

bool RebaseHeight(Vec4& point, const ::CEntity* from, const ::CEntity* to) {
    if (!to || !from) return false;
    const CAiEntity* a = from->GetAiProxy(0);
    const CAiEntity* b = to->GetAiProxy(0);
    if (!a || !b) return false;
    // Takes off half the first height and adds half the second: y = 1.0 with heights 2.0 and 1.0
    // becomes 0.5. x and z stay.
    point.y = point.y - 0.5f * a->sizesIn[1] + 0.5f * b->sizesIn[1];
    return true;
}
