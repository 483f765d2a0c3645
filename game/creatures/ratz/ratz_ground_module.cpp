/*
 * Turns and drives a grounded Ratz through its physics controller, on top of the standard NPC
 * locomotion. Begin undoes the rope, wall and controller state a previous behavior may have left
 * and requests a snap. ApplyPhysics then sets an angular velocity, by way of TurnTowards, and a
 * horizontal drive velocity. The code here writes no position or rotation itself: it leaves
 * velocities, mode bits and requests on the controller.
 */
#include "game/creatures/ratz/ratz_ground_module.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/creatures/ratz/ratz.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kSlowestTurn = 0.01f;
constexpr float kLastStepSlack = 0.001f;

// One row per state of the standard behavior, in its order. A row left out still compiles and is
// filled with the record's defaults.
constexpr CActorBehaviorStateRecord kGroundStates[CNpcStandardBehavior::kStateCount] = {
    {{0, 0}, -1},   {{0, 0}, 1000}, {{0, 0}, -1},   {{0, 0}, -1}, {{0, 0}, 1001},
    {{0, 0}, 1001}, {{0, 0}, 1001}, {{0, 0}, 1001}, {{0, 0}, -1}};

// Drops w alone. The y part stays, because TurnTowards flattens against the body's own up axis,
// which may be tilted.
Vec4 GroundDir(const Vec4& v) {
    return {v.x, v.y, v.z, 0};
}

}  // namespace

CBehaviorClassDesc CRatzGroundModule::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("RTSD"),
    .defaultStartState = kStand,
    .parent = &CNpcStandardBehavior::s_ClassDesc,
    .entityClass = &CRatz::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CRatzGroundModule),
    .factory = &ConstructIn<CBehavior, CRatzGroundModule>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kGroundStates,
};

void RegisterRatzGroundModuleClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CRatzGroundModule::s_ClassDesc);
}

CRatz* CRatzGroundModule::Ratz() const {
    return dynamic_cast<CRatz*>(owner);
}

// Null when the physics in use is not a Ratz controller; Begin goes through the Ratz's own
// controller instead.
CRatzPhysController* CRatzGroundModule::Body() const {
    return dynamic_cast<CRatzPhysController*>(m_UsePhysics);
}

void CRatzGroundModule::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CRatz* ratz = Ratz();
    CRatzPhysController* body = ratz ? ratz->controller : nullptr;
    const CBehavior* before = ratz ? ratz->previousBehavior : nullptr;
    if (body && before && before->classDesc && before->classDesc->code == MakeClassCode("NPSP")) {
        // Modes are bit numbers and need the shift, while requests such as kReqSnap are masks
        // already. Both bits are settled before the base Begin runs.
        body->mode &= ~(1u << CRatzPhysController::kModeHeldOnly);
        body->mode |= 1u << CRatzPhysController::kModeGroundLost;
    }
    CNpcStandardBehavior::Begin(previous, startState, arguments);
    if (!ratz) return;
    ratz->SetOnRope(false);
    ratz->onWall = false;
    if (body) body->request |= CRatzPhysController::kReqSnap;
}

void CRatzGroundModule::ApplyPhysics(bool moving, bool turning) {
    CRatzPhysController* body = Body();
    kit::World* world = oxPhysController::ManagerWorld();
    if (!body || !body->rootBody) return;
    // Without a manager world, it is enough that the root body is in some world.
    if (world ? !body->IsInWorld(world) : !body->rootBody->GetWorld()) return;
    // Standing, the locomotion asks for a turn only towards a move target (or through a turn animation),
    // so a Ratz held in place by its attack would never face a target a few tens of degrees off: a
    // standing Ratz always turns its body in place to the face direction.
    if (turning || state == kStand)
        TurnTowards(m_FaceDirection, m_TurnSpeed, -1.0f, 0, kArrivalTolerance);
    else
        body->SetAngularVelocity({0, 0, 0, 0});
    if (!moving) {
        body->DriveVelocity({0, 0, 0, 0});
        return;
    }
    // Dividing by the horizontal length keeps the full speed on a sloping direction: (0.6, 0.8, 0)
    // at speed 2 drives (2, 0, 0), not (1.2, 0, 0).
    Vec4 travel{m_Move.m_Direction.x, 0, m_Move.m_Direction.z, 0};
    const float l = std::sqrt(Vec4DotXYZ(travel, travel));
    travel = l > 0.0f ? Vec4Scale(travel, m_Move.m_Speed / l) : Vec4{0, 0, 0, 0};
    body->DriveVelocity(travel);
}

// Without a body it reports true, so a caller waiting for the turn is not held up. The step that
// closes the angle still returns false; arrival is reported by a later call that measures it.
bool CRatzGroundModule::TurnTowards(const Vec4& direction, float turnSpeed, float timeStep, int32_t mode,
                                    float tolerance) {
    CRatzPhysController* body = Body();
    if (!body) return true;
    const Mat44 m = body->WorldMatrix();
    const Vec4 up = GroundDir(m.r[1]);
    Vec4 forward = GroundDir(m.r[2]);
    forward = Vec4SubXYZ(forward, Vec4Scale(up, Vec4DotXYZ(forward, up)));
    const float lf = std::sqrt(Vec4DotXYZ(forward, forward));
    if (lf > 0.0f) forward = Vec4Scale(forward, 1.0f / lf);
    if (timeStep < 0.0f) timeStep = GameFrameTime();
    Vec4 d = Vec4SubXYZ(GroundDir(direction), Vec4Scale(up, Vec4DotXYZ(direction, up)));
    const float ld = std::sqrt(Vec4DotXYZ(d, d));
    if (ld > 0.0f) d = Vec4Scale(d, 1.0f / ld);
    float angle = std::fabs(SignedAngleAroundAxis(forward, d, up));
    // This is d x forward, so s is negative when the short way is a positive turn about up: with
    // up +y, forward +z and d +x, s is -1 and the sign below becomes +1.
    const Vec4 cross{d.y * forward.z - d.z * forward.y, d.z * forward.x - d.x * forward.z,
                     d.x * forward.y - d.y * forward.x, 0};
    const float s = Vec4DotXYZ(up, cross) + direction.w * m.r[1].w;
    // When the forced side is not the short way, the extra half turn keeps a small angle from
    // counting as arrived.
    if ((mode == 2 && s > 0.0f) || (mode == 1 && s <= 0.0f)) angle += 3.1415927f;
    if (tolerance > angle || (turnSpeed >= 0.0f && turnSpeed < kSlowestTurn)) {
        body->SetAngularVelocity({0, 0, 0, 0});
        return true;
    }
    // A negative speed closes the whole angle in one step. Otherwise the last step is slowed to
    // avoid overshoot: at 3 rad/s and a step of 1/60 s the reach is 0.05, so a remaining 0.03 is
    // turned at 1.8 rad/s.
    if (timeStep > 0.0f && (turnSpeed < 0.0f || angle <= turnSpeed * timeStep + kLastStepSlack))
        turnSpeed = angle / timeStep;
    const float sign = mode == 1 ? -1.0f : mode == 2 ? 1.0f : (s > 0.0f ? -1.0f : 1.0f);
    const Vec4 w = Vec4Scale(m.r[1], sign * turnSpeed);
    using C = CRatzPhysController;
    if (!body->HasMode(C::kModeFrameHeld) && !body->HasMode(C::kModeHoldRequested)) {
        body->SetAngularVelocity({w.x, w.y, w.z, 0});
        return false;
    }
    // In either hold mode the body gets no spin; the turn is left on the controller as an axis and
    // a rate.
    body->SetAngularVelocity({0, 0, 0, 0});
    const float lw = Vec4LengthXYZW(w);
    // A zero turn asks for nothing.
    if (lw > 0.0f) {
        body->turnAxis = Vec4Scale(w, 1.0f / lw);
        body->turnRate = std::sqrt(1.0f + w.x * w.x + w.y * w.y + w.z * w.z);
    }
    return false;
}
