// The AI world's point and segment queries: can a creature of a radius go straight from A to B, stand at
// a point, see from A to B, and how far along a segment does it get. A query-flag word selects up to six
// tests, run cheapest first and stopped at the first failure: the querier's AI mesh, the dynamic-obstacle
// tree, the fire-area tree, the other creatures' boxes, physics casts and a ground-continuity sweep.
//
// Threads: the AI thread inside the step, under the AI lock; main-thread callers hold the AI lock around
// the call. The trees' query counters make the queries non-reentrant.
#pragma once

#include <cstdint>

#include "compat/sys/sync.h"
#include "engine/platform/math/mathlib.h"
#include "game/ai/obstacles/ai_obstacles.h"

class CEntity;

namespace Kaim {
class CEntity;
class CWorld;

// The middleware's point record: a position handed to the physics test.
struct CPointWrapper {
    CPointWrapper() = default;
    explicit CPointWrapper(const Vec4& p) : position(p) {}
    Vec4 position = {0, 0, 0, 1};
    // The graph node the point is bound to (a refined goal on a node); none: 0xFFFFFFFF.
    uint32_t attachedNode = 0xFFFFFFFFu;
};
}  // namespace Kaim

// Bits of the query-flag word.
enum EAiQueryFlags : uint32_t {
    kAiQueryVisibilityRay = 0x1,  // the physics test casts the visibility ray (set by the queries)
    kAiQueryCast = 0x2,           // the physics test casts a ray or a sphere (set by the queries)
    kAiQueryMesh = 0x100,
    kAiQueryLayer16 = 0x200,
    kAiQueryGround = 0x400,
    kAiQueryDynamic = 0x800,
    kAiQueryFire = 0x4000,
    kAiQueryCreatures = 0x200000,
    kAiQueryPhysicsFamily = 0x4F0600,
};

// What the queries ask of the physics layer; unset hooks hit nothing (and the ground sweep finds no gap).
struct CAiQueryPhysics {
    // A ray from `from` to `to` on a layer with physics filter bits, the given game entity's bodies
    // ignored; true on a hit, with its point and normal.
    bool (*ray)(const Vec4& from, const Vec4& to, uint32_t layer, uint32_t filter, const ::CEntity* ignore,
                Vec4* point, Vec4* normal) = nullptr;
    // A sphere swept from `from` towards `to`; true when it touches anything, with the distance along the
    // sweep of the first contact and its normal.
    bool (*sphere)(const Vec4& from, const Vec4& to, float radius, uint32_t layer, uint32_t filter,
                   float* distance, Vec4* normal) = nullptr;
    // The closest points of a sphere placed at a point against the world, with the global collision filter
    // and tolerance 0; true when it touches something, with the contact normal. False also when the shape
    // cannot be made.
    bool (*contact)(const Vec4& at, float radius, Vec4* normal) = nullptr;
    // A sphere swept from `from` towards `to`: true when it touches anything, with the first contact's point
    // on the surface and its normal.
    bool (*sphereContact)(const Vec4& from, const Vec4& to, float radius, uint32_t layer, uint32_t filter,
                          Vec4* point, Vec4* normal) = nullptr;
    // The closest points between a sphere placed at a point and the world, each with its contact normal:
    // how many were written, at most `capacity`.
    int32_t (*closest)(const Vec4& at, float radius, Vec4* points, Vec4* normals, int32_t capacity) = nullptr;
};

// What the queries read: the AI sides of the two exchanges, the AI world and the physics layer.
struct CAiQueryContext {
    DynamicObstacles* dynamic = nullptr;
    FireAreas* fire = nullptr;
    Kaim::CWorld* world = nullptr;
    CAiQueryPhysics physics;
    // The lock that guards all of the above (the AI lock): whoever queries holds it, since the trees'
    // query counters make two queries at once on one tree unsound. Checked in debug builds; none: unchecked.
    const compat::CriticalSection* lock = nullptr;
};

// The context of the AI manager's world.
CAiQueryContext& AiQueryContext();

// The vector helpers; normalising a zero vector gives (0, 0, 1).
float AiDot(const Vec4& a, const Vec4& b);
float AiLength(const Vec4& v);
Vec4 AiDifference(const Vec4& a, const Vec4& b);
Vec4 AiDivide(const Vec4& v, float s);
Vec4 AiNormalize(const Vec4& v);
bool AiEqual(const Vec4& a, const Vec4& b);

uint32_t QueryFlagsToPhysicsFilter(uint32_t flags);

bool CanGoSegment(const CAiQueryContext& c, const Vec4& start, const Vec4& end, float radius,
                  const Kaim::CEntity* entity, uint32_t flags);
bool CanStandAt(const CAiQueryContext& c, const Vec4& point, float radius, const Kaim::CEntity* entity,
                uint32_t flags);
bool CanSeeSegment(const CAiQueryContext& c, const Vec4& start, const Vec4& end, float radius,
                   const Kaim::CEntity* entity, uint32_t flags);
// The AI world's line test: whether the line between the two points, each raised by `height`, is clear for
// the tests the flags select (a line with no test selected is not clear).
bool AiLineTest(const Vec4& from, const Vec4& to, float height, uint32_t flags, const Kaim::CEntity* entity);
// True when nothing stopped the sphere; `reach` the point it got to, `normal` the contact's (0 when none).
bool TraceSegment(const CAiQueryContext& c, const Vec4& start, const Vec4& end, float radius,
                  const Kaim::CEntity* entity, uint32_t flags, Vec4& reach, Vec4& normal);
// True when the sweep from A to B finds a gap in the ground; `last` and `normal` the last supported probe.
bool CheckGroundContinuity(const CAiQueryContext& c, const Vec4& a, const Vec4& b,
                           const Kaim::CEntity* entity, Vec4& last, Vec4& normal);
bool PhysicsBlocks(const CAiQueryContext& c, const Kaim::CPointWrapper& start, const Kaim::CPointWrapper& end,
                   uint32_t flags, float diameter, const Kaim::CEntity* entity);
bool PhysicsTrace(const CAiQueryContext& c, const Vec4& start, const Vec4& end, uint32_t flags,
                  float diameter, Vec4& hit, Vec4& normal);

// The other creatures' boxes (flag 0x200000): every base entity of the world but the querier and those it
// tracks, grown by the radius.
bool CreatureBoxesClearSegment(const CAiQueryContext& c, const Vec4& start, const Vec4& end, float radius,
                               const Kaim::CEntity* entity);
bool CreatureBoxesClearPoint(const CAiQueryContext& c, const Vec4& point, float radius,
                             const Kaim::CEntity* entity);
// True when clear; else `reach` is 0.01 before the nearest entry.
bool CreatureBoxesTrace(const CAiQueryContext& c, const Vec4& start, const Vec4& end, float radius,
                        const Kaim::CEntity* entity, Vec4& reach);

// The point moved from the mid-height of one entity's body to that of the other; false (unchanged)
// when `to` is null or either has no AI proxy.
bool RebaseHeight(Vec4& point, const ::CEntity* from, const ::CEntity* to);
