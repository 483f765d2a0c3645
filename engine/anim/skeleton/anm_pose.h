// Poses: the local transforms of one skeleton's bones with a weight each (-1.0: not set), plus the
// root-motion entry at index -1; a fixed pool of 32 of them; and the operations between poses that the
// evaluation context's blend mode selects (0 plain, 1 set bones only, 2 weighted).
#pragma once

#include <cstdint>

#include "engine/anim/clip/anm_transform.h"

struct oxAnmPlayer;

inline constexpr float kAnmUnset = -1.0f;

struct oxAnmPose {
    static constexpr uint32_t kCapacity = 256;
    static constexpr uint32_t kMaxBones = 255;

    oxAnmPose() : weights(weightStore + 1), bones(boneStore + 1) {}
    oxAnmPose(const oxAnmPose&) = delete;
    oxAnmPose& operator=(const oxAnmPose&) = delete;

    float* const weights;         // weights[-1] is the root entry's
    oxAnmTransform* const bones;  // bones[-1] is the root-motion transform
    const uint32_t capacity = kCapacity;
    float weightStore[1 + kCapacity];
    oxAnmTransform boneStore[kCapacity];
};

inline constexpr uint32_t kAnmPosePoolSize = 32;

// The first free pool buffer, initialised from the source when one is given; null when all are used.
oxAnmPose* oxAnmAllocPose(uint32_t boneCount, const oxAnmTransform* source);
// A pointer that is not a used pool buffer is ignored.
void oxAnmFreePose(oxAnmPose* pose);
uint32_t oxAnmCountFreePoses();
void oxAnmResetPosePool();
void oxAnmClearPoseFlags();
// Pool statistics: allocations since the reset, refused allocations, allocations when flags were last
// cleared.
const uint32_t* oxAnmPosePoolStats();

void oxAnmPoseInitFrom(oxAnmPose& pose, uint32_t count, const oxAnmTransform* source);
void oxAnmPoseReset(oxAnmPose& pose, uint32_t count);
void oxAnmPoseFillWeights(oxAnmPose& pose, int32_t first, int32_t end, float value);

// Operations on the context's pose; n is its skeleton's bone count.
void oxAnmPoseInitFromReference(oxAnmPlayer& context, float weight);
void oxAnmPoseCopy(oxAnmPlayer& context, const oxAnmPose& source);
void oxAnmPoseBlendIn(oxAnmPlayer& context, const oxAnmPose& source, float t);
void oxAnmPoseBlend(oxAnmPlayer& context, const oxAnmPose& source, float w);
void oxAnmPoseMix(oxAnmPlayer& context, const oxAnmPose& a, const oxAnmPose& b, float t);
void oxAnmPoseAddAdditive(oxAnmPlayer& context, const oxAnmPose& source, float w);
void oxAnmPoseAddDifference(oxAnmPlayer& context, const oxAnmPose& source, float w);
// Model-space bone matrices from the context's pose (and the root matrix from its root entry).
void oxAnmPoseToMatrices(oxAnmPlayer& state);
void oxAnmPoseToLocalMatrices(oxAnmPlayer& state);
void oxAnmMatricesLocalToWorld(oxAnmPlayer& state);
void oxAnmPoseCopyOut(oxAnmPlayer& state);
