/*
 * Drives a scene through its message queue, its streaming update and its render call, while a fake
 * pipeline records what reaches it. Commands are posted and take effect when the queue is
 * processed; an instance added this way is then pending until a streaming update hands it to the
 * pipeline. Values the scene takes over from its pending copies, such as the active and job mode
 * switches, need a buffer swap first. The managers, the config and the capture state are globals,
 * so a test that changes a switch or a hook puts it back.
 */
#include "engine/render/scene/scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/core/device/screenshot.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlib.h"
#include "engine/render/core/library/initparams.h"
#include "tests/engine/render/scene/scene_fixture.h"

namespace {

using scenetest::SceneLibraryTest;

// Records what the scene asks of its pipeline.
struct FakePipeline : oxGfxScenePipeline {
    bool Initialised() const override { return initialised; }
    uint32_t Init() override {
        initialised = true;
        return 0;
    }
    // Calls are kept in the order they come; the streaming test reads that order to check which
    // instance went first.
    uint32_t AddInstanceCustom(oxGfxInstance* instance) override {
        added.push_back(instance);
        return 0;
    }
    uint32_t RemoveInstanceCustom(oxGfxInstance* instance) override {
        removed.push_back(instance);
        return 0;
    }
    // The calling thread is stored with each list, so a test can tell where the hand-over ran as
    // well as what was handed over.
    uint32_t AddDisplayList(oxGfxResource* list) override {
        lists.push_back(list);
        listThreads.push_back(std::this_thread::get_id());
        return 0;
    }
    uint32_t Render(oxGfxScene& scene, uint32_t options) override {
        ++renders;
        lastOptions = options;
        // Copied during the render because a capture's offset is taken out of the projection again
        // before the render call returns to the test.
        if (const oxGfxCamera* view = scene.ViewCamera()) lastProjection = view->projection;
        return 0;
    }
    void Release() override {}

    bool initialised = false;
    std::vector<oxGfxInstance*> added, removed;
    std::vector<oxGfxResource*> lists;
    std::vector<std::thread::id> listThreads;
    int renders = 0;
    uint32_t lastOptions = 0;
    Mat44 lastProjection = kMat44Identity;
};

// A clock that moves by a fixed step each time it is read, from 0 at the start of each frame.
struct SteppingClock : oxGfxStreamClock {
    // Read number n returns (n - 1) * step: with the default step 0, 0.0001, 0.0002 and so on. The
    // number of reads therefore decides how much time seems to pass, whatever the speed of the
    // machine.
    double Elapsed() const override {
        const double now = reads * step;
        ++reads;
        return now;
    }
    double step = 0.0001;
    // Mutable because the interface makes Elapsed const, yet each read must move the clock.
    mutable int reads = 0;
};

// Takes the library's log channel for as long as the object lives and keeps the text of each line.
// The mutex lets lines arrive from another thread while a test searches them.
struct ChannelLines : oxLogSink {
    // The old sink is read before the body installs this one; the other way round the destructor
    // would restore a dead object.
    ChannelLines() : previous(g_GfxLib.Sink()) { g_GfxLib.SetSink(this); }
    ~ChannelLines() override { g_GfxLib.SetSink(previous); }
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        std::lock_guard<std::mutex> hold(lock);
        lines.emplace_back(text);
        return 0;
    }
    // True when some line starts with prefix; whatever follows the prefix in that line is ignored.
    // Searching with rfind from position 0 can match only at the line's start.
    bool Has(const std::string& prefix) {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }
    oxLogSink* previous;
    std::mutex lock;
    std::vector<std::string> lines;
};

// At file level because the key function that reads it is a lambda without captures, which cannot
// reach a test's locals.
oxGfxResource* s_SceneTestSecondKey = nullptr;

// One scene wired to the fake pipeline, with helpers that run the two halves of a frame
// separately, so a test can look at the state between them.
class SceneTest : public SceneLibraryTest {
  protected:
    SceneTest() {
        scene = g_GfxSceneManager->AddScene(oxGfxId::Get("__3DScene__"));
        scene->SetPipeline(&pipeline);
        // A full second against clock steps of 0.0001 leaves room for about ten thousand reads, so
        // the budget does not limit a test that leaves it alone.
        scene->streamingBudget[0] = scene->streamingBudget[1] = 1.0;
    }
    // The scene was given the address of pipeline, a member of this class. Members are destroyed
    // before the base destructor runs, so the scenes have to go here, while the pipeline still
    // exists.
    ~SceneTest() override {
        if (g_GfxSceneManager) g_GfxSceneManager->RemoveAllScenes();
    }
    // Runs the queued messages as the render thread does at a frame's start.
    void RunMessages() {
        g_GfxMessageQueue->Post(kGfxMsgEndOfFrame);
        g_GfxMessageQueue->Process();
    }
    // The clock is new on each call, so each frame starts from 0 with its whole budget.
    void StreamFrame(double step = 0.0001) {
        SteppingClock clock;
        clock.step = step;
        g_GfxSceneManager->UpdateScenes(clock);
    }

    FakePipeline pipeline;
    // Belongs to the scene manager and dangles after RemoveAllScenes.
    oxGfxScene* scene = nullptr;
};

TEST_F(SceneTest, ScenesAreWalkedInCreationOrderAndFoundById) {
    oxGfxSceneManager& manager = *g_GfxSceneManager;
    // The fixture has already added one scene, which would otherwise come first in the walk and
    // take one of the ten places.
    manager.RemoveAllScenes();
    EXPECT_EQ(manager.GetNextScene(nullptr), nullptr);
    const char* names[] = {"__3DTipsScene__", "__MoviesScene__", "__3DScene__", "__2DScene__"};
    std::vector<oxGfxScene*> made;
    for (const char* name : names)
        made.push_back(manager.AddScene(oxGfxId::Get(name)));
    std::vector<oxGfxScene*> walked;
    for (oxGfxScene* s = manager.GetNextScene(nullptr); s; s = manager.GetNextScene(s))
        walked.push_back(s);
    EXPECT_EQ(walked, made);
    EXPECT_EQ(manager.AddScene(oxGfxId::Get("__3DScene__")), made[2]);  // the same id: the same scene
    EXPECT_EQ(manager.SceneCount(), 4u);
    // A scene the manager did not make ends the walk; it does not restart it from the first scene.
    oxGfxScene stranger;
    EXPECT_EQ(manager.GetNextScene(&stranger), nullptr);
    // Four scenes exist already, so i from 4 to 9 adds six and brings the count to the limit of
    // ten.
    for (int i = 4; i < 10; ++i)
        ASSERT_NE(manager.AddScene(oxGfxId::Get(("Extra" + std::to_string(i)).c_str())), nullptr);
    EXPECT_EQ(manager.AddScene(oxGfxId::Get("Eleventh")), nullptr);
    EXPECT_EQ(manager.AddScene(oxGfxId::Get("__3DScene__")), nullptr);  // full: even a known id
    EXPECT_EQ(manager.RemoveAllScenes(), 0u);
    EXPECT_EQ(manager.SceneCount(), 0u);
    EXPECT_EQ(manager.RemoveAllScenes(), 0u);
}

TEST_F(SceneTest, AddAndRemoveInOneFrameLeavesNothing) {
    auto* instance = Make<oxGfxInstance>();
    instance->AddRef();  // the game's own
    ASSERT_EQ(PostSceneAddMessage(scene, instance), 0u);
    // Both messages are handled in one pass, before any streaming update, so the removal finds the
    // instance still pending and the pipeline hears of neither.
    ASSERT_EQ(PostSceneRemoveMessage(scene, instance), 0u);
    RunMessages();
    StreamFrame();
    EXPECT_FALSE(scene->HoldsInstance(instance));
    EXPECT_FALSE(scene->IsPending(instance));
    EXPECT_TRUE(pipeline.added.empty());
    // Only the reference taken above is left: those held by the messages and by the pending entry
    // have been given back.
    EXPECT_EQ(instance->RefCount(), 1);
    EXPECT_EQ(PostSceneAddMessage(scene, nullptr), 6u);
    EXPECT_EQ(PostSceneAddMessage(nullptr, instance), 6u);

    // The same instance again, this time with a streaming update between add and remove, so the
    // pipeline sees both.
    ASSERT_EQ(PostSceneAddMessage(scene, instance), 0u);
    RunMessages();
    EXPECT_TRUE(scene->IsPending(instance));
    StreamFrame();
    EXPECT_TRUE(scene->HoldsInstance(instance));
    EXPECT_TRUE(instance->State() & oxGfxInstance::kHeldByScene);
    EXPECT_EQ(pipeline.added, std::vector<oxGfxInstance*>{instance});
    ASSERT_EQ(PostSceneRemoveMessage(scene, instance), 0u);
    RunMessages();
    EXPECT_FALSE(scene->HoldsInstance(instance));
    EXPECT_EQ(pipeline.removed, std::vector<oxGfxInstance*>{instance});
    ReleaseGfxResource(instance);
}

TEST_F(SceneTest, StreamingAddsLowestAddressFirstWithinTheBudget) {
    constexpr int kInstances = 1000;
    std::vector<oxGfxInstance*> instances;
    g_GfxResourceManager->FindGenerator(oxGfxInstance::kType)->SetPoolSize(kInstances);
    for (int i = 0; i < kInstances; ++i) {
        instances.push_back(Make<oxGfxInstance>());
        ASSERT_EQ(PostSceneAddMessage(scene, instances.back()), 0u);
        // Drained after i = 99, 199 and so on up to 999, so the queue holds at most a hundred adds
        // and none is left over when the frames begin.
        if (i % 100 == 99) RunMessages();
    }
    ASSERT_EQ(scene->PendingCount(), 1000u);
    // Reads one to ten return 0 to 0.0009, below the budget; the eleventh returns 0.001 and stops
    // the frame. A thousand instances thus take exactly a hundred frames.
    scene->streamingBudget[0] = scene->streamingBudget[1] = 0.001;  // ten reads of the clock
    for (int frame = 0; frame < 100; ++frame) {
        StreamFrame();
        ASSERT_EQ(pipeline.added.size(), static_cast<size_t>((frame + 1) * 10)) << frame;
    }
    EXPECT_EQ(scene->PendingCount(), 0u);
    // The list spans all hundred frames, so this also checks that each frame carries on above the
    // last address of the one before.
    for (size_t i = 1; i < pipeline.added.size(); ++i)
        ASSERT_LT(pipeline.added[i - 1], pipeline.added[i]);
}

TEST_F(SceneTest, NoBudgetAddsNothingAndTheLogSwitchReports) {
    auto* instance = Make<oxGfxInstance>();
    ASSERT_EQ(PostSceneAddMessage(scene, instance), 0u);
    RunMessages();
    // The clock's first read is 0, which already uses up a budget of 0, so not even one instance
    // goes through.
    scene->streamingBudget[0] = scene->streamingBudget[1] = 0.0;
    StreamFrame();
    EXPECT_TRUE(scene->IsPending(instance));
    EXPECT_TRUE(pipeline.added.empty());

    ChannelLines channel;
    GetGfxConfig()->logStreamingTimes = 1;
    scene->streamingBudget[0] = scene->streamingBudget[1] = 1.0;
    // With this step, the reported 0.010000 s is one move of the clock, from a first read of 0 to
    // a second of 0.01.
    StreamFrame(0.01);
    GetGfxConfig()->logStreamingTimes = 0;
    EXPECT_TRUE(scene->HoldsInstance(instance));
    EXPECT_TRUE(channel.Has("Streaming : Frame #0, zuDidozuvo instance streaming time : 0.010000 s"));
}

TEST_F(SceneTest, ViewportCommandSetsTheCameraSizeAndMarksItOnlyOnChange) {
    const uint32_t size[] = {0, 1280, 720};
    // Cleared so that the mark seen below can come only from the command.
    scene->camera->changed = 0;
    ASSERT_EQ(PostSceneCommand(scene, kGfxSceneViewport, nullptr, size, 3), 0u);
    RunMessages();
    EXPECT_EQ(scene->viewport.width, 1280u);
    EXPECT_EQ(scene->viewport.height, 720u);
    EXPECT_EQ(scene->camera->viewportWidth, 1280.0f);
    EXPECT_EQ(scene->camera->viewportHeight, 720.0f);
    EXPECT_EQ(scene->camera->changed, 1u);
    scene->camera->changed = 0;
    // The same size a second time: nothing differs, so the mark must stay clear.
    ASSERT_EQ(PostSceneCommand(scene, kGfxSceneViewport, nullptr, size, 3), 0u);
    RunMessages();
    EXPECT_EQ(scene->camera->changed, 0u);
}

TEST_F(SceneTest, HideAndShowTouchOnlyTheHiddenBit) {
    auto* instance = Make<oxGfxInstance>();
    instance->AddRef();  // the game's own: the message's reference ends with the message
    // Starts with another bit set, so a command that overwrote the flags instead of changing one
    // bit would show.
    instance->flags = oxGfxSceneInstance::kVisibleThisFrame;
    ASSERT_EQ(PostSceneCommand(scene, kGfxSceneHide, instance), 0u);
    RunMessages();
    EXPECT_EQ(instance->flags, oxGfxSceneInstance::kVisibleThisFrame | oxGfxInstance::kHidden);
    // Hiding an instance the scene does not hold must not queue it for adding.
    EXPECT_FALSE(scene->IsPending(instance));
    ASSERT_EQ(PostSceneCommand(scene, kGfxSceneShow, instance), 0u);
    RunMessages();
    EXPECT_EQ(instance->flags, oxGfxSceneInstance::kVisibleThisFrame);
    ReleaseGfxResource(instance);
}

TEST_F(SceneTest, AnEffectGroupHoldsTenEffects) {
    std::vector<oxGfxNode*> effects;
    for (int i = 0; i < 12; ++i) {
        effects.push_back(Node());
        effects.back()->AddRef();
        // The ones with i from 0 to 9 fill the group; 10 and 11 are turned away and counted as
        // refused.
        EXPECT_EQ(scene->AddEffect(effects.back()), i < 10 ? kGfxOk : kGfxOutOfMemory);
    }
    EXPECT_EQ(scene->RefusedEffects(), 2u);
    ASSERT_EQ(scene->EffectGroupCount(), 1u);
    EXPECT_EQ(scene->EffectGroups()->group->count, 10u);
    // The test's reference plus the group's. A refused effect, such as number 10, gains none.
    EXPECT_EQ(effects[0]->RefCount(), 2);
    EXPECT_EQ(effects[10]->RefCount(), 1);
    EXPECT_EQ(scene->AddEffect(nullptr), 6u);
    scene->ClearEffects();
    // Clearing empties the group and drops its references, but the group itself stays in the
    // scene's list.
    EXPECT_EQ(scene->EffectGroups()->group->count, 0u);
    EXPECT_EQ(effects[0]->RefCount(), 1);
    for (oxGfxNode* effect : effects)
        ReleaseGfxResource(effect);
}

// Effects are grouped by the key their library gives them; groups and their links come from the scene
// manager's pools and go back there with the scene.
TEST_F(SceneTest, EffectGroupsAreKeyedAndComeFromTheManagersPools) {
    g_GfxSceneManager->InitPools();
    oxGfxPCLFPool<oxGfxScene::EffectGroup>& groups = g_GfxSceneManager->EffectGroupPool();
    oxGfxPCLFPool<oxGfxScene::EffectGroupNode>& nodes = g_GfxSceneManager->EffectNodePool();
    EXPECT_EQ(groups.Capacity(), oxGfxSceneManager::kEffectGroupRecords);
    EXPECT_EQ(nodes.Capacity(), oxGfxSceneManager::kEffectGroupNodes);
    oxGfxNode* a = Node();
    oxGfxNode* b = Node();
    a->AddRef();  // the test's own
    b->AddRef();
    s_SceneTestSecondKey = b;
    // Gives b the key 2 and any other effect the key 1, so a and b land in separate groups.
    oxGfxScene::effectKey = [](oxGfxResource* effect) { return effect == s_SceneTestSecondKey ? 2u : 1u; };
    EXPECT_EQ(scene->AddEffect(a), 0u);
    EXPECT_EQ(scene->AddEffect(b), 0u);
    // Later counts are compared with this one, not with fixed numbers, which allows for records
    // already in use elsewhere.
    const uint32_t used = groups.UseCount();
    EXPECT_EQ(scene->EffectGroupCount(), 2u);
    ASSERT_NE(scene->FindEffectGroup(1), nullptr);
    EXPECT_EQ(scene->FindEffectGroup(1)->effects[0], a);
    EXPECT_EQ(scene->FindEffectGroup(2)->effects[0], b);
    EXPECT_EQ(scene->FindEffectGroup(7), nullptr);
    EXPECT_EQ(scene->EffectGroups()->group->key, 1u);  // in the order the keys first came
    EXPECT_GE(used, 2u);
    EXPECT_EQ(nodes.UseCount(), used);
    // The key function is static and so shared by all scenes; left set, it would carry over into
    // later tests.
    oxGfxScene::effectKey = nullptr;
    ASSERT_EQ(g_GfxSceneManager->RemoveAllScenes(), 0u);
    // The scene's two groups are back in their pool.
    EXPECT_EQ(groups.UseCount(), used - 2);
    scene = nullptr;
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(b->RefCount(), 1);
    ReleaseGfxResource(a);
    ReleaseGfxResource(b);
}

TEST_F(SceneTest, LightsJoinTheLightManagerThroughTheScene) {
    auto* light = Make<oxGfxSpotLight>();
    ASSERT_EQ(PostSceneAddMessage(scene, light), 0u);
    // No streaming update follows: a light joins as soon as its message is handled, unlike an
    // instance, which waits as pending.
    RunMessages();
    EXPECT_EQ(scene->LightCount(), 1u);
    EXPECT_EQ(g_GfxLightManager->SlotOf(light), 0);
    ASSERT_EQ(PostSceneRemoveMessage(scene, light), 0u);
    RunMessages();
    EXPECT_EQ(scene->LightCount(), 0u);
    // -1 means the light has no slot.
    EXPECT_EQ(g_GfxLightManager->SlotOf(light), -1);
}

TEST_F(SceneTest, RenderNeedsAPipelineAndACamera) {
    EXPECT_EQ(scene->Render(1), 0u);
    EXPECT_EQ(pipeline.renders, 1);
    scene->active = 0;
    // A switched-off scene reports success without reaching the pipeline, while an active one
    // without a camera, below, reports 1.
    EXPECT_EQ(scene->Render(1), 0u);
    EXPECT_EQ(pipeline.renders, 1);
    scene->active = 1;
    scene->camera = nullptr;
    EXPECT_EQ(scene->Render(1), 1u);
    scene->camera = &scene->ownCamera;
    scene->pendingActive = 0;
    // The pending value replaces the active one at the swap; until then the scene keeps its old
    // state.
    g_GfxSceneManager->SwapSceneBuffers();
    EXPECT_EQ(scene->active, 0u);
}

// Job mode leaves the display lists' hand-over on the render thread (the pipelines may build shaders,
// which the device takes from that thread only); a switched-off scene draws no frame.
TEST_F(SceneTest, JobModeHandsTheDisplayListsOverOnTheRenderThreadAndAnInactiveSceneDrawsNothing) {
    // Plain instances serve as display lists here, since the fake pipeline only stores the
    // pointers.
    auto* first = Make<oxGfxInstance>();
    auto* second = Make<oxGfxInstance>();
    ASSERT_EQ(scene->AddDisplayList(first), 0u);
    ASSERT_EQ(scene->AddDisplayList(second), 0u);
    scene->pendingJobMode = 1;
    g_GfxSceneManager->SwapSceneBuffers();
    ASSERT_EQ(scene->jobMode, 1u);
    const uint32_t drawn = scene->FramesDrawn();
    ASSERT_EQ(scene->Render(1), 0u);
    EXPECT_EQ(pipeline.lists.size(), 2u);
    for (const std::thread::id id : pipeline.listThreads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(scene->FramesDrawn(), drawn + 1);
    scene->pendingActive = 0;
    g_GfxSceneManager->SwapSceneBuffers();
    // Emptied so that the last check sees only what the inactive render hands over.
    pipeline.lists.clear();
    ASSERT_EQ(scene->Render(1), 0u);
    EXPECT_EQ(scene->FramesDrawn(), drawn + 1);
    EXPECT_TRUE(pipeline.lists.empty());
}

// Views are taken first free first, marked with their index and the top bit, and come back when freed or
// when the scene that holds one goes; the table holds 256.
TEST_F(SceneTest, ViewsAreTakenInOrderUntilTheTableIsFullAndComeBackWithTheirScene) {
    oxGfxInitParams* settings = GetGfxConfig();
    ASSERT_NE(settings, nullptr);
    std::vector<int32_t> taken;
    for (int32_t view = settings->TakeView(); view >= 0; view = settings->TakeView())
        taken.push_back(view);
    ASSERT_EQ(taken.size(), oxGfxInitParams::kViewCount);
    for (uint32_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i], int32_t(i));
        // Slot 7, for example, holds 0x80000007. The highest mark is 0x800000FF, so no taken slot
        // can look like a free one, which holds 0xFFFFFFFF.
        EXPECT_EQ(settings->views[i].id, i | 0x80000000u);
    }
    EXPECT_EQ(settings->TakeView(), -1);
    // Neither -1 nor 256 names a slot; both calls are ignored and the table stays full.
    settings->ReleaseView(-1);
    settings->ReleaseView(int32_t(oxGfxInitParams::kViewCount));
    EXPECT_EQ(settings->TakeView(), -1);
    settings->ReleaseView(7);
    EXPECT_EQ(settings->views[7].id, 0xFFFFFFFFu);
    settings->ReleaseView(7);  // free already
    EXPECT_EQ(settings->TakeView(), 7);
    // A scene holding a view gives it back when it goes.
    oxGfxScene* other = g_GfxSceneManager->AddScene(oxGfxId::Get("__2DScene__"));
    ASSERT_NE(other, nullptr);
    // In a full table this makes 9 the only free slot, so the next view taken has to be 9.
    settings->ReleaseView(9);
    other->viewSlot = settings->TakeView();
    ASSERT_EQ(other->viewSlot, 9);
    g_GfxSceneManager->RemoveAllScenes();
    EXPECT_EQ(settings->views[9].id, 0xFFFFFFFFu);
    for (int32_t view : taken)
        settings->ReleaseView(view);
}

TEST_F(SceneTest, TheLibrarysCameraTableGivesTheSceneItsSubstituteCamera) {
    oxGfxCameraTable* table = g_GfxCameraManager;
    ASSERT_NE(table, nullptr);  // the library's "CAMM" module
    bool listed = false;
    for (uint32_t i = 0; i < oxGfxGenericLib::ModuleCount(); ++i)
        listed |= oxGfxGenericLib::Module(i) == table;
    EXPECT_TRUE(listed);
    ASSERT_EQ(table->Start(oxGfxCameraTable::kSetSize), 0u);
    EXPECT_EQ(scene->ViewCamera(), scene->camera);

    oxGfxCamera record;
    // The eye stands at z = 50 and looks at the origin, which is then 50 away, while the far plane
    // is set to 20.
    BuildLookAtMatrix(record, {0, 0, 50, 1}, {0, 0, 0, 1}, {0, 1, 0, 0});
    record.farPlane = 20.0f;
    ASSERT_EQ(table->SetSubstitute(scene->camera, record), 0u);
    // A substitute set or removed is looked up only after the table's next BeginFrame, so each
    // change here is followed by one.
    table->BeginFrame();
    oxGfxCamera* substitute = table->FindSubstitute(scene->camera);
    ASSERT_NE(substitute, nullptr);
    EXPECT_EQ(scene->ViewCamera(), substitute);
    EXPECT_EQ(FindCameraSubstitute(scene->camera), substitute);

    // The frustum is the substitute's: a point at the origin lies 50 in front of it, beyond its far plane.
    ASSERT_EQ(scene->Render(1), 0u);
    EXPECT_EQ(substitute->changed, 0u);  // its projection was brought up to date
    // The scene's own camera was not drawn through, so its change mark is still waiting.
    EXPECT_EQ(scene->camera->changed, 1u);
    uint32_t mask = 0;
    // The box reaches from 49 to 51 in front of the substitute, wholly past its far plane at 20.
    EXPECT_EQ(scene->frustum.ClassifyBox({-1, -1, -1, 1}, {1, 1, 1, 1}, mask), oxGfxFrustum::kOutside);
    ASSERT_EQ(table->RemoveSubstitute(scene->camera), 0u);
    table->BeginFrame();
    EXPECT_EQ(scene->ViewCamera(), scene->camera);
}

// A render of a high-resolution capture moves the projection of the camera the scene draws through (the
// substitute here) by the capture's offset for that render only, and hands the capture's first and last
// render marks to the pipeline with the options.
TEST_F(SceneTest, ACaptureRenderJittersTheSubstituteAndPassesTheCaptureMarks) {
    oxGfxCameraTable* table = g_GfxCameraManager;
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->Start(oxGfxCameraTable::kSetSize), 0u);
    oxGfxCamera record;
    BuildLookAtMatrix(record, {0, 0, 50, 1}, {0, 0, 0, 1}, {0, 1, 0, 0});
    ASSERT_EQ(table->SetSubstitute(scene->camera, record), 0u);
    table->BeginFrame();
    oxGfxCamera* substitute = table->FindSubstitute(scene->camera);
    ASSERT_NE(substitute, nullptr);
    // Brought up to date first, so that the copy taken next is the matrix the render starts from
    // and must return to.
    substitute->UpdateProjection();
    const Mat44 plain = substitute->projection;
    const Mat44 own = scene->camera->projection;
    ASSERT_NE(g_GfxSceneHooks.renderScenes, nullptr);

    g_GfxCaptureState.jitter = true;
    g_GfxCaptureState.tx = 0.25f;
    g_GfxCaptureState.ty = -0.5f;
    g_GfxCaptureState.flags = oxGfxCaptureState::kCaptureStart | oxGfxCaptureState::kCaptureEnd;
    g_GfxSceneHooks.renderScenes();
    // The capture state is global; reset here, it leaves the second render below an ordinary one.
    g_GfxCaptureState = {};
    EXPECT_EQ(pipeline.lastOptions, 1u | oxGfxCaptureState::kCaptureStart | oxGfxCaptureState::kCaptureEnd);
    for (int r = 0; r < 4; ++r) {
        // Adding a quarter of the w column to the x column turns x into x + 0.25w, which after the
        // division by w is a shift of 0.25. The y column moves by -0.5 in the same way.
        EXPECT_FLOAT_EQ(pipeline.lastProjection.r[r].x, plain.r[r].x + plain.r[r].w * 0.25f) << r;
        EXPECT_FLOAT_EQ(pipeline.lastProjection.r[r].y, plain.r[r].y - plain.r[r].w * 0.5f) << r;
    }
    // Both projections are as they were afterwards.
    EXPECT_EQ(std::memcmp(&substitute->projection, &plain, sizeof(Mat44)), 0);
    EXPECT_EQ(std::memcmp(&scene->camera->projection, &own, sizeof(Mat44)), 0);
    // An ordinary frame: no marks, option bit 0 clear.
    g_GfxSceneHooks.renderScenes();
    EXPECT_EQ(pipeline.lastOptions, 0u);
    ASSERT_EQ(table->RemoveSubstitute(scene->camera), 0u);
    table->BeginFrame();
}

}  // namespace
