/*
 * Decides, node by node, whether a graph walk goes on and what it brings back. Start clears the
 * old answer and hands over to the base walk; VisitNode then returns true to continue and false to
 * end. The generic traversal keeps the cheapest node its callbacks accept, while the crowd one
 * ends at the first node that passes its tests. The stand and zone tests are shared by all crowd
 * traversals.
 */
#include "game/ai/traversals/ai_traversals.h"

#include <cmath>
#include <new>

#include "game/ai/registry/ai_classes.h"

namespace {

CAiStandTest s_standTest = nullptr;
void* s_standUser = nullptr;
CAiZoneTest s_zoneTest = nullptr;

constexpr float kDegreesToRadians = 0.01745329f;

float Length(const Kaim::CMeshVec& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The zero vector stays zero.
Kaim::CMeshVec Normalised(const Kaim::CMeshVec& v) {
    const float length = Length(v);
    if (!(length > 0.0f)) return Kaim::CMeshVec{};
    return Kaim::CMeshVec{v.x / length, v.y / length, v.z / length};
}

}  // namespace

// Compares cosines, where a larger value means a smaller angle. With r 5, d 10 and a half-angle of
// 45 degrees the sphere adds asin(0.5) = 30, so the limit is 75 degrees (cosine 0.259): a centre
// 70 degrees off the axis (0.342) passes, one at 80 (0.174) does not.
bool SphereInCone(const Kaim::CMeshVec& centre, const Kaim::CMeshVec& apex, float r,
                  const Kaim::CMeshVec& axis, float range, float halfAngle) {
    const Kaim::CMeshVec toCentre{centre.x - apex.x, centre.y - apex.y, centre.z - apex.z};
    const float d = Length(toCentre);
    if (!(d <= r + range)) return false;
    const Kaim::CMeshVec n = Normalised(toCentre), m = Normalised(axis);
    // Keeps the ratio at 1 or below when the apex lies within the sphere, where asin would
    // otherwise have no answer.
    const float reach = std::fmax(d, r);
    // A point sphere at the apex takes up no angle.
    const float ratio = reach > 0.0f ? std::fmin(r / reach, 1.0f) : 0.0f;
    return n.x * m.x + n.y * m.y + n.z * m.z > std::cos(std::asin(ratio) + halfAngle);
}

// ---- Generic ----

const Kaim::CMetaClass* CHierarchicalGenericTraversal::GetMetaClass() const {
    static const Kaim::CMetaClass* meta =
        GameAiClass(Kaim::EClassKind::kHierarchicalTraversal, "CHierarchicalGenericTraversal");
    return meta;
}

bool CHierarchicalGenericTraversal::Start(const Kaim::CHierarchicalGraph& graph, const Kaim::CMeshVec& start,
                                          void* pathFinder) {
    found = 0;
    bestPoint = Kaim::CMeshVec{};
    probeDone = 0;
    bestCost = 3.402823466e+38f;
    return CHierarchicalGraphTraversal::Start(graph, start, pathFinder);
}

bool CHierarchicalGenericTraversal::VisitNode() {
    if (!NodeSearchReady() || NodeSearchBusy() || !PathFinder() || !evaluator || !evaluator->evaluate)
        return true;
    if (initialProbe && initialProbe->probe && !probeDone) {
        // Set before the call, so a probe that offers nothing is not asked again during this walk.
        probeDone = 1;
        float cost = 0.0f;
        Kaim::CMeshVec point{};
        uint8_t stop = 0;
        if (initialProbe->probe(&cost, &point, *this, threshold, &stop)) {
            found = 1;
            bestPoint = point;
            bestCost = cost;
            // The probe's stop counts only when it also offers a point, which is then the answer.
            if (stop) return false;
        }
    }
    float cost = 1.0f;
    uint8_t stop = 0;
    const Kaim::CMeshVec at = CurrentPosition();
    if (evaluator->evaluate(&cost, at, PathFinder(), *this, &stop)) {
        // The probe's point competes with the nodes: at probe cost 3, a node of 5 loses and one of
        // 2 replaces it. On equal costs the earlier one stays.
        if (!found || cost < bestCost) {
            bestPoint = at;
            bestCost = cost;
            found = 1;
        }
        // A positive threshold ends the walk at the first good enough node; the default of -1
        // turns this off.
        if (threshold > 0.0f && cost <= threshold) return false;
    }
    // The evaluator can end the walk even at a node it refused.
    return !stop;
}

// ---- Crowd ----

const Kaim::CMetaClass* CHierarchicalCrowdTraversal::GetMetaClass() const {
    static const Kaim::CMetaClass* meta =
        GameAiClass(Kaim::EClassKind::kHierarchicalTraversal, "CHierarchicalCrowdTraversal");
    return meta;
}

bool CHierarchicalCrowdTraversal::Start(const Kaim::CHierarchicalGraph& graph, const Kaim::CMeshVec& start,
                                        void* pathFinder) {
    found = 0;
    return CHierarchicalGraphTraversal::Start(graph, start, pathFinder);
}

void CHierarchicalCrowdTraversal::SetStandTest(CAiStandTest test, void* user) {
    s_standTest = test;
    s_standUser = user;
}

void CHierarchicalCrowdTraversal::SetZoneTest(CAiZoneTest test) {
    s_zoneTest = test;
}

// The distance and cone arithmetic comes first, so the host's callbacks run only for nodes that
// pass it. Both ends of the distance range are accepted.
bool CHierarchicalCrowdTraversal::VisitNode() {
    if (!HasCurrentNode() || !NodeSearchReady()) return true;
    const Kaim::CMeshVec at = CurrentPosition();
    const Kaim::CMeshVec offset{at.x - center.x, at.y - center.y, at.z - center.z};
    const float d = Length(offset);
    if (d < minDistance || d > maxDistance) return true;
    if (coneEnabled) {
        const bool inside =
            SphereInCone(at, center, radius, coneAxis, maxDistance, coneAngle * 0.5f * kDegreesToRadians);
        // A sphere that only overlaps the cone's edge counts as inside, so a search outside the
        // cone refuses it.
        if (inside != (insideCone != 0)) return true;
    }
    if (s_standTest && !s_standTest(at, radius, kStandFlags, s_standUser)) return true;
    if (zone) {
        const float point[4] = {at.x, at.y, at.z, 1.0f};
        // Without the host's zone test no node can be shown to lie in the zone.
        if (!s_zoneTest || !s_zoneTest(zone, point)) return true;
    }
    found = 1;
    result = at;
    return false;
}

// The cast to the base comes before the pointer becomes void*, so it must be turned back into that
// same base type. A failed allocation gives null.
void* NewHierarchicalGenericTraversal(const Kaim::CFactoryArgs& args) {
    (void)args;
    return static_cast<Kaim::CHierarchicalGraphTraversal*>(new (std::nothrow)
                                                               CHierarchicalGenericTraversal());
}

void* NewHierarchicalCrowdTraversal(const Kaim::CFactoryArgs& args) {
    (void)args;
    return static_cast<Kaim::CHierarchicalGraphTraversal*>(new (std::nothrow) CHierarchicalCrowdTraversal());
}
