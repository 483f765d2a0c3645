// The animation library's sampling in place: samples per millisecond for each kind of key track, a
// 60-bone pose of three blended clips, the 255-bone pose-to-matrices pass, and the bone look-up by id
// against std::lower_bound over the same sorted ids.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/settings.h"
#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "tests/engine/anim/anm_builders.h"

namespace {

using zorva::test::AlignedBlock;
using zorva::test::AnimationWriter;
using zorva::test::ByteWriter;

// Keys lie 4 / 32 = 0.125 apart, the last at 3.875, so the end of a track has no key of its own.
constexpr int kKeys = 32;
constexpr float kDuration = 4.0f;

// Each key turns 0.2 further about one fixed axis, so neighbouring keys are evenly spaced.
Quat KeyRotation(int k) {
    return QuatFromAxisAngle({0.3f, 1, 0.2f, 0}, 0.2f * static_cast<float>(k));
}

// A track of the kind: 0 float quaternions, 1 48-bit quaternions with 16-bit times, 2 TCB rotations,
// 3 float vectors, 4 16-bit ranged vectors, 5 TCB vectors.
AlignedBlock MakeTrack(int kind) {
    // Writes a track in the order the samplers read it: header, key times, the range for kind 4,
    // then the keys, padded to four bytes.
    ByteWriter w;
    const bool rotation = kind < 3;
    // Bit 0x1 picks 16-bit times and is tested below. 0x2 is set for both rotation kinds with
    // 16-bit parts, 0x4 for the ranged vectors and 0x20 for both TCB kinds.
    const uint16_t flags = kind == 1 ? 0x3 : kind == 2 ? 0x22 : kind == 4 ? 0x4 : kind == 5 ? 0x20 : 0;
    zorva::test::TrackHeader(w, kKeys, flags, kDuration);
    if (flags & 1) {
        // Times are fractions of the duration scaled to 65535, so key 16 of 32 is stored as 32767.
        // The first key's time isn't written, which leaves 31 values or 62 bytes, hence the
        // padding. Float times below do include key 0.
        for (int k = 1; k < kKeys; ++k)
            w.Put<uint16_t>(static_cast<uint16_t>(65535.0 * k / kKeys));
        w.PadTo4();
    } else {
        for (int k = 0; k < kKeys; ++k)
            w.Put<float>(kDuration * static_cast<float>(k) / kKeys);
    }
    // The range is a minimum of -1 and an extent of 2, matching the packing (v + 1) / 2 * 65535
    // below: v = 0 is stored as 32767 and reads back as about 0.
    if (kind == 4) w.Put<float>(-1.0f).Put<float>(2.0f);
    for (int k = 0; k < kKeys; ++k) {
        const Quat q = KeyRotation(k);
        const float v = std::sin(0.3f * static_cast<float>(k));
        switch (kind) {
            case 0:
                w.Put(q.x).Put(q.y).Put(q.z).Put(q.w);
                break;
            case 1:
                w.Put<int16_t>(static_cast<int16_t>(q.x * 32767))
                    .Put<int16_t>(static_cast<int16_t>(q.y * 32767));
                // w isn't stored; only its sign is, in the lowest bit of z. A z of 0.5 becomes
                // 16383, then 16382 with the bit cleared, and 16383 again when w is negative.
                w.Put<int16_t>(
                    static_cast<int16_t>((static_cast<int16_t>(q.z * 32767) & ~1) | (q.w < 0 ? 1 : 0)));
                break;
            case 2:
                w.Put<uint32_t>(0x00401004u);
                w.Put<int16_t>(static_cast<int16_t>(q.x * 32767))
                    .Put<int16_t>(static_cast<int16_t>(q.y * 32767));
                w.Put<int16_t>(static_cast<int16_t>(q.z * 32767) & ~1).Put<uint16_t>(0);
                break;
            case 3:
                w.Put(v).Put(2 * v).Put(-v);
                break;
            case 4:
                w.Put<uint16_t>(static_cast<uint16_t>((v + 1) / 2 * 65535))
                    .Put<uint16_t>(100)
                    .Put<uint16_t>(200);
                break;
            default:
                w.Put(0.1f).Put(0.0f).Put(-0.1f).Put(v).Put(2 * v).Put(-v);
                break;
        }
    }
    w.PadTo4();
    (void)rotation;
    return AlignedBlock(w.bytes);
}

void BM_SampleTrack(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const AlignedBlock track = MakeTrack(kind);
    float t = 0;
    for (auto _ : state) {
        // Steps of 0.0137 give about nine samples between two keys, so the times fall at varying
        // places in the gaps.
        t += 0.0137f;
        if (t > kDuration) t -= kDuration;
        if (kind < 3)
            benchmark::DoNotOptimize(oxAnmSampleRotation(track.data(), t));
        else
            benchmark::DoNotOptimize(oxAnmSampleVector(track.data(), t));
    }
    // A rate counter is divided by the elapsed seconds, so dividing by 1000 first gives a figure
    // per millisecond: 5,000,000 samples in one second show as 5000.
    state.counters["samples_per_ms"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}

// A skeleton of n bones in a chain of fours, ids 1..n.
AlignedBlock MakeSkeleton(uint32_t n) {
    std::vector<zorva::test::BoneSpec> bones;
    for (uint32_t i = 0; i < n; ++i) {
        oxAnmTransform bind;
        bind.translation = {0, 0.1f, 0, 0};
        // Within a group of four each bone hangs from the one before it; the first of a group
        // hangs from the first of the previous group. Bone 5 has parent 4, bones 4 and 8 have
        // parents 0 and 4, and bone 0 has none. A parent thus always comes before its children.
        bones.push_back(
            {i % 4 == 0 ? (i ? static_cast<int32_t>(i) - 4 : -1) : static_cast<int32_t>(i) - 1, i + 1, bind});
    }
    return zorva::test::MakeSkeleton(bones);
}

AlignedBlock MakeClip(uint32_t bones, int variant) {
    AnimationWriter a(kDuration, kDuration);
    for (uint32_t b = 0; b < bones; ++b) {
        // Channel ids start at 1 like the ids in MakeSkeleton, so each channel finds its bone.
        a.BeginChannel(kAnmChannelRotation | kAnmChannelTranslation, b + 1);
        zorva::test::TrackHeader(a.w, 8, 0x3, kDuration);
        for (int k = 1; k < 8; ++k)
            a.w.Put<uint16_t>(static_cast<uint16_t>(65535 * k / 8));
        a.w.PadTo4();
        for (int k = 0; k < 8; ++k) {
            // variant shifts the rotation keys, so that the blended clips hold different poses.
            const Quat q = KeyRotation(k + variant);
            a.w.Put<int16_t>(static_cast<int16_t>(q.x * 32767))
                .Put<int16_t>(static_cast<int16_t>(q.y * 32767));
            a.w.Put<int16_t>(
                static_cast<int16_t>((static_cast<int16_t>(q.z * 32767) & ~1) | (q.w < 0 ? 1 : 0)));
        }
        a.w.PadTo4();
        zorva::test::VectorTrack(a.w, kDuration, {0, 2},
                                 {{0, 0.1f, 0, 0}, {0, 0.12f + 0.01f * variant, 0, 0}});
        a.EndChannel();
    }
    return a.Block();
}

void BM_BlendThreeClips60Bones(benchmark::State& state) {
    const AlignedBlock skeleton = MakeSkeleton(60);
    const AlignedBlock clips[3] = {MakeClip(60, 0), MakeClip(60, 1), MakeClip(60, 2)};
    // The evaluation state is global and shared by these calls. The skeleton is set before
    // bindTable is read for the new pose, and the pose and matrices are hooked in before the loop
    // uses them.
    oxAnmResetPosePool();
    oxAnmInitEvalState();
    oxAnmSetCurrentSkeleton(skeleton.data());
    oxAnmPose* pose = oxAnmAllocPose(60, oxAnmEvalState.bindTable);
    std::vector<Mat44> matrices(60);
    oxAnmEvalState.pose = pose;
    oxAnmEvalState.matrices = matrices.data();
    float t = 0;
    for (auto _ : state) {
        t = std::fmod(t + 0.033f, kDuration);
        // Each round starts from the bind pose again, so blends don't build on the previous round.
        oxAnmPoseInitFrom(*pose, 60, oxAnmEvalState.bindTable);
        for (int c = 0; c < 3; ++c) {
            oxAnmEvalState.Init(clips[c].data());
            oxAnmEvalState.Evaluate(t);
            // Weights are 1, 1/2 and 1/3. Where a blend moves the pose toward the clip by its
            // weight, each of the three clips ends up with an equal third.
            oxAnmSampleBlended(oxAnmEvalState, 1.0f / static_cast<float>(c + 1));
        }
        oxAnmPoseToMatrices(oxAnmEvalState);
        benchmark::DoNotOptimize(matrices.data());
    }
    oxAnmFreePose(pose);
    state.counters["poses_per_ms"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}

// Nothing is sampled here, so the pose stays at bind and only the matrix pass is timed.
void BM_PoseToMatrices255Bones(benchmark::State& state) {
    const AlignedBlock skeleton = MakeSkeleton(255);
    oxAnmResetPosePool();
    oxAnmInitEvalState();
    oxAnmSetCurrentSkeleton(skeleton.data());
    oxAnmPose* pose = oxAnmAllocPose(255, oxAnmEvalState.bindTable);
    std::vector<Mat44> matrices(255);
    oxAnmEvalState.pose = pose;
    oxAnmEvalState.matrices = matrices.data();
    for (auto _ : state) {
        oxAnmPoseToMatrices(oxAnmEvalState);
        benchmark::DoNotOptimize(matrices.data());
    }
    oxAnmFreePose(pose);
}

std::vector<uint32_t> LookupIds() {
    std::vector<uint32_t> ids;
    // 7919 leaves 119 modulo 300, so the ids run 1, 120, 239, 58 and cover all of 1 to 300 without
    // sorted order. Even the 255-bone skeleton lacks some of them, so both hits and misses are
    // timed. The count of 1024 must stay a power of two for the & 1023 in the loops.
    for (uint32_t i = 0; i < 1024; ++i)
        ids.push_back(1 + (i * 7919u) % 300);
    return ids;
}

void BM_FindBoneIndex(benchmark::State& state) {
    const AlignedBlock skeleton = MakeSkeleton(static_cast<uint32_t>(state.range(0)));
    const oxAnmSkeleton s{skeleton.data()};
    const std::vector<uint32_t> ids = LookupIds();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.FindBoneIndex(ids[i++ & 1023]));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_StdLowerBound(benchmark::State& state) {
    const AlignedBlock skeleton = MakeSkeleton(static_cast<uint32_t>(state.range(0)));
    const oxAnmSkeleton s{skeleton.data()};
    const uint32_t n = s.BoneCount();
    const uint32_t* sorted = s.SortedIds();
    const uint32_t* indices = s.SortedIndices();
    const std::vector<uint32_t> ids = LookupIds();
    size_t i = 0;
    for (auto _ : state) {
        const uint32_t id = ids[i++ & 1023];
        const uint32_t* at = std::lower_bound(sorted, sorted + n, id);
        // lower_bound finds the first id not below the wanted one, so the end and a larger id both
        // mean a miss and give -1. The end is tested first, before the pointer is read.
        benchmark::DoNotOptimize(at != sorted + n && *at == id ? static_cast<int32_t>(indices[at - sorted])
                                                               : -1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The range must cover just the kinds MakeTrack knows, 0 to 5.
BENCHMARK(BM_SampleTrack)->DenseRange(0, 5);
BENCHMARK(BM_BlendThreeClips60Bones);
BENCHMARK(BM_PoseToMatrices255Bones);
// Both look-ups take the same bone counts, so that each size has its counterpart.
BENCHMARK(BM_FindBoneIndex)->Arg(16)->Arg(60)->Arg(255);
BENCHMARK(BM_StdLowerBound)->Arg(16)->Arg(60)->Arg(255);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The second list must use the same names as the counters set in the benchmarks above.
    bench::RunBothSettings({{"BM_FindBoneIndex", "BM_StdLowerBound"}}, {"samples_per_ms", "poses_per_ms"});
    benchmark::Shutdown();
    return 0;
}
