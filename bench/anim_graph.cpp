// Animation graphs: evaluating a compiled graph, Layers(2) over a play and a weighted play of three clips,
// for 100 actors a frame on a 60-bone skeleton, against the same poses sampled directly with
// oxAnmSampleBlended into layer poses; and compiling that graph. Cross-fades between compilations are not
// built, so no case runs one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <vector>

#include "bench/settings.h"
#include "engine/anim/anm_animation.h"
#include "engine/anim/anm_cmd.h"
#include "engine/anim/anm_player.h"
#include "engine/anim/anm_variables.h"
#include "game/objects/actors/anim_cmd_factory.h"
#include "tests/engine/anim/anm_builders.h"
#include "tools/content/animgraph_builder.h"

namespace {

using zorva::test::AlignedBlock;
using zorva::test::AnimationWriter;

// Builds one synthetic rig with three clips and times two routes to an actor's pose, both through
// the global player oxAnmEvalState. Each benchmark creates a Setup first, which installs the
// skeleton and command factory. The graph route compiles its 100 graphs before the timed loop,
// which then resets and evaluates poses. The direct route repeats kGraph's layer and clip weights
// by hand, so a change to one must be copied to the other.
constexpr int kActors = 100;
constexpr uint32_t kBones = 60;
constexpr float kLength = 2.0f;

// The bones form a single chain: bone 0 gets parent -1 and id 1, bone 59 gets parent 58 and id 60.
// Clip relies on the id being the index plus one.
AlignedBlock Skeleton() {
    std::vector<zorva::test::BoneSpec> bones;
    for (uint32_t i = 0; i < kBones; ++i) {
        oxAnmTransform bind;
        bind.translation = {0, 0.1f, 0, 0};
        bones.push_back({static_cast<int32_t>(i) - 1, i + 1, bind});
    }
    return zorva::test::MakeSkeleton(bones);
}

// Channels are keyed by b + 1 to match the ids from Skeleton, giving each bone a translation
// track. Variant 2 ends at x = 0.02, while variant 0 keeps x at 0 and changes y alone.
AlignedBlock Clip(int variant) {
    AnimationWriter a(kLength, kLength);
    for (uint32_t b = 0; b < kBones; ++b) {
        a.BeginChannel(kAnmChannelTranslation, b + 1);
        zorva::test::VectorTrack(a.w, kLength, {0, kLength},
                                 {{0, 0.1f, 0, 0}, {0.01f * variant, 0.12f, 0, 0}});
        a.EndChannel();
    }
    return a.Block();
}

// Clip ids count from 1 and are resolved by Setup::Find. Clip 1 plays in both layers, and the
// weights of the second layer's clips add up to 1.
const char kGraph[] = R"({"root": {"kind": "layers", "layers": [
    {"weight": 1, "child": {"kind": "play", "clip": 1}},
    {"weight": 0.5, "child": {"kind": "playWeighted", "clips": [
        {"clip": 1, "weight": 0.5}, {"clip": 2, "weight": 0.3}, {"clip": 3, "weight": 0.2}]}}]}})";

// Owns the memory whose raw addresses, its own included, are handed to the resource and the
// engine. The benchmarks declare it before their graphs, so it is destroyed after them.
struct Setup {
    AlignedBlock skeleton = Skeleton();
    AlignedBlock clips[3] = {Clip(0), Clip(1), Clip(2)};
    std::vector<uint8_t> item;
    oxAnmGraphResource resource;
    CAnimCmdFactory factory;

    Setup() {
        JsonValue form;
        std::string error;
        ParseJson(kGraph, &form, &error);
        BuildAnimGraph(form, &item, &error);
        resource.Bind(item.data(), item.size(), &Find, this);
        oxAnmResetPosePool();
        oxAnmInitEvalState();
        oxAnmSetCurrentSkeleton(skeleton.data());
        oxAnmSetCmdFactory(&factory);
    }
    ~Setup() { oxAnmSetCmdFactory(nullptr); }
    static const uint8_t* Find(void* context, uint64_t id) {
        auto* self = static_cast<Setup*>(context);
        // Id 1 gives clips[0] and id 3 gives clips[2]; 0 and 4 give null. The range test comes
        // first, so id - 1 cannot wrap round for 0.
        return id >= 1 && id <= 3 ? self->clips[id - 1].data() : nullptr;
    }
};

void BM_GraphEvaluate100Actors(benchmark::State& state) {
    Setup s;
    std::vector<oxAnmCmdGraph> graphs(kActors);
    for (oxAnmCmdGraph& g : graphs) {
        g.Reset();
        g.InitFromNode(s.resource, nullptr);
        int32_t error[2] = {1, 0};
        g.Compile(nullptr, nullptr, error);
    }
    oxAnmPlayer& player = oxAnmEvalState;
    oxAnmPose* pose = oxAnmAllocPose(kBones, player.bindTable);
    player.pose = pose;
    for (auto _ : state) {
        for (oxAnmCmdGraph& g : graphs) {
            // The actors share one pose, so it is reset for each; otherwise one actor's result
            // would be the next one's starting point.
            oxAnmPoseInitFrom(*pose, kBones, player.bindTable);
            oxAnmCmdContext context;
            context.step = context.keyedStep = 1.0f / 30.0f;
            g.Evaluate(context);
        }
        benchmark::DoNotOptimize(pose->bones);
    }
    // Commands are released while the factory is still installed, since ~Setup sets it to null.
    for (oxAnmCmdGraph& g : graphs)
        g.ReleaseCommands();
    // The player is global and outlives this function, so it lets go of the pose before the pose
    // is freed.
    player.pose = nullptr;
    oxAnmFreePose(pose);
    // One iteration is a frame of 100 actors, and kIsRate divides by seconds: 5000 iterations in 2
    // s give 5 / 2 = 2.5 frames per millisecond.
    state.counters["frames_per_ms"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}

// The same poses without the graph: two layer poses, sampled and blended by hand.
void BM_DirectSampling100Actors(benchmark::State& state) {
    Setup s;
    oxAnmPlayer& player = oxAnmEvalState;
    oxAnmPose* pose = oxAnmAllocPose(kBones, player.bindTable);
    const float weights[3] = {0.5f, 0.3f, 0.2f};
    std::vector<float> times(kActors, 0.0f);
    for (auto _ : state) {
        for (int actor = 0; actor < kActors; ++actor) {
            float& t = times[actor];
            // The time wraps to stay below the clip length: 1.99 + 0.033 = 2.023 becomes 0.023.
            t = std::fmod(t + 1.0f / 30.0f, kLength);
            oxAnmPoseInitFrom(*pose, kBones, player.bindTable);
            for (int layer = 0; layer < 2; ++layer) {
                oxAnmPose* layerPose = oxAnmAllocPose(kBones, player.bindTable);
                player.pose = layerPose;
                player.blendMode = 1;
                if (layer == 0) {
                    player.Init(s.clips[0].data());
                    player.Evaluate(t);
                    oxAnmSampleIntoPose(player);
                } else {
                    for (int c = 0; c < 3; ++c) {
                        player.Init(s.clips[c].data());
                        player.Evaluate(t);
                        oxAnmSampleBlended(player, weights[c]);
                    }
                }
                // The target goes back to the actor's pose before the blend, which also means the
                // player no longer points at layerPose when it is freed.
                player.pose = pose;
                player.blendMode = 2;
                oxAnmPoseBlend(player, *layerPose, layer == 0 ? 1.0f : 0.5f);
                oxAnmFreePose(layerPose);
            }
            player.blendMode = 1;
        }
        benchmark::DoNotOptimize(pose->bones);
    }
    player.pose = nullptr;
    oxAnmFreePose(pose);
    state.counters["frames_per_ms"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}

void BM_GraphCompile(benchmark::State& state) {
    Setup s;
    oxAnmCmdGraph graph;
    graph.Reset();
    graph.InitFromNode(s.resource, nullptr);
    for (auto _ : state) {
        int32_t error[2] = {1, 0};
        benchmark::DoNotOptimize(graph.Compile(nullptr, nullptr, error));
    }
    graph.ReleaseCommands();
}

BENCHMARK(BM_GraphEvaluate100Actors);
BENCHMARK(BM_DirectSampling100Actors);
BENCHMARK(BM_GraphCompile);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // These strings must match the registered function names and the counter key, so a rename has
    // to be made here too.
    bench::RunBothSettings({{"BM_GraphEvaluate100Actors", "BM_DirectSampling100Actors"}}, {"frames_per_ms"});
    benchmark::Shutdown();
    return 0;
}
