/*
 * Reads follow configurations into flat arrays of floats, where a key table gives the name and
 * default for each index. The full record holds separate values for three speed regimes and for
 * back and front views; the reduced one holds a single value for them, which ExpandFollowConfig
 * spreads over the full layout. CCameraGameConfigChoice picks the kind to build. PostLoad turns
 * degrees into radians in place, so it has to run once after reading and before records are
 * expanded or blended together.
 */
#include "game/camera/game/follow_config.h"

#include <cstring>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/level/target_path_camera.h"
#include "game/objects/registry/object_banks.h"

namespace {

// Radians per degree: 180 becomes about 3.14159.
constexpr float kDegrees = 0.0174533f;

// A row's position in its table is the word index, so inserting or moving a row shifts what later
// indices mean unless the enumeration changes too. A table with too few rows still compiles and
// leaves null keys at its end.
struct WordKey {
    const char* key;
    float value;  // the reader's default
};

// The full record's keys in word order (word 2, the flags, is read apart).
constexpr WordKey kVelocityKeys[CCamFollowVelocityConfig::kWordCount] = {
    {"DelayTransitionIn", 1.0f},
    {"DelayTransitionOut", -1.0f},
    {"CamFollowConfigFlags", 0.0f},
    {"ThresholdAngleForBackValues", 45.0f},
    {"ThresholdAngleForFrontValues", 135.0f},
    {"ThresholdVelocityFromAtRestToLow", 0.1f},
    {"ThresholdVelocityFromLowToHigh", 2.5f},
    {"BackDurationFromAtRestToLow", 0.5f},
    {"BackDurationFromLowToHigh", 0.5f},
    {"FrontDurationFromAtRestToLow", 0.5f},
    {"FrontDurationFromLowToHigh", 1.0f},
    {"FovtAtRest", -1.0f},
    {"FovLowVelocity", -1.0f},
    {"FovHighVelocity", -1.0f},
    {"TiltAtRest", 0.0f},
    {"TiltLowVelocity", 0.0f},
    {"TiltHighVelocity", 0.0f},
    {"AdditionalOffsetTargetLeftAtRest", 0.0f},
    {"AdditionalOffsetTargetUpAtRest", 0.0f},
    {"AdditionalOffsetTargetFrontAtRest", 0.0f},
    {"AdditionalOffsetTargetLeftLowVelocity", 0.0f},
    {"AdditionalOffsetTargetUpLowVelocity", 0.0f},
    {"AdditionalOffsetTargetFrontLowVelocity", 0.0f},
    {"AdditionalOffsetTargetLeftHighVelocity", 0.0f},
    {"AdditionalOffsetTargetUpHighVelocity", 0.0f},
    {"AdditionalOffsetTargetFrontHighVelocity", 0.0f},
    {"LookbackAdditionalOffsetTargetLeft", 0.0f},
    {"LookbackAdditionalOffsetTargetUp", 0.0f},
    {"LookbackAdditionalOffsetTargetFront", 0.0f},
    {"AdditionalOffsetPosLeftAtRest", 0.0f},
    {"AdditionalOffsetPosUpAtRest", 0.0f},
    {"AdditionalOffsetPosFrontAtRest", 0.0f},
    {"AdditionalOffsetPosLeftLowVelocity", 0.0f},
    {"AdditionalOffsetPosUpLowVelocity", 0.0f},
    {"AdditionalOffsetPosFrontLowVelocity", 0.0f},
    {"AdditionalOffsetPosLeftHighVelocity", 0.0f},
    {"AdditionalOffsetPosUpHighVelocity", 0.0f},
    {"AdditionalOffsetPosFrontHighVelocity", 0.0f},
    {"LookbackAdditionalOffsetPosLeft", 0.0f},
    {"LookbackAdditionalOffsetPosUp", 0.0f},
    {"LookbackAdditionalOffsetPosFront", 0.0f},
    {"BackDistToTargetAtRest", 1.0f},
    {"BackDistToTargetLowVelocity", 1.0f},
    {"BackDistToTargetHighVelocity", 2.0f},
    {"BackAngleUpDownAtRest", 10.0f},
    {"BackAngleUpDownLowVelocity", 10.0f},
    {"BackAngleUpDownHighVelocity", 10.0f},
    {"FrontDistToTargetAtRest", 2.0f},
    {"FrontDistToTargetLowVelocity", 3.0f},
    {"FrontDistToTargetHighVelocity", 5.0f},
    {"FrontAngleUpDownAtRest", 20.0f},
    {"FrontAngleUpDownLowVelocity", 17.5f},
    {"FrontAngleUpDownHighVelocity", 15.0f},
    {"LookingAtAngleLeft", 30.0f},
    {"LookingAtAngleRight", 30.0f},
    {"LookingAtAngleUp", 40.0f},
    {"LookingAtAngleDown", 40.0f},
    {"AutoLookingAtAngleLeftLowVelocity", 0.0f},
    {"AutoLookingAtAngleRightLowVelocity", 0.0f},
    {"AutoLookingAtAngleLeftHighVelocity", 0.0f},
    {"AutoLookingAtAngleRightHighVelocity", 0.0f},
    {"AutoLookingAtBackAngleUp", 0.0f},
    {"AutoLookingAtBackAngleDown", 0.0f},
    {"AutoLookingAtFrontAngleUp", 0.0f},
    {"AutoLookingAtFrontAngleDown", 0.0f},
    {"AngleMaxBetweenTargetLowVelocity", 45.0f},
    {"AngleMaxBetweenTargetHighVelocity", 75.0f},
    {"RotationVelocity", 180.0f},
    {"DistanceVelocityUsedToClamp", 2.5f},
    {"DistWithoutColFromTarget", 0.0f},
};

// Keys that also appear in the full table have the same defaults there. Fov, Tilt, the offsets,
// the distance and the up-down angle have no regime suffix, since one value serves all speeds.
constexpr WordKey kReducedKeys[CCamFollowConfig::kWordCount] = {
    {"DelayTransitionIn", 1.0f},
    {"DelayTransitionOut", -1.0f},
    {"CamFollowConfigFlags", 0.0f},
    {"Fov", -1.0f},
    {"Tilt", 0.0f},
    {"AdditionalOffsetTargetLeft", 0.0f},
    {"AdditionalOffsetTargetUp", 0.0f},
    {"AdditionalOffsetTargetFront", 0.0f},
    {"AdditionalOffsetPosLeft", 0.0f},
    {"AdditionalOffsetPosUp", 0.0f},
    {"AdditionalOffsetPosFront", 0.0f},
    {"DistToTarget", 1.0f},
    {"AngleUpDown", 10.0f},
    {"LookingAtAngleLeft", 30.0f},
    {"LookingAtAngleRight", 30.0f},
    {"LookingAtAngleUp", 40.0f},
    {"LookingAtAngleDown", 40.0f},
    {"AutoLookingAtAngleLeft", 0.0f},
    {"AutoLookingAtAngleRight", 0.0f},
    {"AutoLookingAtAngleUp", 0.0f},
    {"AutoLookingAtAngleDown", 0.0f},
    {"AngleMaxBetweenTarget", 45.0f},
    {"RotationVelocity", 180.0f},
    {"DistanceVelocityUsedToClamp", 2.5f},
    {"DistWithoutColFromTarget", 0.0f},
};

// Flags are kept as an integer word beside the floats, because a float cannot hold every 32-bit
// pattern as an exact number.
uint32_t ReadFlags(const oxXMBNode& node) {
    return ReadFlagWord(node, "CamFollowConfigFlags");
}

// Aligns the record to 16 bytes within a block 16 bytes larger than needed. A failed allocation is
// passed on as null, and the choice then keeps a null record.
template <class Record>
Record* NewRecord(CResourceBank* bank) {
    void* block = ObjectBanks().ArenaAlloc(bank, sizeof(Record) + 16);
    if (!block) return nullptr;
    auto address = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15);
    return new (reinterpret_cast<void*>(address)) Record();
}

// A data record: element 0 of an array, or the node itself.
oxXMBNode RecordNode(const oxXMBNode& node) {
    // Further array elements are ignored, and an empty array falls back to the node.
    return node.GetArraySize() > 0 ? node.GetArrayItem(0) : node;
}

}  // namespace

CCamFollowVelocityConfig::CCamFollowVelocityConfig() {
    for (int32_t i = 0; i < kWordCount; ++i)
        words[i] = kVelocityKeys[i].value;
    // This slot only keeps the indices in step with the key table; the real bits are in the flags
    // member.
    words[kFlags] = 0.0f;
    // Differs from the table on purpose of use: a record never read has 1.0 here, while Read
    // stores 2.0 when the key is absent.
    words[kBackDistance + kHigh] = 1.0f;
}

void CCamFollowVelocityConfig::Read(const oxXMBNode& node) {
    const oxXMBNode record = RecordNode(node);
    // A missing key takes the table's default, not the value already in the word, so reading again
    // leaves nothing over from before.
    for (int32_t i = 0; i < kWordCount; ++i)
        if (i != kFlags) words[i] = XmbReadFloat(record, kVelocityKeys[i].key, kVelocityKeys[i].value);
    flags = ReadFlags(record);
}

void CCamFollowVelocityConfig::PostLoad() {
    // Both ends of the range are included, so the calls below depend on angles being adjacent in
    // the word order.
    auto convert = [this](int32_t first, int32_t last) {
        for (int32_t i = first; i <= last; ++i)
            words[i] *= kDegrees;
    };
    convert(kThresholdAngleBack, kThresholdAngleFront);
    // Covers three fields of view and three tilts. The default field of view of -1 becomes about
    // -0.01745: still negative, but no longer equal to -1.
    convert(kFov, kTilt + 2);
    convert(kBackAngle, kBackAngle + 2);
    // Runs from the front angles through the looking limits and target angles to the rotation
    // velocity. The front distances lie just before the range and the clamp distance just after
    // it, so lengths stay unscaled.
    convert(kFrontAngle, kRotationVelocity);
    // Keeps the speed thresholds in order by lowering the first: 3.0 and 2.5 become 2.5 and 2.5,
    // which leaves the low regime empty rather than inverted.
    if (words[kThresholdRestToLow] > words[kThresholdLowToHigh])
        words[kThresholdRestToLow] = words[kThresholdLowToHigh];
}

CCamFollowConfig::CCamFollowConfig() {
    for (int32_t i = 0; i < kWordCount; ++i)
        words[i] = kReducedKeys[i].value;
    words[kFlags] = 0.0f;
}

void CCamFollowConfig::ReadProperties(const oxXMBNode& node) {
    const oxXMBNode record = RecordNode(node);
    for (int32_t i = 0; i < kWordCount; ++i)
        if (i != kFlags) words[i] = XmbReadFloat(record, kReducedKeys[i].key, kReducedKeys[i].value);
    flags = ReadFlags(record);
}

void CCamFollowConfig::PostLoad() {
    words[kFov] *= kDegrees;
    words[kTilt] *= kDegrees;
    // The distance to the target sits one word before this range and the velocity clamp one word
    // after it, so neither is scaled.
    for (int32_t i = kAngleUpDown; i <= kRotationVelocity; ++i)
        words[i] *= kDegrees;
}

// Fills every word of the full layout except the unused flags slot. Nothing is converted here, so
// both inputs must already be in the same units.
void ExpandFollowConfig(const CCamFollowConfig& r, const CCamFollowVelocityConfig& base,
                        CCamFollowVelocityConfig& out) {
    using V = CCamFollowVelocityConfig;
    using R = CCamFollowConfig;
    out.words[V::kDelayIn] = r.words[R::kDelayIn];
    out.words[V::kDelayOut] = r.words[R::kDelayOut];
    out.flags = r.flags;
    // The reduced record has no angle or speed thresholds and no durations between regimes, so
    // these come from the base.
    for (int32_t i = V::kThresholdAngleBack; i <= V::kFrontDurationLowToHigh; ++i)
        out.words[i] = base.words[i];
    for (int32_t regime = 0; regime < 3; ++regime) {
        out.words[V::kFov + regime] = r.words[R::kFov];
        out.words[V::kTilt + regime] = r.words[R::kTilt];
        for (int32_t axis = 0; axis < 3; ++axis) {
            // Offsets are stored as three axes per regime. Regime 2 with axis 1 gives 3 * 2 + 1 =
            // 7, the up offset at high velocity.
            out.words[V::kTargetOffset + 3 * regime + axis] = r.words[R::kTargetOffset + axis];
            out.words[V::kPosOffset + 3 * regime + axis] = r.words[R::kPosOffset + axis];
        }
        // Back and front get the same distance, so the side from which the target is seen does not
        // change it.
        out.words[V::kBackDistance + regime] = out.words[V::kFrontDistance + regime] =
            r.words[R::kDistToTarget];
        out.words[V::kBackAngle + regime] = out.words[V::kFrontAngle + regime] = r.words[R::kAngleUpDown];
    }
    // The reduced record has no look-back keys; zero keeps old contents of the output from leaking
    // through.
    for (int32_t axis = 0; axis < 3; ++axis)
        out.words[V::kLookBackTargetOffset + axis] = out.words[V::kLookBackPosOffset + axis] = 0.0f;
    // Relies on both layouts listing the limits as left, right, up, down.
    for (int32_t i = 0; i < 4; ++i)
        out.words[V::kLookingAtLeft + i] = r.words[R::kLookingAt + i];
    // The full layout splits left and right by speed but up and down by back or front view, so the
    // four reduced values are doubled along different lines.
    out.words[V::kAutoLeftLow] = out.words[V::kAutoLeftHigh] = r.words[R::kAutoLookingAt + 0];
    out.words[V::kAutoRightLow] = out.words[V::kAutoRightHigh] = r.words[R::kAutoLookingAt + 1];
    out.words[V::kAutoBackUp] = out.words[V::kAutoFrontUp] = r.words[R::kAutoLookingAt + 2];
    out.words[V::kAutoBackDown] = out.words[V::kAutoFrontDown] = r.words[R::kAutoLookingAt + 3];
    out.words[V::kAngleMaxLow] = out.words[V::kAngleMaxHigh] = r.words[R::kAngleMax];
    out.words[V::kRotationVelocity] = r.words[R::kRotationVelocity];
    out.words[V::kDistanceVelocity] = r.words[R::kDistanceVelocity];
    out.words[V::kDistWithoutCollision] = r.words[R::kDistWithoutCollision];
}

void CopyFollowConfig(CCamFollowVelocityConfig& to, const CCamFollowVelocityConfig& from) {
    std::memcpy(to.words, from.words, sizeof(to.words));
    to.flags = from.flags;
}

// Mixes linearly from the first threshold onwards: 1.0 and 3.0 at t = 0.25 give 1.5. The two
// transition delays in the output are left untouched, so the caller has to set them. The factor is
// not clamped, and a value outside 0 to 1 extrapolates.
void BlendFollowConfigs(const CCamFollowVelocityConfig& from, const CCamFollowVelocityConfig& to, float t,
                        CCamFollowVelocityConfig& out) {
    for (int32_t i = CCamFollowVelocityConfig::kThresholdAngleBack; i < CCamFollowVelocityConfig::kWordCount;
         ++i)
        out.words[i] = from.words[i] * (1.0f - t) + to.words[i] * t;
    // Bits cannot be mixed, so the target's flags hold from the start of the blend, even at t = 0.
    out.flags = to.flags;
}

void CCameraGameConfigChoice::Read(CResourceBank* bank, const oxXMBNode& node) {
    const oxXMBNode kindNode = node.GetChildByName("if");
    // A missing or childless "if" node selects the full kind; the reader's default of 0 applies
    // only when the node has children.
    kind = kindNode.GetChildCount() > 0 ? int32_t(XmbReadFirstIntDefault(kindNode, 0)) : int32_t(kFull);
    const oxXMBNode then = node.GetChildByName("then");
    // Stays null for an unknown kind or a failed allocation, while kind keeps the value read. The
    // record is stored only after it has been filled.
    record = nullptr;
    if (kind == kFull) {
        if (auto* r = NewRecord<CCamFollowVelocityConfig>(bank)) {
            r->Read(then);
            record = r;
        }
    } else if (kind == kReduced) {
        if (auto* r = NewRecord<CCamFollowConfig>(bank)) {
            r->ReadProperties(then);
            record = r;
        }
    }
}

// Acts on whichever record exists and does nothing when there is none.
void CCameraGameConfigChoice::PostLoad() {
    if (CCamFollowVelocityConfig* full = Full()) full->PostLoad();
    if (CCamFollowConfig* reduced = Reduced()) reduced->PostLoad();
}
