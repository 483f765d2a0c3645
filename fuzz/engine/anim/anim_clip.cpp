// Animation clips: each input is checked as an animation block; one that passes has its animation data
// (markers, root entry, parameter defaults) read whole, is sampled channel by channel at several times,
// and played on the default player into a pose and matrices of a fixed three-bone skeleton (bone ids 1 to
// 3, as clips name them).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"

namespace {

// Keeps the reads of the animation data from being optimised away.
volatile uint64_t g_dataSum = 0;

struct alignas(16) SkeletonStorage {
    uint8_t bytes[512];
};

const uint8_t* Skeleton() {
    static SkeletonStorage storage = [] {
        SkeletonStorage s{};
        const uint16_t n = 3;
        std::memcpy(s.bytes, &n, 2);
        const int32_t parents[3] = {-1, 0, 1};
        const uint32_t ids[3] = {1, 2, 3}, indices[3] = {0, 1, 2};
        std::memcpy(s.bytes + 4, parents, 12);
        std::memcpy(s.bytes + 16, ids, 12);
        std::memcpy(s.bytes + 28, indices, 12);
        for (uint32_t i = 0; i < 3; ++i) {
            oxAnmTransform bind;
            bind.translation = {0, 1, 0, 0};
            std::memcpy(s.bytes + oxAnmSkeleton::TransformOffset(3) + 48 * i, &bind, 48);
        }
        return s;
    }();
    return storage.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size: a read past the block is caught.
    std::vector<uint8_t> block(data, data + size);
    if (oxAnmValidateAnimation(block.data(), block.size())) return 0;
    const oxAnmAnimation animation{block.data()};
    // Every word the animation data holds is read: a checked block keeps them inside it.
    uint64_t sum = animation.LayerIndex() + animation.RootFlags() + animation.RootType();
    for (uint32_t i = 0; i < animation.MarkerCount(); ++i)
        sum += animation.MarkerNextId(i) + (animation.MarkerTime(i) >= 0.0f);
    if (const uint8_t* defaults = animation.Defaults()) {
        for (uint32_t i = 0; i < animation.ValueCount(); ++i) {
            uint32_t word;
            std::memcpy(&word, defaults + 4 * size_t{i}, 4);
            sum += word;
        }
    }
    g_dataSum = g_dataSum + sum;
    const float times[] = {-1.0f, 0.0f, 0.37f, 1.0f, 2.5f, 1e9f};
    const uint8_t* at = animation.FirstChannel();
    for (uint32_t c = 0; c < animation.ChannelCount(); ++c, at = oxAnmChannel{at}.Next()) {
        if (oxAnmChannel{at}.Type() == kAnmChannelIk) continue;
        for (float t : times) {
            oxAnmTransform transform;
            oxAnmEvaluateChannel(at, transform, t);
        }
    }
    oxAnmResetPosePool();
    oxAnmInitEvalState();
    oxAnmSetCurrentSkeleton(Skeleton());
    oxAnmPose* pose = oxAnmAllocPose(3, oxAnmEvalState.bindTable);
    Mat44 matrices[3], root;
    oxAnmEvalState.pose = pose;
    oxAnmEvalState.matrices = matrices;
    oxAnmEvalState.rootMatrix = &root;
    for (float t : times) {
        oxAnmEvalState.Init(block.data());
        oxAnmEvalState.Evaluate(t);
        oxAnmSampleIntoPose(oxAnmEvalState);
        oxAnmSampleBlended(oxAnmEvalState, 0.5f);
        oxAnmApplyChannels();
        oxAnmPoseToMatrices(oxAnmEvalState);
    }
    oxAnmFreePose(pose);
    return 0;
}
