// The immersed part of a body's collision shape: the volume under a water plane fitted through the
// body's immersion points and the centroid of that part, in the body's own frame. Spheres are cut by a
// closed formula, capsules and small boxes by blends of the level cases weighted by the plane's tilt, large
// boxes exactly (the cut piece's faces summed), convex lists child by child.
#pragma once

#include <cstdint>

#include "compat/physics/kit.h"
#include "engine/platform/math/mathlib.h"

// One place where a body dips under a liquid surface, kept from step to step in its body's list.
struct ImmersionPoint {
    Vec4 contact{0, 0, 0, 1};  // world position of the point under the surface
    Vec4 surface{0, 0, 0, 1};  // the contact raised to the surface
    Vec4 normal{0, 1, 0, 0};   // out of the liquid
    float age = 0;             // seconds since the point's immersion last changed
    uint32_t shapeKey = 0;     // the body's sub-shape that produced the point
    uint32_t flags = 0;        // bit 0: not refreshed this step; bit 1: new, or of a partly immersed child
    Vec4 local{0, 0, 0, 1};    // the contact in the body's frame when reported
    ImmersionPoint* prev = nullptr;
    ImmersionPoint* next = nullptr;
};

namespace oxPhysLiquidSurfaceVolumeTools {

// A primitive cut by a plane given in its own frame; the normal points out of the water.
class CSplitPrimitive {
  public:
    virtual ~CSplitPrimitive() = default;
    virtual int GetPrimitiveType() const = 0;  // 0 sphere, 1 capsule, 2 box
    // The volume under the plane and its centroid (w is the caller's).
    virtual void Split(float& volume, Vec4& centroid) = 0;

    Vec4 planePoint{0, 0, 0, 1};
    Vec4 planeNormal{0, 1, 0, 0};
};

class CSplitSphere final : public CSplitPrimitive {
  public:
    explicit CSplitSphere(float r) : radius(r) {}
    int GetPrimitiveType() const override { return 0; }
    void Split(float& volume, Vec4& centroid) override;
    float radius;
};

// A capsule centred at the origin, its axis along y, taken as the cylinder of equal volume.
class CSplitCapsule final : public CSplitPrimitive {
  public:
    CSplitCapsule(float r, float length) : radius(r), segmentLength(length) {}
    int GetPrimitiveType() const override { return 1; }
    void Split(float& volume, Vec4& centroid) override;
    float radius;
    float segmentLength;
    float fullVolume = 0;
};

// A box centred at the origin.
class CSplitBox final : public CSplitPrimitive {
  public:
    CSplitBox(float hx, float hy, float hz) : halfExtents{hx, hy, hz, 1}, fullVolume(8 * hx * hy * hz) {}
    int GetPrimitiveType() const override { return 2; }
    void Split(float& volume, Vec4& centroid) override;
    Vec4 halfExtents;
    float fullVolume;
};

// Smallest half extent from which a box is cut exactly rather than by the blended formula.
constexpr float kExactBoxSplitExtent = 5.0f;
// Volumes below this are reported as nothing.
constexpr float kMinImmersedVolume = 1e-4f;

// Fits the water plane through the points (in list order), moves it into the primitive's frame with the
// world-to-shape matrix and splits the primitive. No point: nothing immersed.
void SplitByWaterPlane(float& volume, Vec4& centroid, CSplitPrimitive& primitive, const Mat44& worldToShape,
                       const ImmersionPoint* points);
void MakeSplitCapsule(float& volume, Vec4& centroid, const kit::Shape& capsule, const Mat44& worldToShape,
                      const ImmersionPoint* points);
void MakeSplitBox(float& volume, Vec4& centroid, const kit::Shape& box, const Mat44& worldToShape,
                  ImmersionPoint* points);
// By the shape's type; a convex list marks (bit 1) the points of its partly immersed children.
void ComputeImmersedVolume(float& volume, Vec4& centroid, const kit::Shape& shape, const Mat44& worldToShape,
                           ImmersionPoint* points);

// The half extents of a kit box (its surface, convex radius included).
Vec4 BoxHalfExtents(const kit::Shape& box);

}  // namespace oxPhysLiquidSurfaceVolumeTools
