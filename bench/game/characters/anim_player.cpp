// The animation players' shared structures: a variable list of 8, 32 and 64 records (a frame's sets by
// name of every variable, then a look-up of each, as a player publishing its layers' variables does)
// against std::unordered_map keyed by the same names; a player's frame update of a 60-bone chain playing
// one clip on 1 or 3 direct layers against the library's evaluation of the same clip alone (layer state,
// pose buffer, matrices); and the world pose of 60, 128 and 255 bones from local transforms against the
// skeleton's own local-to-world product of matrices.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/settings.h"
#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/platform/memory/memlib.h"
#include "game/characters/animation/anim_var_list.h"
#include "game/characters/animation/animation_manager.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/objects/actors/actor_entity.h"
#include "tests/engine/anim/anm_builders.h"

namespace {

// Builds the keys both list benchmarks use: a count of 8 gives $Layer00_Gait to $Layer07_Gait, so
// for the same argument the two sides hash and compare identical strings.
std::vector<std::string> VariableNames(int64_t count) {
    std::vector<std::string> names;
    for (int64_t i = 0; i < count; ++i) {
        // The largest int64_t has 19 digits, which with the 11 fixed characters and the terminator
        // makes 31 bytes, so no index can be cut short here.
        char name[32];
        std::snprintf(name, sizeof name, "$Layer%02lld_Gait", static_cast<long long>(i));
        names.emplace_back(name);
    }
    return names;
}

void BM_AnimVarList(benchmark::State& state) {
    g_MemoryLib.Init();
    g_AnimationManager.Init(16);
    const std::vector<std::string> names = VariableNames(state.range(0));
    {
        // The braces end the list's life before the two Term calls below, so its destructor runs
        // while the animation manager and the memory library are still up.
        CAnimVarList list;
        uint32_t value = 0;
        for (auto _ : state) {
            ++value;
            for (const std::string& name : names)
                list.SetId(name.c_str(), value, 0);
            for (const std::string& name : names)
                benchmark::DoNotOptimize(list.Find(name.c_str()));
            // Ends the frame by clearing the flags of each record, so the next iteration's sets
            // start from unflagged records as a new frame would. The map's loop over its entries
            // does the same job.
            for (CAnimVar* record = list.First(); record; record = record->next)
                record->flags = 0;
        }
    }
    // One item is one variable taken through its set, its look-up and its flag reset, so the rates
    // for 8, 32 and 64 records can be compared directly.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    g_AnimationManager.Term();
    g_MemoryLib.Term();
}

// What the map keeps per name: the current words, the words from before the frame's first write,
// and flags in which bit 2 marks a value already written this frame. The zero defaults matter
// because map[name] creates an entry before anything is stored in it.
struct MapValue {
    uint32_t type = 0;
    uint32_t words[2] = {};
    uint32_t previous[2] = {};
    uint32_t flags = 0;
};

void BM_StdUnorderedMap(benchmark::State& state) {
    const std::vector<std::string> names = VariableNames(state.range(0));
    std::unordered_map<std::string, MapValue> map;
    uint32_t value = 0;
    for (auto _ : state) {
        ++value;
        for (const std::string& name : names) {
            // Inserts during the first iteration only. Later iterations find the entry already
            // there, so the steady state measures hashing and comparing, not allocation.
            MapValue& v = map[name];
            // Saves the old words only on the first write of a frame. In iteration 5 the flags are
            // 0 and words[0] is 4, so previous[0] becomes 4 and words[0] becomes 5; a second write
            // in that frame would find bit 2 set and leave previous[0] at 4.
            if (!(v.flags & 2)) v.previous[0] = v.words[0], v.previous[1] = v.words[1];
            v.type = 2;
            v.words[0] = value;
            v.flags |= 2;
        }
        for (const std::string& name : names) {
            auto it = map.find(name);
            benchmark::DoNotOptimize(it == map.end() ? nullptr : &it->second);
        }
        // Without this reset bit 2 would stay set after the first iteration, and the copy into
        // previous would be skipped from then on.
        for (auto& entry : map)
            entry.second.flags = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_AnimVarList)->Arg(8)->Arg(32)->Arg(64);
BENCHMARK(BM_StdUnorderedMap)->Arg(8)->Arg(32)->Arg(64);

// A chain of n bones, each one unit above its parent.
zorva::test::AlignedBlock Chain(uint32_t n) {
    std::vector<zorva::test::BoneSpec> bones;
    for (uint32_t i = 0; i < n; ++i) {
        oxAnmTransform t;
        t.translation = {0, 1, 0, 0};
        // Each bone is turned 0.01 radians more than its parent was, up to 0.59 for the last of
        // 60, so the products down the chain work on real rotations and not on identities.
        t.rotation = QuatFromAxisAngle({0, 0, 1, 0}, 0.01f * static_cast<float>(i));
        // Parents are indexes and ids start at 1: bone 0 gets parent -1 and id 1, bone 1 gets
        // parent 0 and id 2. TurningClip addresses its channels by these ids.
        bones.push_back({static_cast<int32_t>(i) - 1, i + 1, t});
    }
    return zorva::test::MakeSkeleton(bones);
}

// A two-second clip turning every bone of the chain.
zorva::test::AlignedBlock TurningClip(uint32_t n) {
    zorva::test::AnimationWriter a(2.0f, 2.0f);
    for (uint32_t bone = 1; bone <= n; ++bone) {
        a.BeginChannel(kAnmChannelRotation, bone);
        // Two keys, at 0 and 2 seconds. The second quaternion holds the sine and cosine of 15
        // degrees, so the bone turns 30 degrees about z over the clip.
        zorva::test::RotationTrack(a.w, 2.0f, {0, 2.0f}, {{0, 0, 0, 1}, {0, 0, 0.2588190f, 0.9659258f}});
        a.EndChannel();
    }
    return a.Block();
}

constexpr uint32_t kPlayerBones = 60;

void BM_PlayerUpdate(benchmark::State& state) {
    g_MemoryLib.Init();
    g_AnimationManager.Init(4096);
    oxAnmResetPosePool();
    oxAnmInitEvalState();
    const zorva::test::AlignedBlock skeleton = Chain(kPlayerBones);
    const zorva::test::AlignedBlock clip = TurningClip(kPlayerBones);
    // Declared outside the player's block because the player is handed pointers to these refs,
    // which must outlive it. Three entries match the layer count given to Init and the largest
    // benchmark argument; a larger argument would run past the array.
    CAnimRef refs[3];
    {
        CAnimPlayer player;
        player.Init(skeleton.data(), nullptr, 3, nullptr);
        for (int32_t layer = 0; layer < state.range(0); ++layer) {
            // The layers share one clip but get the ids 100, 101 and 102, the same ids the library
            // benchmark puts in its requests.
            refs[layer].ids[0] = 100 + layer;
            refs[layer].animation = clip.data();
            player.PlayLayerAnim(&refs[layer], layer, nullptr);
        }
        for (auto _ : state) {
            // One buffer swap per update makes each iteration a complete frame of the manager and
            // the player.
            g_AnimationManager.SwapBuffers();
            player.UpdatePlayer(skeleton.data(), 1.0f / 60.0f, nullptr);
            benchmark::DoNotOptimize(player.matrices);
        }
        player.Clear();
    }
    // An item is one character's frame whatever the number of layers, so the gap between the runs
    // with 1 and 3 layers is the cost of two more layers.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    g_AnimationManager.Term();
    g_MemoryLib.Term();
}

// The library alone: one layer state playing the clip into a pool pose, then the pose's matrices.
void BM_LibraryEvaluate(benchmark::State& state) {
    oxAnmResetPosePool();
    oxAnmInitEvalState();
    const zorva::test::AlignedBlock skeleton = Chain(kPlayerBones);
    const zorva::test::AlignedBlock clip = TurningClip(kPlayerBones);
    std::vector<Mat44> matrices(kPlayerBones);
    oxAnmTransitionPlayer layers[3];
    for (int32_t i = 0; i < state.range(0); ++i) {
        layers[i].key = i;
        // Links the layers in index order and ends the list with null: for 3 layers, 0 leads to 1,
        // 1 to 2, and 2 to nothing. Only the head is passed to oxAnmUpdateAll.
        layers[i].nextPlayer = i + 1 < state.range(0) ? &layers[i + 1] : nullptr;
        oxAnmPlayRequest request;
        request.layerKey = i;
        request.animationId = 100 + i;
        request.macroType = kAnmMacroPlay2;
        request.macroData = clip.data();
        // The loop flag is needed because a two-second clip at 60 steps a second is used up after
        // 120 iterations, far fewer than a benchmark run makes.
        request.macroFlags = kAnmMacroLoop;
        layers[i].Play(request);
    }
    oxAnmPlayer& context = oxAnmEvalState;
    for (auto _ : state) {
        oxAnmSetCurrentSkeleton(skeleton.data());
        oxAnmPose* pose = oxAnmAllocPose(kPlayerBones, context.bindTable);
        context.pose = pose;
        oxAnmUpdateAll(&layers[0], 1.0f / 60.0f);
        context.matrices = matrices.data();
        context.rootMatrix = nullptr;
        oxAnmPoseToMatrices(context);
        // The evaluation state is global, so its pointers are cleared before the pose goes back to
        // the pool; otherwise it would keep pointing at a freed pose, and after the function
        // returns at a destroyed matrix vector.
        context.pose = nullptr;
        context.matrices = nullptr;
        oxAnmFreePose(pose);
        benchmark::DoNotOptimize(matrices.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_PlayerUpdate)->Arg(1)->Arg(3);
BENCHMARK(BM_LibraryEvaluate)->Arg(1)->Arg(3);

void BM_ComputeWorldPose(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const zorva::test::AlignedBlock skeleton = Chain(n);
    // Copies the bind transforms so that the pose has a writable array of its own. Nothing changes
    // them between iterations, so each pass computes the same world pose.
    std::vector<oxAnmTransform> local(oxAnmSkeleton{skeleton.data()}.BindTransforms(),
                                      oxAnmSkeleton{skeleton.data()}.BindTransforms() + n);
    std::vector<Mat44> world(n);
    CAnimPose pose;
    pose.skeleton = skeleton.data();
    pose.localTransforms = local.data();
    pose.matrices = world.data();
    for (auto _ : state) {
        ComputeWorldPose(pose);
        benchmark::DoNotOptimize(world.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// The skeleton's own product: local matrices made from the same transforms, then local to world.
void BM_LocalToWorld(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const zorva::test::AlignedBlock skeleton = Chain(n);
    const oxAnmSkeleton s{skeleton.data()};
    std::vector<Mat44> local(n), world(n);
    for (auto _ : state) {
        // The conversion stays inside the timed loop because ComputeWorldPose also starts from
        // transforms; moving it out would leave this side with less work.
        for (uint32_t i = 0; i < n; ++i)
            local[i] = oxAnmBoneToMatrix(s.BindTransforms()[i]);
        s.LocalToWorld(local.data(), world.data());
        benchmark::DoNotOptimize(world.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

BENCHMARK(BM_ComputeWorldPose)->Arg(60)->Arg(128)->Arg(255);
BENCHMARK(BM_LocalToWorld)->Arg(60)->Arg(128)->Arg(255);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The strings must match the registered function names. Each pair puts the engine's function
    // first and the one it is measured against second.
    bench::RunBothSettings({{"BM_AnimVarList", "BM_StdUnorderedMap"},
                            {"BM_PlayerUpdate", "BM_LibraryEvaluate"},
                            {"BM_ComputeWorldPose", "BM_LocalToWorld"}});
    benchmark::Shutdown();
    return 0;
}
