// Animation graphs: evaluating a compiled graph, Layers(2) over a play and a weighted play of three clips,
// for 100 actors a frame on a 60-bone skeleton, against the same poses sampled directly with
// oxAnmSampleBlended into layer poses; the same with a cross-fade running in the second layer (a change of
// the switch that picks the weighted play's weights, merged in with a fade that does not end), against
// both weighted plays sampled directly and mixed; and compiling that graph.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <vector>

#include "bench/settings.h"
#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_cmd.h"
#include "engine/anim/graph/anm_variables.h"
#include "engine/platform/memory/memlib.h"
#include "game/objects/actors/anim_cmd_factory.h"
#include "tests/engine/anim/anm_builders.h"
#include "tools/content/animation/animgraph_builder.h"

namespace {

using zorva::test::AlignedBlock;
using zorva::test::AnimationWriter;

// Both sides use these sizes, so a ratio compares equal work: one benchmark iteration is one frame
// of kActors poses with kBones bones each. At steps of 1/30 a clip of kLength wraps after about 60
// iterations.
constexpr int kActors = 100;
constexpr uint32_t kBones = 60;
constexpr float kLength = 2.0f;

// Bone i carries i - 1 in its first field (-1 for the first bone) and i + 1 in its second. Clip
// writes its channels under the same i + 1, so the two numberings have to change together.
AlignedBlock Skeleton() {
    std::vector<zorva::test::BoneSpec> bones;
    for (uint32_t i = 0; i < kBones; ++i) {
        oxAnmTransform bind;
        bind.translation = {0, 0.1f, 0, 0};
        bones.push_back({static_cast<int32_t>(i) - 1, i + 1, bind});
    }
    return zorva::test::MakeSkeleton(bones);
}

// Each bone gets only a translation channel, with one key at 0 and one at kLength. The variant
// shifts the last key's x: 0, 0.01 and 0.02 for variants 0, 1 and 2, so the three clips differ and
// blending them is real work.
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

// The switch compiles away: the list is the layers command, the play and one weighted play.
const char kGraph[] = R"({"root": {"kind": "layers", "layers": [
    {"weight": 1, "child": {"kind": "play", "clip": 1}},
    {"weight": 0.5, "child": {"kind": "switch", "conditions": [{"name": "Gait", "type": "text"}], "cases": [
      {"values": ["walk"], "child": {"kind": "playWeighted", "id": 1, "key": 0, "clips": [
        {"clip": 1, "weight": 0.5}, {"clip": 2, "weight": 0.3}, {"clip": 3, "weight": 0.2}]}},
      {"values": ["*"], "child": {"kind": "playWeighted", "id": 2, "key": 0, "clips": [
        {"clip": 1, "weight": 0.2}, {"clip": 2, "weight": 0.3}, {"clip": 3, "weight": 0.5}]}}]}}]}})";

struct Setup {
    AlignedBlock skeleton = Skeleton();
    AlignedBlock clips[3] = {Clip(0), Clip(1), Clip(2)};
    std::vector<uint8_t> item;
    oxAnmGraphResource resource;
    // The factory's pools come from the memory library.
    struct MemoryUp {
        MemoryUp() { g_MemoryLib.Init(); }
        ~MemoryUp() { g_MemoryLib.Term(); }
    } memory;
    // Declaration order matters here: the memory library must be up before the pools are built,
    // and the pools before the factory that uses them. Destruction runs in reverse, so Term comes
    // last.
    CAnimCmdPoolSet pools{256};
    CAnimCmdFactory factory{pools.Pools()};

    // The animation calls at the end set global state rather than state of this object, so the
    // benchmarks construct a Setup before they allocate a pose or compile a graph.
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
        oxAnmSetVarText("Gait", "walk");
    }
    // The factory is a member and dies with this object, so the global pointer to it is cleared
    // first.
    ~Setup() { oxAnmSetCmdFactory(nullptr); }
    // Maps the clip numbers in kGraph to the array: 1 gives clips[0], 3 gives clips[2], and 0 or 4
    // gives null. The context is the Setup passed to Bind.
    static const uint8_t* Find(void* context, uint64_t id) {
        auto* self = static_cast<Setup*>(context);
        return id >= 1 && id <= 3 ? self->clips[id - 1].data() : nullptr;
    }
};

// Compiling and starting the fades happen before the timed loop, which then measures evaluation
// alone.
void GraphEvaluate(benchmark::State& state, bool crossFade) {
    Setup s;
    std::vector<oxAnmCmdGraph> graphs(kActors);
    oxAnmCmdGraph next;
    next.Reset();
    // A fade of the weighted play's key that lasts far longer than any run.
    const oxAnmTransitionDesc fade = oxAnmTransitionDesc::Inline({1e9f, 1, 1, 0.0f, 0});
    for (oxAnmCmdGraph& g : graphs) {
        g.Reset();
        g.InitFromNode(s.resource, nullptr);
        int32_t error[2] = {1, 0};
        // Compile picks the switch's case from the variable's current value. With a cross-fade the
        // previous actor left it at "run", so it is set back for each actor.
        oxAnmSetVarText("Gait", "walk");
        g.Compile(nullptr, nullptr, error);
        if (!crossFade) continue;
        next.InitFromNode(s.resource, nullptr);
        // "run" matches no named case and falls to "*", the weighted play with id 2 and weights
        // 0.2, 0.3, 0.5. The graph thus fades away from id 1 with 0.5, 0.3, 0.2.
        oxAnmSetVarText("Gait", "run");
        next.Compile(nullptr, nullptr, error);
        g.TransitTo(next, fade, nullptr, 0, false, nullptr, nullptr);
    }
    oxAnmPlayer& player = oxAnmEvalState;
    oxAnmPose* pose = oxAnmAllocPose(kBones, player.bindTable);
    player.pose = pose;
    for (auto _ : state) {
        for (oxAnmCmdGraph& g : graphs) {
            // All actors share one output pose, so it is reset before each evaluation; otherwise
            // an actor would start from the previous actor's result.
            oxAnmPoseInitFrom(*pose, kBones, player.bindTable);
            oxAnmCmdContext context;
            context.step = context.keyedStep = 1.0f / 30.0f;
            g.Evaluate(context);
        }
        benchmark::DoNotOptimize(pose->bones);
    }
    // The commands must be released while the factory and its pools in s are still alive.
    for (oxAnmCmdGraph& g : graphs)
        g.ReleaseCommands();
    // The player is global and outlives this function, so it must not keep a pointer to the freed
    // pose.
    player.pose = nullptr;
    oxAnmFreePose(pose);
    // kIsRate divides by the measured seconds, and the 1000 turns that into milliseconds: 20000
    // iterations in 0.5 s give 20 / 0.5 = 40 frames per ms.
    state.counters["frames_per_ms"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}

void BM_GraphEvaluate100Actors(benchmark::State& state) {
    GraphEvaluate(state, false);
}

void BM_GraphCrossFade100Actors(benchmark::State& state) {
    GraphEvaluate(state, true);
}

// The same poses without the graph: two layer poses, sampled and blended by hand; with a cross-fade, the
// second layer samples both weight sets into poses of their own and mixes them.
void DirectSampling(benchmark::State& state, bool crossFade) {
    Setup s;
    oxAnmPlayer& player = oxAnmEvalState;
    oxAnmPose* pose = oxAnmAllocPose(kBones, player.bindTable);
    // These rows repeat the weights of kGraph's two cases, and the layer weights 1 and 0.5 further
    // down repeat its layers. A change to the graph has to be made here too.
    const float weights[2][3] = {{0.5f, 0.3f, 0.2f}, {0.2f, 0.3f, 0.5f}};
    std::vector<float> times(kActors, 0.0f);
    for (auto _ : state) {
        for (int actor = 0; actor < kActors; ++actor) {
            float& t = times[actor];
            // Keeps the time below kLength: 1.98 + 0.033 wraps to about 0.013.
            t = std::fmod(t + 1.0f / 30.0f, kLength);
            oxAnmPoseInitFrom(*pose, kBones, player.bindTable);
            for (int layer = 0; layer < 2; ++layer) {
                oxAnmPose* layerPose = oxAnmAllocPose(kBones, player.bindTable);
                player.pose = layerPose;
                // Sampling runs in mode 1 and combining poses in mode 2. The previous layer ended
                // in mode 2, so the mode is set again here.
                player.blendMode = 1;
                if (layer == 0) {
                    player.Init(s.clips[0].data());
                    player.Evaluate(t);
                    oxAnmSampleIntoPose(player);
                } else if (!crossFade) {
                    for (int c = 0; c < 3; ++c) {
                        player.Init(s.clips[c].data());
                        player.Evaluate(t);
                        oxAnmSampleBlended(player, weights[0][c]);
                    }
                } else {
                    oxAnmPose* sides[2] = {oxAnmAllocPose(kBones, player.bindTable),
                                           oxAnmAllocPose(kBones, player.bindTable)};
                    for (int side = 0; side < 2; ++side) {
                        player.pose = sides[side];
                        for (int c = 0; c < 3; ++c) {
                            player.Init(s.clips[c].data());
                            player.Evaluate(t);
                            oxAnmSampleBlended(player, weights[side][c]);
                        }
                    }
                    // The sampling loop left the player pointing at sides[1]; the mix has to land
                    // in the layer's pose.
                    player.pose = layerPose;
                    player.blendMode = 2;
                    oxAnmPoseMix(player, *sides[0], *sides[1], 0.5f);
                    player.blendMode = 1;
                    oxAnmFreePose(sides[0]);
                    oxAnmFreePose(sides[1]);
                }
                // The layer's pose is now the source, so the player goes back to the actor's pose
                // before blending.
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

void BM_DirectSampling100Actors(benchmark::State& state) {
    DirectSampling(state, false);
}

void BM_DirectCrossFade100Actors(benchmark::State& state) {
    DirectSampling(state, true);
}

// Times Compile alone, on one graph that is already initialised; Setup left "Gait" at "walk", so
// every pass takes the first case.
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
BENCHMARK(BM_GraphCrossFade100Actors);
BENCHMARK(BM_DirectCrossFade100Actors);
BENCHMARK(BM_GraphCompile);

}  // namespace

// Initialize comes first because RunBothSettings reads the repetition count that the command line
// sets. BM_GraphCompile is in no pair, so it gets timings but no ratio.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The names must match the registered functions, and "frames_per_ms" the counter key set
    // above. No benchmark here sets items_per_second, so throughput is runs per second of real
    // time: 20 us for the graph against 30 us direct prints 1.50x.
    bench::RunBothSettings({{"BM_GraphEvaluate100Actors", "BM_DirectSampling100Actors"},
                            {"BM_GraphCrossFade100Actors", "BM_DirectCrossFade100Actors"}},
                           {"frames_per_ms"});
    benchmark::Shutdown();
    return 0;
}
