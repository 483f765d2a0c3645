/*
 * Plays an animation block on a skeleton, writing either local bone matrices or a pose with a
 * weight per bone. Evaluate turns a time into the play time kept in result, and the apply and
 * sampling functions read it from there, so it has to run before them. They all walk the channels
 * through one filter and take each bone's bind transform as the starting value. The IK functions
 * take their skeleton from the process-wide default player, which oxAnmSamplePose borrows and
 * restores.
 */
#include "engine/anim/anm_player.h"

#include <cmath>

#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_variables.h"
#include "engine/anim/oxanimbase.h"

oxAnmPlayer oxAnmEvalState;

namespace {

constexpr uint32_t kIkChainLimit = 32;
// Set at the first failed allocation and not cleared again here, so a pool that stays full does
// not flood the log on each call.
bool s_PoolExhaustionReported = false;

// Walks the channels of the player's animation that pass the level and repeated-bone rules.
template <class Visit>
void ForEachChannel(const oxAnmPlayer& player, Visit visit) {
    const oxAnmAnimation animation{player.animation};
    const uint32_t count = animation.ChannelCount();
    const uint8_t* at = animation.FirstChannel();
    uint32_t previousId = 0;
    for (uint32_t c = 0; c < count; ++c, at = oxAnmChannel{at}.Next()) {
        const oxAnmChannel channel{at};
        // The level test comes before the repeated-bone test, so a channel below the start level
        // does not use up its bone. With start level 1 and one bone's channels at levels 0, 1 and
        // 2 in a row, only the one at level 1 is visited. Repeats are recognised only when
        // adjacent.
        if (channel.Level() < player.startLevel) continue;
        const uint32_t id = channel.BoneId();
        if (id == previousId) continue;
        previousId = id;
        visit(channel);
    }
}

}  // namespace

void oxAnmPlayer::InitOnce(const uint8_t* animationBlock) {
    const oxAnmAnimation a{animationBlock};
    animation = animationBlock;
    playMode = 0;
    length = a.OnceLength();
    // The stretch after the last key in which a looping animation blends back to its first key:
    // once length 1.0 and loop length 1.2 give 0.2.
    wrapSpan = a.LoopLength() - a.OnceLength();
    loopStart = 0;
    initialLength = length;
}

void oxAnmPlayer::Init(const uint8_t* animationBlock) {
    const oxAnmAnimation a{animationBlock};
    animation = animationBlock;
    playMode = 1;
    length = a.LoopLength();
    wrapSpan = a.LoopLength() - a.OnceLength();
    loopStart = 0;
    initialLength = length;
}

void oxAnmPlayer::Evaluate(float time) {
    ended = oxAnmComputePlayTime(time, false, length, loopStart, playMode, &result) ? 1 : 0;
    if (playMode == 0) {
        inWrapSpan = 0;
    } else if (playMode == 1) {
        // Looping replaces the flag computed above: both flags now say that the play time lies in
        // the closing wrap span. With length 1.2 and span 0.2, time 1.1 sets them, while time 2.5
        // wraps to 0.1 and clears them.
        ended = inWrapSpan = result.time >= length - wrapSpan ? 1 : 0;
    }
}

void oxAnmInitEvalState() {
    // This also drops the skeleton, animation and pose pointers, so they must be set again before
    // the next evaluation.
    oxAnmEvalState = oxAnmPlayer{};
    oxAnmClearVariables();
}

void oxAnmSetCurrentSkeleton(const uint8_t* skeletonBlock) {
    // The bind table belongs to the skeleton and is indexed by its bones, so the two change
    // together; null clears both.
    oxAnmEvalState.skeleton = skeletonBlock;
    oxAnmEvalState.bindTable = skeletonBlock ? oxAnmSkeleton{skeletonBlock}.BindTransforms() : nullptr;
}

bool oxAnmComputePlayTime(float time, bool isRatio, float length, float loopStart, int32_t mode,
                          oxAnmPlayTime* out) {
    const float t = isRatio ? time * length : time;
    const float L = length, S = loopStart;
    // Written as a negation so that a NaN length ends here too, before anything is divided by it.
    if (!(L > 0.0f)) {
        *out = oxAnmPlayTime{};
        return true;
    }
    // Loop time counts from the loop start and is negative before it: with length 2 and loop start
    // 0.5, time 0.25 gives loop time -0.25.
    if (t >= 0.0f && t < L) {
        *out = {t, t / L, t - S, L - S != 0.0f ? (t - S) / (L - S) : 0.0f};
        return false;
    }
    if (mode == 0) {
        *out = {L, 1.0f, L - S, 1.0f};
        return true;
    }
    if (mode == 1) {
        const float span = L - S;
        if (!(span > 0.0f)) {
            *out = {L, 1.0f, span, 1.0f};
            return true;
        }
        // The first pass runs from 0 to the end, later ones from the loop start. With length 3,
        // loop start 1 and time 6 the span is 2, the remainder of 3 is 1, and the play time
        // becomes 2 with loop ratio 0.5.
        const float r = t >= L ? std::fmod(t - L, span) : std::fmod(t, span);
        *out = {r + S, (r + S) / L, r, r / span};
        return true;
    }
    // For other modes the output keeps what the caller had in it.
    return true;
}

void oxAnmApplyChannels() {
    oxAnmPlayer& player = oxAnmEvalState;
    player.rootWritten = 0;
    if (!player.animation || !player.skeleton) return;
    const oxAnmSkeleton skeleton{player.skeleton};
    const float time = player.result.time;
    ForEachChannel(player, [&](const oxAnmChannel& channel) {
        if (channel.Type() == kAnmChannelRoot) {
            if (!player.rootMatrix) return;
            oxAnmTransform transform;
            oxAnmEvaluateChannel(channel.data, transform, time);
            *player.rootMatrix = oxAnmChannelMatrix(transform);
            player.rootWritten = 1;
        } else if (channel.Type() == kAnmChannelBone && player.matrices) {
            const int32_t bone = skeleton.FindBoneIndex(channel.BoneId());
            // The animation may name bones this skeleton lacks; the return leaves only this visit,
            // and the walk goes on.
            if (bone < 0) return;
            // Starting from the bind transform gives relative tracks their base and fills in the
            // parts the channel has no track for. Matrices of bones without a channel are not
            // touched.
            oxAnmTransform transform = player.bindTable[bone];
            oxAnmEvaluateChannel(channel.data, transform, time);
            player.matrices[bone] = oxAnmChannelMatrix(transform);
        }
    });
}

oxAnmPose* oxAnmSamplePose(const uint8_t* skeletonBlock, const uint8_t* animationBlock, float time) {
    if (!skeletonBlock || !animationBlock) return nullptr;
    const uint32_t n = oxAnmSkeleton{skeletonBlock}.BoneCount();
    if (n == 0 || n > oxAnmPose::kMaxBones) return nullptr;
    oxAnmPlayer& player = oxAnmEvalState;
    // The whole player is copied because the calls below overwrite many of its fields. The start
    // level is not reset, so the one in force also filters this sampling.
    const oxAnmPlayer saved = player;
    oxAnmSetCurrentSkeleton(skeletonBlock);
    // The skeleton must be set first, since the pool pose is allocated with its bind table. A
    // failed allocation still passes through the restore below.
    oxAnmPose* pose = oxAnmAllocPose(n, player.bindTable);
    if (pose) {
        player.pose = pose;
        player.matrices = nullptr;
        player.rootMatrix = nullptr;
        player.InitOnce(animationBlock);
        player.Evaluate(time);
        oxAnmSampleIntoPose(player);
    }
    player = saved;
    return pose;
}

void oxAnmSampleIntoPose(oxAnmPlayer& player) {
    if (!player.animation || !player.skeleton || !player.pose) return;
    const oxAnmSkeleton skeleton{player.skeleton};
    const float time = player.result.time;
    oxAnmPose& pose = *player.pose;
    bool haveRoot = false, inverseBuilt = false;
    Mat44 inverseRoot;
    ForEachChannel(player, [&](const oxAnmChannel& channel) {
        if (channel.Type() == kAnmChannelRoot) {
            oxAnmTransform transform;
            oxAnmEvaluateChannel(channel.data, transform, time);
            // Slot -1, just before the first bone, holds the root motion.
            pose.bones[-1] = transform;
            pose.weights[-1] = 1.0f;
            player.rootWritten = 1;
            haveRoot = true;
        } else if (channel.Type() == kAnmChannelBone) {
            const int32_t bone = skeleton.FindBoneIndex(channel.BoneId());
            if (bone < 0) return;
            oxAnmTransform transform = player.bindTable[bone];
            oxAnmEvaluateChannel(channel.data, transform, time);
            pose.bones[bone] = transform;
            pose.weights[bone] = 1.0f;
        } else if (channel.Type() == kAnmChannelIk) {
            // The inverse is built once, at the first IK channel after the root channel. Channel
            // order matters: an IK channel that comes before the root channel uses its target as
            // stored, and one before its bones' channels solves on their earlier values.
            if (haveRoot && !inverseBuilt) {
                inverseRoot = Mat44InverseRigid(oxAnmChannelMatrix(pose.bones[-1]));
                inverseBuilt = true;
            }
            oxAnmEvaluateIkChannel(channel.data, time, haveRoot ? &inverseRoot : nullptr);
        }
    });
}

void oxAnmSampleBlended(oxAnmPlayer& player, float weight) {
    player.rootWritten = 0;
    if (!player.animation || !player.skeleton || !player.pose) return;
    if (oxAnmAnimation{player.animation}.ChannelCount() == 0 || weight < 1e-4f) return;
    const uint32_t n = player.BoneCount();
    oxAnmPose* sampled = oxAnmAllocPose(n, player.bindTable);
    if (!sampled) {
        if (!s_PoolExhaustionReported)
            g_oxAnimBase.Error("Animation: the pose pool is exhausted, blended sampling is skipped\n");
        s_PoolExhaustionReported = true;
        return;
    }
    oxAnmPose* own = player.pose;
    // Sampling writes to whatever pose the player points at, so the temporary one is put in its
    // place for the call and the player's own is put back before blending.
    player.pose = sampled;
    oxAnmSampleIntoPose(player);
    player.pose = own;
    // Starts at -1 to include the root slot. The cast keeps the comparison signed; against an
    // unsigned count -1 would be huge and the loop would not run.
    for (int32_t i = -1; i < static_cast<int32_t>(n); ++i) {
        if (sampled->weights[i] == kAnmUnset) continue;
        if (own->weights[i] == kAnmUnset) {
            own->bones[i] = sampled->bones[i];
            own->weights[i] = weight;
            continue;
        }
        // A running weighted average: weight 0.5 added to 0.5 blends halfway and totals 1. A
        // sample with a share of 1% or less is dropped whole, so 0.005 on top of 1.0 changes
        // neither the bone nor its weight.
        const float total = own->weights[i] + weight;
        if (total > 1e-6f && weight / total > 0.01f) {
            oxAnmTransformBlend(own->bones[i], sampled->bones[i], weight / total);
            own->weights[i] = total;
        }
    }
    oxAnmFreePose(sampled);
}

void oxAnmEvaluateIkChannel(const uint8_t* channel, float time, const Mat44* inverseRoot) {
    oxAnmPlayer& player = oxAnmEvalState;
    if (!player.skeleton || !player.pose) return;
    const oxAnmSkeleton skeleton{player.skeleton};
    const oxAnmIkChannel ik = oxAnmReadIkChannel(channel);
    const int32_t upper = skeleton.FindBoneIndex(ik.upper);
    const int32_t middle = skeleton.FindBoneIndex(ik.middle);
    const int32_t end = skeleton.FindBoneIndex(ik.end);
    if (upper < 0 || middle < 0 || end < 0) return;
    if (time < 0.0f) time = 0.0f;
    const float weight = oxAnmSampleFloat(ik.weight, time);
    // A faint weight stops here, before the target is sampled; the negated test also stops NaN.
    if (!(weight >= 0.01f)) return;
    Vec4 target = oxAnmSampleVector(ik.target, time);
    if (inverseRoot) target = MatrixTransformPoint(target, *inverseRoot);
    oxAnmSolveTwoBoneIk(*player.pose, target, upper, middle, end, weight);
}

namespace {

Vec4 Normalized(const Vec4& v) {
    const float length = SqrtF(Vec4DotXYZ(v, v));
    // A vector too short to have a direction becomes zero instead of being divided by almost
    // nothing.
    return length > 1e-12f ? Vec4{v.x / length, v.y / length, v.z / length, 0} : Vec4{0, 0, 0, 0};
}

float Distance(const Vec4& a, const Vec4& b) {
    const Vec4 d = Vec4SubXYZ(a, b);
    return SqrtF(Vec4DotXYZ(d, d));
}

float InteriorAngle(float l1, float l2, float across) {
    // Law of cosines, with both lengths nonzero as the caller ensures. The clamp covers distances
    // the bones cannot span: lengths 1 and 1 with distance 3 give -3.5, cut to -1, which is a
    // straight joint.
    float c = (l1 * l1 + l2 * l2 - across * across) / (2.0f * l1 * l2);
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    return ArcCos(c);
}

}  // namespace

void oxAnmSolveTwoBoneIk(oxAnmPose& pose, const Vec4& target, int32_t upper, int32_t middle, int32_t end,
                         float weight) {
    if (!(weight >= 1e-6f)) return;
    const oxAnmPlayer& player = oxAnmEvalState;
    if (!player.skeleton) return;
    const oxAnmSkeleton skeleton{player.skeleton};
    // The chain from the root down to the end bone.
    int32_t chain[kIkChainLimit];
    uint32_t depth = 0;
    for (int32_t bone = end; bone >= 0; bone = skeleton.Parents()[bone]) {
        // Tested before the write, so 32 bones fit and the 33rd gives up with the pose unchanged.
        if (depth == kIkChainLimit) return;  // deeper than the solve holds
        chain[depth++] = bone;
    }
    Quat rotation[kIkChainLimit];
    Vec4 position[kIkChainLimit];
    int32_t slotUpper = -1, slotMiddle = -1;
    // The chain was gathered from the end upwards; reading it backwards has each parent's model
    // rotation and position ready before its child needs them. Bone scale plays no part.
    for (uint32_t k = 0; k < depth; ++k) {  // slot k counts from the root
        const int32_t bone = chain[depth - 1 - k];
        const oxAnmTransform& local = pose.bones[bone];
        if (k == 0) {
            rotation[0] = local.rotation;
            position[0] = {local.translation.x, local.translation.y, local.translation.z, 0};
        } else {
            rotation[k] = QuatMul(local.rotation, rotation[k - 1]);
            position[k] = Vec4AddXYZ(position[k - 1], oxAnmRotateVector(rotation[k - 1], local.translation));
        }
        if (bone == upper) slotUpper = static_cast<int32_t>(k);
        if (bone == middle) slotMiddle = static_cast<int32_t>(k);
    }
    const int32_t slotEnd = static_cast<int32_t>(depth) - 1;
    // Upper, middle and end must lie on one path in that order; bones missing from the chain or
    // equal to each other leave the pose unchanged.
    if (slotUpper < 0 || slotMiddle <= slotUpper || slotEnd <= slotMiddle) return;
    const Vec4 a = position[slotUpper], b = position[slotMiddle], c = position[slotEnd];
    const float l1 = Distance(b, a), l2 = Distance(c, b);
    if (l1 < 1e-6f || l2 < 1e-6f) return;

    // The middle joint opens or closes to the angle that puts the end at the target's distance.
    const float wanted = InteriorAngle(l1, l2, Distance(target, a));
    const Vec4 toUpper = Normalized(Vec4SubXYZ(a, b));
    const Vec4 toEnd = Normalized(Vec4SubXYZ(c, b));
    // The part of the lower bone's direction at right angles to the upper bone. Bending within
    // this plane keeps the joint pointing to the side it already bends to.
    Vec4 side = Vec4SubXYZ(toEnd, Vec4Scale(toUpper, Vec4DotXYZ(toEnd, toUpper)));
    side.w = 0;
    if (Vec4DotXYZ(side, side) < 1e-12f) {
        // A straight chain bends in any plane through it.
        side = Vec3Cross(toUpper, FabsF(toUpper.x) < 0.9f ? Vec4{1, 0, 0, 0} : Vec4{0, 1, 0, 0});
    }
    side = Normalized(side);
    const Vec4 newToEnd = Vec4AddXYZ(Vec4Scale(toUpper, CosF(wanted)), Vec4Scale(side, SinF(wanted)));
    const Quat turnMiddle = oxAnmShortestArc(toEnd, Normalized(newToEnd));
    // This end lies at the target's distance from the upper joint, as far as the bones reach, so
    // one swing about that joint is enough to bring it there.
    const Vec4 movedEnd = Vec4AddXYZ(b, Vec4Scale(Normalized(newToEnd), l2));
    // The upper bone swings the moved end onto the direction of the target.
    const Quat turnUpper =
        oxAnmShortestArc(Normalized(Vec4SubXYZ(movedEnd, a)), Normalized(Vec4SubXYZ(target, a)));

    // New model-space rotations, then back to local ones through the parents' new rotations.
    const Quat parentOfUpper = slotUpper > 0 ? rotation[slotUpper - 1] : kQuatIdentity;
    const Quat newUpper = QuatMul(rotation[slotUpper], turnUpper);
    // Bones between upper and middle turn rigidly with the upper one, so this holds whether or not
    // the upper bone is the direct parent.
    const Quat parentOfMiddle = QuatMul(rotation[slotMiddle - 1], turnUpper);
    const Quat newMiddle = QuatMul(QuatMul(rotation[slotMiddle], turnMiddle), turnUpper);
    const Quat parentOfEnd = slotEnd - 1 == slotMiddle
                                 ? newMiddle
                                 : QuatMul(QuatMul(rotation[slotEnd - 1], turnMiddle), turnUpper);
    // The end bone keeps its model-space rotation; its local one is recomputed to cancel the turns
    // above it.
    const Quat newEnd = rotation[slotEnd];
    const struct {
        int32_t bone;
        Quat local;
    } turns[3] = {{upper, QuatMul(newUpper, QuatConjugate(parentOfUpper))},
                  {middle, QuatMul(newMiddle, QuatConjugate(parentOfMiddle))},
                  {end, QuatMul(newEnd, QuatConjugate(parentOfEnd))}};
    for (const auto& turn : turns) {
        Quat& local = pose.bones[turn.bone].rotation;
        // The weight blends from the sampled local rotation to the solved one, so a partial weight
        // leaves the end short of the target.
        local = QuatNormalizedCopy(QuatSlerp(local, turn.local, weight));
    }
}
