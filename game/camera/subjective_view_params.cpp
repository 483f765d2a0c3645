/*
 * Reads the settings of a first-person view from a node and makes them usable in two passes. The
 * first fills bones, limits, speeds and resource ids; the second converts the turning speeds to
 * radians and looks up what the ids refer to in the bank. Limits and the field of view are already
 * converted in the first pass, so the two units live side by side until the second has run.
 * Assignment moves values between two sets while each inertia record stays with its holder.
 */
#include "game/camera/subjective_view_params.h"

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/hashes.h"
#include "game/resources/banks/finders.h"

namespace {

constexpr float kSubjectiveDegToRad = 0.0174533f;
// Goes up by one for each default-constructed set; a copy-constructed one carries its source's
// serial and uses up no number.
int32_t s_nextSerial = 0;

// A bone id as a number, or a bone's name (its id is the low word of the name's hash).
int32_t ReadBoneId(const oxXMBNode& node, const char* key) {
    const oxXMBNode bone = node.GetChildByName(key);
    // Only a single string that has a value is hashed. Everything else goes to the integer read,
    // whose default is 0.
    if (bone.GetType() == kXmbString && !bone.IsArray() && bone.HasValue())
        return static_cast<int32_t>(
            static_cast<uint32_t>(HashName64(reinterpret_cast<const char*>(bone.GetData()))));
    return XmbReadInt(node, key, 0);
}

void ConvertSpeed(float& speed) {
    // Negative speeds pass unchanged, so the default of -1 survives: 90 becomes about 1.571, -1
    // stays -1. Run this once per read, since a second pass would scale a positive speed again.
    if (speed > 0.0f) speed *= kSubjectiveDegToRad;
}

}  // namespace

void CSubjectiveViewContext::Read(const oxXMBNode& node) {
    baseBone = ReadBoneId(node, "BaseBoneID");
    terminalBone = ReadBoneId(node, "TerminalBoneID");
    targetingBone = ReadBoneId(node, "TargetingBoneID");
    cameraBone = ReadBoneId(node, "CamSubjBoneID");
    animatedCameraBone = ReadBoneId(node, "AnimatedCamSubjBoneID");
    const oxXMBNode offset = node.GetChildByName("TransformCenterOffset");
    // A short array fills the rest with 0: two numbers x and y give (x, y, 0, 0).
    for (int32_t i = 0; i < 3; ++i)
        centreOffset[i] = i < offset.GetArraySize() ? offset.GetArrayItem(i).GetFloat() : 0.0f;
    centreOffset[3] = 0.0f;

    const oxXMBNode handlingNode = node.GetChildByName("PlayerHandling");
    const oxXMBNode ifNode = handlingNode.GetChildByName("if");
    // An "if" without children selects no handling. Neither branch below runs then, and the limits
    // and speeds keep what they held.
    handling = ifNode.GetChildCount() > 0 ? static_cast<int32_t>(XmbReadFirstIntDefault(ifNode, 0))
                                          : kSubjectiveHandlingNone;
    const oxXMBNode then = handlingNode.GetChildByName("then");
    if (handling == kSubjectiveHandlingAngles) {
        // The limits become radians at once, 90 being stored as about 1.571 and 50 as about 0.873,
        // while the two speeds below stay in degrees until Resolve.
        limits[0] = XmbReadFloat(then, "AngleLeftMax", 90.0f) * kSubjectiveDegToRad;
        limits[1] = XmbReadFloat(then, "AngleRightMax", 90.0f) * kSubjectiveDegToRad;
        limits[2] = XmbReadFloat(then, "AngleUpMax", 50.0f) * kSubjectiveDegToRad;
        limits[3] = XmbReadFloat(then, "AngleDownMax", 50.0f) * kSubjectiveDegToRad;
        verticalSpeed = XmbReadFloat(then, "MaxAngularVelocityUpToDown", -1.0f);
        horizontalSpeed = XmbReadFloat(then, "MaxAngularVelocityLeftToRight", -1.0f);
    } else if (handling == kSubjectiveHandlingCone) {
        limits[0] = XmbReadFloat(then, "AnguleMaxFromFront", 90.0f) * kSubjectiveDegToRad;
        // This speed is converted here because Resolve touches only verticalSpeed and
        // horizontalSpeed and would leave it in degrees.
        limits[1] = XmbReadFloat(then, "MaxAngularVelocity", 90.0f) * kSubjectiveDegToRad;
    }
}

CSubjectiveViewParams::CSubjectiveViewParams() : serial(s_nextSerial++) {}

namespace {

void CopyInertiaValues(CPositionInertiaGeneric& to, const CPositionInertiaGeneric& from) {
    if (!to.inertia || !from.inertia || to.type != from.type) return;
    CPositionInertia& target = *to.inertia;
    const CPositionInertia& source = *from.inertia;
    // The casts reach the fields that the derived kinds add; the fields below them are copied for
    // every kind. If target and source fail to match in a cast, only those common fields are taken
    // over.
    if (auto* both = dynamic_cast<CLinearAngularInertia*>(&target)) {
        if (const auto* other = dynamic_cast<const CLinearAngularInertia*>(&source)) {
            both->linear = other->linear;
            both->angular = other->angular;
        }
    } else if (auto* angular = dynamic_cast<CAngularInertia*>(&target)) {
        if (const auto* other = dynamic_cast<const CAngularInertia*>(&source))
            angular->converted = other->converted;
    }
    target.speed = source.speed;
    target.gap = source.gap;
    target.duration = source.duration;
    target.friction = source.friction;
    target.minimum = source.minimum;
}

}  // namespace

CSubjectiveViewParams& CSubjectiveViewParams::operator=(const CSubjectiveViewParams& other) {
    if (this == &other) return *this;
    handsFree = other.handsFree;
    handsFull = other.handsFull;
    videoSetupId = other.videoSetupId;
    videoSetup = other.videoSetup;
    // The resolved bit travels with the contexts copied above, so it still tells truly which unit
    // their speeds are in.
    flags = other.flags;
    fovOverride = other.fovOverride;
    CopyInertiaValues(inertiaNoObject, other.inertiaNoObject);
    CopyInertiaValues(inertiaOneHand, other.inertiaOneHand);
    CopyInertiaValues(inertiaTwoHands, other.inertiaTwoHands);
    return *this;
}

void CSubjectiveViewParams::ReadProperties(CResourceBank* bank, const oxXMBNode& node) {
    handsFree.Read(node.GetChildByName("HandsFreeSubjectiveViewContext"));
    handsFull.Read(node.GetChildByName("HandsFullSubjectiveViewContext"));
    if (XmbReadInt(node, "OrientSubjviewOnSubjBone", 0) != 0) flags |= kSubjectiveViewOrientOnBone;
    videoSetupId = ReadPropertyU64(node, "VideoSetup");
    const float fov = XmbReadFloat(node, "Camera_FOV_Overload", -1.0f);
    // The marker -1 must not be scaled, or the test for "none" would no longer match it. A value
    // of 60 becomes about 1.047.
    fovOverride = fov == -1.0f ? -1.0f : fov * kSubjectiveDegToRad;
    inertiaNoObject.Read(bank, node.GetChildByName("InertiaForNoObjectsInHands"));
    inertiaOneHand.Read(bank, node.GetChildByName("InertiaForObjectsUsingOneHand"));
    inertiaTwoHands.Read(bank, node.GetChildByName("InertiaForObjectsUsingTwoHands"));
}

void CSubjectiveViewParams::Resolve(CResourceBank* bank) {
    for (CSubjectiveViewContext* context : {&handsFree, &handsFull}) {
        ConvertSpeed(context->verticalSpeed);
        ConvertSpeed(context->horizontalSpeed);
    }
    videoSetup = videoSetupId != 0 ? FindVideoSetup(bank, videoSetupId) : nullptr;
    inertiaNoObject.Resolve(bank);
    inertiaOneHand.Resolve(bank);
    inertiaTwoHands.Resolve(bank);
    flags |= kSubjectiveViewResolved;
}

void CSubjectiveViewParams::Release() {
    inertiaNoObject.OnRelease();
    inertiaOneHand.OnRelease();
    inertiaTwoHands.OnRelease();
    // With the id cleared too, a later Resolve yields no video setup until the properties are read
    // again.
    videoSetupId = 0;
    videoSetup = nullptr;
}
