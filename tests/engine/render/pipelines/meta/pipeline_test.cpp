/*
 * Checks the pipeline interface and the small types around it on their own: a pipeline's children,
 * scene filter and post effects, then texture slots, scene views and visibility sets. Two local
 * classes stand in for a concrete pipeline and its children, so results come from the shared code
 * and from answers the test picks. The post effect and scene view tests hook into globals, which
 * they set before use and put back to null at the end, since those globals outlive the test's own
 * objects.
 */
#include "engine/render/pipelines/meta/pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/platform/containers/poolregistry.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/view.h"
#include "engine/render/pipelines/meta/viewcontext.h"

namespace {

// Only the two operations the interface leaves without a body.
class BarePipeline final : public oxGfxPipeline {
  public:
    BarePipeline() : oxGfxPipeline(MemoryOrderFourCC("PMLP")) {}
    // The children test also calls Terminate itself, so it runs twice on that pipeline, the second
    // time with no children left.
    ~BarePipeline() override { Terminate(); }
    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    uint32_t Render(oxGfxViewContext&) override { return 0; }
};

// The answer given at construction drives both primitive calls: with 0 the child takes a primitive
// and reports its removal, with 3 it declines and reports false.
class Child final : public oxGfxSubPipeline {
  public:
    // The counter lives outside the child because the test reads it after the parent's Terminate,
    // when the child may be gone.
    explicit Child(uint32_t answer, int* terminated = nullptr) : answer_(answer), terminated_(terminated) {}
    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    uint32_t Init() override {
        ++inits;
        return 5;  // ignored by the parent
    }
    uint32_t Terminate() override {
        if (terminated_) ++*terminated_;
        return 0;
    }
    uint32_t Render(oxGfxViewContext&) override { return 0; }
    bool HasWork() override { return work; }
    uint32_t AddPrimitive(oxGfxPipelinePrimitive*) override { return answer_; }
    bool RemovePrimitive(oxGfxPipelinePrimitive*) override {
        // Counted before the answer is known, so a child that declines still shows that it was
        // asked.
        ++removals;
        return answer_ == 0;
    }
    void Submit(oxGfxViewContext&, oxGfxPipelinePrimitive*) override {}
    int inits = 0, removals = 0;
    bool work = false;

  private:
    uint32_t answer_;
    int* terminated_;
};

TEST(Pipeline, TheBasePipelineAndTheInterfaceDefaults) {
    oxGfxPipeline* base = oxGfxDefaultPipeline();
    EXPECT_EQ(base, oxGfxDefaultPipeline());
    EXPECT_TRUE(base->IsType(MemoryOrderFourCC("SPIP")));
    EXPECT_STREQ(base->GetName(), "Base Pipeline");
    oxGfxPipelinePrimitive primitive;
    oxGfxViewContext context;
    EXPECT_TRUE(base->RemovePrimitive(&primitive));
    EXPECT_EQ(base->Render(context), 1u);
    EXPECT_EQ(base->AddPrimitive(&primitive), 3u);
    EXPECT_EQ(base->HandleMessage(nullptr), 0u);

    // The same calls on a class that overrides only two operations reach the interface's own
    // defaults: RemovePrimitive is true on the base pipeline but false here.
    BarePipeline bare;
    EXPECT_STREQ(bare.GetName(), "Base Pipeline");
    EXPECT_EQ(bare.AddPrimitive(&primitive), 3u);
    EXPECT_FALSE(bare.RemovePrimitive(&primitive));
    EXPECT_EQ(bare.PreRender(context), 0u);
    EXPECT_EQ(bare.Update() + bare.AddLight(nullptr) + bare.RemoveLight(nullptr), 0u);
    EXPECT_EQ(bare.UpdatePrimitive(&primitive, 1) +
                  bare.BuildPrimitiveMaterial(&primitive, nullptr, nullptr, nullptr),
              0u);

    // A new primitive: every field 0 but its kind, level 255.
    oxGfxPipelinePrimitiveGeometry geometry;
    EXPECT_EQ(geometry.level, 255u);
    EXPECT_EQ(geometry.kind, 'G');
    EXPECT_EQ(geometry.pipeline, nullptr);
    EXPECT_EQ(oxGfxPipelinePrimitiveHeightmap().kind, 'H');
    EXPECT_EQ(oxGfxPipelinePrimitiveDisplayList().kind, 'D');
    EXPECT_EQ(primitive.kind, 'P');
}

TEST(Pipeline, InitChildrenDispatchAndTerminate) {
    BarePipeline pipeline;
    int terminated = 0;
    auto* declines = new Child(3, &terminated);
    auto* takes = new Child(0, &terminated);
    ASSERT_TRUE(pipeline.AddChild(declines));
    ASSERT_TRUE(pipeline.AddChild(takes));
    // The count goes from 1 to 2 here and back to 1 in Terminate, so this child survives and the
    // test must delete it itself.
    takes->refCount += 1;  // held elsewhere too
    EXPECT_EQ(pipeline.Init(), 0u);
    EXPECT_EQ(pipeline.initialised, 1u);
    // Init reserves room in the filter but adds no scene, which leaves the pipeline unrestricted.
    EXPECT_GE(pipeline.sceneFilter.Capacity(), 4u);
    EXPECT_EQ(pipeline.sceneFilter.Count(), 0u);
    EXPECT_EQ(declines->inits + takes->inits, 2);

    oxGfxPipelinePrimitive primitive;
    EXPECT_EQ(pipeline.DispatchToChildren(&primitive), 0u);
    EXPECT_EQ(primitive.handler, takes);
    // Removal is not sent to the handler alone: the declining child is asked too and returns
    // false, and the true comes from the other one.
    EXPECT_TRUE(pipeline.RemoveFromChildren(&primitive));
    EXPECT_EQ(declines->removals, 1);
    EXPECT_FALSE(pipeline.HasWork());
    declines->work = true;
    EXPECT_TRUE(pipeline.HasWork());

    EXPECT_EQ(pipeline.Terminate(), 0u);
    EXPECT_EQ(pipeline.children.Count(), 0u);
    EXPECT_EQ(terminated, 1);  // only the child nobody else holds
    EXPECT_EQ(takes->refCount, 1u);
    delete takes;
}

TEST(Pipeline, SceneFilterEmptyDrawsEverywhere) {
    BarePipeline pipeline;
    // Only the addresses of these ints matter, as scenes are told apart by pointer.
    int sceneA = 0, sceneB = 0;
    pipeline.currentScene = &sceneA;
    EXPECT_TRUE(pipeline.DrawsInCurrentScene());
    pipeline.sceneFilter.PushBack(&sceneB);
    EXPECT_FALSE(pipeline.DrawsInCurrentScene());
    pipeline.currentScene = &sceneB;
    EXPECT_TRUE(pipeline.DrawsInCurrentScene());
}

// RunChain is a plain function with no object to write to, so it records its calls here.
std::vector<uint32_t> g_RunTags;
uint32_t RunChain(oxGfxPostFxChain& chain, oxGfxViewContext&) {
    g_RunTags.push_back(chain.tag);
    return 42;
}

TEST(Pipeline, PostRenderRunsOnlyAChainOfItsTagWithEffects) {
    BarePipeline pipeline;
    oxGfxViewContext context;
    g_GfxPostFxRunner = &RunChain;
    g_RunTags.clear();
    EXPECT_EQ(pipeline.PostRender(context), 0u);  // no chain at all
    void* effects[1] = {nullptr};
    oxGfxPostFxChain empty{pipeline.Tag(), effects, 0, nullptr};
    // This chain comes first and links to the one with the pipeline's tag, so a match is found
    // only by walking past a chain that has an effect but another tag.
    oxGfxPostFxChain other{MemoryOrderFourCC("PDFR"), effects, 1, &empty};
    context.postFxChains = &other;
    EXPECT_EQ(pipeline.PostRender(context), 0u);  // a chain of the tag with no effect is not run
    EXPECT_TRUE(g_RunTags.empty());
    // Only the count changes, so it alone decides whether the chain runs; the null effect is not
    // touched by RunChain.
    empty.count = 1;
    EXPECT_EQ(pipeline.PostRender(context), 42u);
    EXPECT_EQ(g_RunTags, std::vector<uint32_t>{pipeline.Tag()});
    g_GfxPostFxRunner = nullptr;
}

TEST(TextureSlot, SetMasksEachFieldToThreeBitsAndHoldsTheTexture) {
    oxGfxTextureSlot slot;
    oxGfxPCTexture first, second;
    first.AddRef();  // the test's own references: the slot never drops the last one
    second.AddRef();
    // Fields are packed from the low bits up, three bits each: 9 and 10 are cut to 1 and 2, so 1,
    // 1, 2, 2, 3, 2 gives 1 + 8 + 128 + 1024 + 12288 + 65536 = 0x13489.
    oxGfxTextureSlot::Set(slot, &first, 9, 1, 2, 2, 3, 10);
    EXPECT_EQ(slot.samplerWord, 0x13489u);
    EXPECT_EQ(slot.texture, &first);
    EXPECT_EQ(first.RefCount(), 2);
    // Six sevens fill all 18 bits. Replacing the texture drops the slot's reference on the first
    // and takes one on the second.
    oxGfxTextureSlot::Set(slot, &second, 7, 7, 7, 7, 7, 7);
    EXPECT_EQ(slot.samplerWord, 0x3FFFFu);
    EXPECT_EQ(first.RefCount(), 1);
    EXPECT_EQ(second.RefCount(), 2);
    oxGfxTextureSlot::Set(slot, nullptr, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(slot.samplerWord, 0u);
    EXPECT_EQ(second.RefCount(), 1);
}

TEST(SceneView, DefaultsOfANewScene) {
    oxGfxPoolRegistry registry;
    // Must be set before the view is built, and the inner scope ends the view before the
    // registry's entries are counted.
    g_GfxPoolRegistry = &registry;
    {
        int owner = 0;
        oxGfxSceneView view(&owner);
        EXPECT_EQ(view.owner, &owner);
        EXPECT_EQ(view.stateWords[0] + view.stateWords[1], 0u);
        EXPECT_EQ(view.viewport.x + view.viewport.y, 0u);
        EXPECT_EQ(view.viewport.width, 640u);
        EXPECT_EQ(view.viewport.height, 480u);
        EXPECT_EQ(view.viewport.minZ, 0.0f);
        EXPECT_EQ(view.viewport.maxZ, 1.0f);
        EXPECT_EQ(view.ClearColour(), 0xFF808000u);
        EXPECT_EQ(view.clearFlags, 3u);
        EXPECT_EQ(view.clearDepth, 1.0f);
        EXPECT_EQ(view.clearStencil, 0u);
        EXPECT_EQ(view.countWord, 8u);
        ASSERT_NE(view.sentinel, nullptr);
        EXPECT_EQ(view.sentinel->next, nullptr);
        ASSERT_EQ(view.entryCount, 1u);
        ASSERT_NE(view.first, view.sentinel);
        EXPECT_EQ(view.first, view.last);
        EXPECT_EQ(view.first->next, view.sentinel);
        const oxGfxViewEntry zero{};
        EXPECT_EQ(sizeof(view.first->entry->bytes), 48u);
        EXPECT_EQ(std::memcmp(view.first->entry->bytes, zero.bytes, 48), 0);
        // One node for the entry and one for the sentinel, which has no entry counted in the other
        // pool.
        EXPECT_EQ(view.nodePool->UseCount(), 2u);
        EXPECT_EQ(view.entryPool->UseCount(), 1u);
    }
    EXPECT_EQ(registry.EntryCount(), 0u);  // both pools given back
    g_GfxPoolRegistry = nullptr;
}

TEST(VisibilitySet, HistoryCopiesTheCurrentBitIntoThePreviousOne) {
    oxGfxVisibilitySet set;
    EXPECT_TRUE(set.IsType(MemoryOrderFourCC("VISE")));
    oxGfxSceneInstance shown, hidden, other;
    shown.visibility = 0x1;
    hidden.visibility = 0x2;
    // Bit 0 is the current state and bit 1 the previous one: 01 becomes 11, 10 becomes 00, and 0xB
    // stays 0xB because bit 3 is left alone.
    other.visibility = 0x8 | 0x3;
    set.members.PushBack(&shown);
    set.members.PushBack(&hidden);
    set.members.PushBack(&other);
    EXPECT_EQ(set.UpdateVisibilityHistory(), 0u);
    EXPECT_EQ(shown.visibility, 0x3u);
    EXPECT_EQ(hidden.visibility, 0x0u);
    EXPECT_EQ(other.visibility, 0xBu);
    EXPECT_EQ(set.CopyMembers(set.members), 0u);
    EXPECT_EQ(set.second.Count(), 3u);
}

}  // namespace
