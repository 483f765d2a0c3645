// The animation player's graph mode on a one-bone skeleton whose clips move the bone along x: the graph
// instantiated by the first layer request from the player's request and frame variables, a changed
// variable merged in by the graph's rule (a cross-fade of the rule's duration on the layer's commands) or,
// when the pose pool could not hold the merge, instantiated afresh; the layer's commands answer the
// player's queries.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_graph_resource.h"
#include "engine/platform/memory/memlib.h"
#include "game/characters/animation/player/anim_graph_sample.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/objects/actors/anim_cmd_factory.h"
#include "tests/engine/anim/anm_builders.h"
#include "tools/content/animation/animgraph_builder.h"

namespace {

using zorva::test::AlignedBlock;
using zorva::test::AnimationWriter;

AlignedBlock DoorClip(float length, float offset) {
    AnimationWriter a(length, length);
    a.BeginChannel(kAnmChannelTranslation, 1);
    zorva::test::VectorTrack(a.w, length, {0, length}, {{offset, 0, 0, 0}, {offset + length, 0, 0, 0}});
    a.EndChannel();
    return a.Block();
}

// Layer 0 plays clip 2 (x = 10 + t) while DoorState is "open", else clip 1 (x = t); the rule fades from
// "open" to "shut" over 0.5 s. Without the rule a change takes the rule table's default (0.2 s).
std::string DoorGraph(bool withRule) {
    std::string json = R"({"root": {"kind": "layers", "id": 1, "layers": [{"weight": 1.0, "child":
         {"kind": "switch", "id": 2, "conditions": [{"name": "DoorState", "type": "text"}],
          "cases": [{"values": ["open"], "child": {"kind": "play", "id": 3, "key": 0, "clip": "0x2"}},
                    {"values": ["*"], "child": {"kind": "play", "id": 4, "key": 0, "clip": "0x1"}}]}}]})";
    if (withRule)
        json += R"(, "rules": [{"record": [0.5, 1, 1, 0],
                  "before": [{"name": "DoorState", "type": "text", "value": "open"}],
                  "after": [{"name": "DoorState", "type": "text", "value": "shut"}]}])";
    return json + "}";
}

class AnimPlayerGraphTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        g_AnimationManager.Init(64);
        oxAnmResetPosePool();
        oxAnmInitEvalState();
        pools = std::make_unique<CAnimCmdPoolSet>(64);
        factoryStore = std::make_unique<CAnimCmdFactory>(pools->Pools());
        oxAnmSetCmdFactory(&factory());
        clips[1] = &a;
        clips[2] = &b;
        clips[3] = &c;
        player.Init(skeleton.data(), nullptr, 2, nullptr);
        std::memcpy(player.layers[0].name, "$Main", 6);
    }
    void TearDown() override {
        player.Clear();
        oxAnmSetCmdFactory(nullptr);
        EXPECT_EQ(factory().Outstanding(), 0u);
        factoryStore.reset();
        pools.reset();
        g_AnimationManager.Term();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    static const uint8_t* Find(void* context, uint64_t id) {
        auto* found = static_cast<std::map<uint64_t, AlignedBlock*>*>(context);
        const auto it = found->find(id);
        return it == found->end() ? nullptr : it->second->data();
    }
    void Bind(bool withRule) {
        BindResource(DoorGraph(withRule));
        player.SetAnimGraph(&resource);
    }
    void BindResource(const std::string& json) {
        JsonValue form;
        std::string error;
        ASSERT_TRUE(ParseJson(json, &form, &error)) << error;
        ASSERT_TRUE(BuildAnimGraph(form, &item, &error)) << error;
        const char* why = resource.Bind(item.data(), item.size(), &Find, &clips);
        ASSERT_EQ(why, nullptr) << why;
    }
    // Opens the door's graph with DoorState "open", as the owner publishes a request of layer 0.
    void Open() {
        player.frameList.SetString("DoorState", "open");
        player.QueueLayerRequest("$Main", ~0u, ~0u);
        player.ApplyLayerRequest(0);
        player.ClearChangedVariables();
    }
    float Frame(float dt) {
        g_AnimationManager.SwapBuffers();
        player.UpdatePlayer(skeleton.data(), dt, nullptr);
        return player.matrices ? player.matrices[0].r[3].x : -1.0f;
    }
    int32_t MixTransCount() const {
        int32_t n = 0;
        for (int32_t i = 0; i < player.root.count; ++i)
            n += player.root.commands[i]->GetType() == kAnmCmdMixTransType;
        return n;
    }

    AlignedBlock skeleton = zorva::test::MakeSkeleton({{-1, 1, oxAnmTransform{}}});
    AlignedBlock a = DoorClip(2.0f, 0.0f);
    AlignedBlock b = DoorClip(2.0f, 10.0f);
    AlignedBlock c = DoorClip(3.0f, 20.0f);
    std::map<uint64_t, AlignedBlock*> clips;
    std::vector<uint8_t> item;
    oxAnmGraphResource resource;
    // The command pools come from the memory library, started in SetUp.
    std::unique_ptr<CAnimCmdPoolSet> pools;
    std::unique_ptr<CAnimCmdFactory> factoryStore;
    CAnimCmdFactory& factory() { return *factoryStore; }
    CAnimPlayer player;
};

TEST_F(AnimPlayerGraphTest, TheFirstRequestInstantiatesTheGraphFromThePlayersVariables) {
    Bind(true);
    EXPECT_NE(player.flags & kAnimPlayerGraphAssigned, 0u);
    EXPECT_FALSE(player.IsDirect(0));
    Open();
    EXPECT_EQ(player.lastChange, CAnimPlayer::kGraphChangeInstantiated) << player.lastCompileError;
    EXPECT_NE(player.flags & kAnimPlayerGraphInstantiated, 0u);
    EXPECT_EQ(player.root.count, 2);  // the layers command and the open play
    EXPECT_NEAR(Frame(0.5f), 10.5f, 1e-4f);
    EXPECT_NEAR(player.GetLayerLength(0), 2.0f, 1e-6f);
    EXPECT_NEAR(player.GetLayerPhase(0), 0.25f, 1e-5f);
    EXPECT_NEAR(player.GetLayerTime(0), 0.5f, 1e-5f);
    EXPECT_TRUE(player.IsLayerLooping(0));
    // A time set on the layer reaches its plays at the next evaluation.
    player.SetLayerTime(0, 1.5f);
    EXPECT_EQ(player.layer0Clock, 1.5f);
    EXPECT_NEAR(Frame(0.0f), 11.5f, 1e-4f);
    EXPECT_NEAR(player.GetLayerTime(0), 1.5f, 1e-5f);
    // The output list holds the library's variables after the frame.
    ASSERT_NE(player.outputList.Find("$Main"), nullptr);
}

TEST_F(AnimPlayerGraphTest, AChangedVariableCrossFadesByTheGraphsRule) {
    struct Case {
        bool withRule;
        float duration;
    };
    for (const Case& c : {Case{true, 0.5f}, Case{false, 0.2f}}) {
        SCOPED_TRACE(c.withRule ? "rule" : "default");
        player.Reset();
        Bind(c.withRule);
        Open();
        Frame(0.5f);
        player.layers[0].commandId = 99;
        player.frameList.SetString("DoorState", "shut");
        player.ApplyLayerRequest(0);
        EXPECT_EQ(player.lastChange, CAnimPlayer::kGraphChangeMerged);
        EXPECT_EQ(player.layers[0].commandId, 0);  // 99 wraps to the layer's first id
        EXPECT_NEAR(player.lastTransition, c.duration, 1e-6f);
        EXPECT_EQ(MixTransCount(), 1);
        EXPECT_TRUE(player.IsLayerBusy(0));
        EXPECT_NEAR(player.GetTransitionDuration(0), c.duration, 1e-6f);
        EXPECT_EQ(player.frameList.Find("DoorState")->flags & kAnimVarChanged, 0u);
        // Half-way through the fade the pose lies between the two clips; past it only the new one plays.
        const float mid = Frame(c.duration / 2);
        EXPECT_GT(mid, 1.0f);
        EXPECT_LT(mid, 10.0f);
        Frame(c.duration);
        EXPECT_EQ(MixTransCount(), 0);
        EXPECT_FALSE(player.IsLayerBusy(0));
        EXPECT_LT(Frame(0.0f), 3.0f);
    }
}

TEST_F(AnimPlayerGraphTest, ANegativePhaseSetsTheFadesProgress) {
    Bind(true);
    Open();
    Frame(0.1f);
    player.frameList.SetString("DoorState", "shut");
    player.ApplyLayerRequest(0);
    player.SetLayerPhase(0, -0.25f);
    Frame(0.0f);
    EXPECT_NEAR(player.GetTransitionProgress(), 0.75f, 1e-4f);
}

TEST_F(AnimPlayerGraphTest, AMergeThePosePoolCannotHoldRebuildsTheGraph) {
    Bind(true);
    Open();
    Frame(0.5f);
    std::vector<oxAnmPose*> held;
    while (oxAnmCountFreePoses() > 2)
        held.push_back(oxAnmAllocPose(1, nullptr));
    player.frameList.SetString("DoorState", "shut");
    player.ApplyLayerRequest(0);
    EXPECT_EQ(player.lastChange, CAnimPlayer::kGraphChangeRebuilt);
    EXPECT_EQ(MixTransCount(), 0);
    EXPECT_EQ(player.root.count, 2);
    for (oxAnmPose* p : held)
        oxAnmFreePose(p);
    // The rebuilt graph plays the shut clip at once.
    EXPECT_LT(Frame(0.25f), 3.0f);
}

TEST_F(AnimPlayerGraphTest, RemovingTheGraphReleasesItsCommandsAndReturnsToDirectMode) {
    Bind(true);
    Open();
    ASSERT_GT(factory().Outstanding(), 0u);
    player.SetAnimGraph(nullptr);
    EXPECT_EQ(factory().Outstanding(), 0u);
    EXPECT_EQ(player.flags & (kAnimPlayerGraphAssigned | kAnimPlayerGraphInstantiated), 0u);
    EXPECT_TRUE(player.IsDirect(0));
    EXPECT_EQ(player.states[0].state, static_cast<uint32_t>(oxAnmTransitionPlayer::kIdle));
}

}  // namespace

namespace {

// ---- Graph queries without a player ------------------------------------------------------------------

// Layer 0 is the door's switch; layer 1 a weighted play of clips 1, 3, 2 at 0.2, 0.5, 0.5.
const char* const kTwoLayerGraph = R"({"root": {"kind": "layers", "id": 1, "layers": [
    {"weight": 1.0, "child": {"kind": "switch", "id": 2, "conditions": [{"name": "DoorState", "type": "text"}],
      "cases": [{"values": ["open"], "child": {"kind": "play", "id": 3, "key": 0, "clip": "0x2"}},
                {"values": ["*"], "child": {"kind": "play", "id": 4, "key": 0, "clip": "0x1"}}]}},
    {"weight": 0.0, "child": {"kind": "playWeighted", "id": 5, "key": 1, "clips": [
      {"clip": "0x1", "weight": 0.2}, {"clip": "0x3", "weight": 0.5}, {"clip": "0x2", "weight": 0.5}]}}]}})";

// Maps a source to the id of its clip in the fixture (0 for anything else).
class ClipIds : public CAnimGraphSourceFilter {
  public:
    explicit ClipIds(const std::map<uint64_t, AlignedBlock*>& clips) : clips_(clips) {}
    uintptr_t Map(const uint8_t* source) const override {
        for (const auto& [id, block] : clips_)
            if (block->data() == source) return static_cast<uintptr_t>(id);
        return 0;
    }

  private:
    const std::map<uint64_t, AlignedBlock*>& clips_;
};

// Records the filtered sources of each pass and asks for `passes` passes in all.
class PassCounter : public CAnimGraphVisitor {
  public:
    void OnSource(const CAnimGraphSample&, CAnimGraphVisit& visit) override { seen.push_back(visit.value); }
    void OnPassEnd(const CAnimGraphSample&, CAnimGraphVisit& visit, CAnimGraphResult& result) override {
        ++ends;
        boneX.push_back(result.matrices ? result.matrices[0].r[3].x : -1.0f);
        visit.repeat = ends < passes ? 1 : 0;
    }
    int passes = 1;
    int ends = 0;
    std::vector<uintptr_t> seen;
    std::vector<float> boneX;
};

TEST_F(AnimPlayerGraphTest, SamplingPosesTheGraphAtTheRequestedTime) {
    BindResource(DoorGraph(false));
    CAnimVarList vars;
    vars.SetString("DoorState", "open");
    const uint32_t freePoses = oxAnmCountFreePoses();
    struct Case {
        const char* state;
        float time;
        bool normalised;
        uint32_t bone;
        float x;  // of the bone's matrix; identity (0) for a bone the skeleton lacks
    } cases[] = {
        {"open", 1.5f, false, 1, 11.5f},
        {"shut", 1.5f, false, 1, 1.5f},
        {"shut", 0.25f, true, 1, 0.5f},
        {"open", 1.0f, false, 7, 0.0f},
    };
    for (const Case& k : cases) {
        vars.SetString("DoorState", k.state);
        CAnimGraphSample request;
        request.variables = &vars;
        request.graph = &resource;
        request.skeleton = skeleton.data();
        request.boneId = k.bone;
        request.time = k.time;
        request.normalised = k.normalised ? 1 : 0;
        CAnimGraphResult result;
        result.bone.r[3].x = -99.0f;
        ASSERT_TRUE(SampleAnimGraph(request, result)) << k.state;
        EXPECT_NEAR(result.bone.r[3].x, k.x, 1e-4f) << k.state << " " << k.time << " bone " << k.bone;
        EXPECT_EQ(result.matrices, nullptr);
    }
    // The pose buffer and the commands went back (the fixture checks the factory).
    EXPECT_EQ(oxAnmCountFreePoses(), freePoses);
    EXPECT_EQ(player.root.count, 0);
}

TEST_F(AnimPlayerGraphTest, SamplingBetweenFramesLeavesThePlayerRunning) {
    Bind(false);
    Open();
    EXPECT_NEAR(Frame(0.5f), 10.5f, 1e-4f);
    CAnimVarList vars;
    vars.SetString("DoorState", "shut");
    CAnimGraphSample request;
    request.variables = &vars;
    request.graph = &resource;
    request.skeleton = skeleton.data();
    request.boneId = 1;
    request.time = 1.25f;
    CAnimGraphResult result;
    ASSERT_TRUE(SampleAnimGraph(request, result));
    EXPECT_NEAR(result.bone.r[3].x, 1.25f, 1e-4f);
    EXPECT_EQ(oxAnmEvalState.pose, nullptr);
    EXPECT_EQ(player.root.count, 2);
    EXPECT_NEAR(Frame(0.5f), 11.0f, 1e-4f);
}

TEST_F(AnimPlayerGraphTest, SamplingVisitsTheSourcesRepeatsOnRequestAndCapturesTheVariables) {
    BindResource(kTwoLayerGraph);
    CAnimVarList vars;
    vars.SetString("DoorState", "shut");
    ClipIds ids(clips);
    PassCounter visitor;
    visitor.passes = 2;
    CAnimGraphSample request;
    request.variables = &vars;
    request.graph = &resource;
    request.skeleton = skeleton.data();
    request.boneId = 1;
    request.time = 0.5f;
    request.filter = &ids;
    request.visitor = &visitor;
    CAnimVarList captured;
    CAnimGraphResult result;
    result.variables = &captured;
    ASSERT_TRUE(SampleAnimGraph(request, result));
    EXPECT_EQ(visitor.ends, 2);
    const std::vector<uintptr_t> pass = {1, 1, 3, 2};
    std::vector<uintptr_t> both = pass;
    both.insert(both.end(), pass.begin(), pass.end());
    EXPECT_EQ(visitor.seen, both);
    ASSERT_EQ(visitor.boneX.size(), 2u);
    EXPECT_NEAR(visitor.boneX[0], 0.5f, 1e-4f);  // layer 1 has weight 0: the shut clip alone
    const CAnimVar* state = captured.Find("DoorState");
    ASSERT_NE(state, nullptr);
    EXPECT_STREQ(state->current.text, "shut");
}

// With loop synchronisation on, layer 0's clock wraps only a play that loops, by its once length: a clip
// played once holds its last frame past its end, a looping one starts again.
TEST_F(AnimPlayerGraphTest, LoopSynchronisationWrapsALoopingPlayAndHoldsAClipPlayedOnce) {
    const struct {
        const char* mode;
        float after;  // x at 2.5 s
    } rows[] = {{"ONCE", 2.0f}, {"LOOP", 0.5f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        player.Clear();
        player.Init(skeleton.data(), nullptr, 2, nullptr);
        std::memcpy(player.layers[0].name, "$Main", 6);
        BindResource(std::string(R"({"root": {"kind": "layers", "id": 1, "layers": [{"weight": 1.0, "child":
             {"kind": "play", "id": 2, "key": 0, "clip": "0x1", "mode": ")") +
                     row.mode + R"("}}]}})");
        player.SetAnimGraph(&resource);
        player.QueueLayerRequest("$Main", ~0u, ~0u);
        player.ApplyLayerRequest(0);
        ASSERT_NE(player.flags & kAnimPlayerGraphInstantiated, 0u) << player.lastCompileError;
        float x = 0.0f;
        for (int frame = 0; frame < 5; ++frame) {
            player.flags |= kAnimPlayerRootMotionValid | kAnimPlayerLoopSync;
            x = Frame(0.5f);
        }
        EXPECT_NEAR(x, row.after, 1e-3f);
    }
}

TEST_F(AnimPlayerGraphTest, GraphQueriesReadTheInstantiatedLayers) {
    BindResource(kTwoLayerGraph);
    CAnimVarList vars;
    vars.SetString("DoorState", "open");
    ClipIds ids(clips);
    EXPECT_TRUE(AnimGraphHasSources(&resource, &vars));
    EXPECT_EQ(AnimGraphSourceCount(&resource, &vars, 0), 1);
    EXPECT_EQ(AnimGraphSourceCount(&resource, &vars, 1), 3);
    EXPECT_EQ(AnimGraphSourceCount(&resource, &vars, 5), 0);
    // A weighted play answers its weighted length: (0.2·2 + 0.5·3 + 0.5·2) / 1.2.
    EXPECT_NEAR(AnimGraphLongestSource(&resource, &vars, 1, false), 2.9f / 1.2f, 1e-5f);
    EXPECT_NEAR(AnimGraphLongestSource(&resource, &vars, 0, true), 2.0f, 1e-6f);
    EXPECT_EQ(AnimGraphLongestSource(&resource, &vars, 4, false), 0.0f);
    // The heaviest source, the first of equal maxima.
    EXPECT_EQ(AnimGraphDominantSource(&resource, &vars, 1, ids), 3u);
    EXPECT_EQ(AnimGraphDominantSource(&resource, &vars, 0, ids), 2u);
    vars.SetString("DoorState", "shut");
    EXPECT_EQ(AnimGraphDominantSource(&resource, &vars, 0, ids), 1u);
    EXPECT_EQ(AnimGraphDominantSource(&resource, &vars, 3, ids), 0u);
}

// A weighted play of a walk (its root 2 m forward in 1 s) and a run (3 m in 0.6 s) blends them at one ratio:
// its root goes the weighted distance in the weighted length, so the layer's root speed is the walk's, the
// run's or between them as the variables weigh them.
TEST_F(AnimPlayerGraphTest, AWeightedPlaysRootSpeedIsItsClipsWeightedByItsVariables) {
    auto rooted = [](float length, float z) {
        AnimationWriter w(length, length);
        w.BeginChannel(static_cast<uint16_t>(kAnmChannelRoot) | static_cast<uint16_t>(kAnmChannelTranslation),
                       0);
        zorva::test::VectorTrack(w.w, length, {0, length}, {{0, 0, 0, 0}, {0, 0, z, 0}});
        w.EndChannel();
        return w.Block();
    };
    AlignedBlock walk = rooted(1.0f, 2.0f), run = rooted(0.6f, 3.0f);
    clips[4] = &walk;
    clips[5] = &run;
    BindResource(R"({"root": {"kind": "playWeighted", "id": 1, "key": 0, "clips": [
        {"clip": "0x4", "weight": {"var": "WalkWeight"}}, {"clip": "0x5", "weight": {"var": "RunWeight"}}]}})");
    player.SetAnimGraph(&resource);
    struct Case {
        float walk, run, speed;
    };
    bool first = true;
    for (const Case c : {Case{1, 0, 2.0f}, Case{0, 1, 5.0f}, Case{0.5f, 0.5f, 2.5f / 0.8f}}) {
        player.frameList.SetFloat("WalkWeight", c.walk);
        player.frameList.SetFloat("RunWeight", c.run);
        if (first) {
            player.QueueLayerRequest("$Main", ~0u, ~0u);
            player.ApplyLayerRequest(0);
            player.ClearChangedVariables();
            first = false;
        }
        Frame(0.1f);
        EXPECT_NEAR(player.GetLayerRootSpeed(0), c.speed, 1e-4f) << c.walk << " " << c.run;
    }
}

TEST_F(AnimPlayerGraphTest, SourceCountTakesTheFirstCommandWithSeveralSources) {
    // Layer 2 holds a play of clip 3, a weighted play of two clips, then a play of clip 1.
    BindResource(R"({"root": {"kind": "group", "id": 1, "children": [
        {"kind": "play", "id": 2, "key": 2, "clip": "0x3"},
        {"kind": "playWeighted", "id": 3, "key": 2, "clips": [{"clip": "0x1", "weight": 0.5},
                                                             {"clip": "0x2", "weight": 0.5}]},
        {"kind": "play", "id": 4, "key": 2, "clip": "0x1"}]}})");
    CAnimVarList vars;
    ClipIds ids(clips);
    EXPECT_TRUE(AnimGraphHasSources(&resource, &vars));
    EXPECT_EQ(AnimGraphSourceCount(&resource, &vars, 2), 2);
    EXPECT_NEAR(AnimGraphLongestSource(&resource, &vars, 2, false), 3.0f, 1e-6f);
    EXPECT_EQ(AnimGraphDominantSource(&resource, &vars, 2, ids), 3u);
}

TEST_F(AnimPlayerGraphTest, AGraphOfNoAnimationHasNoSources) {
    BindResource(R"({"root": {"kind": "playWeighted", "id": 1, "key": 0, "clips": []}})");
    CAnimVarList vars;
    ClipIds ids(clips);
    EXPECT_FALSE(AnimGraphHasSources(&resource, &vars));
    EXPECT_EQ(AnimGraphSourceCount(&resource, &vars, 0), 0);
    EXPECT_EQ(AnimGraphDominantSource(&resource, &vars, 0, ids), 0u);
}

TEST_F(AnimPlayerGraphTest, AGraphWithoutRootGivesNeutralAnswers) {
    oxAnmGraphResource empty;
    CAnimVarList vars;
    ClipIds ids(clips);
    const oxAnmGraphResource* const graphs[] = {nullptr, &empty};
    for (const oxAnmGraphResource* graph : graphs) {
        CAnimGraphSample request;
        request.variables = &vars;
        request.graph = graph;
        request.skeleton = skeleton.data();
        CAnimGraphResult result;
        EXPECT_FALSE(SampleAnimGraph(request, result));
        EXPECT_FALSE(AnimGraphHasSources(graph, &vars));
        EXPECT_EQ(AnimGraphSourceCount(graph, &vars, 0), 0);
        EXPECT_EQ(AnimGraphLongestSource(graph, &vars, 0, false), 0.0f);
        EXPECT_EQ(AnimGraphDominantSource(graph, &vars, 0, ids), 0u);
    }
}

}  // namespace
