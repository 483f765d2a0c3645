// Scene messages posted by the game thread and consumed by the real render thread through the frame
// hand-shake; run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "engine/render/core/library/gfx.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/light.h"
#include "engine/render/scene/scene.h"

namespace {

// Render thread only: reads what the scene hands it, including the render side of the instances' nodes.
struct ReadingPipeline : oxGfxScenePipeline {
    bool Initialised() const override { return true; }
    uint32_t Init() override { return 0; }
    uint32_t AddInstanceCustom(oxGfxInstance* instance) override {
        held.push_back(instance);
        added.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    uint32_t RemoveInstanceCustom(oxGfxInstance* instance) override {
        for (size_t i = 0; i < held.size(); ++i)
            if (held[i] == instance) {
                held[i] = held.back();
                held.pop_back();
                break;
            }
        return 0;
    }
    uint32_t AddDisplayList(oxGfxResource*) override { return 0; }
    uint32_t Render(oxGfxScene&, uint32_t) override {
        for (oxGfxInstance* instance : held)
            sum += instance->WorldTranslation().x;
        return 0;
    }
    void Release() override {}

    std::vector<oxGfxInstance*> held;
    std::atomic<uint32_t> added{0};
    float sum = 0.0f;
};

TEST(SceneThreads, GameThreadPostsWhileTheRenderThreadConsumesThroughTheHandshake) {
    constexpr uint32_t kFrames = 1000, kKept = 8;
    oxGfxRegisterSceneLibrary();
    ASSERT_EQ(oxGfxPreInit(), 0u);
    oxGfxInitParams* config = GetGfxConfig();
    config->logFileName = nullptr;
    config->mainRingBytes = 256 * 1024;
    config->deviceBackend = "recording";
    ASSERT_EQ(oxGfxInit(), 0u);

    ReadingPipeline pipeline;
    oxGfxScene* scene = g_GfxSceneManager->AddScene(oxGfxId::Get("__3DScene__"));
    ASSERT_NE(scene, nullptr);
    scene->SetPipeline(&pipeline);
    scene->streamingBudget[0] = scene->streamingBudget[1] = 1.0;

    auto* node = static_cast<oxGfxNode*>(
        g_GfxResourceManager->CreateNamedResource(kGfxNullHashcode, kGfxDefaultContext, oxGfxNode::kType));
    auto* hierarchy = static_cast<oxGfxHierarchy*>(g_GfxResourceManager->CreateNamedResource(
        kGfxNullHashcode, kGfxDefaultContext, oxGfxHierarchy::kType));
    ASSERT_TRUE(node && hierarchy);
    hierarchy->AddRef();
    ASSERT_EQ(hierarchy->SetRoot(node), 0u);

    std::vector<oxGfxInstance*> live;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        ASSERT_EQ(BeginFrameHandshake(), 0u);
        // The render thread waits here: what it did is visible.
        EXPECT_EQ(g_GfxSceneManager->HeldAtHandshake() + g_GfxSceneManager->PendingAtHandshake(),
                  live.size());
        hierarchy->SetLocalMatrix(0, Mat44SetTranslation({static_cast<float>(frame), 0, 0, 1}));
        auto* instance = static_cast<oxGfxInstance*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxDefaultContext, oxGfxInstance::kType));
        ASSERT_NE(instance, nullptr);
        instance->AddRef();
        instance->SetNode(node);
        ASSERT_EQ(PostSceneAddMessage(scene, instance), 0u);
        live.push_back(instance);
        if (live.size() > kKept) {
            ASSERT_EQ(PostSceneRemoveMessage(scene, live.front()), 0u);
            ReleaseGfxResource(live.front());  // the scene and the message keep it while they need it
            live.erase(live.begin());
        }
        ASSERT_EQ(EndFrameHandshake(), 0u);
    }

    oxGfxMainObject& lib = *g_GfxGenericLib;
    RequestRenderStop();
    EXPECT_EQ(BeginFrameHandshake(), 0u);
    // Every earlier frame's instance was streamed in. The last frame's waits when the stop came before
    // the render thread drew that frame, and is streamed in when the render thread got there first (a
    // game thread pre-empted between its last frame and the stop).
    const uint32_t pending = g_GfxSceneManager->PendingAtHandshake();
    EXPECT_LE(pending, 1u);
    EXPECT_EQ(pipeline.added.load(), kFrames - pending);
    EXPECT_EQ(g_GfxSceneManager->HeldAtHandshake(), kKept - pending);
    for (oxGfxInstance* instance : live)
        ReleaseGfxResource(instance);
    ReleaseGfxResource(hierarchy);
    EXPECT_EQ(EndFrameHandshake(), 0u);
    EXPECT_EQ(lib.engineExitEvent->Receive(), 0u);
    lib.gameExitEvent->Send();
    EXPECT_EQ(lib.engineExitEvent->Receive(), 0u);
    oxGfxTerm();
    g_GfxSceneHooks = {};
}

// Render thread only: reads a light's values while it draws.
struct LightReadingPipeline : oxGfxScenePipeline {
    bool Initialised() const override { return true; }
    uint32_t Init() override { return 0; }
    uint32_t AddInstanceCustom(oxGfxInstance*) override { return 0; }
    uint32_t RemoveInstanceCustom(oxGfxInstance*) override { return 0; }
    uint32_t AddDisplayList(oxGfxResource*) override { return 0; }
    uint32_t Render(oxGfxScene&, uint32_t) override {
        if (light) {
            if (light->diffuse.x < seen) backwards = true;
            seen = light->diffuse.x;
            consistent = consistent && light->diffuse.y == 2.0f * light->diffuse.x &&
                         static_cast<const oxGfxPointLight*>(light)->distanceCutOff == light->diffuse.x;
        }
        return 0;
    }
    void Release() override {}

    const oxGfxLight* light = nullptr;
    float seen = -1.0f;
    bool backwards = false;
    bool consistent = true;
};

// A shown light's values change every frame on the game thread: they reach the render thread as messages,
// in order and whole, and the game thread never writes the light the render thread reads.
TEST(SceneThreads, LightValuesReachTheRenderThreadAsMessages) {
    constexpr uint32_t kFrames = 400;
    oxGfxRegisterSceneLibrary();
    ASSERT_EQ(oxGfxPreInit(), 0u);
    oxGfxInitParams* config = GetGfxConfig();
    config->logFileName = nullptr;
    config->mainRingBytes = 256 * 1024;
    config->deviceBackend = "recording";
    ASSERT_EQ(oxGfxInit(), 0u);

    auto* light = static_cast<oxGfxPointLight*>(g_GfxResourceManager->CreateNamedResource(
        kGfxNullHashcode, kGfxDefaultContext, oxGfxPointLight::kType));
    ASSERT_NE(light, nullptr);
    light->AddRef();
    light->diffuse = {0, 0, 0, 1};
    LightReadingPipeline pipeline;
    pipeline.light = light;
    oxGfxScene* scene = g_GfxSceneManager->AddScene(oxGfxId::Get("__3DScene__"));
    ASSERT_NE(scene, nullptr);
    scene->SetPipeline(&pipeline);
    ASSERT_EQ(PostSceneAddMessage(scene, light), 0u);

    // The game thread's frame runs while the render thread draws the one before: the values it posts then
    // are handed over at the next hand-shake.
    float lastAtHandshake = 0.0f;
    for (uint32_t frame = 1; frame <= kFrames; ++frame) {
        oxGfxLightValues values;
        values.diffuse[0] = static_cast<float>(frame);
        values.diffuse[1] = 2.0f * static_cast<float>(frame);
        values.distanceCutOff = static_cast<float>(frame);
        values.flagMask = 0x4000;
        values.flagBits = frame % 2 ? 0x4000 : 0;
        ASSERT_EQ(oxGfxPostLightValues(light, values), 0u);
        ASSERT_EQ(BeginFrameHandshake(), 0u);
        // The render thread waits: the values it took are those of an earlier frame.
        const float now = light->diffuse.x;
        EXPECT_GE(now, lastAtHandshake);
        EXPECT_LT(now, static_cast<float>(frame));
        lastAtHandshake = now;
        ASSERT_EQ(EndFrameHandshake(), 0u);
    }

    oxGfxMainObject& lib = *g_GfxGenericLib;
    RequestRenderStop();
    EXPECT_EQ(BeginFrameHandshake(), 0u);
    EXPECT_GE(light->diffuse.x, static_cast<float>(kFrames - 1));
    EXPECT_FALSE(pipeline.backwards);
    EXPECT_TRUE(pipeline.consistent);
    EXPECT_GT(pipeline.seen, 0.0f);
    EXPECT_EQ(oxGfxPostLightValues(nullptr, oxGfxLightValues{}), 6u);
    ASSERT_EQ(PostSceneRemoveMessage(scene, light), 0u);
    ReleaseGfxResource(light);
    EXPECT_EQ(EndFrameHandshake(), 0u);
    EXPECT_EQ(lib.engineExitEvent->Receive(), 0u);
    lib.gameExitEvent->Send();
    EXPECT_EQ(lib.engineExitEvent->Receive(), 0u);
    oxGfxTerm();
    g_GfxSceneHooks = {};
}

}  // namespace
