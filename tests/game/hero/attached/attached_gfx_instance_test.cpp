// The attached graphics instance against the real render library: the copy of a model instance that
// follows the source's node, re-skinned with a private copy of the skin, given its attachments once, added
// to the 3-D scene and taken out again with its reference handed to the render thread.
#include "game/hero/attached/attached_gfx_instance.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/scene/display/display_model.h"
#include "engine/render/scene/display/display_scene.h"
#include "game/resources/ref_lists.h"
#include "tests/engine/render/scene/scene_fixture.h"

namespace {

// Records which instances the scene hands over, so a test reads scene membership from `added`
// instead of drawing anything. The other overrides do nothing and return fixed values.
class AttGfxPipeline final : public oxGfxScenePipeline {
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
    // Holds plain pointers without a reference. An instance can be gone while a test still asks
    // for its address, so the tests compare addresses here and don't read through them.
    std::set<oxGfxInstance*> added;
};

// Time stands still at 0, so scene updates in these tests don't depend on how long a run takes.
class AttGfxClock final : public oxGfxStreamClock {
  public:
    double Elapsed() const override { return 0.0; }
};

// What the base loop does with a release message on the render thread.
class AttGfxReleaser final : public oxGfxMessageListener {
  public:
    AttGfxReleaser() : oxGfxMessageListener(MemoryOrderFourCC("TREL")) {}
    // The cast relies on the registration: the fixture registers this listener for
    // kGfxMsgReleaseResources alone, so the message has that layout. Each object in it carries one
    // reference, which is given up here.
    uint32_t HandleMessage(oxGfxMessage* message) override {
        auto* release = static_cast<oxGfxReleaseResourcesMessage*>(message);
        // Bounded by the array size as well as by the count, so a count above kMaxObjects can't
        // read past `objects`.
        for (uint32_t i = 0; i < release->count && i < oxGfxReleaseResourcesMessage::kMaxObjects; ++i) {
            // Noted before the release, which may destroy the object. From then on the entry
            // serves only as an address to compare.
            seen.insert(release->objects[i]);
            ReleaseGfxResource(release->objects[i]);
        }
        // Adds the count as the message states it, not the number of objects visited, so a wrong
        // count would show up in the total.
        released += release->count;
        ++messages;
        return 0;
    }
    uint32_t released = 0, messages = 0;
    std::set<oxGfxResource*> seen;
};

// Counts every match along the linked list instead of stopping at the first, so an attachment
// given twice shows as 2. Links with a null attachment are skipped.
uint32_t CountAttachments(const oxGfxInstance& instance, uint32_t tag) {
    uint32_t n = 0;
    for (const oxGfxAttachmentLink* link = instance.Attachments(); link; link = link->next)
        if (link->attachment && link->attachment->type == tag) ++n;
    return n;
}

// Owns the scene, the recording pipeline and the resources a test makes. A test attaches, detaches
// or shows through `attached`, looks at the immediate state, then calls RunFrame and looks at what
// reached the pipeline and the releaser.
class AttachedGfxInstanceTest : public scenetest::SceneLibraryTest {
  protected:
    // The base class has the library's globals ready by now, and the member initialisers have
    // already made the two materials.
    AttachedGfxInstanceTest() {
        g_GfxMessageQueue->RegisterListener(kGfxMsgReleaseResources, &releaser);
        // The releaser is static and keeps its tallies from one test to the next, so each test
        // starts them at zero.
        releaser.released = releaser.messages = 0;
        releaser.seen.clear();
        // `attached` is not handed this scene. It has to reach it through the library, and the
        // pipeline set below shows whether it did.
        scene = g_GfxSceneManager->AddScene(oxGfxId::Get("__3DScene__"));
        scene->SetPipeline(&pipeline);
        scene->streamingBudget[0] = scene->streamingBudget[1] = 1.0;
        if (!oxGfxPrimitivePool::Pool()) oxGfxPrimitivePool::Create();
    }
    // The order matters. Detach queues the last release and the frame delivers it while scene,
    // pipeline and releaser still exist. Then the attachments and scenes go, and last the
    // fixture's own references. The members, `pipeline` among them, are destroyed only after this
    // body.
    ~AttachedGfxInstanceTest() override {
        attached.Detach();
        RunFrame();
        // The attachment set lets go of the instances it held before the library's pools go.
        for (int i = 0; i < 2 && g_GfxAttachmentSet; ++i)
            g_GfxAttachmentSet->Process();
        oxGfxTheSceneDisplay().FreeRetiredAttachments(true);
        if (g_GfxSceneManager) g_GfxSceneManager->RemoveAllScenes();
        // Newest first: an instance is made after its geometry and a geometry after its material,
        // so users go before what they use.
        for (auto it = owned.rbegin(); it != owned.rend(); ++it)
            ReleaseGfxResource(*it);
    }
    // Takes one reference that the destructor gives back, so a test can use the pointer to its end
    // and must not release it itself. Make returns an object with no reference yet, which is why
    // AddRef follows.
    template <class T>
    T* Keep() {
        T* made = Make<T>();
        made->AddRef();
        owned.push_back(made);
        return made;
    }
    // Only the shader's name and the loaded bit are set. The name is what lets a test tell that a
    // copied material came from this one.
    oxGfxMaterial* Material(const char* shader) {
        auto* material = Keep<oxGfxMaterial>();
        material->shaderName = oxGfxHashcode::FromString(shader);
        material->SetStateBits(kGfxResourceLoaded);
        return material;
    }
    // A loaded geometry of `parts` parts, each drawn with the material.
    oxGfxGenericGeometry* Geometry(oxGfxMaterial* with, int parts) {
        auto* geometry = Keep<oxGfxGenericGeometry>();
        // Every part attaches the same primitive, so parts differ in nothing but their place.
        // `part` is a fixture member and outlives the geometries, which the destructor's body
        // releases.
        for (int i = 0; i < parts; ++i)
            EXPECT_EQ(geometry->AttachResource(&part, with), 0u);
        geometry->SetStateBits(kGfxResourceLoaded);
        return geometry;
    }
    // Takes any resource as geometry, so the same helper serves a single geometry and a level set.
    oxGfxInstance* Source(oxGfxResource* geometry) {
        auto* instance = Keep<oxGfxInstance>();
        instance->SetNode(Node());
        instance->SetGeometry(geometry);
        instance->SetStateBits(kGfxResourceLoaded);
        return instance;
    }
    // One frame of the render thread, run on the test's own thread. Messages posted earlier are
    // processed first, then the scenes are updated. Until a test calls this, queued additions,
    // removals and visibility changes have not taken effect.
    void RunFrame() {
        g_GfxMessageQueue->Post(kGfxMsgEndOfFrame);
        g_GfxMessageQueue->Process();
        g_GfxSceneManager->UpdateScenes(AttGfxClock());
    }

    // Lives on: the library's shutdown may still deliver a message to it.
    static inline AttGfxReleaser releaser;
    AttGfxPipeline pipeline;
    oxGfxScene* scene = nullptr;
    // Must be declared before `plain` and `spectral`: their initialisers go through Keep, which
    // appends to this vector.
    std::vector<oxGfxResource*> owned;
    oxGfxGenericPrimitive part;
    oxGfxMaterial* plain = Material("VEXO_Plain");
    oxGfxMaterial* spectral = Material("VEXO_EyeClosed");
    CAttachedGfxInstance attached;
};

TEST_F(AttachedGfxInstanceTest, TheCopyFollowsTheSourcesNodeAndDrawsEveryPartWithAPrivateCopyOfTheSkin) {
    oxGfxGenericGeometry* geometry = Geometry(plain, 2);
    const float centre[3] = {0.0f, 0.25f, 0.0f};
    // Values unlike a default sphere, so the checks on the copy's bounds can't pass by chance.
    geometry->SetBoundingSphere(centre, 0.43f);
    oxGfxInstance* source = Source(geometry);
    attached.skin = spectral;
    attached.AttachInstance(source);
    oxGfxInstance* copy = attached.instance;
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_EQ(attached.source, source);
    EXPECT_EQ(copy->node, source->node);
    ASSERT_NE(attached.material, nullptr);
    // The skin itself is not used directly: the copy's material is another object with the same
    // shader.
    EXPECT_NE(attached.material, spectral);
    EXPECT_EQ(attached.material->shaderName, spectral->shaderName);
    ASSERT_NE(copy->geometry, nullptr);
    ASSERT_NE(copy->geometry, geometry);
    // The copy's geometry has the source's bounds and is loaded.
    const auto* own = static_cast<const oxGfxGenericGeometry*>(copy->geometry);
    EXPECT_TRUE(own->IsLoaded());
    EXPECT_FLOAT_EQ(own->Bounds().radius, 0.43f);
    EXPECT_FLOAT_EQ(own->Bounds().centre.y, 0.25f);
    EXPECT_EQ(own->IndexBuffer(), geometry->IndexBuffer());
    const auto& parts = static_cast<oxGfxGenericGeometry*>(copy->geometry)->SubGeometries();
    // Checked before the loop, which would pass without testing anything on an empty list.
    ASSERT_EQ(parts.size(), 2u);
    for (const auto& p : parts)
        EXPECT_EQ(p.material, attached.material);
    // The source keeps its own.
    ASSERT_EQ(geometry->SubGeometries().size(), 2u);
    // Shows that re-skinning wrote to the copy's part list and not through to the source's.
    EXPECT_EQ(geometry->SubGeometries()[0].material, plain);
    EXPECT_EQ(source->geometry, geometry);
    // One of each attachment on the copy, none on the source.
    EXPECT_EQ(CountAttachments(*copy, kAttachmentProgressiveMesh), 1u);
    EXPECT_EQ(CountAttachments(*copy, kAttachmentSkinning), 1u);
    EXPECT_EQ(CountAttachments(*source, kAttachmentSkinning), 0u);
    // The scene takes it at the next frame.
    EXPECT_EQ(pipeline.added.count(copy), 0u);
    RunFrame();
    EXPECT_EQ(pipeline.added.count(copy), 1u);
    EXPECT_EQ(pipeline.added.count(source), 0u);
}

TEST_F(AttachedGfxInstanceTest, EveryLevelOfALevelSetIsReskinned) {
    auto* lod = Keep<oxGfxGenericLod>();
    // One part against three, so levels copied in the wrong order would fail the part count as
    // well as the distances.
    oxGfxGenericGeometry* levels[2] = {Geometry(plain, 1), Geometry(plain, 3)};
    ASSERT_TRUE(lod->AddLevel(levels[0], 100.0f));
    ASSERT_TRUE(lod->AddLevel(levels[1], 400.0f));
    ASSERT_TRUE(lod->AddLevel(nullptr, 1600.0f));  // an empty level stays empty
    lod->SetStateBits(kGfxResourceLoaded);
    attached.skin = spectral;
    attached.AttachInstance(Source(lod));
    ASSERT_NE(attached.instance, nullptr);
    // The type is checked first because the cast below does no check of its own.
    ASSERT_TRUE(attached.instance->geometry->IsA(oxGfxGenericLod::kType));
    ASSERT_NE(attached.instance->geometry, lod);
    const auto* copy = static_cast<const oxGfxGenericLod*>(attached.instance->geometry);
    ASSERT_EQ(copy->LevelCount(), 3u);
    EXPECT_EQ(copy->LevelAt(2).geometry, nullptr);
    EXPECT_FLOAT_EQ(copy->PopDistance(2), 1600.0f);
    // Stops at 2 because the third level has no geometry to look into.
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(copy->PopDistance(i), lod->PopDistance(i));
        const auto* level = static_cast<const oxGfxGenericGeometry*>(copy->LevelAt(i).geometry);
        ASSERT_NE(level, nullptr);
        EXPECT_NE(level, levels[i]);
        ASSERT_EQ(level->SubGeometries().size(), i == 0 ? 1u : 3u);
        for (const auto& p : level->SubGeometries())
            EXPECT_EQ(p.material, attached.material);
    }
}

// No skin is set here, so there is nothing to replace: the copy points at the very same geometry
// and no private material is made.
TEST_F(AttachedGfxInstanceTest, WithoutASkinTheCopySharesTheSourcesGeometry) {
    oxGfxGenericGeometry* geometry = Geometry(plain, 1);
    attached.AttachInstance(Source(geometry));
    ASSERT_NE(attached.instance, nullptr);
    EXPECT_EQ(attached.instance->geometry, geometry);
    EXPECT_EQ(attached.material, nullptr);
}

// Nothing for a null source, a list without a bound model or a resource that is no instance; and a copy
// whose geometry is not loaded yet gets no attachment and keeps the source's geometry.
TEST_F(AttachedGfxInstanceTest, NullSourcesDoNothingAndAnUnreadyGeometryGetsNoAttachments) {
    attached.Attach(nullptr);
    ResourceRefList empty;
    attached.Attach(&empty);
    attached.AttachInstance(nullptr);
    // A material is a resource but not an instance, so AttachInstance has to check the type before
    // using it.
    attached.AttachInstance(plain);
    EXPECT_EQ(attached.instance, nullptr);
    EXPECT_EQ(attached.source, nullptr);
    // Run so that anything wrongly queued by the four calls would reach the pipeline.
    RunFrame();
    EXPECT_TRUE(pipeline.added.empty());
    attached.Detach();  // nothing to take out
    RunFrame();
    EXPECT_EQ(releaser.messages, 0u);

    oxGfxGenericGeometry* loading = Geometry(plain, 1);
    // Undoes the loaded bit that Geometry sets. The instance is still copied, but the skin has no
    // effect although one is set.
    loading->ClearLoaded();
    attached.skin = spectral;
    attached.AttachInstance(Source(loading));
    ASSERT_NE(attached.instance, nullptr);
    EXPECT_EQ(attached.instance->geometry, loading);
    EXPECT_EQ(attached.material, nullptr);
    EXPECT_EQ(CountAttachments(*attached.instance, kAttachmentProgressiveMesh), 0u);
    EXPECT_EQ(CountAttachments(*attached.instance, kAttachmentSkinning), 0u);
}

TEST_F(AttachedGfxInstanceTest, DetachTakesTheCopyOutOfTheSceneAndHandsItsReferenceToTheRenderThread) {
    attached.skin = spectral;
    attached.AttachInstance(Source(Geometry(plain, 1)));
    oxGfxInstance* copy = attached.instance;
    ASSERT_NE(copy, nullptr);
    RunFrame();
    ASSERT_EQ(pipeline.added.count(copy), 1u);
    attached.Detach();
    EXPECT_EQ(attached.instance, nullptr);
    EXPECT_EQ(attached.source, nullptr);
    EXPECT_EQ(attached.material, nullptr);
    // The copy can still be read after Detach: its reference now travels in the queued message,
    // and nothing processes the queue before RunFrame.
    EXPECT_EQ(CountAttachments(*copy, kAttachmentProgressiveMesh), 0u);
    EXPECT_EQ(CountAttachments(*copy, kAttachmentSkinning), 0u);
    // Until the render thread has run the frame the scene still holds it.
    EXPECT_EQ(releaser.messages, 0u);
    RunFrame();
    EXPECT_EQ(pipeline.added.count(copy), 0u);
    EXPECT_EQ(releaser.messages, 1u);
    // After the frame the copy may be destroyed, so only its address is looked up.
    EXPECT_EQ(releaser.seen.count(copy), 1u);
}

// A release message that already holds 16 resources keeps them and the resource goes in a second one.
TEST_F(AttachedGfxInstanceTest, AFullReleaseMessageSendsTheResourceInASecondOne) {
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    auto* full = static_cast<oxGfxReleaseResourcesMessage*>(
        queue->AllocMessage(queue->MainRing(), kGfxMsgReleaseResources));
    ASSERT_NE(full, nullptr);
    std::vector<oxGfxResource*> held;
    // Each material's single reference belongs to the message from here on, and the releaser gives
    // it up on delivery.
    for (uint32_t i = 0; i < oxGfxReleaseResourcesMessage::kMaxObjects; ++i) {
        held.push_back(Make<oxGfxMaterial>());
        held.back()->AddRef();
        full->objects[full->count++] = held.back();
    }
    oxGfxResource* extra = Make<oxGfxMaterial>();
    extra->AddRef();
    // The call sends the second message itself and leaves `full` unchanged; pushing `full` stays
    // with the caller.
    EXPECT_TRUE(AppendResourceRelease(queue, full, extra));
    EXPECT_EQ(full->count, oxGfxReleaseResourcesMessage::kMaxObjects);
    ASSERT_TRUE(queue->Push(full));
    RunFrame();
    EXPECT_EQ(releaser.messages, 2u);
    // 16 from the full message and 1 from the second make 17.
    EXPECT_EQ(releaser.released, oxGfxReleaseResourcesMessage::kMaxObjects + 1);
    EXPECT_EQ(releaser.seen.count(extra), 1u);

    // With room the resource joins the message.
    auto* open = static_cast<oxGfxReleaseResourcesMessage*>(
        queue->AllocMessage(queue->MainRing(), kGfxMsgReleaseResources));
    oxGfxResource* one = Make<oxGfxMaterial>();
    one->AddRef();
    EXPECT_TRUE(AppendResourceRelease(queue, open, one));
    EXPECT_EQ(open->count, 1u);
    EXPECT_EQ(open->objects[0], one);
    ASSERT_TRUE(queue->Push(open));
    RunFrame();
    // The tally runs on through the test: two messages before, one more now.
    EXPECT_EQ(releaser.messages, 3u);
    EXPECT_FALSE(AppendResourceRelease(queue, open, nullptr));

    // Without a queue a full message's resource is dropped at once.
    oxGfxResource* dropped = Make<oxGfxMaterial>();
    // Two references: one for the call to drop, one that keeps the object alive so its count can
    // be read. The count goes from 2 to 1, and the last is released below.
    dropped->AddRef();
    dropped->AddRef();
    oxGfxReleaseResourcesMessage held16;
    held16.count = oxGfxReleaseResourcesMessage::kMaxObjects;
    EXPECT_FALSE(AppendResourceRelease(nullptr, &held16, dropped));
    EXPECT_EQ(dropped->RefCount(), 1);
    ReleaseGfxResource(dropped);
}

TEST_F(AttachedGfxInstanceTest, ShowAndHidePostOnlyOnAChangeAndTheSourcesSkinningReachesTheCopy) {
    oxGfxInstance* source = Source(Geometry(plain, 1));
    // The source needs a skinning attachment of its own, as ShareSkinning takes the matrices from
    // there.
    oxGfxSceneDisplayInstance(source).AddAttachment(kAttachmentSkinning);
    attached.skin = spectral;
    attached.AttachInstance(source);
    ASSERT_NE(attached.instance, nullptr);
    RunFrame();
    attached.SetVisible(true);
    EXPECT_EQ(attached.shown, 1);
    RunFrame();
    EXPECT_EQ(attached.instance->flags & oxGfxInstance::kHidden, 0u);
    attached.SetVisible(false);
    EXPECT_EQ(attached.shown, 0);
    RunFrame();
    EXPECT_NE(attached.instance->flags & oxGfxInstance::kHidden, 0u);
    // No change, no message: a bit cleared behind its back stays cleared.
    attached.instance->flags &= ~oxGfxInstance::kHidden;
    // `shown` is already 0, so nothing is posted. A repeated message would set kHidden again in
    // the next frame and fail the check.
    attached.SetVisible(false);
    RunFrame();
    EXPECT_EQ(attached.instance->flags & oxGfxInstance::kHidden, 0u);

    Mat44 bones[3] = {kMat44Identity, kMat44Identity, kMat44Identity};
    // Only the last matrix differs from identity, so reading 2 from its y shows that the whole
    // array arrived, not just its start.
    bones[2].r[3] = {1, 2, 3, 1};
    static_cast<oxGfxSkinningAttachment*>(source->FindAttachment(kAttachmentSkinning))->SetMatrices(bones, 3);
    attached.ShareSkinning();
    const auto* own =
        static_cast<const oxGfxSkinningAttachment*>(attached.instance->FindAttachment(kAttachmentSkinning));
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->GameMatrixCount(), 3u);
    EXPECT_FLOAT_EQ(own->GameMatrices()[2].r[3].y, 2.0f);
    // The test added this attachment to the source itself, so it takes it off again; Detach in the
    // teardown deals with the copy's.
    oxGfxSceneDisplayInstance(source).RemoveAttachment(kAttachmentSkinning);
}

}  // namespace
