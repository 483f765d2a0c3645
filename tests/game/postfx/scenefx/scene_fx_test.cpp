// The post-effect instance table and the passes it builds, on the recording device's post-effect manager.
#include "game/postfx/scenefx/scene_fx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/render/core/library/messagequeue.h"
#include "engine/render/postfx/catalogue.h"
#include "engine/render/scene/scene.h"
#include "game/postfx/scenefx/scene_fx_blocks.h"
#include "game/postfx/scenefx/scene_fx_kinds.h"
#include "tests/engine/render/postfx/postfx_fixture.h"

namespace {

using postfxtest::H;
namespace code = oxGfxPostFxTypeCode;

// Exercises the post-effect instance table and its passes without a real scene. Enabling an
// instance builds its node chain and records a request; SubmitFrame posts the requested roots in
// order and tears down what was not requested again; Stop and Term give back nodes and instances.
// The test kinds and RecordPost report through file statics, so the fixture clears the counts and
// the post list before a test body runs. Later tests read the values a built pass wrote into its
// nodes, then check the binding helpers. The scene here is a made-up address, good for comparing
// and not for dereferencing.
oxGfxScene* const kScene = reinterpret_cast<oxGfxScene*>(0x5CE0);

// What the table posted: scene and root, in order.
std::vector<std::pair<oxGfxScene*, oxGfxPostFxShader*>>& Posted() {
    // Lives for the whole process, so entries of one test would reach the next if the fixture did
    // not clear them.
    static std::vector<std::pair<oxGfxScene*, oxGfxPostFxShader*>> posted;
    return posted;
}
bool RecordPost(oxGfxScene* scene, oxGfxPostFxShader* root) {
    // Stores bare pointers and adds no reference: an entry may outlive its node and serves for
    // comparing identity.
    Posted().emplace_back(scene, root);
    return true;
}

// A kind whose chain is one output node; counts its builds and teardowns.
struct Counts {
    int builds = 0, teardowns = 0;
};
// Teardowns run by the fixture's destructor still count here; the reset in the next fixture's
// constructor drops them.
Counts s_counts;
class CountingFx final : public CSceneFxChain<1> {
  public:
    int32_t GetKind() const override { return kSceneFxToneMapping; }
    void Build() override {
        ++s_counts.builds;
        // The single node is also the root, so one built instance adds exactly one effect to the
        // manager. The EffectCount checks below rely on that.
        nodes[0] = CreateSceneFxNode(code::kOutputScene, 0, 0, 0);
        Root = nodes[0];
    }
    void Teardown() override {
        ++s_counts.teardowns;
        CSceneFxChain<1>::Teardown();
    }
};
// A kind whose teardown leaves its root pointing at a node that outlives it (a stale root): the table
// must post only what is built, whatever the root says.
oxGfxPostFxShader* s_staleRoot = nullptr;
// Reset by the one test that reads it, not by the fixture.
int s_settingsHeard = 0;
class StaleRootFx final : public CSceneFxChain<1> {
  public:
    int32_t GetKind() const override { return kSceneFxInverse; }
    void Build() override {
        nodes[0] = CreateSceneFxNode(code::kOutputScene, 0, 0, 0);
        Root = nodes[0];
    }
    void Teardown() override {
        CSceneFxChain<1>::Teardown();
        // Assigned after the base teardown, so that nothing the base does to Root can undo the
        // stale pointer.
        Root = s_staleRoot;
    }
    void OnSettingsLoaded() override { ++s_settingsHeard; }
};
// Stands in for the table's factory. Two kinds are swapped for the test classes; any other kind
// goes on to MakeSceneFx, so unknown kinds take the normal route.
CSceneFx* MakeCounting(int32_t kind) {
    if (kind == kSceneFxInverse) return new StaleRootFx;
    return kind == kSceneFxToneMapping ? new CountingFx : MakeSceneFx(kind);
}

class SceneFxTest : public postfxtest::PostFxTest {
  protected:
    SceneFxTest() {
        Posted().clear();
        s_counts = {};
        // Captures posts in the list instead of sending scene messages. A test that wants the
        // table's own poster sets this back to null.
        table.poster = &RecordPost;
        // A fixed, recognisable format, so a test can tell an instance that took the surface
        // format from one that kept 0.
        table.surfaceFormat = [] { return 21u; };
    }
    ~SceneFxTest() override {
        // This destructor runs before the base fixture's. Some tests have already called Stop or
        // Term themselves, so both must stand being called a second time.
        table.Stop();
        table.Term();
    }
    CSceneFXManager table;
};

TEST_F(SceneFxTest, SlotsAreHandedOutInOrderAndReusedLastFreedFirst) {
    table.factory = &MakeCounting;
    // The live count is global to the class, so the checks below compare against this starting
    // value and not against zero.
    const uint32_t before = CSceneFx::LiveObjects();
    const int32_t tone = kSceneFxToneMapping;
    EXPECT_EQ(table.CreateInstance(kScene, tone), 0);
    EXPECT_EQ(table.CreateInstance(kScene, tone), 1);
    EXPECT_EQ(table.CreateInstance(kScene, tone), 2);
    int32_t zero = 0;
    table.DestroyInstance(zero);
    EXPECT_EQ(zero, 0);
    // Slots 1 and 2 are still taken and 3 is free, yet the freed slot 0 comes back first.
    EXPECT_EQ(table.CreateInstance(kScene, tone), 0);
    EXPECT_EQ(table.LiveCount, 3);
    EXPECT_EQ(table.Instance(0)->SurfaceFormat, 21u);
    EXPECT_EQ(table.Instance(0)->Scene, kScene);
    for (int32_t kind : {0, 4, 14, 17, -1}) {
        EXPECT_EQ(table.CreateInstance(kScene, kind), -1) << kind;
        // A refused kind must leave no object behind: the count stays at the three instances made
        // above.
        EXPECT_EQ(CSceneFx::LiveObjects(), before + 3) << kind;
    }
    while (table.LiveCount < CSceneFXManager::kSlots)
        ASSERT_GE(table.CreateInstance(kScene, tone), 0);
    EXPECT_EQ(table.CreateInstance(kScene, tone), -1);
    EXPECT_EQ(CSceneFx::LiveObjects(), before + 1024);
    // Just the creation on the full table is counted. The five unknown kinds above returned -1
    // too, but did not raise this number.
    EXPECT_EQ(table.refused, 1u);
    // Invalid and free indices are ignored everywhere.
    for (int32_t bad : {-1, 1024, 5000}) {
        table.EnableInstance(bad);
        table.DisableInstance(bad);
        table.DestroyInstance(bad);
    }
    EXPECT_EQ(table.RequestCount, 0);
    // Deletes all 1024 instances while the table is still alive, so the count can be seen
    // returning to its start.
    table.Term();
    EXPECT_EQ(CSceneFx::LiveObjects(), before);
}

TEST_F(SceneFxTest, RequestsBuildOncePostInOrderAndTearDownTheFrameAfter) {
    table.factory = &MakeCounting;
    const int32_t tone = kSceneFxToneMapping;
    const int32_t a = table.CreateInstance(kScene, tone), b = table.CreateInstance(kScene, tone);
    // Before Start: recorded, nothing built or posted.
    table.EnableInstance(a);
    table.SubmitFrame();
    EXPECT_EQ(s_counts.builds, 0);
    EXPECT_TRUE(Posted().empty());
    table.Start();
    // Frame N: a twice, then b.
    table.EnableInstance(a);
    table.EnableInstance(b);
    table.EnableInstance(a);
    // Three requests but two builds: the second request for a finds it already built.
    EXPECT_EQ(s_counts.builds, 2);
    table.SubmitFrame();
    // Taken while a and b are both built with one node each, so later checks expect one less with
    // b gone and two less with both gone.
    const uint32_t effects = manager->EffectCount();
    ASSERT_EQ(Posted().size(), 3u);
    EXPECT_EQ(Posted()[0].second, table.Instance(a)->Root);
    EXPECT_EQ(Posted()[1].second, table.Instance(b)->Root);
    EXPECT_EQ(Posted()[2].second, table.Instance(a)->Root);
    EXPECT_EQ(Posted()[0].first, kScene);
    // Frame N+1: only a. b stays built until this frame's submission.
    Posted().clear();
    table.EnableInstance(a);
    // b was not requested this frame, but its chain was posted in the last one, so it has to
    // survive until the submission below.
    EXPECT_EQ(table.Instance(b)->Enabled, 1);
    EXPECT_EQ(s_counts.teardowns, 0);
    table.SubmitFrame();
    EXPECT_EQ(table.Instance(b)->Enabled, 0);
    EXPECT_EQ(s_counts.teardowns, 1);
    EXPECT_EQ(manager->EffectCount(), effects - 1);
    ASSERT_EQ(Posted().size(), 1u);
    // Disabled after enabling: not posted.
    Posted().clear();
    table.EnableInstance(a);
    // Takes back the request made just above. The submission then finds nothing to post and tears
    // a down, which is why a counts as a new build further on.
    table.DisableInstance(a);
    table.SubmitFrame();
    EXPECT_TRUE(Posted().empty());
    // Rebuilt when requested again; Stop tears everything down and empties both lists.
    table.EnableInstance(a);
    table.EnableInstance(b);
    // Two builds from frame N plus one rebuild each for a and b.
    EXPECT_EQ(s_counts.builds, 4);
    table.SubmitFrame();
    // Leaves a request pending on purpose, so Stop has both a current and a previous list to
    // empty.
    table.EnableInstance(a);
    table.Stop();
    EXPECT_EQ(table.Instance(a)->Enabled + table.Instance(b)->Enabled, 0);
    EXPECT_EQ(table.RequestCount, 0);
    EXPECT_EQ(table.PreviousCount, 0);
    EXPECT_EQ(manager->EffectCount(), effects - 2);
    // Three in frame N, one in N+1, none in the disabled frame and two after the rebuild make six.
    EXPECT_EQ(table.chainsPosted, 6u);
    // The submission made before Start is not among these four.
    EXPECT_EQ(table.framesSubmitted, 4u);
    // Destroying an enabled instance tears it down first.
    table.Start();
    table.EnableInstance(a);
    table.DestroyInstance(a);
    // Five each: a and b in frame N, both again after the rebuild, and a once more after the
    // restart.
    EXPECT_EQ(s_counts.teardowns, s_counts.builds);
}

// The table's own poster: one scene message a posted chain, which the scene keeps for the frame under the
// root's stage, in posting order.
TEST_F(SceneFxTest, TheScenesMessageHandsTheRootToTheSceneUnderItsStage) {
    oxGfxMessageQueue queue;
    ASSERT_EQ(queue.Init(64 * 1024, 4096), 0u);
    ASSERT_EQ(RegisterLibraryMessageGenerators(queue), 0u);
    // The table's own poster reaches the queue through this global, so the test's queue takes its
    // place and the old one is put back at the end.
    oxGfxMessageQueue* saved = g_GfxMessageQueue;
    g_GfxMessageQueue = &queue;
    {
        // The inner block ends the scene's life while the test's queue is still the global one.
        oxGfxScene scene;
        table.poster = nullptr;
        table.factory = &MakeCounting;
        table.Start();
        const int32_t tone = kSceneFxToneMapping;
        const int32_t a = table.CreateInstance(&scene, tone), b = table.CreateInstance(&scene, tone);
        // b holds slot 1 and a slot 0, so the order b, a, b cannot be mistaken for slot order.
        table.EnableInstance(b);
        table.EnableInstance(a);
        table.EnableInstance(b);
        oxGfxPostFxShader* rootA = table.Instance(a)->Root;
        oxGfxPostFxShader* rootB = table.Instance(b)->Root;
        const uint32_t fire = MemoryOrderFourCC("FIRE");
        // Both roots get the same stage, so the scene should gather all three entries into one
        // group.
        rootA->PipelineStage = rootB->PipelineStage = fire;
        // Read after building and before posting, so the differences below are references taken by
        // the messages and then by the scene.
        const int32_t refs = rootB->RefCount();
        table.SubmitFrame();
        EXPECT_EQ(rootB->RefCount(), refs + 2);  // one for each message
        queue.Post(kGfxMsgEndOfFrame);
        queue.Process();
        const oxGfxScene::EffectGroup* group = scene.FindEffectGroup(fire);
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->count, 3u);
        EXPECT_EQ(group->effects[0], rootB);
        EXPECT_EQ(group->effects[1], rootA);
        EXPECT_EQ(group->effects[2], rootB);
        EXPECT_EQ(rootB->RefCount(), refs + 2);  // the messages are gone, the scene holds them
        // Drops the scene's two references to rootB, leaving the count from before the submission.
        // Stop can then tear down nodes nobody else holds.
        scene.ClearEffects();
        EXPECT_EQ(rootB->RefCount(), refs);
        EXPECT_EQ(table.chainsPosted, 3u);
        table.Stop();
    }
    g_GfxMessageQueue = saved;
}

TEST_F(SceneFxTest, OnlyBuiltInstancesArePostedAndEveryLiveOneHearsOfTheSettings) {
    table.factory = &MakeCounting;
    s_staleRoot = Create(code::kOutputScene);
    s_settingsHeard = 0;
    const int32_t inverse = kSceneFxInverse;
    const int32_t a = table.CreateInstance(kScene, inverse), b = table.CreateInstance(kScene, inverse);
    // Never enabled, yet it is live and must hear of the settings. Its index is not needed.
    table.CreateInstance(kScene, inverse);
    int32_t destroyed = b;
    table.DestroyInstance(destroyed);
    // Before Start and after a disable, the stale root is never posted.
    table.Instance(a)->Root = s_staleRoot;
    table.EnableInstance(a);
    table.SubmitFrame();
    table.Start();
    table.EnableInstance(a);
    table.DisableInstance(a);
    table.SubmitFrame();
    EXPECT_TRUE(Posted().empty());
    table.NotifySettingsLoaded();
    // Three were created and b was destroyed, which leaves a and the unnamed third.
    EXPECT_EQ(s_settingsHeard, 2);
    // Releasing also sets the variable to null, so teardowns that run later, in the fixture's
    // destructor, copy a null root and not a freed one.
    ReleaseSceneFxNode(s_staleRoot);
}

TEST_F(SceneFxTest, TheTableIsManager46AndRunsWhilePaused) {
    EXPECT_EQ(g_SceneFXManager.Id(), 46u);
    EXPECT_STREQ(g_SceneFXManager.Name(), "g_SceneFXManager");
    EXPECT_TRUE(g_SceneFXManager.RunsWhilePaused());
    // The three checks above ask the global object; this one looks at the slot, which points at
    // the fixture's table instead.
    EXPECT_EQ(g_ManagerTable[46], &table);  // the test's table stands in the global's slot while it lives
}

TEST_F(SceneFxTest, MoreThan128RequestsAreRefusedAndCounted) {
    table.factory = &MakeCounting;
    table.Start();
    const int32_t tone = kSceneFxToneMapping;
    const int32_t a = table.CreateInstance(kScene, tone);
    for (int i = 0; i < 130; ++i)
        table.EnableInstance(a);
    // Repeats of one instance each take an entry: of 130 requests 128 fit and two are refused.
    EXPECT_EQ(table.RequestCount, 128);
    EXPECT_EQ(table.refused, 2u);
    table.SubmitFrame();
    EXPECT_EQ(Posted().size(), 128u);
}

// The values the passes wrote: the main thread's copy.
oxGfxPostFxValue* Written(oxGfxPostFxShader* node, const char* name) {
    // Index 1 selects mainValue, the copy the main thread writes; index 0 is value, which the
    // render thread reads after publishing.
    return oxGfxPostFxParamValue(node->FindParam(name), 1);
}
float Float(oxGfxPostFxShader* node, const char* name, uint32_t element) {
    oxGfxPostFxValue* v = Written(node, name);
    // NaN equals nothing, so a missing parameter fails whatever value the caller expects.
    return v ? v->floats[element] : NAN;
}
uint32_t Word(oxGfxPostFxShader* node, const char* name) {
    oxGfxPostFxValue* v = Written(node, name);
    return v ? v->words[0] : 0xDEADu;
}
uint32_t Byte(oxGfxPostFxShader* node, const char* name) {
    oxGfxPostFxValue* v = Written(node, name);
    // Compares the low byte of a flag value. The fallback is larger than 0xFF, so it can never
    // pass for a real byte.
    return v ? (v->words[0] & 0xFFu) : 0xDEADu;
}
oxGfxPostFxShader* Input(oxGfxPostFxShader* node, const char* name) {
    oxGfxPostFxValue* v = Written(node, name);
    // Null is a valid answer, an input with nothing bound, so a missing parameter returns address
    // 1 instead.
    return v ? v->effect : reinterpret_cast<oxGfxPostFxShader*>(1);
}
void ExpectSpec(oxGfxPostFxShader* node, uint32_t format, uint32_t level, uint32_t third) {
    // A fatal check in a helper leaves the helper alone; the calling test carries on.
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetOutputSpec().format, format);
    EXPECT_EQ(node->GetOutputSpec().sizeShift, level);
    EXPECT_EQ(node->GetOutputSpec().flags, third);
}

TEST_F(SceneFxTest, AFreshBloomThresholdsBlursAndAddsAtFullStrength) {
    table.Start();
    const int32_t kind = kSceneFxBloom;
    const int32_t index = table.CreateInstance(kScene, kind);
    table.EnableInstance(index);
    auto* bloom = dynamic_cast<CSceneFxBloom*>(table.Instance(index));
    ASSERT_NE(bloom, nullptr);
    // The fixture's callback offers 21, but this pass keeps 0, and its node specs below carry
    // format 0 as well.
    EXPECT_EQ(bloom->SurfaceFormat, 0u);
    const uint32_t types[] = {code::kSourceScene, code::kDownSample, code::kLuminanceFilter,
                              code::kDownSample,  code::kBlur,       code::kOutputScene};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(bloom->nodes[i]->Type(), types[i]) << i;
    ExpectSpec(bloom->BloomSceneInput, 0, 0, 0);
    ExpectSpec(bloom->BloomFirstDownSample, 0, 2, 0);
    ExpectSpec(bloom->BloomThreshold, 0, 2, 0);
    ExpectSpec(bloom->BloomSecondDownSample, 0, 3, 0);
    ExpectSpec(bloom->BloomBlur, 0, 3, 0);
    EXPECT_FLOAT_EQ(Float(bloom->BloomThreshold, "threshold_minmax", 0), -0.8f);
    // The pair is the negated low threshold and one over the range: 0.8 to 1 gives -0.8 and about
    // 5. Adding the first and multiplying by the second takes 0.8 to 0 and 1 to 1.
    EXPECT_EQ(Float(bloom->BloomThreshold, "threshold_minmax", 1), 1.0f / (1.0f - 0.8f));
    EXPECT_EQ(Word(bloom->BloomBlur, "PassNumber"), 1u);
    EXPECT_EQ(Word(bloom->BloomBlur, "KernelSize"), 5u);
    EXPECT_EQ(Float(bloom->BloomBlur, "blur_params1", 0), 1.0f);
    EXPECT_EQ(Float(bloom->BloomBlur, "blur_params1", 1), 0.0f);
    EXPECT_EQ(Float(bloom->BloomBlur, "SampleSpread", 0), 1.0f);
    EXPECT_EQ(Word(bloom->BloomBlur, "KernelModel"), 1u);
    EXPECT_EQ(Word(bloom->BloomOutput, "BlendOp"), 0u);
    EXPECT_EQ(Word(bloom->BloomOutput, "BlendSrc"), 1u);
    EXPECT_EQ(Word(bloom->BloomOutput, "BlendDest"), 1u);
    EXPECT_EQ(Float(bloom->BloomOutput, "params", 0), 1.0f);
    EXPECT_EQ(Float(bloom->BloomOutput, "params", 1), 1.0f);
    // The output node joins two branches: the blurred highlights here and the untouched scene in
    // ColorMap2.
    EXPECT_EQ(Input(bloom->BloomOutput, "ColorMap"), bloom->BloomBlur);
    EXPECT_EQ(Input(bloom->BloomOutput, "ColorMap2"), bloom->BloomSceneInput);
    EXPECT_EQ(Input(bloom->BloomBlur, "ColorMap"), bloom->BloomSecondDownSample);
    EXPECT_EQ(Input(bloom->BloomThreshold, "ColorMap"), bloom->BloomFirstDownSample);
    EXPECT_EQ(bloom->BloomSceneInput->GetParam(kGfxPostFxConstant, 0)->mainValue.scene, kScene);
    EXPECT_EQ(bloom->Root, bloom->BloomOutput);
    EXPECT_EQ(table.Instance(index)->NodeCount(), 6u);
}

TEST_F(SceneFxTest, TheToneMappedBloomWritesInPlaceWithItsToneValues) {
    table.Start();
    const int32_t kind = kSceneFxHdrBloom;
    const int32_t index = table.CreateInstance(kScene, kind);
    table.EnableInstance(index);
    auto* hdr = dynamic_cast<CSceneFxHdrBloom*>(table.Instance(index));
    ASSERT_NE(hdr, nullptr);
    ExpectSpec(hdr->HdrBloomLuminance, 29, 0, 0);
    oxGfxPostFxShader* tone = hdr->HdrBloomToneMapper;
    EXPECT_EQ(Input(tone, "ColorMap"), hdr->HdrBloomSceneInput);
    EXPECT_EQ(Input(tone, "LuminanceMap"), hdr->HdrBloomLuminance);
    EXPECT_EQ(Input(tone, "BloomMap"), hdr->HdrBloomBlur);
    EXPECT_EQ(Byte(tone, "MergeBloom"), 1u);
    EXPECT_FLOAT_EQ(Float(tone, "fToneParams", 0), 0.45f);
    EXPECT_FLOAT_EQ(Float(tone, "fToneParams", 2), 2.0f);
    EXPECT_FLOAT_EQ(Float(tone, "fToneParams", 3), 1.0f);
    EXPECT_EQ(tone->RenderToMainTarget(), 1u);
    // Read from the manager and not from a node of the pass.
    EXPECT_EQ(manager->Luminance()->rate, 20.0f);
}

TEST_F(SceneFxTest, StarColourBloomInverseAndColouriseStartFromTheirValues) {
    table.Start();
    // Relies on the Start above, since enabling before it builds nothing and the node pointers
    // read below would not be set.
    auto build = [&](int32_t kind) {
        const int32_t index = table.CreateInstance(kScene, kind);
        table.EnableInstance(index);
        return table.Instance(index);
    };
    auto* star = dynamic_cast<CSceneFxStar*>(build(kSceneFxStar));
    ASSERT_NE(star, nullptr);
    EXPECT_FLOAT_EQ(Float(star->StarThreshold, "threshold_minmax", 0), -0.9f);
    EXPECT_EQ(Float(star->StarThreshold, "threshold_minmax", 1), 1.0f / (1.0f - 0.9f));
    EXPECT_EQ(Word(star->StarStreaks, "SampleCount"), 3u);
    EXPECT_FLOAT_EQ(Float(star->StarStreaks, "BlurFactor", 0), 0.96f);
    EXPECT_EQ(Input(star->StarOutput, "ColorMap"), star->StarStreaks);
    auto* colour = dynamic_cast<CSceneFxBloomColor*>(build(kSceneFxBloomColor));
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(Word(colour->BloomColorOutput, "BlendSrc"), 4u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(Float(colour->BloomColorFilter, "color", i), i == 0 ? 0.3f : 0.2f) << i;
    EXPECT_FLOAT_EQ(Float(colour->BloomColorFilter, "color", 3), 0.05f);
    EXPECT_EQ(colour->SurfaceFormat, 21u);
    auto* inverse = dynamic_cast<CSceneFxInverse*>(build(kSceneFxInverse));
    ASSERT_NE(inverse, nullptr);
    EXPECT_EQ(Word(inverse->InverseOutput, "BlendOp"), 5u);
    // The parameter exists with nothing bound; had it been missing, Input would have returned
    // address 1 and failed here.
    EXPECT_EQ(Input(inverse->InverseOutput, "ColorMap2"), nullptr);
    auto* colourise = dynamic_cast<CSceneFxColorize*>(build(kSceneFxColorize));
    ASSERT_NE(colourise, nullptr);
    EXPECT_EQ(Float(colourise->ColorizeNode, "g_ColorizeRGB_Intensity", 0), 220.0f);
    EXPECT_EQ(Float(colourise->ColorizeNode, "g_ColorizeRGB_Intensity", 1), 1.0f);
    EXPECT_EQ(Float(colourise->ColorizeNode, "g_ColorizeRGB_Intensity", 2), 0.5f);
    EXPECT_EQ(colourise->ColorizeNode->RenderToMainTarget(), 1u);
}

TEST_F(SceneFxTest, BindingsHoldOneReferenceAndCountConsumersByTheirCopy) {
    oxGfxPostFxShader* consumer = Create(code::kBlur);
    oxGfxPostFxShader* first = Create(code::kDownSample);
    oxGfxPostFxShader* second = Create(code::kDownSample);
    const oxGfxHashcode colorMap = SceneFxInputs().colorMap;
    oxGfxPostFxParam* input = consumer->FindParam("ColorMap");
    // Creation leaves references of its own, so the checks measure changes from these counts.
    const int32_t firstRefs = first->RefCount(), secondRefs = second->RefCount();
    // Copy 1: one reference to the source bound, none to the one it replaced; no consumer count moves.
    EXPECT_EQ(BindNodeInput(consumer, colorMap, first, 1), 0u);
    // Binding the same source again must not add a second reference, as the next check shows.
    EXPECT_EQ(BindNodeInput(consumer, colorMap, first, 1), 0u);
    EXPECT_EQ(first->RefCount(), firstRefs + 1);
    EXPECT_EQ(BindNodeInput(consumer, colorMap, second, 1), 0u);
    EXPECT_EQ(first->RefCount(), firstRefs);
    EXPECT_EQ(second->RefCount(), secondRefs + 1);
    EXPECT_EQ(second->GetOutput(0)->expectedConsumers, 0u);
    EXPECT_EQ(input->value.effect, nullptr);  // the render thread's copy is untouched
    // Copy 0 moves the count at once.
    EXPECT_EQ(BindNodeInput(consumer, colorMap, first, 0), 0u);
    EXPECT_EQ(first->GetOutput(0)->expectedConsumers, 1u);
    // Publishing puts copy 1 over copy 0: the count follows the source bound there.
    oxGfxPostFxPublishValues(consumer);
    EXPECT_EQ(input->value.effect, second);
    EXPECT_EQ(first->GetOutput(0)->expectedConsumers, 0u);
    EXPECT_EQ(second->GetOutput(0)->expectedConsumers, 1u);
    oxGfxPostFxPublishValues(consumer);  // again: nothing moves twice
    EXPECT_EQ(second->GetOutput(0)->expectedConsumers, 1u);
    EXPECT_EQ(BindNodeInput(consumer, H("NoSuchMap"), first, 1), 8u);
    EXPECT_EQ(BindNodeInput(consumer, colorMap, first, 2), 8u);  // no third copy
    // Neither refused call disturbed the existing binding.
    EXPECT_EQ(Input(consumer, "ColorMap"), second);
    for (uint32_t word : input->mainValue.samplers)
        EXPECT_EQ(word, 2u);
    EXPECT_EQ(BindNodeInputSampled(consumer, colorMap, second, {1, 1, 1, 2, 2, 2}, 1), 0u);
    // Element 2 goes from 2 to 1 in the main thread's copy, while the other copy keeps 2 until the
    // values are published.
    EXPECT_EQ(input->mainValue.samplers[2], 1u);
    EXPECT_EQ(input->value.samplers[2], 2u);
    oxGfxPostFxPublishValues(consumer);
    EXPECT_EQ(input->value.samplers[2], 1u);
    // Releasing a node drops the instance's reference only: a holder of its own keeps it.
    second->AddRef();
    const uint32_t effects = manager->EffectCount();
    // Releasing nulls the pointer it is given, so a copy is passed and second stays usable.
    oxGfxPostFxShader* held = second;
    ReleaseSceneFxNode(held);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(manager->EffectCount(), effects - 1);
    ReleaseSceneFxNode(consumer);  // its inputs let go of the copies' references and the count
    // The consumer's two copies have let go, leaving just the reference added by the test, which
    // is dropped below.
    EXPECT_EQ(second->RefCount(), 1);
    EXPECT_EQ(second->GetOutput(0)->expectedConsumers, 0u);
    ReleaseGfxResource(second);
    ReleaseSceneFxNode(first);
}

TEST_F(SceneFxTest, ATextureSourceTakesItsTextureWithSamplerWordsTwo) {
    oxGfxPostFxShader* source = Create(code::kSourceTexture);
    oxGfxPostFxParam* p = source->GetParam(kGfxPostFxConstant, 0);
    ASSERT_NE(p, nullptr);
    // Filled with 7 first, so the 2s found later must come from the binding and not from the
    // node's defaults.
    std::fill(std::begin(p->mainValue.samplers), std::end(p->mainValue.samplers), 7u);
    auto* texture = reinterpret_cast<oxGfxPCTexture*>(0x7E0);
    BindNodeTexture(source, texture);
    EXPECT_EQ(p->mainValue.texture, texture);
    EXPECT_EQ(p->value.texture, nullptr);
    for (uint32_t word : p->mainValue.samplers)
        EXPECT_EQ(word, 2u);
    // The texture is a made-up address, so it is cleared before releasing the node could treat it
    // as a real resource.
    p->mainValue.texture = nullptr;
    EXPECT_FALSE(SetNodeValue(source, "NoSuchValue", 0, 1.0f));
    // An element past the value's four words is refused, not written beside them.
    EXPECT_FALSE(SetNodeValue(source, "Texture", oxGfxPostFxValue::kWords, 1.0f));
    EXPECT_EQ(p->mainValue.effect, nullptr);
    // A null node is refused with false and not dereferenced.
    EXPECT_FALSE(SetNodeValue(nullptr, "params", 0, 1.0f));
    ReleaseSceneFxNode(source);
}

TEST_F(SceneFxTest, OperationsOfTheOwners) {
    oxGfxPostFxShader* output = Create(code::kOutputScene);
    oxGfxPostFxShader* filter = Create(code::kLuminanceFilter);
    // Exactly 1 leaves the flag clear, while 0.999 and NaN both set it.
    struct {
        float in;
        uint32_t flag;
    } intensities[] = {{1.0f, 0}, {0.999f, 1}, {NAN, 1}};
    for (const auto& c : intensities) {
        SetOutputSourceIntensity(output, c.in);
        EXPECT_EQ(Byte(output, "IsIntensitySrc"), c.flag) << c.in;
        SetOutputDestIntensity(output, c.in);
        EXPECT_EQ(Byte(output, "IsIntensityDest"), c.flag) << c.in;
    }
    // A range of 0.2 gives a scale of about 5. An empty range would divide by zero and a NaN bound
    // would spread, so both give 1000 instead.
    struct {
        float low, high, y;
    } thresholds[] = {{0.8f, 1.0f, 1.0f / (1.0f - 0.8f)}, {0.8f, 0.8f, 1000.0f}, {0.5f, NAN, 1000.0f}};
    for (const auto& c : thresholds) {
        SetLuminanceThreshold(filter, c.low, c.high);
        EXPECT_EQ(Float(filter, "threshold_minmax", 0), -c.low);
        EXPECT_FLOAT_EQ(Float(filter, "threshold_minmax", 1), c.y);
    }
    for (oxGfxPostFxShader* node : {output, filter})
        ReleaseSceneFxNode(node);
}

// Stop before any Start leaves the enabled instances and the requests as they are; the table's live and
// free counts always add up to its 1024 slots; Term deletes the instances of the occupied slots only.
TEST_F(SceneFxTest, StopWithoutStartChangesNothingAndTermDeletesOnlyOccupiedSlots) {
    table.factory = &MakeCounting;
    const uint32_t before = CSceneFx::LiveObjects();
    const int32_t tone = kSceneFxToneMapping;
    const int32_t a = table.CreateInstance(kScene, tone);
    int32_t b = table.CreateInstance(kScene, tone);
    const int32_t c = table.CreateInstance(kScene, tone);
    ASSERT_EQ(c, 2);
    EXPECT_EQ(table.LiveCount + table.FreeCount, CSceneFXManager::kSlots);
    // Set by hand, because enabling before Start does not build. It gives Stop a flag it could
    // wrongly clear.
    table.Instance(a)->Enabled = 1;
    table.EnableInstance(a);
    const int32_t requests = table.RequestCount;
    table.Stop();
    EXPECT_EQ(table.Instance(a)->Enabled, 1);
    EXPECT_EQ(table.RequestCount, requests);
    EXPECT_EQ(s_counts.teardowns, 0);
    // Nothing was built for this instance, so the flag goes back to 0 before Term sees it.
    table.Instance(a)->Enabled = 0;
    // Frees the middle slot, so Term has to step over a gap between a and c.
    table.DestroyInstance(b);
    EXPECT_EQ(table.LiveCount + table.FreeCount, CSceneFXManager::kSlots);
    EXPECT_EQ(CSceneFx::LiveObjects(), before + 2);
    table.Term();
    EXPECT_EQ(CSceneFx::LiveObjects(), before) << "the two occupied slots' instances, once each";
    EXPECT_EQ(table.Instance(a), nullptr);
}

}  // namespace
