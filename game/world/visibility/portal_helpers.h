// Small tests shared by the portal world's sources.
#pragma once

#include "game/world/visibility/portals.h"

// The sphere reaches the polygon: within the radius of its plane and of each edge it lies beyond.
inline bool PolygonTouchesSphere(const CPortalPolygon& polygon, const Plane& plane,
                                 const BoundingSphere& sphere) {
    if (polygon.indexCount < 3) return false;
    Vec4 centre = sphere.centre;
    centre.w = 1.0f;
    if (FabsF(PlaneDistance(plane, centre)) > sphere.radius) return false;
    const Vec4 normal = PlaneNormal(plane);
    for (uint32_t i = 0; i < polygon.indexCount; ++i) {
        const Vec4& a = polygon.vertices[polygon.indices[i == 0 ? polygon.indexCount - 1 : i - 1]];
        const Vec4& b = polygon.vertices[polygon.indices[i]];
        const Plane edge = PlaneFromTriangle(a, b, Vec4AddXYZ(b, normal));
        if (PlaneDistance(edge, centre) <= 0.0f) continue;
        if (PointSegmentClosestT(centre, a, b, nullptr) > sphere.radiusSq) return false;
    }
    return true;
}

inline bool SpheresOverlap(const BoundingSphere& a, const BoundingSphere& b) {
    const Vec4 d = Vec4SubXYZ(a.centre, b.centre);
    const float r = a.radius + b.radius;
    return Vec4DotXYZ(d, d) <= r * r;
}

// The cell on the other side of the portal from the given one (null: the outside).
inline CPortalCell* FarSide(const CPortal& portal, const CPortalCell* from) {
    return from == portal.cell2 ? portal.cell1 : portal.cell2;
}
