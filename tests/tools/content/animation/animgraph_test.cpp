// Animation graphs from the content tool's JSON form through binding, compilation and evaluation: the
// validator's refusals, the compile rules (switch cases, set-variable nodes, the 64-command limit, missing
// variables), and the play, weighted play, weights-from-variables and layers commands on a one-bone
// skeleton whose clips move the bone along x by their own time, so that a bone's x reads the time sampled.
#include "tools/content/animation/animgraph_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_cmd.h"
#include "engine/anim/graph/anm_macro.h"
#include "engine/anim/graph/anm_variables.h"
#include "engine/platform/memory/memlib.h"
#include "game/objects/actors/anim_cmd_factory.h"
#include "tests/engine/anim/anm_builders.h"

namespace {

using zorva::test::AlignedBlock;
using zorva::test::AnimationWriter;

// A clip whose bone 1 moves along x by the clip's time: x = t over [0, loop].
AlignedBlock TimeClip(float once, float loop) {
    AnimationWriter a(once, loop);
    a.BeginChannel(kAnmChannelTranslation, 1);
    zorva::test::VectorTrack(a.w, loop, {0, loop}, {{0, 0, 0, 0}, {loop, 0, 0, 0}});
    a.EndChannel();
    return a.Block();
}

class AnimGraphTest : public ::testing::Test {
  protected:
    void SetUp() override {
        oxAnmResetPosePool();
        oxAnmInitEvalState();
        oxAnmSetCurrentSkeleton(skeleton_.data());
        oxAnmSetCmdFactory(&factory_);
        clips_[1] = &loop2_;  // loop 2 s
        clips_[2] = &once2_;  // once 2 s
        clips_[3] = &once4_;  // once 4 s
    }
    void TearDown() override {
        graph_.ReleaseCommands();
        oxAnmSetCmdFactory(nullptr);
        EXPECT_EQ(factory_.Outstanding(), 0u);
    }

    static const uint8_t* Find(void* context, uint64_t id) {
        auto* clips = static_cast<std::map<uint64_t, AlignedBlock*>*>(context);
        const auto it = clips->find(id);
        return it == clips->end() ? nullptr : it->second->data();
    }

    // Builds and binds a graph from its JSON text; the bind refusal, or empty.
    std::string Bind(const std::string& json) {
        JsonValue form;
        std::string error;
        EXPECT_TRUE(ParseJson(json, &form, &error)) << error;
        if (!BuildAnimGraph(form, &item_, &error)) return "build: " + error;
        const char* why = resource_.Bind(item_.data(), item_.size(), &Find, &clips_);
        return why ? why : "";
    }

    // Binds and compiles; the command count, with the error record in error_.
    int32_t Compile(const std::string& json) {
        EXPECT_EQ(Bind(json), "");
        graph_.ReleaseCommands();  // Reset forgets the list without giving it back
        graph_.Reset();
        graph_.InitFromNode(resource_, nullptr);
        error_[0] = 1;
        error_[1] = 0;
        errorName_ = nullptr;
        return graph_.Compile(nullptr, this, error_, &errorName_);
    }

    // One evaluation into a fresh bind pose; bone 0's x, or NAN when no command set it.
    float Evaluate(float step, oxAnmCmdContext* out = nullptr) {
        oxAnmPlayer& player = oxAnmEvalState;
        oxAnmPose* pose = oxAnmAllocPose(1, nullptr);
        EXPECT_NE(pose, nullptr);
        if (!pose) return NAN;
        oxAnmPoseReset(*pose, 1);
        pose->weights[0] = kAnmUnset;
        player.pose = pose;
        player.blendMode = 1;
        oxAnmCmdContext context;
        context.step = context.keyedStep = step;
        graph_.Evaluate(context);
        const float x = pose->weights[0] == kAnmUnset ? NAN : pose->bones[0].translation.x;
        player.pose = nullptr;
        oxAnmFreePose(pose);
        if (out) *out = context;
        return x;
    }

    float FloatVar(const char* name) {
        uint32_t word = 0;
        EXPECT_TRUE(oxAnmGetVar(name, &word)) << name;
        float f;
        std::memcpy(&f, &word, 4);
        return f;
    }

    AlignedBlock skeleton_ = zorva::test::MakeSkeleton({{-1, 1, oxAnmTransform{}}});
    AlignedBlock loop2_ = TimeClip(2, 2);
    AlignedBlock once2_ = TimeClip(2, 2);
    AlignedBlock once4_ = TimeClip(4, 4);
    std::map<uint64_t, AlignedBlock*> clips_;
    // The factory's pools come from the memory library, up for the test's length.
    struct MemoryUp {
        MemoryUp() { EXPECT_TRUE(g_MemoryLib.Init()); }
        ~MemoryUp() { EXPECT_TRUE(g_MemoryLib.Term()); }
    } memory_;
    CAnimCmdPoolSet pools_{256};
    CAnimCmdFactory factory_{pools_.Pools()};
    std::vector<uint8_t> item_;
    oxAnmGraphResource resource_;
    oxAnmCmdGraph graph_;
    int32_t error_[2] = {1, 0};
    const char* errorName_ = nullptr;
};

const char kPlayLoop[] = R"({"kind": "play", "id": 9, "mode": "LOOP", "clip": 1})";

TEST_F(AnimGraphTest, TheWriterAndTheBinderAgreeAndTheDumpFollowsTheLinks) {
    ASSERT_EQ(Bind(std::string(R"({"root": {"kind": "group", "children": [)") + kPlayLoop + "]}}"), "");
    EXPECT_EQ(resource_.NodeCount(), 2u);
    JsonValue dump;
    std::string error;
    ASSERT_TRUE(DumpAnimGraph(item_, &dump, &error)) << error;
    const JsonValue* nodes = dump.Find("nodes");
    ASSERT_TRUE(nodes && nodes->items.size() == 2);
    EXPECT_EQ(nodes->items[0].Find("kind")->text, "group");
    EXPECT_EQ(nodes->items[1].Find("kind")->text, "play");
    EXPECT_EQ(nodes->items[1].Find("clips")->items[0].text, "0x0000000000000001");
}

// Resources from outside: every link, size, kind and type is checked before a command reads it.
TEST_F(AnimGraphTest, TheBinderRefusesWhatCommandsCouldNotRead) {
    ASSERT_EQ(Bind(std::string(R"({"root": )") + kPlayLoop + "}"), "");
    const std::vector<uint8_t> good = item_;
    struct Case {
        const char* what;
        size_t at;  // byte of the item (the node data starts at 8, the root node at 40)
        uint32_t value;
        const char* why;
    };
    const Case cases[] = {
        {"a chunk longer than the item", 4, 100000, "a chunk runs past the item"},
        {"a node kind the graphs do not use", 40 + 4, 2, "a node of a kind the graphs do not use"},
        {"a node size past the data", 40 + 8, 4096, "a node's size past the node data"},
        {"a next link pointing back", 40 + 20, 32, "a link that does not point forward to a node"},
        {"a play mode of 4", 40 + 28, 4, "a play mode other than 0 to 3"},
        {"a clip no bank holds", 40 + 84, 77, "an animation the banks do not hold"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + c.at, &c.value, 4);
        oxAnmGraphResource resource;
        const char* why = resource.Bind(bad.data(), bad.size(), &Find, &clips_);
        EXPECT_STREQ(why ? why : "", c.why) << c.what;
        EXPECT_FALSE(resource.IsBound()) << c.what;
    }
    // A rule table whose one condition has type 1, which has no layout in a rule.
    ASSERT_EQ(Bind(std::string(R"({"root": )") + kPlayLoop +
                   R"(, "rules": [{"before": [{"name": "A", "type": "int2", "value": 1}]}]})"),
              "");
    std::vector<uint8_t> rule = item_;
    const size_t rules = 8 + resource_.NodesSize() + 8;  // the "DATA" contents
    const uint32_t int1 = 1;
    std::memcpy(rule.data() + rules + 4 + 20 + 32, &int1, 4);
    oxAnmGraphResource ruleResource;
    const char* ruleWhy = ruleResource.Bind(rule.data(), rule.size(), &Find, &clips_);
    EXPECT_STREQ(ruleWhy ? ruleWhy : "", "a rule condition of a type without a layout");
    // A link so far out that adding a node's size to it wraps around (a fuzzer's find).
    std::vector<uint8_t> far = good;
    const uint64_t wrap = ~uint64_t{0} - 8;
    std::memcpy(far.data() + 40 + 20, &wrap, 8);
    oxAnmGraphResource farResource;
    const char* farWhy = farResource.Bind(far.data(), far.size(), &Find, &clips_);
    EXPECT_STREQ(farWhy ? farWhy : "", "a link that does not point forward to a node");
    std::string error;
    JsonValue form;
    ASSERT_TRUE(ParseJson(R"({"root": {"kind": "setVar", "assign": []}, "rules": [{"before": [)"
                          R"({"name": "A", "type": "int1", "value": 1}]}]})",
                          &form, &error));
    EXPECT_FALSE(BuildAnimGraph(form, &item_, &error));
    EXPECT_NE(error.find("int1 conditions have no layout"), std::string::npos) << error;
}

// A rule without conditions writes none (its empty list is never copied from), and the graph binds.
TEST_F(AnimGraphTest, ARuleWithoutConditionsBuildsAndBinds) {
    std::string error;
    JsonValue form;
    ASSERT_TRUE(
        ParseJson(R"({"root": {"kind": "setVar", "assign": []}, "rules": [{"record": [0.2, 0, 1, 0]}]})",
                  &form, &error));
    ASSERT_TRUE(BuildAnimGraph(form, &item_, &error)) << error;
    JsonValue dumped;
    ASSERT_TRUE(DumpAnimGraph(item_, &dumped, &error)) << error;
    ASSERT_NE(dumped.Find("rules"), nullptr);
    EXPECT_EQ(dumped.Find("rules")->text, "1");  // the dump counts the rules
}

TEST_F(AnimGraphTest, SwitchCasesSetVariablesAndTheCommandLimit) {
    const std::string switchNode =
        R"({"kind": "switch", "conditions": [{"name": "Gait", "type": "text"}, {"name": "Level", "type": "int2"}],
            "cases": [{"values": ["walk", 1], "child": {"kind": "play", "id": 21, "clip": 1}},
                      {"values": ["*", 2], "child": {"kind": "play", "id": 22, "clip": 2}}]})";
    oxAnmSetVarText("Gait", "crawl");
    oxAnmSetVar2("Level", 2);
    // "*" matches whatever Gait holds, and Level is read after the 64 characters of its text.
    EXPECT_EQ(Compile(R"({"root": )" + switchNode + "}"), 1);
    EXPECT_EQ(graph_.root->NodeId(), 22);
    // A set-variable node before the switch changes the branch.
    EXPECT_EQ(
        Compile(R"({"root": {"kind": "setVar", "assign": [{"name": "Gait", "type": "text", "value": "walk"},)"
                R"({"name": "Level", "type": "int2", "value": 1}], "next": )" +
                switchNode + "}}"),
        1);
    EXPECT_EQ(graph_.root->NodeId(), 21);
    // No case and no next: the chain before the switch ends there.
    oxAnmSetVar2("Level", 3);
    EXPECT_EQ(Compile(R"({"root": {"kind": "play", "id": 1, "clip": 1, "next": )" + switchNode + "}}"), 1);
    EXPECT_EQ(graph_.root->next, nullptr);
    EXPECT_EQ(error_[0], 1);
    // A group of 64 plays: the 65th command is dropped with -2.
    std::string plays;
    for (int i = 0; i < 64; ++i)
        plays += std::string(i ? ", " : "") + kPlayLoop;
    EXPECT_EQ(Compile(R"({"root": {"kind": "group", "children": [)" + plays + "]}}"), 64);
    EXPECT_EQ(error_[0], -2);
    // A weight read from a variable nobody set: {-1, the name}, and the command is dropped.
    EXPECT_EQ(
        Compile(R"({"root": {"kind": "playWeighted", "clips": [{"clip": 1, "weight": {"var": "Nope"}}]}})"),
        0);
    EXPECT_EQ(error_[0], -1);
    ASSERT_NE(errorName_, nullptr);
    EXPECT_EQ(std::string(errorName_, strnlen(errorName_, 32)), "Nope");
}

TEST_F(AnimGraphTest, PlayLoopsWrapsAndPlaysOnce) {
    ASSERT_EQ(Compile(R"({"root": {"kind": "play", "mode": "LOOP", "clip": 1}})"), 1);
    // A loop of 2 s advanced to 5 s samples at 1 s, ratio 0.5, and keeps 1 s.
    oxAnmCmdContext context;
    EXPECT_NEAR(Evaluate(5.0f, &context), 1.0f, 1e-4f);
    EXPECT_NEAR(context.ratio, 0.5f, 1e-5f);
    EXPECT_EQ(context.written, 1u);
    const auto* play = static_cast<const oxAnmCmdPlay*>(graph_.root);
    EXPECT_NEAR(play->time, 1.0f, 1e-5f);
    // Once stops at its length with ratio 1 and the ended bit.
    ASSERT_EQ(Compile(R"({"root": {"kind": "play", "mode": "ONCE", "clip": 2}})"), 1);
    EXPECT_NEAR(Evaluate(5.0f, &context), 2.0f, 1e-4f);
    EXPECT_NEAR(context.ratio, 1.0f, 1e-5f);
    EXPECT_TRUE(graph_.root->state & kAnmCmdEnded);
    // The mode from a text variable.
    oxAnmSetVarText("Mode", "ONCE");
    ASSERT_EQ(Compile(R"({"root": {"kind": "play", "mode": {"var": "Mode"}, "clip": 1}})"), 1);
    EXPECT_EQ(static_cast<const oxAnmCmdPlay*>(graph_.root)->playMode, 1u);
}

TEST_F(AnimGraphTest, WeightedPlayWithAllWeightsZeroEndsAndWritesNothing) {
    ASSERT_EQ(
        Compile(R"({"root": {"kind": "playWeighted", "clips": [{"clip": 1, "weight": 0}, {"clip": 3}]}})"),
        1);
    oxAnmCmdContext context;
    EXPECT_TRUE(std::isnan(Evaluate(0.5f, &context)));
    EXPECT_EQ(context.written, 0u);
    EXPECT_TRUE(graph_.root->state & kAnmCmdEnded);
    EXPECT_EQ(context.ratio, 0.0f);
}

TEST_F(AnimGraphTest, WeightsFromAVariableSpreadLinearly) {
    ASSERT_EQ(
        Bind(R"({"root": {"kind": "weightsFromVar", "inputs": [{"var": "X"}], "outputs": ["A", "B", "C"]}})"),
        "");
    struct Case {
        float x, a, b, c;
    };
    const Case cases[] = {
        {0.5f, 0, 1, 0}, {0.75f, 0, 0.5f, 0.5f}, {1.0f, 0, 0.002f, 0.998f}, {-0.3f, 1, 0, 0}};
    for (const Case& c : cases) {
        oxAnmSetVar3("X", c.x);
        graph_.ReleaseCommands();
        graph_.Reset();
        graph_.InitFromNode(resource_, nullptr);
        int32_t error[2] = {1, 0};
        ASSERT_EQ(graph_.Compile(nullptr, nullptr, error), 1);
        Evaluate(0.1f);
        EXPECT_NEAR(FloatVar("A"), c.a, 1e-4f) << c.x;
        EXPECT_NEAR(FloatVar("B"), c.b, 1e-4f) << c.x;
        EXPECT_NEAR(FloatVar("C"), c.c, 1e-4f) << c.x;
    }
}

TEST_F(AnimGraphTest, LayersSkipAWeightlessLayerAndPassAPhaseOn) {
    // A layer of weight 1e-6 is not applied, but its play ran.
    ASSERT_EQ(Compile(R"({"root": {"kind": "layers", "layers": [{"weight": 0.000001, "child": )" +
                      std::string(kPlayLoop) + "}]}}"),
              2);
    EXPECT_TRUE(std::isnan(Evaluate(0.5f)));
    EXPECT_NEAR(static_cast<const oxAnmCmdPlay*>(graph_.commands[1])->time, 0.5f, 1e-5f);
    EXPECT_EQ(graph_.GetPoseNeed(), 1);
    // A layer with bit 1 gives its ratio to a SYNCHRONIZED play in a later layer: 0.5 s of a 2-s loop is
    // 0.25, which the 4-s clip plays at 1 s.
    ASSERT_EQ(Compile(R"({"root": {"kind": "layers", "layers": [)"
                      R"({"drivesPhase": true, "weight": 1, "child": {"kind": "play", "clip": 1}},)"
                      R"({"weight": 1, "child": {"kind": "play", "mode": "SYNCHRONIZED", "clip": 3}}]}})"),
              3);
    EXPECT_NEAR(Evaluate(0.5f), 1.0f, 1e-3f);
}

// The command-graph macro binds its graph instance to the resource and evaluates it with the step the
// instance advanced by.
TEST_F(AnimGraphTest, TheCmdGraphMacroRunsItsGraphInstance) {
    ASSERT_EQ(Bind(std::string(R"({"root": )") + kPlayLoop + "}"), "");
    oxAnmCmdGraph graph;
    graph.Reset();
    oxAnmMacroInstance instance;
    instance.Init(kAnmMacroCmdGraph, reinterpret_cast<const uint8_t*>(&resource_), 0,
                  reinterpret_cast<uintptr_t>(&graph), 0.0f, false, 0);
    EXPECT_TRUE(instance.flags & kAnmMacroTimingFixed);
    int32_t error[2] = {1, 0};
    ASSERT_EQ(graph.Compile(nullptr, this, error), 1);
    oxAnmPose* pose = oxAnmAllocPose(1, nullptr);
    ASSERT_NE(pose, nullptr);
    oxAnmPoseReset(*pose, 1);
    oxAnmEvalState.pose = pose;
    instance.Advance(0.25f);
    instance.Advance(0.5f);
    EXPECT_NEAR(pose->bones[0].translation.x, 0.75f, 1e-4f);
    oxAnmEvalState.pose = nullptr;
    oxAnmFreePose(pose);
    graph.ReleaseCommands();
}

// ---- Transitions between compilations ---------------------------------------------------------------

// The switch graph the transition tests change: the branch follows the text variable "Gait"; `walk` and
// `run` are the subtrees of the two cases, after a group that stays the same.
std::string SwitchGraph(const std::string& walk, const std::string& run, const std::string& rules = "[]") {
    return R"({"root": {"kind": "group", "id": 1, "children": [{"kind": "switch", "id": 2,
        "conditions": [{"name": "Gait", "type": "text"}],
        "cases": [{"values": ["walk"], "child": )" +
           walk + R"(}, {"values": ["*"], "child": )" + run + R"(}]}]}, "rules": )" + rules + "}";
}

class AnimTransitionTest : public AnimGraphTest {
  protected:
    void TearDown() override {
        next_.ReleaseCommands();
        AnimGraphTest::TearDown();
    }
    // Compiles the bound resource into the second instance with Gait set to `gait`.
    void CompileNext(const char* gait) {
        oxAnmSetVarText("Gait", gait);
        next_.ReleaseCommands();
        next_.Reset();
        next_.InitFromNode(resource_, nullptr);
        int32_t error[2] = {1, 0};
        ASSERT_GT(next_.Compile(nullptr, this, error), 0);
    }
    // The running graph compiled with "walk", then merged with a compilation for "run".
    void ChangeToRun(const std::string& json, const oxAnmTransitionDesc& desc, int32_t key) {
        oxAnmSetVarText("Gait", "walk");
        ASSERT_GT(Compile(json), 0);
        CompileNext("run");
        int32_t dryCount = 0, dryPoses = 0;
        ASSERT_TRUE(graph_.TransitTo(next_, desc, this, key, true, &dryCount, &dryPoses));
        EXPECT_GT(next_.count, 0);  // a dry run changes nothing
        int32_t count = 0, poses = 0;
        ASSERT_TRUE(graph_.TransitTo(next_, desc, this, key, false, &count, &poses));
        EXPECT_EQ(next_.count, 0);
        // The dry run reported what the merge then made.
        EXPECT_EQ(dryCount, count);
        EXPECT_EQ(dryPoses, poses);
        EXPECT_EQ(count, graph_.count);
        EXPECT_EQ(factory_.Outstanding(), static_cast<uint32_t>(graph_.count));
    }
    oxAnmCmdMixTrans* CrossFade() {
        for (int32_t i = 0; i < graph_.count; ++i)
            if (graph_.commands[i]->GetType() == 666)
                return static_cast<oxAnmCmdMixTrans*>(graph_.commands[i]);
        return nullptr;
    }

    oxAnmCmdGraph next_;
};

TEST_F(AnimTransitionTest, MergingAGraphWithItselfInsertsNoCrossFadeAndGivesEveryNewCommandBack) {
    const std::string json = SwitchGraph(kPlayLoop, kPlayLoop);
    oxAnmSetVarText("Gait", "walk");
    ASSERT_EQ(Compile(json), 2);
    Evaluate(0.5f);
    const uint32_t outstanding = factory_.Outstanding();
    CompileNext("walk");
    EXPECT_EQ(factory_.Outstanding(), outstanding + 2);
    int32_t count = 0, poses = 0;
    ASSERT_TRUE(graph_.TransitTo(next_, oxAnmTransitionDesc::Inline({0.3f, 1, 1, 0, 0}), this, 0, false,
                                 &count, &poses));
    EXPECT_EQ(graph_.merge.crossFades, 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(factory_.Outstanding(), outstanding);
    EXPECT_EQ(factory_.Outstanding(kAnmNodePlay), 1u);
    // The running play command kept its time.
    EXPECT_NEAR(static_cast<const oxAnmCmdPlay*>(graph_.commands[1])->time, 0.5f, 1e-5f);
}

// Which record a cross-fade takes depends on the key of the subtree that changed.
TEST_F(AnimTransitionTest, TheChangedSubtreesKeyChoosesTheCallersRecordOrTheMergeDefault) {
    const oxAnmTransitionRecord caller = {0.4f, 1, 0, 0.5f, 0};
    const auto play = [](int id, int key) {
        return R"({"kind": "play", "id": )" + std::to_string(id) + R"(, "key": )" + std::to_string(key) +
               R"(, "clip": 1})";
    };
    const auto layers = [&](int id, int playId) {
        return R"({"kind": "layers", "id": )" + std::to_string(id) +
               R"(, "layers": [{"weight": 1, "child": )" + play(playId, -1) + "}]}";
    };
    struct Case {
        const char* what;
        std::string walk, run;
        float duration;
        uint32_t sourceMode, targetMode;
        int32_t fadeKey;
        int32_t poseNeed;  // the cross-fade's two, and one for each layers command
    };
    const Case cases[] = {
        {"keyless plays: the merge default", play(21, -1), play(22, -1), 0.123f, 2, 2, 7, 2},
        {"the caller's key: the caller's record", play(21, 7), play(22, 7), 0.4f, 1, 0, 7, 2},
        {"below a layers tree: the caller's record", layers(31, 21), layers(32, 22), 0.4f, 1, 0, 7, 4},
        {"another key: the merge default under that key", play(21, 5), play(22, 5), 0.123f, 2, 2, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChangeToRun(SwitchGraph(c.walk, c.run), oxAnmTransitionDesc::Inline(caller), 7);
        EXPECT_EQ(graph_.merge.crossFades, 1);
        oxAnmCmdMixTrans* fade = CrossFade();
        ASSERT_NE(fade, nullptr);
        EXPECT_NEAR(fade->Record().duration, c.duration, 1e-6f);
        EXPECT_EQ(fade->Record().sourceMode, c.sourceMode);
        EXPECT_EQ(fade->Record().targetMode, c.targetMode);
        EXPECT_EQ(fade->key, c.fadeKey);
        EXPECT_EQ(oxAnmGetCommandKey(fade), c.fadeKey);
        // The group kept its place and its child slot now holds the cross-fade.
        ASSERT_EQ(graph_.root->GetType(), 7u);
        EXPECT_EQ(static_cast<oxAnmCmdGroup*>(graph_.root)->children[0], fade);
        EXPECT_EQ(graph_.GetPoseNeed(), c.poseNeed);
    }
}

// Target mode 0 holds the new subtree at its start ratio; the step that takes the cross-fade from 0.18 s
// past its 0.2 s gives the target the 0.03 s beyond the end. The source (mode 0) is held meanwhile. Then
// the target takes the slot, and the source and the cross-fade go back to the factory.
TEST_F(AnimTransitionTest, AHeldTargetReceivesThePartOfTheStepPastTheEnd) {
    const std::string walk = R"({"kind": "play", "id": 21, "key": 7, "clip": 1})";
    const std::string run = R"({"kind": "play", "id": 22, "key": 7, "clip": 3})";
    ChangeToRun(SwitchGraph(walk, run), oxAnmTransitionDesc::Inline({0.2f, 0, 0, 0.0f, 0}), 7);
    oxAnmCmdMixTrans* fade = CrossFade();
    ASSERT_NE(fade, nullptr);
    auto* source = static_cast<oxAnmCmdPlay*>(fade->source);
    auto* target = static_cast<oxAnmCmdPlay*>(fade->target);
    ASSERT_EQ(source->NodeId(), 21);
    ASSERT_EQ(target->NodeId(), 22);
    const float blended = Evaluate(0.18f);
    EXPECT_NEAR(fade->elapsed, 0.18f, 1e-6f);
    EXPECT_NEAR(source->time, 0.0f, 1e-6f);  // held at the master phase
    EXPECT_NEAR(target->time, 0.0f, 1e-6f);  // held at its start
    EXPECT_FALSE(std::isnan(blended));
    EXPECT_NEAR(Evaluate(0.05f), 0.03f, 1e-5f);
    EXPECT_NEAR(target->time, 0.03f, 1e-6f);
    EXPECT_EQ(static_cast<oxAnmCmdGroup*>(graph_.root)->children[0], target);
    EXPECT_EQ(CrossFade(), nullptr);
    EXPECT_EQ(graph_.count, 2);
    EXPECT_EQ(factory_.Outstanding(), 2u);
    EXPECT_EQ(factory_.Outstanding(666), 0u);
}

// A running cross-fade blends the two sides by elapsed / duration; a second change heading for the same
// tree leaves it in place, one heading elsewhere nests a new cross-fade over it; JumpTo moves it on.
TEST_F(AnimTransitionTest, CrossFadesBlendNestAndJump) {
    const std::string walk = R"({"kind": "play", "id": 21, "key": 7, "clip": 1})";
    const std::string run = R"({"kind": "play", "id": 22, "key": 7, "clip": 3})";
    const oxAnmTransitionDesc desc = oxAnmTransitionDesc::Inline({1.0f, 1, 1, 0.25f, 0});
    // Both sides run (modes 1); the new clip (4 s) starts at ratio 0.25. After 0.5 s of the 1-s fade the old
    // clip is at 0.5 and the new one at 1.5: half of each.
    ChangeToRun(SwitchGraph(walk, run), desc, 7);
    EXPECT_NEAR(Evaluate(0.5f), 1.0f, 1e-4f);
    oxAnmCmdMixTrans* fade = CrossFade();
    ASSERT_NE(fade, nullptr);
    EXPECT_NEAR(fade->ratio, 0.5f, 1e-6f);
    // The same change again: the cross-fade already heads there.
    CompileNext("run");
    ASSERT_TRUE(graph_.TransitTo(next_, desc, this, 7, false, nullptr, nullptr));
    EXPECT_EQ(graph_.merge.crossFades, 0);
    EXPECT_EQ(graph_.count, 4);
    // Back to walking: a new cross-fade whose source is the running one.
    CompileNext("walk");
    ASSERT_TRUE(graph_.TransitTo(next_, desc, this, 7, false, nullptr, nullptr));
    EXPECT_EQ(graph_.merge.crossFades, 1);
    auto* outer = static_cast<oxAnmCmdMixTrans*>(static_cast<oxAnmCmdGroup*>(graph_.root)->children[0]);
    ASSERT_EQ(outer->GetType(), 666u);
    EXPECT_EQ(outer->source, fade);
    EXPECT_EQ(fade->slot, &outer->source);
    EXPECT_EQ(outer->GetPoseNeed() + fade->GetPoseNeed(), 4);
    // Jumping to the end finishes the outer fade at the next evaluation; the inner one goes with it.
    outer->JumpTo(1.5f);
    Evaluate(0.0f);
    EXPECT_EQ(CrossFade(), nullptr);
    EXPECT_EQ(graph_.count, 2);
    EXPECT_EQ(factory_.Outstanding(), 2u);
}

// With the pose pool exhausted a cross-fade skips its passes (reported once) but keeps its time, and ends.
TEST_F(AnimTransitionTest, ACrossFadeWithoutPosesSkipsItsPassesAndStillEnds) {
    const std::string walk = R"({"kind": "play", "id": 21, "key": 7, "clip": 1})";
    const std::string run = R"({"kind": "play", "id": 22, "key": 7, "clip": 3})";
    ChangeToRun(SwitchGraph(walk, run), oxAnmTransitionDesc::Inline({0.2f, 1, 1, 0.0f, 0}), 7);
    std::vector<oxAnmPose*> taken;
    while (oxAnmCountFreePoses() > 1)
        taken.push_back(oxAnmAllocPose(1, nullptr));
    EXPECT_TRUE(std::isnan(Evaluate(0.1f)));  // the one free pose is the evaluated one
    ASSERT_NE(CrossFade(), nullptr);
    EXPECT_NEAR(CrossFade()->elapsed, 0.1f, 1e-6f);
    for (oxAnmPose* pose : taken)
        oxAnmFreePose(pose);
    // Over: the target (mode 1: it runs) takes the whole step; the skipped pass did not advance it.
    EXPECT_NEAR(Evaluate(0.15f), 0.15f, 1e-5f);
    EXPECT_EQ(CrossFade(), nullptr);
}

// Rules are tried in order; each condition must be met by some record of its side, with the same name,
// type and value.
TEST_F(AnimTransitionTest, TheFirstApplyingRuleGivesTheTransition) {
    ASSERT_EQ(Bind(SwitchGraph(kPlayLoop, kPlayLoop, R"([
        {"record": [0.5, 1, 2, 0.25], "before": [{"name": "Gait", "type": "text", "value": "walk"}],
                                      "after": [{"name": "Gait", "type": "text", "value": "run"}]},
        {"record": [0.7, 0, 1, 0], "after": [{"name": "Level", "type": "int2", "value": 3},
                                             {"name": "Pair", "type": "int64", "value": [1, 2]}]},
        {"record": [0.9, 0, 1, 0], "after": [{"name": "Speed", "type": "float", "value": 1.5}]}])")),
              "");
    auto text = [](const char* name, const char* value) {
        oxAnmVariable v;
        std::snprintf(v.name, sizeof v.name, "%s", name);
        v.type = kAnmVarText;
        std::snprintf(v.text, sizeof v.text, "%s", value);
        return v;
    };
    auto word = [](const char* name, uint32_t type, uint32_t w0, uint32_t w1) {
        oxAnmVariable v;
        std::snprintf(v.name, sizeof v.name, "%s", name);
        v.type = type;
        v.words[0] = w0;
        v.words[1] = w1;
        return v;
    };
    float onePointFive = 1.5f;
    uint32_t f;
    std::memcpy(&f, &onePointFive, 4);
    struct Case {
        const char* what;
        std::vector<oxAnmVariable> before, after;
        float duration;
        bool inlined;
    };
    const Case cases[] = {
        {"walk to run", {text("Gait", "walk")}, {text("Other", "x"), text("Gait", "run")}, 0.5f, false},
        {"run to run", {text("Gait", "run")}, {text("Gait", "run")}, 0.2f, true},
        {"no before for a rule with none", {}, {word("Pair", 4, 1, 2), word("Level", 2, 3, 0)}, 0.7f, false},
        {"a pair's second word differs", {}, {word("Pair", 4, 1, 3), word("Level", 2, 3, 0)}, 0.2f, true},
        {"a type differs", {}, {word("Pair", 4, 1, 2), word("Level", 3, 3, 0)}, 0.2f, true},
        {"a float", {word("Speed", 3, 0, 0)}, {word("Speed", 3, f, 0)}, 0.9f, false},
        {"names are exact", {}, {word("speed", 3, f, 0)}, 0.2f, true},
    };
    for (const Case& c : cases) {
        oxAnmVarSets sets;
        for (const oxAnmVariable& v : c.before)
            sets.before[sets.beforeCount++] = v;
        for (const oxAnmVariable& v : c.after)
            sets.after[sets.afterCount++] = v;
        const oxAnmTransitionDesc desc = oxAnmFindTransition(resource_.Rules(), resource_.RulesSize(), sets);
        EXPECT_NEAR(desc.Record().duration, c.duration, 1e-6f) << c.what;
        EXPECT_EQ(desc.IsInline(), c.inlined) << c.what;
        if (c.inlined) {
            EXPECT_EQ(desc.Record().sourceMode, 0u) << c.what;
            EXPECT_EQ(desc.Record().targetMode, 1u) << c.what;
        }
    }
    oxAnmVarSets sets;
    sets.after[sets.afterCount++] = text("Gait", "run");
    auto isRun = [](const oxAnmVariable& v, void*) { return std::strcmp(v.text, "run") == 0; };
    EXPECT_TRUE(oxAnmSetHasMatch(sets, 1, isRun, nullptr));
    EXPECT_FALSE(oxAnmSetHasMatch(sets, 0, isRun, nullptr));
}

}  // namespace
