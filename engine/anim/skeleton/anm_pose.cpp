/*
 * Hands out poses from a fixed pool and combines them bone by bone into context.pose. Index -1
 * holds the root, apart from the skeleton's bones, and the weight kAnmUnset marks an entry as not
 * set. In the weighted blends, blendMode 1 skips unset bones, 2 uses the weight of each bone, and
 * other values ignore the weights of bones. oxAnmPoseToMatrices turns the finished pose into world
 * matrices, and oxAnmPoseCopyOut keeps its bones as the reference a later fade can start from.
 */
#include "engine/anim/skeleton/anm_pose.h"

#include "engine/anim/anm_player.h"

namespace {

oxAnmPose s_PosePool[kAnmPosePoolSize];
bool s_PoseUsed[kAnmPosePoolSize];
// Slot 0 counts poses handed out, slot 1 refusals, and slot 2 holds slot 0's value at the last
// oxAnmClearPoseFlags.
uint32_t s_PoseStats[3];

constexpr float kPresent = 1e-6f;

bool IsSet(float weight) {
    return weight != kAnmUnset;
}

}  // namespace

oxAnmPose* oxAnmAllocPose(uint32_t boneCount, const oxAnmTransform* source) {
    for (uint32_t i = 0; i < kAnmPosePoolSize; ++i) {
        if (s_PoseUsed[i]) continue;
        s_PoseUsed[i] = true;
        ++s_PoseStats[0];
        // Without a source the pose keeps what its last user left, so the caller has to fill bones
        // and weights.
        if (source) oxAnmPoseInitFrom(s_PosePool[i], boneCount, source);
        return &s_PosePool[i];
    }
    ++s_PoseStats[1];
    return nullptr;
}

// Matched by address, so null or a pose from elsewhere changes nothing. Free a pose once: a second
// call would release the slot under whoever took it in between.
void oxAnmFreePose(oxAnmPose* pose) {
    for (uint32_t i = 0; i < kAnmPosePoolSize; ++i)
        if (pose == &s_PosePool[i]) s_PoseUsed[i] = false;
}

uint32_t oxAnmCountFreePoses() {
    uint32_t free = 0;
    for (bool used : s_PoseUsed)
        free += used ? 0 : 1;
    return free;
}

// Poses still held count as free afterwards and can be handed out again, so callers must drop
// theirs first.
void oxAnmResetPosePool() {
    for (bool& used : s_PoseUsed)
        used = false;
    s_PoseStats[0] = s_PoseStats[1] = s_PoseStats[2] = 0;
}

void oxAnmClearPoseFlags() {
    for (bool& used : s_PoseUsed)
        used = false;
    s_PoseStats[2] = s_PoseStats[0];
}

const uint32_t* oxAnmPosePoolStats() {
    return s_PoseStats;
}

void oxAnmPoseInitFrom(oxAnmPose& pose, uint32_t count, const oxAnmTransform* source) {
    if (count > oxAnmPose::kMaxBones) count = oxAnmPose::kMaxBones;
    pose.bones[-1] = kAnmTransformIdentity;
    for (uint32_t i = 0; i < count; ++i)
        pose.bones[i] = source[i];
    oxAnmPoseFillWeights(pose, -1, static_cast<int32_t>(count) + 1, kAnmUnset);
}

void oxAnmPoseReset(oxAnmPose& pose, uint32_t count) {
    if (count > oxAnmPose::kMaxBones) count = oxAnmPose::kMaxBones;
    for (int32_t i = -1; i < static_cast<int32_t>(count); ++i)
        pose.bones[i] = kAnmTransformIdentity;
    oxAnmPoseFillWeights(pose, -1, static_cast<int32_t>(count) + 1, kAnmUnset);
}

// end is exclusive. The clamps keep writes between -1 and kCapacity - 1, and an empty range writes
// nothing.
void oxAnmPoseFillWeights(oxAnmPose& pose, int32_t first, int32_t end, float value) {
    if (first < -1) first = -1;
    if (end > static_cast<int32_t>(oxAnmPose::kCapacity)) end = oxAnmPose::kCapacity;
    for (int32_t i = first; i < end; ++i)
        pose.weights[i] = value;
}

// Needs a reference pose, which UpdateTransition checks for before calling. The root entry is left
// as it was.
void oxAnmPoseInitFromReference(oxAnmPlayer& context, float weight) {
    const int32_t n = static_cast<int32_t>(context.BoneCount());
    for (int32_t i = 0; i < n; ++i) {
        context.pose->bones[i] = context.reference[i];
        context.pose->weights[i] = weight;
    }
}

void oxAnmPoseCopy(oxAnmPlayer& context, const oxAnmPose& source) {
    const int32_t n = static_cast<int32_t>(context.BoneCount());
    oxAnmPose& pose = *context.pose;
    for (int32_t i = -1; i < n; ++i) {
        if (!IsSet(source.weights[i])) continue;
        pose.bones[i] = source.bones[i];
        pose.weights[i] = source.weights[i];
    }
}

// Set entries, the root included, blend by t whatever their weight; blendMode plays no part.
void oxAnmPoseBlendIn(oxAnmPlayer& context, const oxAnmPose& source, float t) {
    const int32_t n = static_cast<int32_t>(context.BoneCount());
    oxAnmPose& pose = *context.pose;
    for (int32_t i = -1; i < n; ++i) {
        if (!IsSet(source.weights[i])) continue;
        oxAnmTransformBlend(pose.bones[i], source.bones[i], t);
        pose.weights[i] = 1.0f;
    }
}

void oxAnmPoseBlend(oxAnmPlayer& context, const oxAnmPose& source, float w) {
    if (FabsF(w) <= kPresent) return;
    const int32_t n = static_cast<int32_t>(context.BoneCount());
    oxAnmPose& pose = *context.pose;
    // The root is taken over whole, not scaled by w, once w has passed the test above.
    if (source.weights[-1] > kPresent) {
        pose.bones[-1] = source.bones[-1];
        pose.weights[-1] = 1.0f;
    }
    for (int32_t i = 0; i < n; ++i) {
        float t = w;
        if (context.blendMode == 1) {
            if (!IsSet(source.weights[i])) continue;
        } else if (context.blendMode == 2) {
            if (!(source.weights[i] > kPresent)) continue;
            // A bone of weight 0.5 with w = 0.4 blends in by 0.2.
            t = source.weights[i] * w;
        }
        oxAnmTransformBlend(pose.bones[i], source.bones[i], t);
        pose.weights[i] = 1.0f;
    }
}

void oxAnmPoseMix(oxAnmPlayer& context, const oxAnmPose& a, const oxAnmPose& b, float t) {
    const int32_t n = static_cast<int32_t>(context.BoneCount());
    oxAnmPose& pose = *context.pose;
    for (int32_t i = -1; i < n; ++i) {
        if (context.blendMode == 1) {
            // With one side set, both transforms are still interpolated, so the unset side must
            // hold a usable bone too, as the copies from PoseFromCurrent do.
            if (!IsSet(a.weights[i]) && !IsSet(b.weights[i])) continue;
        } else if (context.blendMode == 2) {
            // A bone present on one side is copied whole and the fade goes into its weight: at t =
            // 0.25 that is 0.75 if only a has it, 0.25 if only b. With neither, the bone stays and
            // its weight becomes 0.
            const bool inA = a.weights[i] >= kPresent, inB = b.weights[i] >= kPresent;
            if (!inA || !inB) {
                if (inA) pose.bones[i] = a.bones[i];
                if (inB) pose.bones[i] = b.bones[i];
                pose.weights[i] = inA ? 1.0f - t : (inB ? t : 0.0f);
                continue;
            }
        }
        oxAnmTransformInterpolate(pose.bones[i], a.bones[i], b.bones[i], t);
        pose.weights[i] = 1.0f;
    }
}

void oxAnmPoseAddAdditive(oxAnmPlayer& context, const oxAnmPose& source, float w) {
    if (!(FabsF(w) > kPresent)) return;
    const int32_t n = static_cast<int32_t>(context.BoneCount());
    oxAnmPose& pose = *context.pose;
    for (int32_t i = 0; i < n; ++i) {
        // A copy, because oxAnmAdditiveScale changes it in place and the source must stay as it
        // is.
        oxAnmTransform additive = source.bones[i];
        float scale = w;
        if (context.blendMode == 1) {
            if (!IsSet(source.weights[i])) continue;
        } else if (context.blendMode == 2) {
            if (!(source.weights[i] > kPresent)) continue;
            scale = source.weights[i] * w;
        }
        if (scale != 1.0f) oxAnmAdditiveScale(additive, scale);
        oxAnmAdditiveApply(pose.bones[i], additive);
        pose.weights[i] = 1.0f;
    }
}

void oxAnmPoseAddDifference(oxAnmPlayer& context, const oxAnmPose& source, float w) {
    const int32_t n = static_cast<int32_t>(context.BoneCount());
    if (!context.skeleton) return;
    const oxAnmTransform* bind = oxAnmSkeleton{context.skeleton}.BindTransforms();
    oxAnmPose& pose = *context.pose;
    for (int32_t i = 0; i < n; ++i) {
        if (!IsSet(source.weights[i])) continue;
        const oxAnmTransform& s = source.bones[i];
        oxAnmTransform difference;
        // The bone's change from the bind pose: a bone equal to its bind gives no rotation, no
        // translation and scale 1. The conjugate serves as the inverse, which holds for unit
        // quaternions. Scale is an offset around 1, so bind 2 and source 2.5 give 1.5.
        difference.rotation = QuatMul(QuatConjugate(bind[i].rotation), s.rotation);
        difference.translation = Vec4SubXYZ(s.translation, bind[i].translation);
        difference.scale = {1 + s.scale.x - bind[i].scale.x, 1 + s.scale.y - bind[i].scale.y,
                            1 + s.scale.z - bind[i].scale.z, 0};
        if (w != 1.0f) oxAnmAdditiveScale(difference, w);
        oxAnmAdditiveApply(pose.bones[i], difference);
        pose.weights[i] = 1.0f;
    }
}

void oxAnmPoseToLocalMatrices(oxAnmPlayer& state) {
    const uint32_t n = state.BoneCount();
    for (uint32_t i = 0; i < n; ++i)
        state.matrices[i] = oxAnmBoneToMatrix(state.pose->bones[i]);
}

void oxAnmMatricesLocalToWorld(oxAnmPlayer& state) {
    const oxAnmSkeleton skeleton{state.skeleton};
    const uint32_t n = skeleton.BoneCount();
    const bool compensate = !(skeleton.Flags() & kAnmSkeletonInheritScale);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t p = skeleton.Parents()[i];
        // A bone without a parent keeps its local matrix as its world matrix. A parent must have a
        // lower index than its children, so that this single pass finds matrices[p] already in
        // world space.
        if (p < 0) continue;
        if (compensate)
            state.matrices[i] = oxAnmRemoveParentScale(state.matrices[i], state.matrices[p], nullptr);
        state.matrices[i] = Mat44Mul(state.matrices[i], state.matrices[p]);
    }
}

void oxAnmPoseToMatrices(oxAnmPlayer& state) {
    // Tells whether this pose had a root; when it had none, *rootMatrix keeps its earlier value.
    state.rootWritten = IsSet(state.pose->weights[-1]) ? 1 : 0;
    if (state.rootMatrix && state.rootWritten) *state.rootMatrix = oxAnmBoneToMatrix(state.pose->bones[-1]);
    // Local matrices come first, since the world pass overwrites the same array in place.
    oxAnmPoseToLocalMatrices(state);
    oxAnmMatricesLocalToWorld(state);
}

void oxAnmPoseCopyOut(oxAnmPlayer& state) {
    // Weights and the root entry are not kept, so oxAnmPoseInitFromReference has to be given a
    // weight when it reads these bones back.
    const uint32_t n = state.BoneCount();
    for (uint32_t i = 0; i < n; ++i)
        state.reference[i] = state.pose->bones[i];
}
