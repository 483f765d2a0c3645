// View frustums: six clip planes built from a camera or a spot light, and the classification of
// axis-aligned boxes against them with a mask of the planes a box is known to lie inside.
#pragma once

#include <cstdint>

#include "engine/platform/fourcc.h"
#include "engine/platform/math/mathlib.h"

struct oxGfxCamera;
class oxGfxSpotLight;

struct oxGfxClipPlane {
    static constexpr uint32_t kTag = MemoryOrderFourCC("CLIP");
    // The plane through m's origin whose normal is the local normal v turned by m's axes.
    void FromMatrix(const Mat44& m, const Vec4& v);
    float Distance(const Vec4& p) const { return normal.x * p.x + normal.y * p.y + normal.z * p.z + d; }

    uint32_t tag = kTag;
    Vec4 normal = {0, 0, 0, 0};  // points to the inner side
    float d = 0.0f;
};

class oxGfxFrustum {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("FRUS");
    static constexpr uint32_t kAllInside = 63;
    enum : uint32_t { kOutside = 0, kIntersecting = 1, kInside = 2 };

    // Planes 0 left, 1 right, 2 bottom, 3 top, 4 near, 5 far, all facing in. Types 0 to 3 from the field
    // of view and planes, 4 and 5 from the view and projection matrices; other types change nothing.
    void FromCamera(oxGfxCamera& camera);
    // The cone of a spot light shining along its local +Z.
    void FromSpotLight(const oxGfxSpotLight& light);
    void FromSpot(const Mat44& world, float angularCutOff, float nearPlane, float farPlane);
    // 0 outside, 1 intersecting, 2 inside. mask: planes the box is known to lie inside, skipped; planes
    // found to hold it wholly are added.
    uint32_t ClassifyBox(const Vec4& boxMin, const Vec4& boxMax, uint32_t& mask) const;

    uint32_t tag = kTag;
    oxGfxClipPlane planes[6];
};
