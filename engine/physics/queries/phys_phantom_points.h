// Closest points of a phantom whose shape answers sphere queries (a trigger volume, a liquid surface):
// the other object's collision spheres, one list child after another with the child's key, are put to
// the phantom's shape, and each answer within the tolerance is a point. A silent shape for kit objects that
// must exist in the world (to carry a controller) but never touch anything.
#pragma once

#include <vector>

#include "compat/physics/kit.h"

// The transform of a body or phantom.
kit::Transform PhysObjectTransform(const kit::WorldObject& object);

// Points between `phantom` (its shape a user shape) and `other`: position on the other object, normal
// into the phantom's surface (world space), separation, the other object and the sphere's shape key.
// Scratch buffers are the caller's so that a step allocates nothing once they have grown.
struct oxPhysPhantomPointScratch {
    std::vector<kit::Vector4> spheres;
    std::vector<uint32_t> keys;
    std::vector<kit::Vector4> answers;
};
void PhysPhantomClosestPoints(const kit::Phantom& phantom, const kit::WorldObject& other, float tolerance,
                              kit::CdPointCollector& collector, oxPhysPhantomPointScratch& scratch);

// Bounds of the given box, no contact with anything.
class oxPhysSilentShapeQueries final : public kit::UserShapeQueries {
  public:
    oxPhysSilentShapeQueries(const kit::Vector4& min, const kit::Vector4& max) : min_(min), max_(max) {}
    void GetAabb(kit::Vector4& min, kit::Vector4& max) const override {
        min = min_;
        max = max_;
    }
    bool CastSegment(const kit::Vector4&, const kit::Vector4&, float, float, float&,
                     kit::Vector4&) const override {
        return false;
    }
    void CollideSpheres(const kit::Vector4*, int count, float, kit::Vector4* out, void*) const override {
        for (int i = 0; i < count; ++i)
            out[i] = {0, 1, 0, 3.4028235e38f};
    }

  private:
    kit::Vector4 min_, max_;
};
