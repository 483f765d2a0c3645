/*
 * Prices single steps of a path search by sweeping the AI world or measuring the asking entity's
 * enemies around the step. Each Factor turns a step into a plain number, and the matching
 * GetSegmentCost multiplies that number into the cost the caller passes in. CMetaConstraint
 * instead starts from 1 and runs through the table s_parts, whose order its segment form relies
 * on. The query context, the height hook and s_parts are shared by every constraint, so changing
 * one of them changes the price of later steps for all entities.
 */
#include "game/ai/constraints/ai_constraints.h"

#include <cmath>
#include <new>

#include "engine/ai/world.h"
#include "game/ai/attributes/ai_attributes.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/queries/ai_queries.h"
#include "game/ai/registry/ai_classes.h"

namespace ai_constraints_detail {

using Kaim::CVec3;

const CAiQueryContext* g_queries = nullptr;
// While this is null, CVampirzConstraint::Factor returns 1 for every entity, so the flag has no
// effect on the product until a hook is installed.
CVampirzConstraint::HeightOffsetOf g_heightOffsetOf = nullptr;

// Picks the context anew at each call, so a context set or cleared with SetConstraintQueryContext
// counts from the next sweep on.
const CAiQueryContext& Queries() {
    return g_queries ? *g_queries : AiQueryContext();
}

Vec4 ToVec4(const CVec3& v) {
    return {v.x, v.y, v.z, 1.0f};
}
float Distance(const CVec3& a, const CVec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
// Spares the square root where only a comparison is needed; limits compared with it must be
// squared too, such as 625 for a distance of 25.
float SquaredDistance(const CVec3& a, const CVec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
CVec3 Midpoint(const CVec3& from, const CVec3& to) {
    return {from.x + (to.x - from.x) * 0.5f, from.y + (to.y - from.y) * 0.5f,
            from.z + (to.z - from.z) * 0.5f};
}

// The class test has to come before the static_cast, which checks nothing itself. A null entity
// and one of another class both give null, so callers need a single test.
const CZorvaAiBaseEntity* AsBase(const Kaim::CEntity* entity) {
    return entity && Kaim::IsAiClassOf(entity, CZorvaAiBaseEntity::MetaClass())
               ? static_cast<const CZorvaAiBaseEntity*>(entity)
               : nullptr;
}

// Calls visit(enemy) for every enemy of the asking entity in its world.
template <class Visit>
void ForEachEnemy(const Kaim::CEntity* asking, Visit visit) {
    // An entity that is null or in no world has no enemies here: nothing is visited, and the
    // factors keep their starting values, 1 for avoiding and 2 for hiding.
    if (!asking || !asking->world) return;
    for (const Kaim::CEntity* other : asking->world->Entities()) {
        if (other == asking) continue;
        const CZorvaAiBaseEntity* base = AsBase(other);
        if (base && !base->IsFriendOf(asking)) visit(*base);
    }
}

// The attribute holds the full width, so a value of 1.2 gives a sphere radius of 0.6. An entity
// without the attribute counts as a point.
float HalfWidth(const Kaim::CEntity* entity) {
    const Kaim::CEntityWidth* w = entity ? entity->Find<Kaim::CEntityWidth>() : nullptr;
    return w ? w->value * 0.5f : 0.0f;
}

// The true is for the constraints that only change the price and never refuse a step. The cost is
// read as well as written, so the caller has to initialise it.
bool Multiply(float factor, float& cost) {
    cost *= factor;
    return true;
}

CAvoidEntityConstraint s_avoidEntity;
CHideConstraint s_hide;
CNoObstaclesConstraint s_noObstacles;
CVampirzConstraint s_vampirz;
CVampirzLinkConstraint s_vampirzLink;
Kaim::CConstraintShortestPath s_shortestPath;

// The order is a rule, not a matter of taste: the segment form takes entry 0 as the distance and
// loops from entry 1, and the edge form stops at the first refusal in this order.
CMetaConstraint::CPart s_parts[] = {
    {CMetaConstraint::kShortestPath, &s_shortestPath}, {CMetaConstraint::kVampirz, &s_vampirz},
    {CMetaConstraint::kVampirzLink, &s_vampirzLink},   {CMetaConstraint::kHide, &s_hide},
    {CMetaConstraint::kAvoidEntity, &s_avoidEntity},   {CMetaConstraint::kNoObstacles, &s_noObstacles},
};
// Holds the original instances index for index with s_parts, so that SetPartForTest can put one
// back. A part added or moved in one table must be added or moved in the other.
const Kaim::CConstraint* const kStaticParts[] = {&s_shortestPath, &s_vampirz,     &s_vampirzLink,
                                                 &s_hide,         &s_avoidEntity, &s_noObstacles};
// Must equal the length of both tables, since the loops run up to it without another check.
constexpr int32_t kPartCount = 6;

// Brings an overflowed product back to a finite number: kMaxCost x 10 is infinite and becomes
// kMaxCost. The negative limit is needed because the obstacle factor can turn the sign. A NaN
// fails both comparisons and comes back unchanged.
float ClampCost(float c) {
    if (c > CMetaConstraint::kMaxCost) return CMetaConstraint::kMaxCost;
    if (c < -CMetaConstraint::kMaxCost) return -CMetaConstraint::kMaxCost;
    return c;
}

}  // namespace ai_constraints_detail

using namespace ai_constraints_detail;

void SetConstraintQueryContext(const CAiQueryContext* context) {
    g_queries = context;
}

// ---- CAvoidEntityConstraint

const Kaim::CMetaClass* CAvoidEntityConstraint::GetMetaClass() const {
    // The class is looked up by kind and name, so this string has to match the name used in the
    // registry.
    return GameAiClass(Kaim::EClassKind::kConstraint, "CAvoidEntityConstraint");
}

float CAvoidEntityConstraint::Factor(const Kaim::CEntity* asking, const CVec3& from, const CVec3& to) {
    const CVec3 m = Midpoint(from, to);
    float f = 1.0f;
    ForEachEnemy(asking, [&](const CZorvaAiBaseEntity& enemy) {
        const float d = Distance(enemy.position, m);
        // The surcharge starts with a jump: an enemy at 5 adds nothing, one just inside adds about
        // 5, and one on the midpoint adds 10. Enemies at 2 and 4 give 1 + 8 + 6 = 15.
        if (d < 5.0f) f += 10.0f - d;
    });
    return f;
}

bool CAvoidEntityConstraint::GetSegmentCost(const Kaim::CEntity* asking, const CVec3& from, const CVec3& to,
                                            float& cost) const {
    return Multiply(Factor(asking, from, to), cost);
}

// ---- CHideConstraint

const Kaim::CMetaClass* CHideConstraint::GetMetaClass() const {
    return GameAiClass(Kaim::EClassKind::kConstraint, "CHideConstraint");
}

float CHideConstraint::Factor(const Kaim::CEntity* asking, const CVec3& from, const CVec3& to) {
    const CZorvaAiBaseEntity* base = AsBase(asking);
    const float r = base && base->vision ? base->vision->farDistance : 0.0f;
    float f = 2.0f;
    // Written as a negated test so that a NaN far distance also leaves here. It also keeps the
    // division by r below from meeting zero.
    if (!(r > 0.0f)) return f;
    const CVec3 m = Midpoint(from, to);
    ForEachEnemy(asking, [&](const CZorvaAiBaseEntity& enemy) {
        const float d = Distance(enemy.position, m);
        // With r 40 and an enemy of half width 0.5, the limit is 40.5. At distance 10 that enemy
        // adds 10 / 40 x 20 = 5, which gives 7 in all if it is the only one.
        if (d < HalfWidth(&enemy) + r) f += d / r * 20.0f;
    });
    return f;
}

bool CHideConstraint::GetSegmentCost(const Kaim::CEntity* asking, const CVec3& from, const CVec3& to,
                                     float& cost) const {
    return Multiply(Factor(asking, from, to), cost);
}

// ---- CNoObstaclesConstraint

const Kaim::CMetaClass* CNoObstaclesConstraint::GetMetaClass() const {
    return GameAiClass(Kaim::EClassKind::kConstraint, "CNoObstaclesConstraint");
}

float CNoObstaclesConstraint::Factor(const Kaim::CEntity* asking, const CVec3& from, const CVec3& to) {
    if (!asking) return 1.0f;
    const CZorvaAiBaseEntity* base = AsBase(asking);
    const uint32_t mask = base ? base->GetObstacleMask() : 0u;
    const float h = HalfWidth(asking);
    // Only the start of the step is measured, against 25 squared. Steps starting farther away are
    // passed without a sweep, which keeps the sweeps to the part of the path close to the entity.
    if (SquaredDistance(asking->position, from) > 625.0f) return 1.0f;
    uint32_t q = 0;
    // Any bit of the dynamic group in the entity's mask asks for both bits of 0x1800, while fire
    // is passed on as it is. With neither, there is nothing to sweep for; an entity that is no
    // game base entity has mask 0 and ends here too.
    if (mask & kAiQueryDynamic) q |= 0x1800;
    if (mask & kAiQueryFire) q |= kAiQueryFire;
    if (q == 0) return 1.0f;
    const CAiQueryContext& c = Queries();
    const bool free = CanGoSegment(c, ToVec4(from), ToVec4(to), h, asking, q);
    const bool near =
        SquaredDistance(asking->position, from) < 100.0f || SquaredDistance(asking->position, to) < 100.0f;
    // Within 10 of either end (100 is 10 squared), or without the mesh bit, the sweep alone
    // decides. Otherwise a blocked step still needs the mesh test below before it is refused.
    if (near || !(mask & kAiQueryMesh)) return free ? 1.0f : -1.0f;
    if (free) return 1.0f;
    // Far from both ends: blocked counts only when the AI mesh lets the entity reach the step's middle.
    return CanGoSegment(c, ToVec4(asking->position), ToVec4(Midpoint(from, to)), h, asking, kAiQueryMesh)
               ? -1.0f
               : 1.0f;
}

bool CNoObstaclesConstraint::GetSegmentCost(const Kaim::CEntity* asking, const CVec3& from, const CVec3& to,
                                            float& cost) const {
    // The refusal travels in the sign, so the cost passed in must be positive: 12 x -1 = -12 is
    // refused, 12 x 1 is accepted. The product is written back in both cases.
    cost *= Factor(asking, from, to);
    return !(cost < 0.0f);
}

// ---- CVampirzConstraint

void CVampirzConstraint::SetHeightOffsetOf(HeightOffsetOf hook) {
    g_heightOffsetOf = hook;
}

const Kaim::CMetaClass* CVampirzConstraint::GetMetaClass() const {
    return GameAiClass(Kaim::EClassKind::kConstraint, "CVampirzConstraint");
}

float CVampirzConstraint::Factor(const Kaim::CEntity* asking, const CVec3& from, const CVec3& to) {
    float H = 0.0f;
    if (!asking || !g_heightOffsetOf || !g_heightOffsetOf(asking, &H)) return 1.0f;
    auto f = [&](const CVec3& p) {
        Vec4 reach, normal;
        const Vec4 start = ToVec4(p), end{p.x, p.y - H, p.z, 1.0f};
        // A true result means the sphere reached the end, a full H below the point, without
        // touching anything. Otherwise reach holds where it stopped.
        if (TraceSegment(Queries(), start, end, 0.5f, asking, kAiQueryLayer16, reach, normal)) return 10.0f;
        if (!(H > 0.0f)) return 0.01f;
        const float c = Distance(CVec3{reach.x, reach.y, reach.z}, p);
        if (c <= 0.0f) return 0.01f;
        if (c >= H) return 10.0f;
        // Runs in a straight line from 0.01 at the ground to 10 at H. With H 4 and ground met 2
        // below, it gives 0.01 + 2 x 9.99 / 4 = 5.005.
        return 0.01f + c * 9.99f / H;
    };
    // Both ends count, so the factor lies between 0.0001, with both on the ground, and 100, with
    // nothing below either.
    return f(from) * f(to);
}

bool CVampirzConstraint::GetSegmentCost(const Kaim::CEntity* asking, const CVec3& from, const CVec3& to,
                                        float& cost) const {
    return Multiply(Factor(asking, from, to), cost);
}

// ---- CVampirzLinkConstraint

const Kaim::CMetaClass* CVampirzLinkConstraint::GetMetaClass() const {
    return GameAiClass(Kaim::EClassKind::kConstraint, "CVampirzLinkConstraint");
}

float CVampirzLinkConstraint::Factor(const Kaim::CEntity* asking, const CVec3& from, const CVec3& to) {
    Vec4 reach, normal;
    // Both ends are lowered by the sphere's own radius, so the top of the sphere runs along the
    // step itself.
    const Vec4 start{from.x, from.y - 1.5f, from.z, 1.0f}, end{to.x, to.y - 1.5f, to.z, 1.0f};
    return TraceSegment(Queries(), start, end, 1.5f, asking, kAiQueryLayer16, reach, normal)
               ? 1.0f
               : CMetaConstraint::kMaxCost;
}

bool CVampirzLinkConstraint::GetSegmentCost(const Kaim::CEntity* asking, const CVec3& from, const CVec3& to,
                                            float& cost) const {
    // A blocked link is priced out instead of refused: a cost of 2 times the largest float
    // overflows, is clamped back to kMaxCost, and the step stays allowed.
    cost = ClampCost(cost * Factor(asking, from, to));
    return true;
}

// ---- CMetaConstraint

const Kaim::CMetaClass* CMetaConstraint::GetMetaClass() const {
    return GameAiClass(Kaim::EClassKind::kConstraint, "CMetaConstraint");
}

const CMetaConstraint::CPart* CMetaConstraint::Parts(int32_t* count) {
    if (count) *count = kPartCount;
    return s_parts;
}

void CMetaConstraint::SetPartForTest(uint32_t flag, const Kaim::CConstraint* instance) {
    // Both the segment and the edge form read this table, so a replacement reaches every meta
    // constraint. The pointer is kept and not owned: it must stay valid until it is restored. A
    // flag that is in no entry changes nothing.
    for (int32_t i = 0; i < kPartCount; ++i)
        if (s_parts[i].flag == flag) s_parts[i].instance = instance ? instance : kStaticParts[i];
}

bool CMetaConstraint::GetSegmentCost(const Kaim::CEntity* asking, const CVec3& from, const CVec3& to,
                                     float& cost) const {
    // The incoming cost is not used: the product starts at 1 and overwrites it.
    float c = 1.0f;
    bool ok = true;
    if (flags & kShortestPath) {
        if (!s_parts[0].instance->GetSegmentCost(asking, from, to, c)) {
            cost = c;
            return false;
        }
    }
    for (int32_t i = 1; i < kPartCount; ++i) {
        if (!(flags & s_parts[i].flag)) continue;
        float f = 1.0f;
        // The part's return value is dropped on purpose of the product: each part starts from 1,
        // so f is its bare factor, and only the obstacle part's sign decides the result. With 12
        // so far and a factor of -1, the cost is -12 and the answer false.
        s_parts[i].instance->GetSegmentCost(asking, from, to, f);
        c = ClampCost(c * f);
        if (s_parts[i].flag == kNoObstacles) ok = !(f < 0.0f);
    }
    cost = c;
    return ok;
}

bool CMetaConstraint::GetEdgeCost(const Kaim::CEntity* asking, const Kaim::CPathEdge& edge,
                                  const Kaim::CHierarchicalGraph& graph, float& cost) const {
    float c = 1.0f;
    for (int32_t i = 0; i < kPartCount; ++i) {
        if (!(flags & s_parts[i].flag)) continue;
        float value = 1.0f;
        const bool partOk = s_parts[i].instance->GetEdgeCost(asking, edge, graph, value);
        // The refusing part's value is multiplied in before the loop ends, so the cost handed back
        // with false includes it. Unlike in the segment form, any part can refuse here.
        c = ClampCost(c * value);
        if (!partOk) {
            cost = c;
            return false;
        }
    }
    cost = c;
    return true;
}

// ---- Factories

namespace ai_constraints_detail {
template <class T>
void* MakeConstraint(const Kaim::CFactoryArgs& args) {
    (void)args;
    // The cast to the base comes before the pointer turns into void*, so whoever takes it back as
    // a CConstraint gets the right address. When memory runs out the result is null.
    return static_cast<Kaim::CConstraint*>(new (std::nothrow) T());
}
}  // namespace ai_constraints_detail

void* NewAvoidEntityConstraint(const Kaim::CFactoryArgs& args) {
    return MakeConstraint<CAvoidEntityConstraint>(args);
}
void* NewHideConstraint(const Kaim::CFactoryArgs& args) {
    return MakeConstraint<CHideConstraint>(args);
}
// The new object starts with kDefaultFlags, the distance and the obstacle test; other parts have
// to be switched on through its flags.
void* NewMetaConstraint(const Kaim::CFactoryArgs& args) {
    return MakeConstraint<CMetaConstraint>(args);
}
void* NewNoObstaclesConstraint(const Kaim::CFactoryArgs& args) {
    return MakeConstraint<CNoObstaclesConstraint>(args);
}
void* NewVampirzConstraint(const Kaim::CFactoryArgs& args) {
    return MakeConstraint<CVampirzConstraint>(args);
}
void* NewVampirzLinkConstraint(const Kaim::CFactoryArgs& args) {
    return MakeConstraint<CVampirzLinkConstraint>(args);
}
