/*
 * Feels out the surfaces near a point with rays along the twelve edges of a cube and stores
 * position and normal of what they meet. Detect casts the edges along the first axis, lets
 * FindPlaneFacing look for a flat surface ahead, then casts the rest, whose hits AddHit drops when
 * they lie behind that surface. The hits live in a fixed array and are chained from newest to
 * oldest, so storing one allocates nothing. Both chain and plane last until Reset, which a fresh
 * probe therefore needs first.
 */
#include "game/objects/actors/surface_probe.h"

#include <cmath>

namespace {

constexpr float kSameDirection = 0.999f;
constexpr float kOnPlane = 0.001f;
constexpr uint32_t kHitsForAPlane = 4;

Vec4 Neg(const Vec4& v) {
    return {-v.x, -v.y, -v.z, -v.w};
}

// p + h (a + b + c).
Vec4 Corner(const Vec4& p, float h, const Vec4& a, const Vec4& b, const Vec4& c) {
    return Vec4Add(p, Vec4Scale(Vec4Add(Vec4Add(a, b), c), h));
}

}  // namespace

void CSurfaceProbe::Reset() {
    newest = oldest = nullptr;
    for (CProbeHit& hit : hits)
        hit = CProbeHit{};
    planeFound = 0;
}

void CSurfaceProbe::CastPair(const CSurfaceProbeParams& params, CPhysicsRay* ray, const Vec4& start,
                             float length, uint32_t layer, const Vec4& direction) {
    if (!ray) return;
    const Vec4 far = Vec4Add(start, Vec4Scale(direction, length));
    const Vec4 casts[2][2] = {{start, direction}, {far, Neg(direction)}};
    for (const auto& cast : casts) {
        // Origin, direction and length of the caller's ray are overwritten, and keep the values of
        // the last cast afterwards.
        ray->origin = cast[0];
        ray->direction = cast[1];
        ray->length = length;
        CQueryResult result;
        if (ray->CastWithFilterFlags(&result, layer)) AddHit(params, result, result.normal);
    }
}

// Takes the position from the result but the normal from its own argument. When every slot is in
// use the loop ends and the hit is dropped.
void CSurfaceProbe::AddHit(const CSurfaceProbeParams& params, const CQueryResult& result,
                           const Vec4& normal) {
    if (planeFound && Vec4Dot(plane, result.position) < 0.0f) return;
    for (CProbeHit& hit : hits) {
        if (hit.inUse) continue;
        // Wipes old links before the slot is chained in; as the newest hit it must have a null
        // previous.
        hit = CProbeHit{};
        hit.origin = params.origin;
        hit.result.position = result.position;
        hit.result.normal = normal;
        hit.inUse = 1;
        hit.next = newest;
        if (newest) newest->previous = &hit;
        newest = &hit;
        if (!oldest) oldest = &hit;
        return;
    }
}

void CSurfaceProbe::RemoveHit(CProbeHit& hit) {
    if (hit.previous)
        hit.previous->next = hit.next;
    else
        newest = hit.next;
    if (hit.next)
        hit.next->previous = hit.previous;
    else
        oldest = hit.previous;
    // Also clears inUse, which lets AddHit take the slot again.
    hit = CProbeHit{};
}

void CSurfaceProbe::RemoveNearDuplicates() {
    CProbeHit* hit = newest;
    while (hit) {
        CProbeHit* next = hit->next;
        for (CProbeHit* other = newest; other; other = other->next) {
            // Only normals are compared, so hits far apart on parallel surfaces count as
            // duplicates. Of three equal normals the two newer hits are removed in turn, and the
            // oldest then has no other to match.
            if (other != hit && Vec4Dot(other->result.normal, hit->result.normal) > kSameDirection) {
                RemoveHit(*hit);
                break;
            }
        }
        hit = next;
    }
}

void CSurfaceProbe::FindPlaneFacing(const Vec4& facing) {
    const CProbeHit* first = nullptr;
    Vec4 n = {};
    float d = 0.0f;
    uint32_t count = 0;
    for (const CProbeHit* hit = newest; hit; hit = hit->next) {
        if (Vec4Dot(hit->result.normal, facing) <= kSameDirection) continue;
        if (!first) {
            first = hit;
            n = hit->result.normal;
            d = -Vec4Dot(n, hit->result.position);
        }
        if (std::fabs(Vec4Dot(n, hit->result.position) + d) < kOnPlane) ++count;
    }
    // Four hits are what the A edges give on a flat wall met square on, one for each edge. A plane
    // found earlier is kept.
    if (count < kHitsForAPlane || planeFound) return;
    const Vec4& p0 = first->result.position;
    // For the normal (-1, 0, 0) and a hit at x = 2, d is -(-1 * 2) = 2, so points with x above 2
    // come out negative, which is behind.
    plane = {n.x, n.y, n.z, -(n.x * p0.x + n.y * p0.y + n.z * p0.z)};
    planeFound = 1;
}

void CSurfaceProbe::Detect(const CSurfaceProbeParams& params) {
    CPhysicsRay local;
    CPhysicsRay* ray = params.ray ? params.ray : &local;
    const float L = params.size;
    const float h = L * 0.5f;
    const Vec4& p = params.origin;
    const Vec4 A = params.axisA, B = params.axisB, C = params.axisC;
    const Vec4 nA = Neg(A), nB = Neg(B), nC = Neg(C);
    const uint32_t layer = params.layer;

    // For a cube of size 2 at the origin with its axes along x, y and z, h is 1, this corner is
    // (-1, 1, 1) and its A edge ends at (1, 1, 1). The axes must be of unit length for the rays to
    // end at the corners.
    const Vec4 backTopFront = Corner(p, h, nA, B, C);
    const Vec4 backBottomBack = Corner(p, h, nA, nB, nC);
    CastPair(params, ray, backTopFront, L, layer, A);
    CastPair(params, ray, Corner(p, h, nA, B, nC), L, layer, A);
    CastPair(params, ray, Corner(p, h, nA, nB, C), L, layer, A);
    CastPair(params, ray, backBottomBack, L, layer, A);

    FindPlaneFacing(nA);

    const Vec4 frontTopFront = Corner(p, h, A, B, C);
    const Vec4 frontBottomBack = Corner(p, h, A, nB, nC);
    CastPair(params, ray, backTopFront, L, layer, nC);
    CastPair(params, ray, backTopFront, L, layer, nB);
    CastPair(params, ray, backBottomBack, L, layer, C);
    CastPair(params, ray, backBottomBack, L, layer, B);
    CastPair(params, ray, frontTopFront, L, layer, nC);
    CastPair(params, ray, frontTopFront, L, layer, nB);
    CastPair(params, ray, frontBottomBack, L, layer, C);
    CastPair(params, ray, frontBottomBack, L, layer, B);
}
