// The character ragdoll's per-frame work on a 60-bone character: the blend of the animated pose back to the
// last ragdoll pose (each bone's matrix taken apart, slerped and lerped, and built again), and the drive of
// the ragdoll's 60 bone records to the animated pose, in µs per character, against the animation library's
// own pose blend (oxAnmPoseBlend of the same two poses, then the pose's matrices).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/settings.h"
#include "engine/anim/anm_player.h"
#include "engine/anim/skeleton/anm_pose.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "tests/engine/anim/anm_builders.h"

namespace {

constexpr uint32_t kBones = 60;
constexpr float kFrame = 1.0f / 30;

// The animated pose: each bone turned a little about its own axis and 0.1 m up from the last.
std::vector<oxAnmTransform> AnimatedTransforms(float phase) {
    std::vector<oxAnmTransform> bones(kBones);
    for (uint32_t i = 0; i < kBones; ++i) {
        bones[i].rotation = QuatFromAxisAngle({0.3f, 1, 0.2f, 0}, 0.05f * static_cast<float>(i) + phase);
        bones[i].translation = {0, 0.1f * static_cast<float>(i), 0, 0};
        bones[i].scale = {1, 1, 1, 0};
    }
    return bones;
}

std::vector<Mat44> Matrices(const std::vector<oxAnmTransform>& bones) {
    std::vector<Mat44> out;
    for (const oxAnmTransform& b : bones)
        out.push_back(oxAnmBoneToMatrix(b));
    return out;
}

// A ragdoll active in mode 6 whose 60 bone records name the 60 bones, its saved pose another pose.
void PrepareRagdoll(CCharacterRagDoll& ragdoll) {
    ragdoll.bones.resize(kBones);
    for (uint32_t i = 0; i < kBones; ++i)
        ragdoll.bones[i].bone = static_cast<int32_t>(i);
    ragdoll.savedPose = AnimatedTransforms(0.7f);
    ragdoll.state = 1;
    ragdoll.mode = ragdoll.appliedMode = 6;
}

// Our blend back: the ragdoll's Update with its blend timer re-armed each frame (t stays between 0 and 1).
void BM_Ours_BlendBack(benchmark::State& state) {
    CCharacterRagDoll ragdoll;
    PrepareRagdoll(ragdoll);
    const std::vector<Mat44> animated = Matrices(AnimatedTransforms(0.0f));
    std::vector<Mat44> pose = animated;
    for (auto _ : state) {
        pose = animated;
        ragdoll.blendTimer = ragdoll.blendTime * 0.5f + kFrame;
        ragdoll.Update(kFrame, pose.data(), kBones);
        benchmark::DoNotOptimize(pose.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Our drive: the ragdoll's Update with the drive to the animation on (every record's target rebuilt).
void BM_Ours_Drive(benchmark::State& state) {
    CCharacterRagDoll ragdoll;
    PrepareRagdoll(ragdoll);
    ragdoll.driveToAnimation = 1;
    std::vector<Mat44> pose = Matrices(AnimatedTransforms(0.0f));
    for (auto _ : state) {
        ragdoll.Update(kFrame, pose.data(), kBones);
        benchmark::DoNotOptimize(ragdoll.bones.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The animation library's blend of the same two poses into the context's pose, then its matrices.
void BlendWithLibrary(benchmark::State& state) {
    std::vector<zorva::test::BoneSpec> specs;
    for (uint32_t i = 0; i < kBones; ++i) {
        oxAnmTransform bind;
        bind.translation = {0, 0.1f, 0, 0};
        specs.push_back({static_cast<int32_t>(i) - 1, i + 1, bind});
    }
    const zorva::test::AlignedBlock skeleton = zorva::test::MakeSkeleton(specs);
    oxAnmResetPosePool();
    oxAnmInitEvalState();
    oxAnmSetCurrentSkeleton(skeleton.data());
    const std::vector<oxAnmTransform> animated = AnimatedTransforms(0.0f);
    const std::vector<oxAnmTransform> saved = AnimatedTransforms(0.7f);
    oxAnmPose* pose = oxAnmAllocPose(kBones, animated.data());
    oxAnmPose* source = oxAnmAllocPose(kBones, saved.data());
    std::vector<Mat44> matrices(kBones);
    oxAnmEvalState.pose = pose;
    oxAnmEvalState.matrices = matrices.data();
    for (auto _ : state) {
        oxAnmPoseInitFrom(*pose, kBones, animated.data());
        oxAnmPoseBlend(oxAnmEvalState, *source, 0.5f);
        oxAnmPoseToMatrices(oxAnmEvalState);
        benchmark::DoNotOptimize(matrices.data());
    }
    oxAnmFreePose(source);
    oxAnmFreePose(pose);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Std_BlendBack(benchmark::State& state) {
    BlendWithLibrary(state);
}
void BM_Std_Drive(benchmark::State& state) {
    BlendWithLibrary(state);
}

BENCHMARK(BM_Ours_BlendBack);
BENCHMARK(BM_Std_BlendBack);
BENCHMARK(BM_Ours_Drive);
BENCHMARK(BM_Std_Drive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int result = bench::RunBothSettings(
        {{"BM_Ours_BlendBack", "BM_Std_BlendBack"}, {"BM_Ours_Drive", "BM_Std_Drive"}});
    benchmark::Shutdown();
    return result;
}
