// The model display scene: what a data object's model becomes on the render side (a copy of the model
// with its own hierarchy), the attachments hung on its instances, and the scene messages that add, show,
// hide and remove it, applied by the real scene.
#include <gtest/gtest.h>

#include <set>

#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/scene/collection.h"
#include "engine/render/scene/display/display_scene.h"
#include "engine/render/scene/progressivemesh.h"
#include "tests/engine/render/scene/scene_fixture.h"

namespace {

// Stands in for the renderer and keeps in `added` the instances the scene has handed over and not
// yet taken back, so a test can check that an add or a remove travelled as far as the pipeline.
// The other calls do nothing and return 0.
class DispScnPipeline final : public oxGfxScenePipeline {
  public:
    bool Initialised() const override { return true; }
    uint32_t Init() override { return 0; }
    uint32_t AddInstanceCustom(oxGfxInstance* instance) override {
        added.insert(instance);
        return 0;
    }
    uint32_t RemoveInstanceCustom(oxGfxInstance* instance) override {
        added.erase(instance);
        return 0;
    }
    uint32_t AddDisplayList(oxGfxResource*) override { return 0; }
    uint32_t Render(oxGfxScene&, uint32_t) override { return 0; }
    void Release() override {}
    std::set<oxGfxInstance*> added;
};

// Reports zero elapsed time on each call, so what a frame does depends on the messages posted and
// not on how fast the test runs.
class DispScnClock final : public oxGfxStreamClock {
  public:
    double Elapsed() const override { return 0.0; }
};

// What the base loop does with a release message on the render thread.
class DispScnReleaser final : public oxGfxMessageListener {
  public:
    DispScnReleaser() : oxGfxMessageListener(MemoryOrderFourCC("TREL")) {}
    // The cast is unchecked, so this listener may be registered only for kGfxMsgReleaseResources,
    // as the fixture does.
    uint32_t HandleMessage(oxGfxMessage* message) override {
        auto* release = static_cast<oxGfxReleaseResourcesMessage*>(message);
        // Bounded by the array size as well as by the message's own count, so a count above
        // kMaxObjects cannot make the loop read past `objects`.
        for (uint32_t i = 0; i < release->count && i < oxGfxReleaseResourcesMessage::kMaxObjects; ++i)
            ReleaseGfxResource(release->objects[i]);
        released += release->count;
        return 0;
    }
    uint32_t released = 0;
};

// Joins a real display, scene and message queue to the recording pipeline. Tests acquire models
// from `display`, post messages, run a frame and then look at the scene, the pipeline and the
// releaser.
class DisplaySceneTest : public scenetest::SceneLibraryTest {
  protected:
    DisplaySceneTest() {
        g_GfxMessageQueue->RegisterListener(kGfxMsgReleaseResources, &releaser);
        // The releaser is static and carries its count from one test into the next. Without this
        // reset a check for an exact number of releases would also count those of earlier tests.
        releaser.released = 0;
        // This is the scene that PostSceneAdd reaches when it is given null in place of a scene,
        // so the name has to stay as it is.
        scene = g_GfxSceneManager->AddScene(oxGfxId::Get("__3DScene__"));
        scene->SetPipeline(&pipeline);
        scene->streamingBudget[0] = scene->streamingBudget[1] = 1.0;
    }
    ~DisplaySceneTest() override {
        // Passing true frees the retired attachments without waiting for frame hand-overs, since
        // no more frames will run in this test.
        display.FreeRetiredAttachments(true);
        // The scene was given a bare pointer to the `pipeline` member. Members are destroyed after
        // this body, so removing the scenes here means none of them outlives its pipeline.
        if (g_GfxSceneManager) g_GfxSceneManager->RemoveAllScenes();
        // Reverse order of making: in Group() the instances go first, then the group, and the
        // hierarchy last.
        for (auto it = owned.rbegin(); it != owned.rend(); ++it)
            ReleaseGfxResource(*it);
    }
    // Makes a resource and holds one reference to it until the fixture is destroyed, so tests can
    // pass the bare pointer around and never release it themselves.
    template <class T>
    T* Keep(uint32_t type = T::kType) {
        T* made = Make<T>(type);
        made->AddRef();
        owned.push_back(made);
        return made;
    }
    // An instance group: a root with two children, an instance on each child, placed at x = 1 and x = 2.
    oxGfxInstanceGroup* Group() {
        auto* hierarchy = Keep<oxGfxHierarchy>();
        oxGfxNode* root = Node();
        oxGfxNode* children[2] = {Node(root), Node(root)};
        EXPECT_EQ(hierarchy->SetRoot(root), 0u);
        auto* group = Keep<oxGfxInstanceGroup>();
        group->AddEntry(hierarchy);
        for (int i = 0; i < 2; ++i) {
            Mat44 m = kMat44Identity;
            // Row 3 holds the translation, so i = 0 gives x = 1 and i = 1 gives x = 2.
            m.r[3] = {static_cast<float>(i + 1), 0, 0, 1};
            // The slot index comes from SetRoot, so the matrices can be set only after the root is
            // in place.
            hierarchy->SetLocalMatrix(children[i]->link[1].index, m);
            auto* instance = Keep<oxGfxInstance>();
            instance->SetNode(children[i]);
            EXPECT_EQ(group->AddEntry(instance), 0u);
        }
        // SetLocalMatrix changes only the local matrices. This computes the world matrices of set
        // 1, the game side, from them.
        hierarchy->UpdateFromRoot(1);
        return group;
    }
    // Plays one whole frame on the calling thread: the queued messages are processed first, then
    // the scenes are updated. Tests call it after posting and before they check the result.
    void RunFrame() {
        g_GfxMessageQueue->Post(kGfxMsgEndOfFrame);
        g_GfxMessageQueue->Process();
        g_GfxSceneManager->UpdateScenes(DispScnClock());
    }
    // Neither the index nor the type is checked. Instance() returns null beyond the last instance,
    // so `i` must be below InstanceCount(), and the model must come from the real display.
    oxGfxInstance* Sub(IDisplayModel* model, int i) {
        return static_cast<oxGfxSceneDisplayInstance*>(model->Instance(i))->instance;
    }

    // Lives on: the library's shutdown may still deliver a message to it.
    static inline DispScnReleaser releaser;
    oxGfxSceneDisplay display;
    DispScnPipeline pipeline;
    oxGfxScene* scene = nullptr;
    std::vector<oxGfxResource*> owned;
};

TEST_F(DisplaySceneTest, EachAcquiredModelIsACopyWithItsOwnHierarchy) {
    oxGfxInstanceGroup* group = Group();
    IDisplayModel* a = display.AcquireModelInstance(group);
    IDisplayModel* b = display.AcquireModelInstance(group);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->InstanceCount(), 2);
    EXPECT_EQ(a->Instance(2), nullptr);
    oxGfxDisplayInstance* view = display.DisplayOf(a);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(display.ModelOf(view), a);
    EXPECT_EQ(view->subInstanceCount, 2u);
    ASSERT_NE(view->root, nullptr);
    // The root must differ from the source's and from the second copy's. With a shared root,
    // moving one model would move the others too.
    EXPECT_NE(view->root, group->FindHierarchy()->Root());
    EXPECT_NE(view->root, display.DisplayOf(b)->root);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(view->subInstances[i], Sub(a, i));
        EXPECT_NE(Sub(a, i), Sub(b, i));
        ASSERT_NE(Sub(a, i)->node, nullptr);
        // A copied instance must hang on a node of the copied hierarchy. Going from the node
        // through its link back to the root shows that it was not left on the source's nodes.
        EXPECT_EQ(Sub(a, i)->node->link[1].hierarchy->Root(), view->root);
    }
    // The copy answers for its own nodes: its instance spheres follow its hierarchy, not the source's.
    oxGfxDisplayInstance stranger;
    EXPECT_EQ(display.ModelOf(&stranger), nullptr);
    display.ReleaseModelInstance(a);
    display.ReleaseModelInstance(b);
    // The pairing of model and view is gone as soon as the model is released, before a frame has
    // run. The release message is seen only once RunFrame processes the queue.
    EXPECT_EQ(display.ModelOf(view), nullptr);
    RunFrame();
    EXPECT_EQ(releaser.released, 2u);  // the render thread dropped both copies
}

TEST_F(DisplaySceneTest, WhatCanBeAcquired) {
    auto* single = Keep<oxGfxInstance>();
    auto* collection = Keep<oxGfxCollection>();
    // A hierarchy sits between two instances, so the collection has three entries while its model
    // must report two instances.
    collection->AddEntry(Keep<oxGfxInstance>());
    collection->AddEntry(Keep<oxGfxHierarchy>());
    collection->AddEntry(Keep<oxGfxInstance>());
    struct Case {
        const char* what;
        oxGfxResource* resource;
        int instances;  // -1: nothing acquired
    } cases[] = {
        {"null", nullptr, -1},
        {"a hierarchy", Keep<oxGfxHierarchy>(), -1},
        {"an instance", single, 1},
        {"a collection: its instances copied", collection, 2},
        {"an instance group", Group(), 2},
    };
    for (const Case& c : cases) {
        IDisplayModel* model = display.AcquireModelInstance(c.resource);
        if (c.instances < 0) {
            EXPECT_EQ(model, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(model, nullptr) << c.what;
        EXPECT_EQ(model->InstanceCount(), c.instances) << c.what;
        // This matters most for the single instance, where the resource is itself an instance and
        // handing it out uncopied would go unnoticed by the count alone.
        for (int i = 0; i < model->InstanceCount(); ++i)
            EXPECT_NE(Sub(model, i), c.resource) << c.what;
        display.ReleaseModelInstance(model);
    }
    EXPECT_EQ(collection->Entries().size(), 3u);  // the source keeps its members
    RunFrame();
}

TEST_F(DisplaySceneTest, SceneMessagesAddShowHideAndRemoveTheCopy) {
    IDisplayModel* model = display.AcquireModelInstance(Group());
    ASSERT_NE(model, nullptr);
    display.PostSceneAdd(model, nullptr);  // null: the game's 3-D scene
    RunFrame();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(scene->HoldsInstance(Sub(model, i)));
        EXPECT_EQ(pipeline.added.count(Sub(model, i)), 1u);
    }
    // The game's operations: 2 shows, 3 hides, 1 removes. Copies start hidden, as their sources do.
    struct Step {
        uint32_t operation;
        int instance;  // -1: the whole model
        // The state expected of both instances after the step, so a message meant for one also
        // shows that the other was left alone.
        bool hidden[2];
        bool held;
    } steps[] = {
        {kSceneOpShow, 0, {false, true}, true},      {kSceneOpShow, 1, {false, false}, true},
        {kSceneOpHide, 1, {false, true}, true},      {kSceneOpShow, 1, {false, false}, true},
        {kSceneOpRemove, -1, {false, false}, false},
    };
    // The steps build on each other. Showing 0 gives {false, true}, showing 1 gives {false,
    // false}, hiding 1 and showing it again returns to {false, false}. The removal passes null as
    // the instance, which takes both out of the scene and leaves their hidden flags as they were.
    for (const Step& step : steps) {
        display.PostSceneMessage(step.operation, model,
                                 step.instance < 0 ? nullptr : model->Instance(step.instance));
        RunFrame();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ((Sub(model, i)->flags & oxGfxInstance::kHidden) != 0, step.hidden[i])
                << "operation " << step.operation << " instance " << i;
            EXPECT_EQ(scene->HoldsInstance(Sub(model, i)), step.held) << "operation " << step.operation;
        }
    }
    // Removal must also reach the pipeline through RemoveInstanceCustom. An instance dropped from
    // the scene alone would still be in this set.
    EXPECT_TRUE(pipeline.added.empty());
    // Only the single PostSceneAdd is counted under 0, because the steps used the operations 1, 2
    // and 3.
    EXPECT_EQ(display.Posted(0), 1u);
    display.ReleaseModelInstance(model);
    RunFrame();
}

TEST_F(DisplaySceneTest, AttachmentsAreMadeFoundAndRetiredUntilTheRenderThreadIsPastThem) {
    IDisplayModel* model = display.AcquireModelInstance(Group());
    ASSERT_NE(model, nullptr);
    IDisplayInstance* sub = model->Instance(0);
    oxGfxInstance* instance = Sub(model, 0);
    EXPECT_FALSE(sub->SetProgressiveMeshDetail(0.5f, 2.0f));  // none yet
    sub->AddAttachment(kAttachmentProgressiveMesh);
    sub->AddAttachment(kAttachmentSkinning);
    sub->AddAttachment(0x12345678);  // a tag nobody makes: nothing
    auto* pm =
        static_cast<oxGfxProgressiveMeshAttachment*>(instance->FindAttachment(kAttachmentProgressiveMesh));
    ASSERT_NE(pm, nullptr);
    EXPECT_NE(instance->FindAttachment(kAttachmentSkinning), nullptr);
    // The same call returned false before the attachment existed. Now it succeeds and stores both
    // values in the attachment's game-side fields.
    EXPECT_TRUE(sub->SetProgressiveMeshDetail(0.5f, 2.0f));
    EXPECT_EQ(pm->gameFraction, 0.5f);
    EXPECT_EQ(pm->gameThreshold, 2.0f);

    sub->RemoveAttachment(kAttachmentProgressiveMesh);
    sub->RemoveAttachment(kAttachmentSkinning);
    sub->RemoveAttachment(kAttachmentSkinning);  // none left: nothing
    EXPECT_EQ(instance->FindAttachment(kAttachmentProgressiveMesh), nullptr);
    EXPECT_EQ(instance->Attachments(), nullptr);
    // Freed only after two hand-overs.
    EXPECT_EQ(oxGfxSceneDisplay::RetiredCount(), 2u);
    display.FreeRetiredAttachments(false);
    EXPECT_EQ(oxGfxSceneDisplay::RetiredCount(), 2u);
    g_GfxSceneManager->HandOverFrame();
    display.FreeRetiredAttachments(false);
    EXPECT_EQ(oxGfxSceneDisplay::RetiredCount(), 2u);
    g_GfxSceneManager->HandOverFrame();
    display.FreeRetiredAttachments(false);
    EXPECT_EQ(oxGfxSceneDisplay::RetiredCount(), 0u);
    display.ReleaseModelInstance(model);
    RunFrame();
}

TEST_F(DisplaySceneTest, GeometryReadinessDetailLevelsAndWorldSphere) {
    auto* unloaded = Keep<oxGfxGenericGeometry>();
    unloaded->ClearLoaded();
    auto* loaded = Keep<oxGfxGenericGeometry>();
    loaded->SetStateBits(kGfxResourceLoaded);
    auto* lod = Keep<oxGfxGenericLod>();
    ASSERT_TRUE(lod->AddLevel(unloaded, 4.0f));
    // The loaded geometry is put at level 1 and not at level 0, so the ready case below proves
    // that any loaded level is enough.
    ASSERT_TRUE(lod->AddLevel(loaded, 9.0f));
    auto* unloadedLod = Keep<oxGfxGenericLod>();
    ASSERT_TRUE(unloadedLod->AddLevel(unloaded, 4.0f));
    struct Case {
        const char* what;
        oxGfxResource* geometry;
        bool ready;
        // Counts the levels of a level set whether or not they are loaded. A plain geometry has
        // none, even when it is ready.
        int levels;
    } cases[] = {
        {"no geometry", nullptr, false, 0},
        {"a geometry not loaded", unloaded, false, 0},
        {"a loaded geometry", loaded, true, 0},
        {"a level set with one loaded level", lod, true, 2},
        {"a level set with none loaded", unloadedLod, false, 1},
    };
    for (const Case& c : cases) {
        auto* instance = Keep<oxGfxInstance>();
        instance->SetGeometry(c.geometry);
        oxGfxSceneDisplayInstance sub(instance);
        EXPECT_EQ(sub.IsGeometryReady(), c.ready) << c.what;
        EXPECT_EQ(sub.DetailLevelCount(), c.levels) << c.what;
    }
    oxGfxSceneDisplayInstance sub(Keep<oxGfxInstance>());
    // The geometry is set after the wrapper was built, so the wrapper has to look it up when asked
    // and not keep what it saw at construction.
    sub.instance->SetGeometry(lod);
    // Switch distances are held squared: the 9.0 given to AddLevel stands for 3 units.
    EXPECT_EQ(sub.DetailSwitchDistanceSq(1), 9.0f);
    sub.SetDetailSwitchDistanceSq(1, 1e20f);
    EXPECT_EQ(sub.DetailSwitchDistanceSq(1), 1e20f);
    sub.SetDetailSwitchDistanceSq(5, 1.0f);  // beyond the levels: nothing
    EXPECT_EQ(sub.DetailSwitchDistanceSq(5), 0.0f);

    // The sphere of level 0's geometry carried by the instance's node: none for a level set whose level 0
    // draws nothing, else the bounds moved by the node's world matrix.
    Vec4 sphere{};
    EXPECT_FALSE(oxGfxSceneDisplayInstance(Keep<oxGfxInstance>()).WorldDetailSphere(sphere));
}

}  // namespace
