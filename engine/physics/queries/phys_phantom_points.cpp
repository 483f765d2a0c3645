/*
 * Puts the collision spheres of one object to a phantom's shape, in the phantom's own space, and
 * hands the answers to a collector as world-space points. The spheres, their keys and the answers
 * are parallel arrays in the caller's scratch, matched by index.
 */
#include "engine/physics/queries/phys_phantom_points.h"

#include "engine/physics/kit/kit_convert.h"

kit::Transform PhysObjectTransform(const kit::WorldObject& object) {
    if (object.GetKind() == kit::WorldObject::Kind::kBody)
        return static_cast<const kit::Body&>(object).GetTransform();
    return static_cast<const kit::Phantom&>(object).GetTransform();
}

void PhysPhantomClosestPoints(const kit::Phantom& phantom, const kit::WorldObject& other, float tolerance,
                              kit::CdPointCollector& collector, oxPhysPhantomPointScratch& scratch) {
    const kit::Shape* shape = phantom.GetShape();
    kit::UserShapeQueries* queries = shape ? kit::GetUserShapeQueries(*shape) : nullptr;
    const kit::Shape* otherShape = other.GetShape();
    if (!queries || !otherShape || &other == &phantom) return;
    const Mat44 phantomToWorld = PhysFromKit(phantom.GetTransform());
    // From the other object's space to world to phantom space; vectors multiply on the left, so
    // the first factor applies first.
    const Mat44 toPhantom =
        Mat44Mul(PhysFromKit(PhysObjectTransform(other)), Mat44InverseRigid(phantomToWorld));
    scratch.spheres.clear();
    scratch.keys.clear();
    kit::GetCollisionSpheres(*otherShape, PhysToKit(toPhantom), scratch.spheres, scratch.keys);
    if (scratch.spheres.empty()) return;
    scratch.answers.resize(scratch.spheres.size());
    queries->CollideSpheres(scratch.spheres.data(), static_cast<int>(scratch.spheres.size()), tolerance,
                            scratch.answers.data(), nullptr);
    for (size_t i = 0; i < scratch.spheres.size(); ++i) {
        const kit::Vector4& s = scratch.spheres[i];
        const kit::Vector4& a = scratch.answers[i];
        // The negated comparison also drops a NaN distance. The early-out is read afresh for each
        // sphere because AddPoint may lower it.
        if (!(a.w <= tolerance) || a.w >= collector.earlyOutDistance) continue;
        const Vec4 n = Vec4MulMat44({a.x, a.y, a.z, 0}, phantomToWorld);
        // Centre minus normal times radius: centre y = 3, radius 1 and normal +Y give y = 2.
        const Vec4 deepest{s.x - a.x * s.w, s.y - a.y * s.w, s.z - a.z * s.w, 1};
        kit::CdPoint point;
        point.position = PhysToKit(MatrixTransformPoint(deepest, phantomToWorld));
        point.position.w = 1;
        point.normal = {-n.x, -n.y, -n.z, 0};
        point.distance = a.w;
        point.object = const_cast<kit::WorldObject*>(&other);
        point.shapeKey = scratch.keys[i];
        collector.AddPoint(point);
    }
}
