/*
 * Keeps the hero turned towards a point or a locked target while he moves, and picks his animation
 * state from the direction he moves relative to his facing. Each Step takes the target from the
 * hero's fight lock, then steers, chooses the state and checks whether the target has been too far
 * away for too long. The bits of modeFlags decide which of these parts act: kEngaged gates the
 * whole step, kTargetMode chooses between target and fixed point, and kHold keeps the computed
 * velocities from the controller.
 */
#include "game/hero/behaviors/hero_lock_on.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"

namespace {

constexpr float kLockOnTwoPi = 2.0f * kPi;
constexpr float kLockOnMinFrameTime = 0.001f;
// A squared speed: the hero counts as still below about 0.032 units per second.
constexpr float kLockOnStillSpeedSquared = 0.001f;

// Indexed by state: idle 1900, forward 1901, side 1902, backward 1903, other side 1904.
constexpr CActorBehaviorStateRecord kLockOnStates[CHeroLockOnBehavior::kStateCount] = {
    {{0, 0}, 1900}, {{0, 0}, 1901}, {{0, 0}, 1902}, {{0, 0}, 1903}, {{0, 0}, 1904},
};

VoskarEntity* LockOnHero(const CBehavior& behavior) {
    return dynamic_cast<VoskarEntity*>(behavior.owner);
}

CCharacterPhysController* LockOnController(const VoskarEntity* hero) {
    return hero ? dynamic_cast<CCharacterPhysController*>(hero->body) : nullptr;
}

// The signed yaw from the frame's forward axis to the point, both flattened; positive towards +x of a frame
// facing +z. atan2 keeps it exact near zero, where the facing settles.
float LockOnYawToPoint(const Mat44& frame, const Vec4& point) {
    const float dx = point.x - frame.r[3].x;
    const float dz = point.z - frame.r[3].z;
    const Vec4& forward = frame.r[2];
    if (dx == 0.0f && dz == 0.0f) return 0.0f;
    // The first argument is the sideways part, the second the part ahead. Facing +z from the
    // origin, the point (1, 0, 1) gives atan2(1, 1), about 0.785 or an eighth of a turn.
    return std::atan2(forward.z * dx - dz * forward.x, forward.x * dx + forward.z * dz);
}

}  // namespace

CBehaviorClassDesc CHeroLockOnBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HSTM"),
    .defaultStartState = 0,
    .parent = &CHeroMainBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .classFlag = 1,  // the reserved word, which only this hero class sets
    .stateCount = kStateCount,
    .size = sizeof(CHeroLockOnBehavior),
    .factory = &ConstructIn<CBehavior, CHeroLockOnBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kLockOnStates,
};

void RegisterHeroLockOnBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CHeroLockOnBehavior::s_ClassDesc);
}

// Turns by a share of the remaining angle, sin(|a| / 4), so the motion eases out near the aim. For
// a = 0.5 and dt = 0.1 the share is 0.125 and the rate 0.62 radians per second. The share is at
// most 1, so a step does not overshoot.
float LockOnTurnRate(float a, float dt, float maxSpeed) {
    const float magnitude = std::fabs(a);
    float f = 0.0f;
    if (magnitude >= kLockOnTwoPi)
        f = kPi / 2.0f;
    else if (magnitude != 0.0f)
        f = magnitude * (kPi / 2.0f) * (1.0f / kLockOnTwoPi);
    // Guards the division by dt: a frame of 0.001 s or less gives no turn.
    if (!(dt > kLockOnMinFrameTime)) return 0.0f;
    // maxSpeed must not be negative, or the clamp's bounds would be reversed.
    return std::clamp(std::sin(f) * a / dt, -maxSpeed, maxSpeed);
}

int32_t LockOnDirectionState(float b) {
    // Brings a yaw in -pi..pi into 0..2 pi. The quarters below are centred on the axes, so forward
    // spans both ends of the range: -0.5 becomes 5.78 and is forward, while -1.57 becomes 4.71 and
    // is the other side.
    if (b < 0.0f) b += kLockOnTwoPi;
    if (b > kLockOnTwoPi) return -1;
    if (b < 0.7854f || b >= 5.4978f) return CHeroLockOnBehavior::kForward;
    if (b < 2.3562f) return CHeroLockOnBehavior::kSide;
    if (b < 3.9270f) return CHeroLockOnBehavior::kBackward;
    return CHeroLockOnBehavior::kOtherSide;
}

void CHeroLockOnBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CHeroMainBehavior::Load(owner, node);
    const oxXMBNode defaults = node.GetChildByName("DefaultSetup");
    setup.cancelLockDist = XmbReadFloat(defaults, "CancelLockDist", 6.0f);
    setup.cancelLockTimeOut = XmbReadFloat(defaults, "CancelLockTimeOut", 2.0f);
    // Used directly as radians per second by Steer, with no conversion from degrees.
    setup.maxAngularSpeed = XmbReadFloat(defaults, "MaxAngularSpeed", 2.0f);
    setup.maxLinearSpeed = XmbReadFloat(defaults, "MaxLinearSpeed", 2.0f);
    target = nullptr;
}

void CHeroLockOnBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Begin(previous, startState, arguments);
    // The caller's pair is one node id, low word first.
    const int64_t node =
        static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(arguments[1])) << 32) |
                             static_cast<uint32_t>(arguments[0]));
    // The unsigned casts keep a negative low word from filling the high word with sign bits: the
    // pair (-1, 0) gives 4294967295, and (-1, -1) gives -1.
    PlayAnimById(node, -1);
    modeFlags |= kEngaged;
    angularVelocity = {0, 0, 0, 0};
    linearVelocity = {0, 0, 0, 0};
    // While this is set, Steer computes both velocities but does not pass them to the controller.
    modeFlags |= kHold;
    SetState(kIdle);
    // Steering uses these current speeds, which start from the loaded limits at each Begin.
    curLinearSpeed = setup.maxLinearSpeed;
    curAngularSpeed = setup.maxAngularSpeed;
    modeFlags &= ~(kTargetMode | kUseDesiredVelocity);
    modeFlags |= kDirectionStates;
    cancelTimer = 0.0f;
    droppedTarget = nullptr;
}

void CHeroLockOnBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::End(next);
    modeFlags &= ~kEngaged;
    // Clears the motion Steer may have set, so it does not outlast the behaviour.
    if (CCharacterPhysController* controller = LockOnController(LockOnHero(*this))) {
        controller->SetAngularVelocity({0, 0, 0, 0});
        controller->SetLinearVelocity({0, 0, 0, 0});
    }
}

void CHeroLockOnBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Manage();
    Step(GameFrameTime());
}

const char* CHeroLockOnBehavior::HeroStateName(int32_t s) const {
    static constexpr const char* kNames[kStateCount] = {"Idle", "Forward", "Side", "Backward", "OtherSide"};
    return s >= 0 && s < kStateCount ? kNames[s] : nullptr;
}

void CHeroLockOnBehavior::Step(float dt) {
    VoskarEntity* hero = LockOnHero(*this);
    if (!hero) return;
    CEntity* locked = hero->fightLock.GetCurrentEntity();
    // A lock engages the behaviour again after a lost target cleared the bit.
    if (!(modeFlags & kEngaged) && locked) modeFlags |= kEngaged;
    if (!(modeFlags & kEngaged)) return;
    target = locked;
    // A target dropped for staying away is not taken back from the fight lock until it comes within the
    // cancel distance again; otherwise the drop would last a single frame.
    if (target && target == droppedTarget) {
        if (FartherThanCancel(*target))
            target = nullptr;
        else
            droppedTarget = nullptr;
    }
    // In target mode there is nothing to face without a target, so steering stops for this frame.
    // In point mode the step goes on with aimPoint.
    if ((modeFlags & kTargetMode) && !target) {
        modeFlags &= ~kEngaged;
        return;
    }
    // Steering runs first so that the direction state can read the velocity just set. CheckCancel
    // runs last, so a target it drops was still used for this frame.
    Steer(dt);
    ChooseDirectionState();
    CheckCancel(dt);
}

Vec4 CHeroLockOnBehavior::DesiredVelocity() const {
    const VoskarEntity* hero = LockOnHero(*this);
    if (!hero) return {0, 0, 0, 0};
    Vec4 v = Vec4Scale(hero->GetMoveDirection(), curLinearSpeed * hero->GetMoveMagnitude());
    v.w = 0.0f;
    return v;
}

void CHeroLockOnBehavior::Steer(float dt) {
    VoskarEntity* hero = LockOnHero(*this);
    if (!hero) return;
    linearVelocity = DesiredVelocity();
    // Aims from where the hero will be after this frame. Moving at 2 along +x for 0.1 s puts him
    // at x = 0.2, so facing +z with the aim at (0, 0, 10) the yaw is about -0.02 instead of 0.
    Mat44 predicted = hero->worldMatrix;
    predicted.r[3] = Vec4AddXYZ(predicted.r[3], Vec4Scale(linearVelocity, dt));
    const Vec4 aim = (modeFlags & kTargetMode) && target ? target->worldMatrix.r[3] : aimPoint;
    const float a = LockOnYawToPoint(predicted, aim);
    const float w = LockOnTurnRate(a, dt, curAngularSpeed);
    angularVelocity = {0, w, 0, 0};
    if (modeFlags & kHold) return;
    if (CCharacterPhysController* controller = LockOnController(hero)) {
        controller->SetAngularVelocity(angularVelocity);
        controller->SetLinearVelocity(linearVelocity);
    }
}

void CHeroLockOnBehavior::ChooseDirectionState() {
    if (!(modeFlags & kDirectionStates)) return;
    const VoskarEntity* hero = LockOnHero(*this);
    if (!hero) return;
    Vec4 v{0, 0, 0, 0};
    if (modeFlags & kUseDesiredVelocity)
        v = DesiredVelocity();
    else if (const CCharacterPhysController* controller = LockOnController(hero))
        controller->GetLinearVelocity(v);
    // Vertical speed is left out, so a hero who only falls is idle. With no controller to ask, v
    // stays zero and the state is idle too.
    if (v.x * v.x + v.z * v.z + v.w * v.w < kLockOnStillSpeedSquared) {
        SetState(kIdle);
        return;
    }
    // Adding the velocity to the position makes a point in the direction of travel, so the same
    // yaw function gives the movement angle relative to his facing.
    const Vec4 point = Vec4AddXYZ(hero->worldMatrix.r[3], v);
    const int32_t next = LockOnDirectionState(LockOnYawToPoint(hero->worldMatrix, point));
    if (next >= 0) SetState(next);
}

void CHeroLockOnBehavior::CheckCancel(float dt) {
    if (!(modeFlags & kTargetMode) || !target) return;
    const VoskarEntity* hero = LockOnHero(*this);
    if (!hero) return;
    if (!FartherThanCancel(*target)) {
        // The time must pass without a break: one check within the distance starts the count
        // again.
        cancelTimer = 0.0f;
        return;
    }
    cancelTimer += dt;
    // Strictly greater: with a timeout of 2.0 and frames of 0.5 s, the fourth frame reaches 2.0
    // and the fifth drops the target.
    if (cancelTimer > setup.cancelLockTimeOut) {
        droppedTarget = target;
        target = nullptr;
    }
}

bool CHeroLockOnBehavior::FartherThanCancel(const CEntity& entity) const {
    const VoskarEntity* hero = LockOnHero(*this);
    if (!hero) return false;
    const Vec4 d = Vec4Sub(hero->worldMatrix.r[3], entity.worldMatrix.r[3]);
    // Compares squares to avoid a root. With a distance of 6 the limit is 36, and a target at
    // exactly 6 is not farther.
    return Vec4Dot(d, d) > setup.cancelLockDist * setup.cancelLockDist;
}
