#include "game/postfx/spectral/spectral_roots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/display/display_scene.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/scene.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/progress_state.h"
#include "game/fire/impulse_queue.h"
#include "game/objects/actors/blood_fire/actor_burner.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_managers.h"
#include "game/postfx/setups/video_setups.h"
#include "game/postfx/spectral/spectral_view.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeActorWorld;
using zorva::test::FakeBanks;
using zorva::test::ItemTree;
using zorva::test::Root;

// A brush whose burnt share the test sets.
class FakeBrush : public IBurnableBrush {
  public:
    bool Resolve(CResourceBank*) override { return true; }
    void Reset() override {}
    void Step() override {}
    void Detach() override {}
    void Release() override {}
    void SetBurningEnabled(bool) override {}
    uint64_t MeshId() const override { return 0; }
    uint64_t BodyPartId() const override { return 0; }
    CBurnCounters Counters() const override { return counters; }
    CBurnCounters counters;
};

class SpectralRootTest : public zorva::test::ObjectModelTest {
  protected:
    SpectralRootTest() {
        g_ProgressState.spectrometerLevel = 0.0f;
        g_ProgressState.burnedRoots = 0;
        g_Hero = &hero;
        hero.worldMatrix = kMat44Identity;
        for (CSpectralMaterialEntity*& slot : g_SpectralRoots)
            slot = nullptr;
    }
    ~SpectralRootTest() override {
        root.burner = nullptr;
        root.Term();
        root.ClearRuntime();
        g_Hero = nullptr;
        g_VideoSetupManager.SetActiveSetup(CSpectralMaterialEntity::kSetupLayer, nullptr, 0, 0.0f);
        g_ProgressState.spectrometerLevel = 0.0f;
        g_ProgressState.burnedRoots = 0;
    }
    void Load(const std::string& fields) {
        image = ItemTree(fields);
        root.Load(nullptr, Root(image));
        root.classDesc = &CSpectralMaterialEntity::s_ClassDesc;
        root.SetManager(&manager);
        root.stateFlags |= kEntityEnabled;
    }
    void HeroAt(float x) { hero.worldMatrix.r[3] = {x, 0, 0, 1}; }

    FakeBanks banks;
    FakeActorWorld world;
    CManager manager{100, "actors"};
    CActorEntity hero;
    CSpectralMaterialEntity root;
    std::vector<uint8_t> image;
};

// 1 up to the start distance, 0 from the end on, linear between; an end not above the start gives full
// distortion up to the end and none beyond.
TEST_F(SpectralRootTest, TheDistanceFactorFallsFromStartToEnd) {
    Load("");
    const struct {
        float start, end, d, factor;
    } cases[] = {{5, 15, 3, 1},   {5, 15, 5, 1},      {5, 15, 10, 0.5f}, {5, 15, 15, 0}, {5, 15, 16, 0},
                 {10, 10, 10, 1}, {10, 10, 10.1f, 0}, {10, 5, 5, 1},     {10, 5, 6, 0}};
    for (const auto& c : cases) {
        root.distanceStart = c.start;
        root.distanceEnd = c.end;
        HeroAt(c.d);
        EXPECT_FLOAT_EQ(root.DistanceFactor(), c.factor) << c.start << " " << c.end << " " << c.d;
    }
}

// Coming near puts the distortion setup in layer 19 and scales both its records by the factor; at the end
// distance the layer empties with a blend of one second.
TEST_F(SpectralRootTest, TheDistortionSetupFollowsTheHerosDistanceInLayer19) {
    Load(R"({"name": "UseDistorsionOnDistance", "type": "BOOL", "value": true})");
    CVideoSetup setup;
    auto* entry = new CFxDistortionEntry();
    setup.entries[static_cast<int32_t>(EVideoEffectType::Distortion)].reset(entry);
    entry->Stored().MainDistortionFactor = entry->Live().MainDistortionFactor = 2.0f;
    entry->Stored().DetailDistortionFactor = entry->Live().DetailDistortionFactor = 4.0f;
    root.distortionVideoSetup = &setup;
    root.baseMainFactor = 2.0f;
    root.baseDetailFactor = 4.0f;
    HeroAt(10.0f);
    root.UpdateDistortion();
    EXPECT_EQ(root.distortionActive, 1);
    EXPECT_EQ(g_VideoSetupManager.LayerSetup(19), &setup);
    EXPECT_FLOAT_EQ(g_VideoSetupManager.layers[19].blend, 1.0f);
    for (CFxDistortionParams* record : {&entry->Live(), &entry->Stored()}) {
        EXPECT_FLOAT_EQ(record->MainDistortionFactor, 1.0f);
        EXPECT_FLOAT_EQ(record->DetailDistortionFactor, 2.0f);
    }
    HeroAt(5.0f);
    root.UpdateDistortion();
    EXPECT_FLOAT_EQ(entry->Live().MainDistortionFactor, 2.0f);
    HeroAt(15.0f);
    root.UpdateDistortion();
    EXPECT_EQ(root.distortionActive, 0);
    EXPECT_EQ(g_VideoSetupManager.LayerSetup(19), nullptr);
    EXPECT_FLOAT_EQ(g_VideoSetupManager.layers[19].blend, 1.0f);
    root.distortionVideoSetup = nullptr;
}

// A fire hit queues an impulse over a 0.4 m box around the hit point with 500 over the frame time.
TEST_F(SpectralRootTest, AFireHitQueuesAnImpulseAroundTheHitPoint) {
    Load("");
    ASSERT_TRUE(FireImpulseQueue().Create(4));
    FireImpulseQueue().Clear();
    frameTime = 0.02f;
    CMsgEntHit hit;
    hit.flags = CMsgEntHit::kFire;
    hit.hitPoint = {1, 2, 3, 1};
    root.OnMsgHit(nullptr, hit);
    ASSERT_EQ(FireImpulseQueue().Count(), 1u);
    const CImpulseRecord& r = FireImpulseQueue().Records()[0];
    EXPECT_FLOAT_EQ(r.box.min.x, 0.8f);
    EXPECT_FLOAT_EQ(r.box.min.z, 2.8f);
    EXPECT_FLOAT_EQ(r.box.max.y, 2.2f);
    EXPECT_FLOAT_EQ(r.box.min.w, 1.0f);
    EXPECT_FLOAT_EQ(r.centre.y, 2.0f);
    EXPECT_FLOAT_EQ(r.centre.z, 3.0f);
    EXPECT_NEAR(r.strength, 25000.0f, 1.0f);
    hit.flags = 0;
    root.OnMsgHit(nullptr, hit);
    EXPECT_EQ(FireImpulseQueue().Count(), 1u);
    FireImpulseQueue().Destroy();
}

// Burnt past 10 % the behaviour dies (state 2), then, its animation over, collects (state 3): the
// spectrometer rises by the increase and the root's bit is set.
TEST_F(SpectralRootTest, BurningPastTenPercentDiesThenCollects) {
    Load(R"({"name": "RootId", "type": "SINT32", "value": 5},)"
         R"({"name": "SpectroMeterIncreaseValue", "type": "FLOAT", "value": 10.0})");
    root.Init();
    CSpectralView view;
    view.Init(nullptr, nullptr);
    CActorBurner burner;
    FakeBrush brush;
    brush.counters.total = 1000;
    brush.counters.burnt = 100;  // 10 %: not yet
    burner.brushes.push_back(&brush);
    root.burner = &burner;
    CSpectralMaterialBehavior behavior;
    behavior.classDesc = &CSpectralMaterialBehavior::s_ClassDesc;
    behavior.owner = &root;
    behavior.state = 0;
    behavior.Manage();
    EXPECT_EQ(behavior.state, 0);
    brush.counters.burnt = 101;
    behavior.Manage();
    EXPECT_EQ(behavior.state, 2);
    behavior.Manage();
    EXPECT_EQ(behavior.state, 3);
    EXPECT_FLOAT_EQ(g_ProgressState.spectrometerLevel, 10.0f);
    EXPECT_EQ(g_ProgressState.burnedRoots, uint64_t{1} << 5);
    EXPECT_EQ(root.collected, 1);
    // Collected: the next frame keeps state 3 and collects nothing more.
    behavior.Manage();
    EXPECT_FLOAT_EQ(g_ProgressState.spectrometerLevel, 10.0f);
    burner.brushes.clear();
    view.Term();
}

// "BCB" version 1 holds the collected flag; a numbered root takes its flag from the persistent bits.
TEST_F(SpectralRootTest, TheSaveChunkHoldsTheFlagAndANumberedRootRestoresFromItsBit) {
    Load("");
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    root.collected = 1;
    root.SaveContext(stream);
    const uint32_t* chunk = stream.FindTaggedChunk(nullptr, 0x424342, stream.CurrentChunk(), 1);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk[0], 0x424342u | 1u << 24);
    root.collected = 0;
    root.RestoreContext(stream);
    EXPECT_EQ(root.collected, 1);
    // Root 3, its bit clear, the chunk saying collected: not collected.
    root.rootId = 3;
    root.RestoreContext(stream);
    EXPECT_EQ(root.collected, 0);
    g_ProgressState.burnedRoots = uint64_t{1} << 3;
    root.RestoreContext(stream);
    EXPECT_EQ(root.collected, 1);
    root.rootId = 0;
}

// A registered, uncollected root is near a point inside its sphere grown by 0.2828.
TEST_F(SpectralRootTest, FindNearAnswersWithinTheGrownSphere) {
    Load(R"({"name": "RootId", "type": "SINT32", "value": 1})");
    root.Init();
    ASSERT_EQ(g_SpectralRoots[0], &root);
    root.worldSphere = {{0, 0, 0, 1}, 1.0f};
    EXPECT_TRUE(SpectralRootFindNear({1.28f, 0, 0, 1}));
    EXPECT_FALSE(SpectralRootFindNear({1.2829f, 0, 0, 1}));
    root.collected = 1;
    EXPECT_FALSE(SpectralRootFindNear({0, 0, 0, 1}));
    root.collected = 0;
    root.Term();
    EXPECT_EQ(g_SpectralRoots[0], nullptr);
    EXPECT_FALSE(SpectralRootFindNear({0, 0, 0, 1}));
}

// With every slot taken the root stays unregistered, and the log says so.
TEST_F(SpectralRootTest, AFullRootTableLeavesTheRootOutWithAnError) {
    Load(R"({"name": "RootId", "type": "SINT32", "value": 2})");
    CSpectralMaterialEntity others[1];
    for (CSpectralMaterialEntity*& slot : g_SpectralRoots)
        slot = &others[0];
    root.Init();
    bool logged = false;
    for (const std::string& text : sink.texts)
        logged = logged || text.find("all 64 root slots are taken") != std::string::npos;
    EXPECT_TRUE(logged);
    for (CSpectralMaterialEntity*& slot : g_SpectralRoots)
        slot = nullptr;
}

// A root whose bit is already set starts collected.
TEST_F(SpectralRootTest, ARootBurnedBeforeStartsCollected) {
    g_ProgressState.burnedRoots = uint64_t{1} << 7;
    Load(R"({"name": "RootId", "type": "SINT32", "value": 7})");
    root.Init();
    EXPECT_EQ(root.collected, 1);
}

// The clone shows while its actor is visible, the hero has his view and the meter reaches the minimum (any
// meter for a negative one); the pass-4 update hides it while no cell shows the actor. It is a copy of the
// source on the source's node drawn with a private copy of the spectral material, made once both are
// loaded; a root without a spectral material gets none.
// What the render loop does with a release message: drops each reference it carries.
class SpectralCloneReleaser final : public oxGfxMessageListener {
  public:
    SpectralCloneReleaser() : oxGfxMessageListener(MemoryOrderFourCC("TREL")) {}
    uint32_t HandleMessage(oxGfxMessage* message) override {
        auto* release = static_cast<oxGfxReleaseResourcesMessage*>(message);
        for (uint32_t i = 0; i < release->count && i < oxGfxReleaseResourcesMessage::kMaxObjects; ++i)
            ReleaseGfxResource(release->objects[i]);
        return 0;
    }
};

class SpectralCloneTest : public SpectralRootTest {
  protected:
    SpectralCloneTest() {
        oxGfxRegisterSceneLibrary();
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        EXPECT_EQ(g_GfxMessageQueue->Init(64 * 1024, 4096), 0u);
        RegisterLibraryMessageGenerators(*g_GfxMessageQueue);
        g_GfxMessageQueue->RegisterListener(kGfxMsgReleaseResources, &releaser);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        if (!oxGfxPrimitivePool::Pool()) oxGfxPrimitivePool::Create();
        scene = g_GfxSceneManager->AddScene(oxGfxId::Get("__3DScene__"));
        material = Made<oxGfxMaterial>();
        material->shaderName = oxGfxHashcode::FromString("VEXO_EyeClosed");
        auto* geometry = Made<oxGfxGenericGeometry>();
        EXPECT_EQ(geometry->AttachResource(&part, Made<oxGfxMaterial>()), 0u);
        geometry->SetStateBits(kGfxResourceLoaded);
        source = Made<oxGfxInstance>();
        source->SetGeometry(geometry);
    }
    ~SpectralCloneTest() override {
        root.spectralInstance.Detach();
        // The clone's instance travels to the render side in a release message: run it as the render
        // loop would, or its copy of the geometry outlives the test.
        g_GfxMessageQueue->Post(kGfxMsgEndOfFrame);
        g_GfxMessageQueue->Process();
        root.spectralInstance.materialSpectral = {};
        // The attachment set lets go of the instances it held before the library's pools go.
        for (int i = 0; i < 2 && g_GfxAttachmentSet; ++i)
            g_GfxAttachmentSet->Process();
        oxGfxTheSceneDisplay().FreeRetiredAttachments(true);
        g_GfxSceneManager->RemoveAllScenes();
        for (auto it = owned.rbegin(); it != owned.rend(); ++it)
            ReleaseGfxResource(*it);
        oxGfxGenericLib::Term();
        g_GfxSceneHooks = {};
    }
    template <class T>
    T* Made() {
        auto* made = static_cast<T*>(
            g_GfxResourceManager->CreateNamedResource(kGfxNullHashcode, kGfxDefaultContext, T::kType));
        made->AddRef();
        owned.push_back(made);
        return made;
    }
    // The root's "MaterialSpectral" list bound to the material.
    void BindSpectral() {
        item = {1, material};
        group = {1, kRefKindMaterial, &item};
        root.spectralInstance.materialSpectral.groupCount = 1;
        root.spectralInstance.materialSpectral.groups = &group;
        material->ClearLoaded();
    }

    // Lives on: the library's shutdown may still deliver a message to it.
    static inline SpectralCloneReleaser releaser;
    oxGfxScene* scene = nullptr;
    oxGfxGenericPrimitive part;
    oxGfxMaterial* material = nullptr;
    oxGfxInstance* source = nullptr;
    RefItem item{};
    RefGroup group{};
    std::vector<oxGfxResource*> owned;
};

TEST_F(SpectralCloneTest, TheCloneShowsFromTheMinimumWithTheHerosView) {
    Load("");
    BindSpectral();
    // The material still loading: no clone yet; the pass-4 update makes it once it is loaded.
    root.spectralInstance.Attach(source);
    EXPECT_EQ(root.spectralInstance.clone, nullptr);
    EXPECT_EQ(root.spectralInstance.source, source);
    material->SetStateBits(kGfxResourceLoaded);
    CSpectralView view;
    view.Init(nullptr, nullptr);
    root.spectralInstance.UpdateVisibility(false, 0);
    oxGfxInstance* clone = root.spectralInstance.clone;
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, source);
    ASSERT_NE(root.spectralInstance.privateMaterial, nullptr);
    EXPECT_NE(root.spectralInstance.privateMaterial, material);
    EXPECT_EQ(root.spectralInstance.privateMaterial->shaderName, material->shaderName);
    EXPECT_EQ(static_cast<oxGfxGenericGeometry*>(clone->geometry)->SubGeometries()[0].material,
              root.spectralInstance.privateMaterial);
    const struct {
        float minimum, meter;
        bool shows;
    } cases[] = {{5, 5, true}, {5, 4.9f, false}, {-1, 0, true}, {0, 0, true}};
    for (const auto& c : cases) {
        g_ProgressState.spectrometerLevel = c.meter;
        root.spectralInstance.UpdateVisibility(true, c.minimum);
        EXPECT_EQ(root.spectralInstance.cloneVisible, c.shows) << c.minimum << " " << c.meter;
        EXPECT_EQ(root.spectralInstance.attached.shown, c.shows ? 1 : 0) << c.minimum << " " << c.meter;
    }
    view.Term();
    root.spectralInstance.UpdateVisibility(true, -1);
    EXPECT_FALSE(root.spectralInstance.cloneVisible);
    view.Init(nullptr, nullptr);
    root.spectralInstance.UpdateVisibility(true, -1);
    EXPECT_TRUE(root.spectralInstance.cloneVisible);
    root.PostUpdate();  // no cell shows the actor
    EXPECT_FALSE(root.spectralInstance.cloneVisible);
    EXPECT_EQ(root.spectralInstance.attached.shown, 0);
    view.Term();
    root.spectralInstance.Detach();
    EXPECT_EQ(root.spectralInstance.clone, nullptr);
    EXPECT_EQ(root.spectralInstance.attached.instance, nullptr);
}

// Both loaded: the clone is made at once; Init again lets it go before it looks for the instance anew.
TEST_F(SpectralCloneTest, BothLoadedTheCloneIsMadeAtOnceAndInitLetsItGo) {
    Load("");
    BindSpectral();
    material->SetStateBits(kGfxResourceLoaded);
    root.spectralInstance.Attach(source);
    oxGfxInstance* clone = root.spectralInstance.clone;
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(root.spectralInstance.attached.instance, clone);
    root.spectralInstance.Attach(source);  // one clone only
    EXPECT_EQ(root.spectralInstance.clone, clone);
    root.spectralInstance.Init(nullptr, nullptr);
    EXPECT_EQ(root.spectralInstance.clone, nullptr);
    EXPECT_EQ(root.spectralInstance.source, nullptr);
    EXPECT_EQ(root.spectralInstance.attached.instance, nullptr);
}

TEST_F(SpectralCloneTest, ARootWithoutASpectralMaterialGetsNoClone) {
    Load("");
    root.spectralInstance.Attach(source);
    root.spectralInstance.UpdateVisibility(true, -1);
    EXPECT_EQ(root.spectralInstance.clone, nullptr);
    EXPECT_FALSE(root.spectralInstance.cloneVisible);
}

// A collected root is hidden by its pass 3 and shown again by its Init; the distance is the entity's own
// place when no base position is given.
TEST_F(SpectralRootTest, ACollectedRootHidesAndInitShowsItAgain) {
    Load("");
    root.worldMatrix = kMat44Identity;
    root.worldMatrix.r[3] = {100, 0, 0, 1};
    HeroAt(105.0f);
    EXPECT_FLOAT_EQ(root.DistanceFactor(), 1.0f);
    root.collected = 1;
    root.Manage();
    EXPECT_TRUE(root.displayHidden);
    root.Init();
    EXPECT_FALSE(root.displayHidden);
}

}  // namespace
