/*
 * Sweeps a sphere from its last placement to the new one and gives each rigid dynamic hit an
 * impulse. Read loads the mass ramp and the angle, SetUp makes the sphere, and Update runs the
 * sweep and then stores the placement as the start of the next one. Teleport stores a placement
 * without sweeping, so a jump throws nothing.
 */
#include "game/creatures/fissure/dynamic_ejector.h"

#include <cmath>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_host.h"
#include "game/props/explosions/explosion_desc.h"

namespace {

constexpr float kStillSweep = 0.001f;
constexpr float kHalfPi = 1.5707964f;
// ApplyImpulse's mode for an impulse at a point.
constexpr uint32_t kPointImpulse = 3;

// v rotated about the unit axis by the angle (Rodrigues).
Vec4 Rotate(const Vec4& v, const Vec4& axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Vec4AddXYZ(Vec4AddXYZ(Vec4ScaleXYZ(v, c), Vec4ScaleXYZ(Vec4CrossXYZ(axis, v), s)),
                      Vec4ScaleXYZ(axis, Vec4DotXYZ(axis, v) * (1.0f - c)));
}

}  // namespace

CDynamicEjector::CDynamicEjector() : ramp(std::make_unique<CImpulseRamp>()), query_(new CPhysicsCastQuery) {}

CDynamicEjector::~CDynamicEjector() {
    Stop();
    delete query_;
}

bool CDynamicEjector::SortRamp(CImpulseRamp& ramp) {
    // Looks only for the first descending pair; Sort then orders the whole ramp, so the scan can
    // end there.
    for (int32_t i = 1; i < ramp.count; ++i)
        if (ramp.rows[i].mass < ramp.rows[i - 1].mass) {
            ramp.Sort();
            return false;
        }
    return true;
}

void CDynamicEjector::Read(CResourceBank* bank, const oxXMBNode& node) {
    ramp->Forget();
    ramp->Read(bank, node.GetChildByName("RampImpulse").GetChildByName("Ramp"));
    if (!SortRamp(*ramp))
        ObjectLog().Message(
            "Fissure definition: \"Ramp\" of \"RampImpulse\" is not in ascending \"Mass\" "
            "order; sorted\n");
    minVerticalAngle = XmbReadFloat(node, "MinVerticalAngle", kDefaultMinVerticalAngle);
    breakConstraint = ReadPropertyBool(node, "EjectorBreakConstraint", 1);
}

void CDynamicEjector::SetUp(const Mat44& placement, float r) {
    // Releases the sphere of an earlier SetUp before the pointer is overwritten. With a radius of
    // zero or less no new one is made, and Update then just records placements.
    Stop();
    radius = r;
    matrix = placement;
    if (r > 0.0f) shape_ = kit::CreateSphere(r);
    query_->SetShape(shape_);
    query_->layer = kQueryLayer;
}

void CDynamicEjector::Stop() {
    // The query lets go of the shape before its reference is released.
    if (query_) query_->SetShape(nullptr);
    if (shape_) shape_->RemoveReference();
    shape_ = nullptr;
}

void CDynamicEjector::Teleport(const Mat44& placement) {
    matrix = placement;
}

float CDynamicEjector::SpeedFactor(float v) {
    if (v <= 3.0f) return 0.2f;
    if (v >= 20.0f) return 3.0f;
    // At 11.5 m/s this gives 0.2 + 8.5 * 2.8 / 17 = 1.6, halfway between the two ends.
    return 0.2f + (v - 3.0f) * 2.8f / 17.0f;
}

Vec4 CDynamicEjector::EjectDirection(const Vec4& upRow, const Vec4& d, float minAngle) {
    const Vec4 up = Vec4NormalizedXYZ(upRow);
    const float c = Vec4DotXYZ(up, d);
    // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos has no
    // result.
    const float angle = c >= 1.0f ? 0.0f : c <= -1.0f ? 3.1415927f : std::acos(c);
    // The limit is measured from up, not from the plane: the default of 60 degrees allows 30
    // degrees from up, so a body hit level with the ejector is thrown 30 degrees off the vertical.
    const float maxAngle = kHalfPi - minAngle;
    if (!(angle > maxAngle)) return d;
    const Vec4 axis = Vec4NormalizedXYZ(Vec4CrossXYZ(up, d));
    // A direction straight against up gives no axis to tilt about, so up itself is used.
    if (Vec4LengthXYZ(axis) < 0.5f) return up;
    return Rotate(up, axis, maxAngle);
}

int32_t CDynamicEjector::Update(const Mat44& placement, float frameTime) {
    int32_t pushed = 0;
    if (shape_ && query_) {
        const Vec4 from = Vec4PointXYZ(matrix.r[3]);
        // A sphere looks the same at any rotation, so the sweep needs only the position.
        Mat44 start = kMat44Identity;
        start.r[3] = from;
        query_->SetDirectionTo(start, Vec4PointXYZ(placement.r[3]));
        const CPhysicsFlagFilter filter(kFilterFlags);
        if (query_->Run(&filter, 0)) {
            for (int32_t i = 0; i < query_->HitCount(); ++i) {
                const CQueryResult* hit = query_->GetHit(i);
                if (!hit) continue;
                auto* dynamic = dynamic_cast<oxPhysControllerPureDyn*>(hit->owner.controller);
                if (!dynamic || dynamic->GetType() != kPhysKindRigid) continue;
                Vec4 d = Vec4SubXYZ(hit->position, from);
                const float len = Vec4LengthXYZ(d);
                if (len >= kStillSweep) d = Vec4ScaleXYZ(d, 1.0f / len);
                // Speed is the distance to the hit over the frame time: 0.2 m in 0.02 s is 10 m/s.
                // A frame of a millisecond or less counts as speed 0, which still gives the factor
                // 0.2.
                const float v = frameTime > 0.001f ? len / frameTime : 0.0f;
                d = EjectDirection(matrix.r[1], d, minVerticalAngle);
                const float mass = dynamic->GetBodyMass(hit->owner.bodyHash, 2);
                const Vec4 impulse = Vec4ScaleXYZ(d, ramp->Evaluate(mass) * SpeedFactor(v));
                const Vec4 at = Vec4PointXYZ(hit->position);
                dynamic->ApplyImpulse(impulse, &at, hit->owner.bodyHash, kPointImpulse);
                ++pushed;
            }
        }
    }
    // Stored even when nothing was hit or no sphere exists, so the next sweep starts where this
    // one ended.
    matrix = placement;
    return pushed;
}
