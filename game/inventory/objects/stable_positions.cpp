/*
 * Turns the body of an object at rest towards a listed pose by changing its angular velocity,
 * never its position. Load reads the poses, and Init must follow, because it fills in each pose's
 * related body and builds the aim matrix the step compares against. Begin then claims the body's
 * update hook and contact action where they are free, and Update does the work at each physics
 * step through EvaluateStablePosition. Update and Manage share correctionApplied: the step writes
 * it, the frame reads it to set the not-pushable flag. End releases only what Begin claimed.
 */
#include "game/inventory/objects/stable_positions.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/vector_readers.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kDegrees = 0.017453292f;
constexpr float kHalfTurn = 3.14159265f;

// Two states without an animation of their own (-1: none).
constexpr CActorBehaviorStateRecord kTwoStates[2] = {{{0, 0}, -1}, {{0, 0}, -1}};

// The test is written as "not greater than" so that a NaN length takes the fallback as well as a
// zero one.
Vec4 Normalized(Vec4 v, const Vec4& fallback) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    if (!(length > 0.0f)) return fallback;
    return Vec4Scale(v, 1.0f / length);
}

Vec4 Cross(const Vec4& a, const Vec4& b, float w) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, w};
}

// The clamp keeps row 3, the translation, from ever being read as an axis.
Vec4 Row(const Mat44& m, int32_t index) {
    return m.r[std::clamp(index, 0, 2)];
}

Mat44 WithoutTranslation(Mat44 m) {
    m.r[3] = {0, 0, 0, 1};
    return m;
}

// The rotation part of a matrix applied to a direction (row vector times matrix).
Vec4 Rotate(const Vec4& v, const Mat44& m) {
    // Row 3 is left out, so a direction is turned but not moved: (1, 0, 0) comes out as row 0 of
    // the matrix.
    Vec4 out = Vec4Add(Vec4Add(Vec4Scale(m.r[0], v.x), Vec4Scale(m.r[1], v.y)), Vec4Scale(m.r[2], v.z));
    out.w = 0.0f;
    return out;
}

// The object's body steers only through the body it reports as its own: a pose that names another part
// has no angular velocity to read, and is skipped.
bool IsOwnBody(const oxPhysController& body, uint64_t related) {
    // A pose still has 0 here when Init found no rigid body to name, and it then applies to
    // whichever body is hooked.
    if (related == 0) return true;
    const auto* rigid = dynamic_cast<const oxPhysControllerPureDyn*>(&body);
    return rigid && related == rigid->rootHash;
}

}  // namespace

void CStablePosition::Read(CResourceBank* owner, const oxXMBNode& node) {
    condition.Read(owner, node.GetChildByName("ConditionForDeactivation"));
    relatedBody = ReadPropertyU64(node, "RelatedBody");
    const oxXMBNode aim = node.GetChildByName("_AimMatrix");
    XmbTransform transform{};
    ReadXmbTransform(aim, &transform);
    const Quat rotation = {transform.rotation[0], transform.rotation[1], transform.rotation[2],
                           transform.rotation[3]};
    // This is the squared length, so the 1e-6 limit below refuses quaternions shorter than 0.001.
    const float norm =
        rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z + rotation.w * rotation.w;
    // A missing or zero rotation aims at the body's own rest orientation.
    aimRotation = norm > 1e-6f ? rotation : kQuatIdentity;
    aimPosition = {transform.position[0], transform.position[1], transform.position[2], 0.0f};
    const int32_t axis = XmbReadInt(node, "AxisToEnforce", 2);
    // Bad data (a negative index, or past the reversed axes) falls back to the default axis.
    axisToEnforce = axis > 2 ? axis - 3 : axis;
    // Must use the raw index, not the reduced one. Index 4 gives axis 1 with sign -1; index 6
    // reduces to 3, which the range check below turns into axis 2 with sign 1.
    axisSign = axis > 2 ? -1.0f : 1.0f;
    if (axisToEnforce < 0 || axisToEnforce > 2) {
        axisToEnforce = 2;
        axisSign = 1.0f;
    }
    // Angles are kept in radians from here on, to match acos: the defaults become about 0.105 and
    // 1.047, and the velocity limit about 0.314 radians per second.
    minAngle = XmbReadFloat(node, "MinAngleCorrected", 6.0f) * kDegrees;
    maxAngle = XmbReadFloat(node, "MaxAngleCorrected", 60.0f) * kDegrees;
    maxCorrectionVelocity = XmbReadFloat(node, "MaxCorrectionVelocity", 18.0f) * kDegrees;
    damping = XmbReadFloat(node, "Damping", 0.9f);
    minSmoothFactor = XmbReadFloat(node, "MinSmoothFactor", 0.01f);
}

// HasConditions comes first, so a pose without conditions stays active whatever Evaluate would
// answer for an empty set.
bool CStablePosition::IsDeactivated(const CEntity* entity) const {
    return condition.HasConditions() && condition.Evaluate(entity);
}

bool EvaluateStablePosition(const CStablePosition& position, const Mat44& body, float& angle, Vec4& target,
                            const CEntity* entity) {
    // A deactivated pose returns before angle and target are written, so callers may use them only
    // after a true result.
    if (position.IsDeactivated(entity)) return false;
    const Vec4 a = Vec4Scale(Row(body, position.axisToEnforce), position.axisSign);
    // The heading frame: the body's facing about the vertical, upright.
    Vec4 x, z;
    // A first axis within about 8 degrees of the vertical leaves too short a horizontal part to
    // give a steady facing, so the third axis supplies it instead.
    if (std::fabs(body.r[0].y) < 0.99f) {
        x = Normalized({body.r[0].x, 0.0f, body.r[0].z, body.r[0].w}, {1, 0, 0, 0});
        // A quarter turn in the horizontal plane: x = (1, 0, 0) gives z = (0, 0, 1), and the cross
        // product below then gives y = (0, 1, 0), straight up.
        z = {-x.z, 0.0f, x.x, 0.0f};
    } else {
        z = Normalized({body.r[2].x, 0.0f, body.r[2].z, body.r[2].w}, {0, 0, 1, 0});
        x = {z.z, 0.0f, -z.x, 0.0f};
    }
    const Vec4 y = Normalized(Cross(z, x, z.w), {0, 1, 0, 0});
    Mat44 heading = kMat44Identity;
    heading.r[0] = x;
    heading.r[1] = y;
    heading.r[2] = z;
    // The heading follows the body's facing, so the correction rights the body without forcing a
    // compass direction on it. The axis sign is applied to the body's axis only, not to this one.
    target = Row(Mat44Mul(position.aimMatrix, heading), position.axisToEnforce);
    const float d = Vec4Dot(a, target);
    // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos would
    // return NaN.
    angle = d >= 1.0f ? 0.0f : d <= -1.0f ? kHalfTurn : std::acos(d);
    // With the default window a tilt of 3 degrees is close enough to leave alone, and one of 90
    // degrees is too far over to be righted.
    return position.minAngle <= angle && angle <= position.maxAngle;
}

CBehaviorClassDesc CObjectStablePositionsBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("OEFP"),
    .defaultStartState = 0,
    .parent = &CObjectStaticBehavior::s_ClassDesc,
    .entityClass = &CInventoryObject::s_ClassDesc,
    .stateCount = 2,
    .size = sizeof(CObjectStablePositionsBehavior),
    .factory = &ConstructIn<CBehavior, CObjectStablePositionsBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kTwoStates,
};

void CObjectStablePositionsBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CObjectStaticBehavior::Load(owner, node);
    // Emptying the list before the resize gives each element fresh defaults, so a second Load
    // keeps nothing of the first.
    positions.clear();
    const oxXMBNode list = node.GetChildByName("StablePositions");
    const uint32_t count = list.GetArraySize();
    positions.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        positions[i].Read(owner, list.GetArrayItem(i));
}

void CObjectStablePositionsBehavior::ClearRuntime() {
    CObjectStaticBehavior::ClearRuntime();
    for (CStablePosition& position : positions)
        position.condition.Clear();
    positions.clear();
}

void CObjectStablePositionsBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CObjectStaticBehavior::Init();
    const auto* rigid = owner ? dynamic_cast<const oxPhysControllerPureDyn*>(owner->body) : nullptr;
    for (CStablePosition& position : positions) {
        position.condition.Resolve(owner ? owner->bank : nullptr);
        // After this the pose names the body's own root, which is what IsOwnBody compares with at
        // each step.
        if (position.relatedBody == 0 && rigid) position.relatedBody = rigid->rootHash;
        Mat44 rest = kMat44Identity;
        if (rigid) rigid->GetBodyRestTransform(position.relatedBody, rest);
        const Mat44 entity = owner ? owner->worldMatrix : kMat44Identity;
        const Mat44 aim = WithoutTranslation(Mat44FromQuat(position.aimRotation));
        // Takes the aim relative to the body's rest orientation in the world as it stands at Init.
        // If the two agree, aimMatrix has no rotation and the target is the heading frame's own
        // axis. The entity's translation ends up only in row 3, which Row does not read.
        position.aimMatrix = Mat44Mul(aim, Mat44InverseRigid(Mat44Mul(WithoutTranslation(rest), entity)));
    }
}

void CObjectStablePositionsBehavior::Begin(CBehavior* previous, int32_t& startState,
                                           int32_t (&arguments)[2]) {
    CObjectStaticBehavior::Begin(previous, startState, arguments);
    correctionApplied = 0;
    restoreBodyFlag = 0;
    oxPhysController* body = ActiveBody();
    // Without a body hooked stays null, and Update and Manage then do nothing of their own.
    if (!body) return;
    // A body another system already steers at each step keeps its own step.
    if (!body->updateHook) {
        body->updateHook = this;
        hooked = body;
    }
    if (!body->contactAction) {
        body->contactAction = this;
        acting = body;
    }
    // 1 means the flag was clear on entry and so is this behaviour's to switch. A body that was
    // already not pushable gets 0 and keeps its flag throughout.
    restoreBodyFlag = (body->flags & kPhysNotPushable) ? 0 : 1;
}

void CObjectStablePositionsBehavior::End(CBehavior* next) {
    if (acting) {
        // The slot is emptied only if it still holds this behaviour, so a later claimant is not
        // thrown out.
        if (acting->contactAction == this) acting->contactAction = nullptr;
        acting = nullptr;
    }
    if (hooked) {
        if (hooked->updateHook == this) hooked->updateHook = nullptr;
        if (restoreBodyFlag) hooked->flags &= ~uint32_t(kPhysNotPushable);
        hooked = nullptr;
    }
    correctionApplied = 0;
    CObjectStaticBehavior::End(next);
}

void CObjectStablePositionsBehavior::Manage() {
    CObjectStaticBehavior::Manage();
    if (!restoreBodyFlag || !hooked) return;
    // Several physics steps may run between two frames; the last one decides, as each step starts
    // by clearing correctionApplied.
    if (correctionApplied)
        hooked->flags |= kPhysNotPushable;
    else
        hooked->flags &= ~uint32_t(kPhysNotPushable);
}

void CObjectStablePositionsBehavior::Update(oxPhysController* controller, uint32_t phase,
                                            const oxPhysStepInfo& step, uint32_t) {
    if (phase != 0 || !controller || controller != hooked) return;
    // Cleared before the step time is tested, so a step of no length also counts as uncorrected.
    correctionApplied = 0;
    if (!(step.stepTime > 0.0f)) return;
    const float rate = 1.0f / step.stepTime;
    Mat44 body;
    controller->GetTransform(body);
    for (const CStablePosition& position : positions) {
        if (!IsOwnBody(*controller, position.relatedBody)) continue;
        float angle = 0.0f;
        Vec4 target;
        if (!EvaluateStablePosition(position, body, angle, target, owner)) continue;
        const Vec4 a = Vec4Scale(Row(body, position.axisToEnforce), position.axisSign);
        const Vec4 c = Cross(a, target, a.w);
        const float length = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z + c.w * c.w);
        // Parallel axes give no direction to turn about, and the division by length below needs
        // one. This ends the step instead of trying the next pose.
        if (length <= 0.0001f) return;
        const float window = position.maxAngle - position.minAngle;
        const float f = window > 0.0f ? std::clamp((angle - position.minAngle) / window, 0.0f, 1.0f) : 0.0f;
        // Full strength at the small end of the window, fading towards the large end. With the
        // default window, 33 degrees gives f = 0.5 and g = 0.76; at 60 degrees only
        // minSmoothFactor, 0.01, is left.
        const float g = std::min(1.0f - f * f + position.minSmoothFactor, 1.0f);
        // angle * rate is the speed that would close the whole angle in one step, so the limit is
        // what makes the turn gradual.
        const float speed = std::min(angle * rate * g, position.maxCorrectionVelocity);
        Vec4 omega;
        controller->GetAngularVelocity(omega);
        omega.w = 0.0f;
        Vec4 w = Vec4Scale(c, speed / length);
        w.w = 0.0f;
        // Added to omega below, this leaves w + damping * omega: with damping 0.9 the body keeps
        // nine tenths of its spin and gains the correction.
        const Vec4 change = Vec4Sub(w, Vec4Scale(omega, 1.0f - position.damping));
        // Through the body's own frame and back: the change is applied about the body's axes.
        const Vec4 local = Rotate(change, Mat44InverseRigid(body));
        controller->SetAngularVelocity(Vec4Add(omega, Rotate(local, body)));
        controller->WakeUp();
        correctionApplied = 1;
        // One pose steers per step, so the order of the list is the order of priority.
        return;
    }
}

// Holds for as long as this behaviour is the body's contact action, whether or not a pose is being
// corrected.
void CObjectStablePositionsBehavior::OverrideContactProperties(oxPhysController*,
                                                               kit::ContactProperties& properties) {
    properties.friction = kContactFriction;
    properties.restitution = kContactRestitution;
}

void RegisterStablePositionsBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterBehaviorClass(CObjectStablePositionsBehavior::s_ClassDesc);
}
