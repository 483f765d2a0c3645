/*
 * Turns joint descriptions into kit constraints. A descriptor setter normalizes its axes and packs
 * them with the limits into a flat float block, whose layout depends on the kind and must match
 * what Build reads back. CreateConstraint passes that block through oxPhysBuildConstraint, which
 * checks the input, has Build call the kit factory, and sets the priority; breakability and the
 * world come last. Callers may also use oxPhysBuildConstraint directly with their own block, a
 * frame and a constraint to replace.
 */
#include "engine/physics/kit/phys_joint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/physics/data/phys_data_instance.h"

namespace {

constexpr float kHalfPi = 1.57079633f;
// A rotation axis this short or shorter leaves the basis as it is.
constexpr float kMinRotationAxis = 0.01f;
// Degrees of freedom of the generic constraint: linear 0..2, angular 3..5.
constexpr int kAngular = 3;

// Reads three floats; w is 1 for points and 0 for directions, so the frame's translation moves
// points but leaves directions alone.
Vec4 P(const float* p, float w) {
    return {p[0], p[1], p[2], w};
}

kit::Vector4 ToKit(const Vec4& v) {
    return {v.x, v.y, v.z, v.w};
}

float Length3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The unit direction, or (0, 0, 0) for a null vector.
Vec4 Unit3(const Vec4& v) {
    const float length = Length3(v);
    return length > 0.0f ? Vec4{v.x / length, v.y / length, v.z / length, 0.0f} : Vec4{0, 0, 0, 0};
}

// The rows of the rotation that turns +Z onto the axis (Rodrigues), the identity when the turn's axis is
// 0.01 long or shorter.
void BasisTowards(const Vec4& axis, kit::Vector4 rows[3]) {
    // The axis ends up in row 2: for +X the rows become (0,0,-1), (0,1,0) and (1,0,0). This is why
    // Build uses linear freedom 2 for sliding along the axis and angular freedom 2 for turning
    // about it.
    const Vec4 a = Unit3(axis);
    Vec4 k = Vec3Cross({0, 0, 1, 0}, a);
    rows[0] = {1, 0, 0, 0};
    rows[1] = {0, 1, 0, 0};
    rows[2] = {0, 0, 1, 0};
    // Both vectors have unit length, so this length is the sine of the angle between them, and
    // 0.01 is about 0.57 degrees. Returning here also avoids building a rotation from a null axis.
    if (Length3(k) <= kMinRotationAxis) return;
    k = Unit3(k);
    // Rounding can push a.z slightly past 1, where acos would give NaN.
    const float angle = std::acos(std::clamp(a.z, -1.0f, 1.0f));
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    // Row i is the image of basis vector i.
    const float m[3][3] = {{t * k.x * k.x + c, t * k.x * k.y + s * k.z, t * k.x * k.z - s * k.y},
                           {t * k.x * k.y - s * k.z, t * k.y * k.y + c, t * k.y * k.z + s * k.x},
                           {t * k.x * k.z + s * k.y, t * k.y * k.z - s * k.x, t * k.z * k.z + c}};
    for (int i = 0; i < 3; ++i)
        rows[i] = {m[i][0], m[i][1], m[i][2], 0};
}

// A generic constraint frame at the pivot with the given rows.
kit::GenericConstraintInfo GenericAt(const Vec4& pivot, const kit::Vector4 rows[3]) {
    kit::GenericConstraintInfo info;
    for (int i = 0; i < 3; ++i)
        info.frame.rows[i] = rows[i];
    info.frame.rows[3] = {pivot.x, pivot.y, pivot.z, 1};
    return info;  // every range 0..0: all locked
}

// A range with min above max marks the degree of freedom as unlimited, in contrast to 0..0, which
// locks it.
void Free(kit::GenericConstraintInfo& info, int dof) {
    info.min[dof] = 1.0f;
    info.max[dof] = -1.0f;
}

// The straight path a point-to-path joint is set up with: every parameter names the origin, the tangent
// is +Z and the binormal +Y. The constraint keeps a reference to it, so it lives as long as the joint.
class CPointToPathBuildTimeCurve : public kit::PathCurve {
  public:
    kit::Vector4 GetPoint(float) const override { return {0, 0, 0, 1}; }
    float GetNearestPoint(float, const kit::Vector4&, kit::Vector4& point) const override {
        point = {0, 0, 0, 1};
        return 0.0f;
    }
    kit::Vector4 GetTangent(float) const override { return {0, 0, 1, 0}; }
    float GetStart() const override { return 0.0f; }
    float GetEnd() const override { return 1.0f; }
    float GetLengthFromStart(float) const override { return 1.0f; }
    kit::Vector4 GetBinormal(float) const override { return {0, 1, 0, 0}; }
    bool IsClosedLoop() const override { return false; }
    void GetPointsToDraw(std::vector<kit::Vector4>& points) const override { points.clear(); }
};

// Ragdoll limits below this cross product length take (0, 0, 1) as the cone's plane axis.
constexpr float kMinPlaneAxis = 0.0001f;

// Fills the axes and friction that cone and ragdoll joints share. Any angle limit the caller does
// not set afterwards keeps the default of RagdollConstraintInfo.
kit::RagdollConstraintInfo Ragdoll(const Vec4& pivot, const Vec4& twist, const Vec4& plane, float friction) {
    kit::RagdollConstraintInfo info;
    info.pivot = ToKit(pivot);
    info.twistAxis = ToKit(twist);
    info.planeAxis = ToKit(plane);
    info.friction = friction;
    return info;
}

// A missing body counts as fixed, since null stands for the world.
bool IsFixed(const kit::Body* body) {
    return !body || body->GetMotionType() == kit::kMotionFixed;
}

// At least one body must be non-null, because the fixed and ball cases read a transform from
// whichever exists; oxPhysBuildConstraint ensures this by refusing two fixed bodies. The points
// and directions in p go through the frame, while distances and angles are used as they are.
kit::Constraint* Build(kit::Body* a, kit::Body* b, uint32_t kind, float linearFriction, float angularFriction,
                       const float* p, const Mat44& frame) {
    auto point = [&](int at) { return Vec4MulMat44(P(p + at, 1.0f), frame); };
    auto direction = [&](int at) { return Vec4MulMat44(P(p + at, 0.0f), frame); };
    switch (kind) {
        case kPhysJointFixed: {
            // Held as the bodies are now, about body A's centre of mass.
            const kit::Body* anchor = a ? a : b;
            const kit::Transform t = anchor->GetTransform();
            const kit::Vector4 com = anchor->GetCenterOfMassWorld();
            // Neither p nor the frame is read here: the pose comes from the anchor body, and all
            // six degrees of freedom stay locked.
            kit::GenericConstraintInfo info = GenericAt({com.x, com.y, com.z, 1}, t.rows);
            return kit::Constraint::CreateGeneric(a, b, info);
        }
        case kPhysJointSlider:
            return kit::Constraint::CreatePrismatic(a, b, ToKit(point(0)), ToKit(direction(4)), p[8], p[9],
                                                    linearFriction);
        case kPhysJointHinge: {
            // Both limits must be real for a limited hinge. If either equals the no-limit value
            // exactly, the generic form below is built and the other limit is not used.
            if (p[10] != kPhysJointNoLimit && p[11] != kPhysJointNoLimit)
                return kit::Constraint::CreateLimitedHinge(a, b, ToKit(point(0)), ToKit(direction(4)), p[10],
                                                           p[11], angularFriction);
            kit::Vector4 rows[3];
            BasisTowards(direction(4), rows);
            kit::GenericConstraintInfo info = GenericAt(point(0), rows);
            // Index 3 + 2 = 5 is the turn about the hinge axis; the other five degrees of freedom
            // stay locked at 0..0.
            Free(info, kAngular + 2);
            info.friction[kAngular + 2] = angularFriction;
            return kit::Constraint::CreateGeneric(a, b, info);
        }
        case kPhysJointCylindrical: {
            kit::Vector4 rows[3];
            BasisTowards(direction(4), rows);
            kit::GenericConstraintInfo info = GenericAt(point(0), rows);
            // Sliding along the axis is bounded by p[8]..p[9], which SetCylindrical fills with 0
            // and the distance between its two points.
            info.min[2] = p[8];
            info.max[2] = p[9];
            // As with the hinge, one no-limit value frees the whole turn; the slide range is
            // unaffected.
            if (p[10] == kPhysJointNoLimit || p[11] == kPhysJointNoLimit) {
                Free(info, kAngular + 2);
            } else {
                info.min[kAngular + 2] = p[10];
                info.max[kAngular + 2] = p[11];
            }
            info.friction[2] = linearFriction;
            info.friction[kAngular + 2] = angularFriction;
            return kit::Constraint::CreateGeneric(a, b, info);
        }
        case kPhysJointBall: {
            const kit::Body* anchor = a ? a : b;
            // The linear degrees of freedom stay locked at the pivot. With all three rotations
            // free, the anchor's orientation merely supplies axes for the friction.
            kit::GenericConstraintInfo info = GenericAt(point(0), anchor->GetTransform().rows);
            for (int i = kAngular; i < kAngular + 3; ++i) {
                Free(info, i);
                info.friction[i] = angularFriction;
            }
            return kit::Constraint::CreateGeneric(a, b, info);
        }
        case kPhysJointCone: {
            const Vec4 twist = Unit3(direction(4));
            // The cross product with +Y gives a plane axis perpendicular to the twist. It vanishes
            // when the twist runs along Y, and there (0, 0, 1) is perpendicular as well.
            const Vec4 cross = Vec3Cross({0, 1, 0, 0}, twist);
            const Vec4 plane = Length3(cross) < kMinPlaneAxis ? Vec4{0, 0, 1, 0} : Unit3(cross);
            kit::RagdollConstraintInfo info = Ragdoll(point(0), twist, plane, angularFriction);
            // A cone of a quarter turn with the plane limits wide open at plus and minus a quarter
            // turn; the twist limits are not touched.
            info.coneAngle = kHalfPi;
            info.planeMin = -kHalfPi;
            info.planeMax = kHalfPi;
            return kit::Constraint::CreateRagdoll(a, b, info);
        }
        case kPhysJointStiffSpring:
            return kit::Constraint::CreateStiffSpring(a, b, ToKit(point(0)), ToKit(point(4)));
        case kPhysJointRagdoll: {
            // Vectors are packed in threes here, without a w, so the axes start at 3 and 6 instead
            // of 4 and 8. The order has to stay in step with SetRagdoll.
            kit::RagdollConstraintInfo info = Ragdoll(point(0), direction(3), direction(6), angularFriction);
            info.coneAngle = p[9];
            info.twistMin = p[10];
            info.twistMax = p[11];
            // The plane limits are stored as distances from a quarter turn. With p[12] = 0.5 and
            // p[13] = 0.3 the range is about -1.27 to 1.07 radians, and larger values narrow it.
            info.planeMin = p[13] - kHalfPi;
            info.planeMax = kHalfPi - p[12];
            return kit::Constraint::CreateRagdoll(a, b, info);
        }
        case kPhysJointPointToPath: {
            auto* curve = new CPointToPathBuildTimeCurve;
            kit::Constraint* c = kit::Constraint::CreatePointToPath(a, b, ToKit(point(0)), curve,
                                                                    kit::Transform{}, linearFriction);
            // Drops the reference held since new. It must come after the factory call, or the
            // curve could be destroyed before the constraint has taken its own reference.
            curve->RemoveReference();  // the constraint holds the path from here on
            return c;
        }
        default:
            return nullptr;  // 7 is no joint
    }
}

}  // namespace

// ---- Descriptor ------------------------------------------------------------------------------------------

bool oxPhysJointDesc::Begin(uint32_t newKind) {
    if (filled) return false;
    kind = newKind;
    filled = true;
    return true;
}

void oxPhysJointDesc::SetFixed() {
    if (!Begin(kPhysJointFixed)) return;
    std::fill(params, params + 16, 0.0f);
}

// The slide runs from a towards b: a = (0,0,0) and b = (0,0,2) give the axis (0,0,1) and the range
// 0..2. Coinciding points give a null axis and the range 0..0.
void oxPhysJointDesc::SetSlider(const Vec4& a, const Vec4& b) {
    if (!Begin(kPhysJointSlider)) return;
    const Vec4 d = Vec4SubXYZ(b, a);
    const float distance = Length3(d);
    // Copying four floats at once relies on Vec4 being x, y, z, w in sequence; the w at params[3]
    // is not read by Build.
    std::memcpy(params, &a, sizeof(float) * 4);
    const Vec4 axis = Unit3(d);
    std::memcpy(params + 4, &axis, sizeof(float) * 4);
    params[8] = 0.0f;
    params[9] = distance;
}

void oxPhysJointDesc::SetHinge(const Vec4& pivot, const Vec4& axis, float min, float max) {
    if (!Begin(kPhysJointHinge)) return;
    std::memcpy(params, &pivot, sizeof(float) * 4);
    const float length = std::sqrt(Vec4Dot(axis, axis));
    // A zero axis is stored unchanged, which avoids a division by zero.
    const Vec4 unit = length > 0.0f ? Vec4Scale(axis, 1.0f / length) : axis;
    std::memcpy(params + 4, &unit, sizeof(float) * 4);
    params[10] = min;
    params[11] = max;
}

// Combines the slider's layout in 0..9 with the hinge's angles in 10 and 11, so one block carries
// both ranges. Passing kPhysJointNoLimit for either angle leaves the turn free.
void oxPhysJointDesc::SetCylindrical(const Vec4& a, const Vec4& b, float min, float max) {
    if (!Begin(kPhysJointCylindrical)) return;
    const Vec4 d = Vec4SubXYZ(b, a);
    std::memcpy(params, &a, sizeof(float) * 4);
    const Vec4 axis = Unit3(d);
    std::memcpy(params + 4, &axis, sizeof(float) * 4);
    params[8] = 0.0f;
    params[9] = Length3(d);
    params[10] = min;
    params[11] = max;
}

void oxPhysJointDesc::SetBall(const Vec4& pivot) {
    if (!Begin(kPhysJointBall)) return;
    std::memcpy(params, &pivot, sizeof(float) * 4);
    std::fill(params + 4, params + 8, 0.0f);
}

void oxPhysJointDesc::SetCone(const Vec4& pivot, const Vec4& axis) {
    if (!Begin(kPhysJointCone)) return;
    std::memcpy(params, &pivot, sizeof(float) * 4);
    const Vec4 unit = Unit3(axis);
    std::memcpy(params + 4, &unit, sizeof(float) * 4);
}

void oxPhysJointDesc::SetRagdoll(const Vec4& pivot, const Vec4& twistAxis, const Vec4& planeAxis, float a,
                                 float b, float c, float d, float e) {
    if (!Begin(kPhysJointRagdoll)) return;
    const Vec4 twist = Unit3(twistAxis), plane = Unit3(planeAxis);
    // The angles are not stored in argument order: c, d and e go to 9..11 as cone angle and twist
    // limits, while a and b go to 12 and 13 for the plane limits.
    const float values[14] = {pivot.x, pivot.y, pivot.z, twist.x, twist.y, twist.z, plane.x,
                              plane.y, plane.z, c,       d,       e,       a,       b};
    std::copy(values, values + 14, params);
}

kit::Constraint* oxPhysJointDesc::CreateConstraint(kit::Body* a, kit::Body* b, kit::World* world) const {
    if (!filled) return nullptr;
    // The identity frame leaves the stored points and axes where the setters put them, and with no
    // existing constraint no data instance is notified.
    kit::Constraint* c =
        oxPhysBuildConstraint(a, b, kind, linearFriction, angularFriction, params, kMat44Identity, nullptr);
    if (!c) return nullptr;
    // Done before the constraint joins the world, so it is never stepped in its unbreakable form.
    // With a null world it is still returned, just not added.
    if (flags & kFlagBreakable) c = oxPhysMakeBreakable(c, breakThreshold);
    if (world) world->AddConstraint(c);
    return c;
}

// ---- Builder ---------------------------------------------------------------------------------------------

kit::Constraint* oxPhysMakeBreakable(kit::Constraint* constraint, float threshold) {
    if (!constraint) return nullptr;
    constraint->MakeBreakable(threshold, true, constraint->GetSystemIndex());
    // This replaces the priority given by the builder, so a ragdoll built at 2 ends at 1 when made
    // breakable through here.
    constraint->SetPriority(1);
    return constraint;
}

// Replacement is all or nothing for the caller: on a null result the existing constraint is
// unchanged and its data instance has not been told. On success the old one is neither released
// nor taken out of a world here.
kit::Constraint* oxPhysBuildConstraint(kit::Body* a, kit::Body* b, uint32_t kind, float linearFriction,
                                       float angularFriction, const float* params, const Mat44& frame,
                                       kit::Constraint* existing) {
    // Looked up through the bodies of the existing constraint, which need not be a and b.
    oxPhysDataInstance* notifier = existing ? oxPhysFindConstraintNotifier(existing) : nullptr;
    if (!params || (IsFixed(a) && IsFixed(b))) return nullptr;
    if (kind > kPhysJointPointToPath || kind == kPhysJointNone7) return nullptr;
    kit::Constraint* c = Build(a, b, kind, linearFriction, angularFriction, params, frame);
    if (!c) return nullptr;
    c->SetPriority(kind == kPhysJointRagdoll ? 2 : 1);
    if (existing) {
        // The new instance takes the place of the old one in its data: index and breakability.
        c->dataIndex = existing->dataIndex;
        c->userData = existing->userData;
        // Calls MakeBreakable directly instead of oxPhysMakeBreakable, so the old removal setting
        // is carried over and a ragdoll keeps priority 2.
        if (existing->IsBreakable())
            c->MakeBreakable(existing->GetBreakThreshold(), existing->GetRemoveWhenBroken(),
                             existing->GetSystemIndex());
    }
    // Comes last so that the data instance sees the new constraint with its index, user data and
    // breakability already in place.
    if (notifier) notifier->OnConstraintRebuilt(c);
    return c;
}

oxPhysDataInstance* oxPhysFindConstraintNotifier(const kit::Constraint* constraint) {
    if (!constraint) return nullptr;
    // Body A is asked first, so when both bodies belong to data instances, A's is the one
    // returned.
    for (const kit::Body* body : {constraint->GetBodyA(), constraint->GetBodyB()})
        if (body)
            if (oxPhysDataInstance* instance = PhysGetDataInstance(*body)) return instance;
    return nullptr;
}
