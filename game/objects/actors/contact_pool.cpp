/*
 * Samples the surfaces around a creature by casting rays along the edges of a cube, and keeps the
 * hits in a list threaded through a fixed array. Detect drives the work: CastRay turns an edge
 * into two casts, Add links what they hit, and FindPlaneFacing reads the list after the first four
 * edges, so that a plane found there filters the hits of the other eight. Detect does not empty
 * the pool, so hits and plane carry over into the next probe unless Reset runs first.
 */
#include "game/objects/actors/contact_pool.h"

#include <cmath>

namespace {

// Between unit normals this dot product is an angle of about 2.6 degrees.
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

void CContactPool::Reset() {
    head = tail = nullptr;
    for (CContactRecord& record : records)
        record = CContactRecord{};
    filterFlag = 0;
}

void CContactPool::CastRay(const CSurfaceProbeParams& params, CPhysicsRay* ray, const Vec4& origin,
                           float length, uint32_t layer, const Vec4& direction) {
    if (!ray) return;
    const Vec4 far = Vec4Add(origin, Vec4Scale(direction, length));
    // The second cast runs the same edge backwards, to meet surfaces that face the other way: an
    // edge from x = 0 to x = 2 is cast from 0 along +x, then from 2 along -x.
    const Vec4 casts[2][2] = {{origin, direction}, {far, Neg(direction)}};
    for (const auto& cast : casts) {
        ray->origin = cast[0];
        ray->direction = cast[1];
        ray->length = length;
        CQueryResult result;
        if (ray->CastWithFilterFlags(&result, layer)) Add(params.origin, result.position, result.normal);
    }
}

void CContactPool::Add(const Vec4& source, const Vec4& point, const Vec4& normal) {
    // The point needs w = 1 for the plane's d to count. With the plane (-1, 0, 0, 2), a point at x
    // = 3 gives -3 + 2 = -1 and is dropped; one at x = 1 gives 1 and is kept.
    if (filterFlag && Vec4Dot(filterPlane, point) < 0.0f) return;
    for (CContactRecord& record : records) {
        if (record.inUse) continue;
        record = CContactRecord{};
        record.source = source;
        record.hit.position = point;
        record.hit.normal = normal;
        record.inUse = 1;
        record.next = head;
        if (head) head->previous = &record;
        head = &record;
        if (!tail) tail = &record;
        return;
    }
}

// The record must be linked in this pool: one with both links null is taken for the sole hit,
// which sets head and tail to null.
void CContactPool::Remove(CContactRecord& hit) {
    if (hit.previous)
        hit.previous->next = hit.next;
    else
        head = hit.next;
    if (hit.next)
        hit.next->previous = hit.previous;
    else
        tail = hit.previous;
    hit = CContactRecord{};
}

void CContactPool::RemoveNearDuplicates() {
    CContactRecord* hit = head;
    while (hit) {
        // Read before Remove, which clears the links of the record it drops.
        CContactRecord* next = hit->next;
        for (CContactRecord* other = head; other; other = other->next) {
            if (other != hit && Vec4Dot(other->hit.normal, hit->hit.normal) > kSameDirection) {
                Remove(*hit);
                break;
            }
        }
        hit = next;
    }
}

void CContactPool::FindPlaneFacing(const Vec4& facing) {
    const CContactRecord* first = nullptr;
    Vec4 n = {};
    float d = 0.0f;
    uint32_t count = 0;
    for (const CContactRecord* hit = head; hit; hit = hit->next) {
        if (Vec4Dot(hit->hit.normal, facing) <= kSameDirection) continue;
        if (!first) {
            first = hit;
            n = hit->hit.normal;
            d = -Vec4Dot(n, hit->hit.position);
        }
        // The first match counts itself at distance 0, so three more hits must lie within 0.001 of
        // its plane.
        if (std::fabs(Vec4Dot(n, hit->hit.position) + d) < kOnPlane) ++count;
    }
    if (count < kHitsForAPlane || filterFlag) return;
    const Vec4& p0 = first->hit.position;
    filterPlane = {n.x, n.y, n.z, -(n.x * p0.x + n.y * p0.y + n.z * p0.z)};
    filterFlag = 1;
}

void CContactPool::Detect(const CSurfaceProbeParams& params) {
    CPhysicsRay local;
    CPhysicsRay* ray = params.ray ? params.ray : &local;
    const float L = params.size;
    const float h = L * 0.5f;
    const Vec4& p = params.origin;
    const Vec4 A = params.axisA, B = params.axisB, C = params.axisC;
    const Vec4 nA = Neg(A), nB = Neg(B), nC = Neg(C);
    const uint32_t layer = params.layer;

    const Vec4 backTopFront = Corner(p, h, nA, B, C);
    const Vec4 backBottomBack = Corner(p, h, nA, nB, nC);
    CastRay(params, ray, backTopFront, L, layer, A);
    CastRay(params, ray, Corner(p, h, nA, B, nC), L, layer, A);
    CastRay(params, ray, Corner(p, h, nA, nB, C), L, layer, A);
    CastRay(params, ray, backBottomBack, L, layer, A);

    // Has to stand between the two groups of casts: it needs the hits of the A edges, and Add
    // tests the later hits against its plane.
    FindPlaneFacing(nA);

    const Vec4 frontTopFront = Corner(p, h, A, B, C);
    const Vec4 frontBottomBack = Corner(p, h, A, nB, nC);
    // Two opposite corners with two edges each cover the four edges of a face. Twelve edges cast
    // both ways give at most 24 hits, so an empty pool of fifty has room for them.
    CastRay(params, ray, backTopFront, L, layer, nC);
    CastRay(params, ray, backTopFront, L, layer, nB);
    CastRay(params, ray, backBottomBack, L, layer, C);
    CastRay(params, ray, backBottomBack, L, layer, B);
    CastRay(params, ray, frontTopFront, L, layer, nC);
    CastRay(params, ray, frontTopFront, L, layer, nB);
    CastRay(params, ray, frontBottomBack, L, layer, C);
    CastRay(params, ray, frontBottomBack, L, layer, B);
}
