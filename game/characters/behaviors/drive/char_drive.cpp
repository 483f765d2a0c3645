/*
 * Runs a character's time at the wheel: it passes steering, throttle and brake to the vehicle,
 * blends the driving posture and holds the arms to the steering wheel. Manage repeats the input
 * and posture steps, while Begin and End switch the hands on and off around them. The hands follow
 * through a callback object inside the behavior, which the limb rig calls by pointer. Without a
 * vehicle the input and hand targets are skipped.
 */
#include "game/characters/behaviors/drive/char_drive.h"

#include <algorithm>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/body/ik/ik_maths.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/registry/class_registry.h"

namespace {

constexpr const char* kBlendLeft = "$_MainBlendInDrivingLeft";
constexpr const char* kBlendMiddle = "$_MainBlendInDrivingMiddle";
constexpr const char* kBlendRight = "$_MainBlendInDrivingRight";
constexpr int32_t kArmLimbs[2] = {0, 1};

constexpr CActorBehaviorStateRecord kDriveStates[1] = {{{0, 0}, -2}};

// Null when the owner is missing or is not a CCharacter, so callers have to test the result.
CLimbRig* RigOf(const CBehavior& behavior) {
    CCharacter* character = behavior.owner ? dynamic_cast<CCharacter*>(behavior.owner) : nullptr;
    return character ? character->limbRig : nullptr;
}

// The rig's own limb of the id; null when it has none (the rig's shared stand-in limb is never touched).
CIKLimb* OwnLimb(CLimbRig& rig, int32_t id) {
    for (CIKLimb* limb = rig.firstLimb; limb; limb = limb->next)
        if (limb->limbId == id) return limb;
    return nullptr;
}

}  // namespace

// `stateCount` has to match the length of kDriveStates, and `size` the class that the factory
// constructs.
CBehaviorClassDesc CCharDriveBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("CHDV"),
    .defaultStartState = 0,
    .parent = &CCharacterBehavior::s_ClassDesc,
    .entityClass = &CCharacter::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CCharDriveBehavior),
    .factory = &ConstructIn<CBehavior, CCharDriveBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kDriveStates,
};

void RegisterCharDriveBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The plain flag is enough because registration is confined to the main thread.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterBehaviorClass(CCharDriveBehavior::s_ClassDesc);
}

// When there is no vehicle or it gives no hand point, the limb keeps its previous target. A
// nonzero side asks for hand point 0, side zero for point 1.
void CSteeringWheelTarget::Target(CIKLimb& limb, const Mat44& root) {
    (void)root;
    if (!behavior || !behavior->vehicle) return;
    Mat44 point;
    if (!behavior->vehicle->SteeringWheelHandPoint(limb.side ? 0 : 1, point)) return;
    limb.targetPosition = point.r[3];
    limb.targetPosition.w = 0.0f;
    limb.targetRotation = QuatNormalizedCopy(ik::MatrixRotation(point));
}

void CCharDriveBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CCharacterBehavior::Load(bankOwner, node);
    // The attribute and its default are in km/h, while the field holds m/s: 36 in the file becomes
    // 10.
    maxHandBrakeSpeed = XmbReadFloat(node, "MaxSpeedToSetHandBrake", kDefaultMaxSpeedToSetHandBrake) *
                        kKilometresPerHourToMetresPerSecond;
}

void CCharDriveBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CCharacterBehavior::Begin(previous, startState, arguments);
    steering = throttle = brake = 0.0f;
    handBrake = false;
    // Sends the cleared inputs at once, so the vehicle does not wait for the first Manage.
    UpdateDriving();
    SetHandsIK(true);
}

void CCharDriveBehavior::End(CBehavior* next) {
    steering = throttle = brake = 0.0f;
    handBrake = false;
    // Runs after the inputs are cleared, so the vehicle is not left with the last throttle or
    // steering.
    UpdateDriving();
    // The limbs point at `wheelTarget`, a member of this behavior, so they have to let go before
    // the behavior is destroyed.
    SetHandsIK(false);
    CCharacterBehavior::End(next);
}

void CCharDriveBehavior::OnStateChanged(int32_t previous, int32_t current) {
    CCharacterBehavior::OnStateChanged(previous, current);
    if (current == 0 && OwnerDriver()) PushPosture(CDrivingPosture{});
}

// Only without a vehicle is the layer given a null reference; with one, it is left as it is.
void CCharDriveBehavior::LeaveState(int32_t s, int32_t next) {
    CCharacterBehavior::LeaveState(s, next);
    if (!vehicle)
        if (CActorAnimDriver* driver = OwnerDriver()) driver->PlayLayerRef(nullptr, layerId);
}

void CCharDriveBehavior::Manage() {
    CCharacterBehavior::Manage();
    UpdateDriving();
}

// The vehicle's graph for the key wins; the base class's graph serves when there is no vehicle or
// it has none.
const void* CCharDriveBehavior::GetAnimGraph() const {
    if (vehicle)
        if (const void* graph = vehicle->DriverAnimGraph(vehicleGraphKey)) return graph;
    return CCharacterBehavior::GetAnimGraph();
}

void CCharDriveBehavior::UpdateDriving() {
    if (!vehicle) return;
    // The current hand brake value goes into the rule along with the inputs, so the result can
    // depend on the previous call. The speed is passed squared, the limit is not.
    handBrake =
        ApplyHandBrakeRule(handBrake, vehicle->DriveBodySpeedSquared(), maxHandBrakeSpeed, throttle, brake);
    // Also true when there is no owner.
    const bool notHero = !(owner && owner->IsKindOf(MakeClassCode("AHRO")));
    vehicle->SetDriveInput(steering, throttle, brake, handBrake, notHero);
    UpdatePosture();
}

void CCharDriveBehavior::UpdatePosture() {
    if (!vehicle || !OwnerDriver()) return;
    // Uses the steering reported by the vehicle, not the `steering` input, so the posture follows
    // what the vehicle answers after SetDriveInput.
    PushPosture(DrivingPostureWeights(vehicle->DriveSteering()));
}

void CCharDriveBehavior::PushPosture(const CDrivingPosture& posture) {
    CActorAnimDriver* driver = OwnerDriver();
    if (!driver) return;
    // The frame list takes the weights as blend commands do: each within 0..1.
    driver->SetFrameFloat(kBlendLeft, std::clamp(posture.left, 0.0f, 1.0f));
    driver->SetFrameFloat(kBlendMiddle, std::clamp(posture.middle, 0.0f, 1.0f));
    driver->SetFrameFloat(kBlendRight, std::clamp(posture.right, 0.0f, 1.0f));
}

// Limbs the rig lacks are skipped, so a rig with one arm still works. Switching off leaves the
// weights as they are and resets only the state and callback.
void CCharDriveBehavior::SetHandsIK(bool on) {
    CLimbRig* rig = RigOf(*this);
    if (!rig) return;
    wheelTarget.behavior = this;
    for (int32_t id : kArmLimbs) {
        CIKLimb* limb = OwnLimb(*rig, id);
        if (!limb) continue;
        limb->stepActive = 1;
        if (on) {
            limb->positionWeight = 1.0f;
            limb->rotationWeight = 1.0f;
            limb->handleBlend = 0.0f;
            limb->state = limb->requestedState = kLimbFollowCallback;
            limb->callback = &wheelTarget;
        } else {
            limb->state = limb->requestedState = kLimbNone;
            // Cleared only if it is still ours, so a callback set by other code in the meantime
            // survives.
            if (limb->callback == &wheelTarget) limb->callback = nullptr;
        }
    }
}
