// The evaluation context of the animation library: which skeleton, animation, pose and matrices an
// evaluation works on, and the time rule for playing once or looping. One process-wide default player
// (oxAnmEvalState) is what callers normally set up and evaluate; it is used by one thread only.
#pragma once

#include <cstdint>

#include "engine/anim/skeleton/anm_pose.h"
#include "engine/anim/skeleton/anm_skeleton.h"

struct oxAnmPlayTime {
    float time = 0, ratio = 0, loopTime = 0, loopRatio = 0;
};

struct oxAnmPlayer {
    float values[3] = {-5.0f, -1.0f, -1.0f};
    Mat44* matrices = nullptr;
    Mat44* rootMatrix = nullptr;
    uint8_t rootWritten = 0;
    const oxAnmTransform* bindTable = nullptr;
    oxAnmTransform* reference = nullptr;
    oxAnmPose* pose = nullptr;
    const uint8_t* skeleton = nullptr;   // skeleton block
    const uint8_t* animation = nullptr;  // animation block
    uint32_t startLevel = 0;
    int32_t playMode = 1;
    float length = 0;
    float initialLength = 0;
    float wrapSpan = 0;
    float loopStart = 0;
    oxAnmPlayTime result;
    uint8_t ended = 0;
    uint8_t inWrapSpan = 0;
    void* graphWork = nullptr;
    int32_t blendMode = 1;

    uint32_t BoneCount() const { return skeleton ? oxAnmSkeleton{skeleton}.BoneCount() : 0; }
    // Mode 0 with the animation's once length, or mode 1 with its loop length; loop start 0.
    void InitOnce(const uint8_t* animationBlock);
    void Init(const uint8_t* animationBlock);
    void Evaluate(float time);
};

extern oxAnmPlayer oxAnmEvalState;

// The default player's defaults, and the animation variables emptied.
void oxAnmInitEvalState();
// The default player's skeleton and bind table.
void oxAnmSetCurrentSkeleton(const uint8_t* skeletonBlock);
// The time rule: the ended flag.
bool oxAnmComputePlayTime(float time, bool isRatio, float length, float loopStart, int32_t mode,
                          oxAnmPlayTime* out);
// The default player's animation straight into its bone matrices (and root matrix), as local matrices.
void oxAnmApplyChannels();
void oxAnmSampleIntoPose(oxAnmPlayer& player);
// The animation's pose at the time on the skeleton, sampled by the default player, whose state is the
// same afterwards: a pool pose the caller frees with oxAnmFreePose, or null without an animation, bones
// or room in the pool.
oxAnmPose* oxAnmSamplePose(const uint8_t* skeletonBlock, const uint8_t* animationBlock, float time);
// Samples into a pool pose and accumulates it into the player's pose with the weight; skipped (reported
// once) when the pool is exhausted.
void oxAnmSampleBlended(oxAnmPlayer& player, float weight);
void oxAnmEvaluateIkChannel(const uint8_t* channel, float time, const Mat44* inverseRoot);
// Turns the upper and middle bones of the default player's pose so that the end bone reaches the target;
// nothing for chains deeper than 32 bones or a weight below 1e-6.
void oxAnmSolveTwoBoneIk(oxAnmPose& pose, const Vec4& target, int32_t upper, int32_t middle, int32_t end,
                         float weight);
