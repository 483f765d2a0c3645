/*
 * Drives a meta pipeline over a wrapped device with fake pipelines, geometries and instances, and
 * checks which primitives it makes, who is offered them and what a frame then does. The fixture
 * points the global registry, log and call list at its own members before it creates the meta
 * pipeline, and clears them after deleting it. The fakes keep the primitives they are handed in
 * vectors and write the name of each frame or message call to one shared list, so order across
 * pipelines can be compared. Where a test needs its fakes initialised, it adds them before Init.
 * Later tests put a scene pipeline on top of the same meta pipeline to check visibility, clears,
 * the current scene and post effects.
 */
#include "engine/render/pipelines/meta/metapipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/containers/poolregistry.h"
#include "engine/render/core/displaylists/displaylistgroup.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/helpers.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/pipelines/meta/geometryview.h"
#include "engine/render/pipelines/meta/scenepipeline.h"
#include "engine/render/pipelines/meta/view.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/scene.h"
#include "support/test_support.h"
#include "tests/engine/render/core/capture.h"
#include "tests/engine/render/core/device/device_fixture.h"

namespace {

// Set to the running fixture's vector and null between tests. The fakes know nothing of the
// fixture, so this pointer is their way to report; the vector stays owned by the fixture.
std::vector<std::string>* g_Calls = nullptr;

// Appends in call order to one list for all fakes, and drops the call when no fixture is
// listening.
void Note(const std::string& call) {
    if (g_Calls) g_Calls->push_back(call);
}

// A pipeline that answers AddPrimitive with a fixed value and notes what it is asked.
class FakePipeline final : public oxGfxPipeline {
  public:
    // The answer is what AddPrimitive returns to every offer. As the tests use it, 0 keeps the
    // primitive, 1 keeps it and lets the offer go on to the next pipeline, and 3 declines. A
    // non-zero initFailures becomes the result of Init.
    FakePipeline(const char* name, uint32_t answer, uint32_t initFailures = 0)
        : oxGfxPipeline(MemoryOrderFourCC("PTST")),
          name_(name),
          answer_(answer),
          initFailures_(initFailures) {}
    // Terminate runs in the destructor's body, while name_ and the vectors still exist.
    ~FakePipeline() override { Terminate(); }

    uint32_t HandleMessage(oxGfxMessage*) override {
        Note(name_ + " message");
        return 0;
    }
    // A fake told to fail returns before the base's Init, so the base never marks it as
    // initialised; the frame test relies on this for its broken pipeline.
    uint32_t Init() override {
        if (initFailures_ > 0) return initFailures_;
        return oxGfxPipeline::Init();
    }
    // With clearFlags at 0 no Clear call is made at all, so a test can count calls on the device
    // instead of looking for a clear with empty flags.
    uint32_t Render(oxGfxViewContext& context) override {
        Note(name_ + " render");
        // As the frame's first pipelines do: clear what the frame asks, then nothing more this frame.
        if (clearOn && context.clearFlags != 0)
            clearOn->Clear(context.clearFlags, context.clearColour, context.clearDepth, context.clearStencil);
        if (clearOn) context.clearFlags = 0;
        return 0;
    }
    // A result of 0 lets the frame go on to this pipeline's Render and PostRender; with any other
    // value set by a test, here 1, both are skipped for it.
    uint32_t PreRender(oxGfxViewContext&) override {
        Note(name_ + " prerender");
        return preRender;
    }
    uint32_t PostRender(oxGfxViewContext& context) override {
        Note(name_ + " postrender");
        return oxGfxPipeline::PostRender(context);
    }
    // The primitive is noted whatever the answer is, so held lists what was offered, not what was
    // kept: a pipeline answering 3 has entries too.
    uint32_t AddPrimitive(oxGfxPipelinePrimitive* primitive) override {
        held.push_back(primitive);
        return answer_;
    }
    // Leaves held as it is, so held keeps growing over repeated offers. Whether the removal
    // succeeds is up to letGo.
    bool RemovePrimitive(oxGfxPipelinePrimitive* primitive) override {
        removed.push_back(primitive);
        return letGo;
    }
    // Each updated primitive is noted, but only the last value is kept.
    uint32_t UpdatePrimitive(oxGfxPipelinePrimitive* primitive, uint32_t value) override {
        updated.push_back(primitive);
        updateValue = value;
        return 0;
    }
    void Submit(oxGfxViewContext&, oxGfxPipelinePrimitive* primitive) override {
        submitted.push_back(primitive);
    }
    // The pointer stays valid as long as the fake lives, since name_ does not change after
    // construction.
    const char* GetName() const override { return name_.c_str(); }

    // Plain pointers to primitives owned elsewhere. Once an instance is removed or a frame has
    // returned its display lists, the tests use only the sizes of these vectors and do not follow
    // the pointers.
    std::vector<oxGfxPipelinePrimitive*> held, removed, submitted, updated;
    uint32_t updateValue = 0;
    uint32_t preRender = 0;
    // Set to false to play a pipeline that refuses to give a primitive back, which makes the whole
    // removal fail.
    bool letGo = true;
    oxGfxPCDevice* clearOn = nullptr;  // clears the frame on this device when set

  private:
    std::string name_;
    uint32_t answer_;
    uint32_t initFailures_;
};

// The type is a parameter so that one fake can pass as plain geometry, as a heightmap or as a type
// the meta pipeline does not know.
struct FakeGeometry final : oxGfxSceneGeometry {
    explicit FakeGeometry(uint32_t parts, uint32_t type = kGfxGeometryType) : type(type) {
        // Invents a distinct non-null address per part: part 0 gets material 0x100 and
        // sub-geometry 0x200, part 1 gets 0x110 and 0x210. No object lies behind them, so they
        // serve for comparison only and must not be dereferenced. Null would not do, since a part
        // with a null sub-geometry is not offered.
        for (uint32_t i = 0; i < parts; ++i)
            entries.push_back({reinterpret_cast<oxGfxMaterial*>(uintptr_t{0x100 + 0x10 * i}),
                               reinterpret_cast<void*>(uintptr_t{0x200 + 0x10 * i})});
    }
    uint32_t GeometryType() const override { return type; }
    uint32_t SubGeometryCount() const override { return uint32_t(entries.size()); }
    // No range check: i must be below SubGeometryCount().
    oxGfxSubGeometryEntry SubGeometry(uint32_t i) const override { return entries[i]; }
    // The first part's material speaks for the whole geometry, or null when there are no parts.
    // The heightmap test expects its single primitive to carry this one.
    oxGfxMaterial* Material() const override { return entries.empty() ? nullptr : entries[0].material; }
    uint32_t type;
    std::vector<oxGfxSubGeometryEntry> entries;
};

// Pairs each level's geometry with the distance up to which it is drawn, nearest level first. The
// geometries are not owned and must outlive the instance's stay in the meta pipeline.
struct FakeLod final : oxGfxSceneGeometry {
    uint32_t GeometryType() const override { return kGfxLodType; }
    uint32_t LevelCount() const override { return uint32_t(levels.size()); }
    oxGfxSceneGeometry* LevelGeometry(uint32_t i) const override { return levels[i].first; }
    float PopDistance(uint32_t i) const override { return levels[i].second; }
    std::vector<std::pair<oxGfxSceneGeometry*, float>> levels;
};

// Geometry and position are public so a test can move the instance between frames. The geometry is
// not owned; the default null makes an instance that has none.
struct FakeInstance final : oxGfxSceneInstance {
    explicit FakeInstance(oxGfxSceneGeometry* g = nullptr) : geometry(g) {}
    oxGfxSceneGeometry* Geometry() const override { return geometry; }
    Vec4 WorldTranslation() const override { return translation; }
    oxGfxSceneGeometry* geometry;
    Vec4 translation = {0, 0, 0, 1};
};

class MetaPipelineTest : public WrappedDeviceTest {
  protected:
    // The globals are set before the meta pipeline is created, so whatever it does from its
    // constructor on sees this fixture's registry and log.
    MetaPipelineTest() {
        g_GfxPoolRegistry = &registry;
        g_Calls = &calls;
        EXPECT_EQ(log.Open(logPath.c_str()), 0u);
        g_GfxLog = &log;
        meta = new oxGfxMetaPipeline;
        meta->SetDevice(&wrapper);
    }
    // The meta pipeline goes first, while the registry, log and call list it or its pipelines may
    // still use are in place. Only then is the registry closed and are the pointers cleared, so
    // that none is left pointing into a destroyed fixture.
    ~MetaPipelineTest() override {
        delete meta;
        registry.Term();
        g_GfxPoolRegistry = nullptr;
        g_Calls = nullptr;
        g_GfxLog = nullptr;
    }
    // The new pipeline is handed to meta and not deleted here; use the returned pointer only while
    // meta lives. The order of the Add calls is the order in which the pipelines are asked.
    FakePipeline* Add(const char* name, uint32_t answer, uint32_t initFailures = 0) {
        auto* pipeline = new FakePipeline(name, answer, initFailures);
        meta->AddPipeline(pipeline);
        return pipeline;
    }
    // Follows next from the head, so the latest copy comes first; an instance without a chain
    // gives an empty vector. The result is a snapshot and goes stale when the instance is removed.
    std::vector<oxGfxPipelinePrimitive*> ChainOf(oxGfxSceneInstance* instance) {
        std::vector<oxGfxPipelinePrimitive*> chain;
        for (oxGfxPipelinePrimitive* p = meta->Chain(instance); p; p = p->next)
            chain.push_back(p);
        return chain;
    }
    // Counts the recorded device calls with the given id. Its users clear the device log first, so
    // calls made during setup do not count.
    uint32_t Scenes(compat::gfx::CallId id) { return uint32_t(Calls({id}).size()); }
    // Closes the log before reading so that anything still buffered is in the file. Call it when
    // the frames under test are done.
    std::string RenderLog() {
        log.Close();
        return zorva::test::ReadFile(logPath);
    }

    oxGfxPoolRegistry registry;
    std::vector<std::string> calls;
    // The order of these members matters: logPath is built from dir, and as members are destroyed
    // in reverse, the log goes before the directory that holds its file.
    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    oxGfxLog log;
    oxGfxMetaPipeline* meta = nullptr;
};

// One part goes to A, which keeps it and answers 1; a copy goes to B, which does the same; a
// second copy goes to C, which answers 3. That last copy has no taker and stays on the default
// pipeline, which makes three primitives from one part.
TEST_F(MetaPipelineTest, TwoPipelinesOfferingFurtherAndADeclineMakeThreePrimitives) {
    FakePipeline* a = Add("A", 1);
    FakePipeline* b = Add("B", 1);
    FakePipeline* c = Add("C", 3);
    meta->Init();
    EXPECT_TRUE(meta->Ready());
    ChannelCapture capture;
    FakeGeometry geometry(1);
    FakeInstance instance(&geometry);
    EXPECT_EQ(meta->AddInstanceCustom(&instance), 1u);  // the last pipeline asked declined
    // A result of 1 does not by itself mean a reported failure: nothing is logged here, while the
    // bare instance in the next test returns the same 1 along with a line.
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_EQ(meta->GeometryPool()->UseCount(), 3u);

    std::vector<oxGfxPipelinePrimitive*> chain = ChainOf(&instance);
    ASSERT_EQ(chain.size(), 3u);
    // The head is the last copy, on the default pipeline; then B's, then A's.
    EXPECT_EQ(chain[0]->pipeline, oxGfxDefaultPipeline());
    EXPECT_EQ(chain[1]->pipeline, b);
    EXPECT_EQ(chain[2]->pipeline, a);
    EXPECT_EQ(a->held, std::vector<oxGfxPipelinePrimitive*>{chain[2]});
    EXPECT_EQ(b->held, std::vector<oxGfxPipelinePrimitive*>{chain[1]});
    EXPECT_EQ(c->held, std::vector<oxGfxPipelinePrimitive*>{chain[0]});
    // A copy differs from its source only in its pipeline: material, part, geometry, instance and
    // level are the same on all three.
    for (oxGfxPipelinePrimitive* p : chain) {
        ASSERT_TRUE(p->IsKind(oxGfxPipelinePrimitive::kGeometry));
        auto* g = static_cast<oxGfxPipelinePrimitiveGeometry*>(p);
        EXPECT_EQ(g->material, geometry.entries[0].material);
        EXPECT_EQ(g->subGeometry, geometry.entries[0].subGeometry);
        EXPECT_EQ(g->geometry, &geometry);
        EXPECT_EQ(g->instance, &instance);
        EXPECT_EQ(g->level, 0u);
    }

    // Removal asks the holders (not the default pipeline) and gives all three back.
    EXPECT_EQ(meta->RemoveInstanceCustom(&instance), 0u);
    // Three primitives less the one on the default pipeline leave two requests. The sum does not
    // depend on which fakes were asked.
    EXPECT_EQ(a->removed.size() + b->removed.size() + c->removed.size(), 2u);
    EXPECT_EQ(meta->GeometryPool()->UseCount(), 0u);
    EXPECT_EQ(meta->InstanceCount(), 0u);
}

TEST_F(MetaPipelineTest, AnInstanceWithoutGeometryThatNobodyTakesIsReported) {
    Add("C", 3);
    meta->Init();
    ChannelCapture capture;
    FakeInstance bare;
    EXPECT_EQ(meta->AddInstanceCustom(&bare), 1u);
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"oxGfxMetaPipeline::AddInstanceCustom() - Failed."});
    // Even with no taker the instance keeps one plain primitive in its chain, so it still has to
    // be removed for the pool's count to return to 0.
    ASSERT_EQ(ChainOf(&bare).size(), 1u);
    EXPECT_TRUE(ChainOf(&bare)[0]->IsKind(oxGfxPipelinePrimitive::kPlain));
    EXPECT_EQ(meta->RemoveInstanceCustom(&bare), 0u);
    EXPECT_EQ(meta->PlainPool()->UseCount(), 0u);

    // Removing an instance that was never added counts as success, whereas a null instance is an
    // error for both calls.
    FakeInstance never;
    EXPECT_EQ(meta->RemoveInstanceCustom(&never), 0u);
    EXPECT_EQ(meta->RemoveInstanceCustom(nullptr), 1u);
    EXPECT_EQ(meta->AddInstanceCustom(nullptr), 1u);
    // A geometry type the meta pipeline does not handle also gives 1 but adds no line: the
    // captured count is still the single one from the bare instance.
    FakeGeometry unknown(1, MemoryOrderFourCC("ABCD"));
    FakeInstance odd(&unknown);
    EXPECT_EQ(meta->AddInstanceCustom(&odd), 1u);
    EXPECT_EQ(capture.Lines().size(), 1u);
}

TEST_F(MetaPipelineTest, APipelineThatKeepsItsPrimitiveStopsTheRemoval) {
    FakePipeline* a = Add("A", 0);
    meta->Init();
    FakeGeometry geometry(2);
    FakeInstance instance(&geometry);
    EXPECT_EQ(meta->AddInstanceCustom(&instance), 0u);
    // Two parts and a pipeline that answers 0 give one primitive per part and no copies.
    EXPECT_EQ(a->held.size(), 2u);
    a->letGo = false;
    // The refusal is passed on as 1, yet the instance is already out of the table, so no entry is
    // left from which to try the removal again.
    EXPECT_EQ(meta->RemoveInstanceCustom(&instance), 1u);
    EXPECT_EQ(meta->InstanceCount(), 0u);  // the entry is gone already
}

// An answer of 1 is treated differently for a heightmap: the same primitive moves on from A to B,
// which keeps it with 0, so the chain has one entry and names B. Plain geometry with these answers
// would end up with two.
TEST_F(MetaPipelineTest, HeightmapsTakeOnePrimitiveWithoutCopies) {
    FakePipeline* a = Add("A", 1);
    FakePipeline* b = Add("B", 0);
    meta->Init();
    FakeGeometry map(1, kGfxHeightmapType);
    FakeInstance instance(&map);
    EXPECT_EQ(meta->AddInstanceCustom(&instance), 0u);
    ASSERT_EQ(ChainOf(&instance).size(), 1u);
    oxGfxPipelinePrimitive* p = ChainOf(&instance)[0];
    EXPECT_TRUE(p->IsKind(oxGfxPipelinePrimitive::kHeightmap));
    EXPECT_EQ(p->pipeline, b);
    EXPECT_EQ(p->material, map.entries[0].material);
    EXPECT_EQ(a->held.size(), 1u);
    EXPECT_EQ(meta->RemoveInstanceCustom(&instance), 0u);
    EXPECT_EQ(meta->HeightmapPool()->UseCount(), 0u);
}

// A substitution draws a material copy in place of one of the instance's materials: its primitives are
// offered again with the copy, which they hold until another copy replaces it or the instance leaves; the
// same pair posted again only tells the pipeline of the change.
TEST_F(MetaPipelineTest, ASubstituteIsDrawnInPlaceOfItsMaterialAndHeldUntilTheInstanceLeaves) {
    FakePipeline* a = Add("A", 0);
    meta->Init();
    FakeGeometry geometry(2);
    FakeInstance instance(&geometry);
    meta->AddInstanceCustom(&instance);
    oxGfxMaterial* own = geometry.entries[0].material;
    // These materials live on the stack and start with no references, so the counts below are
    // exactly what the primitives hold. The instance must be removed before the test ends, or a
    // primitive would still point at a destroyed material.
    oxGfxMaterial first, second;
    EXPECT_EQ(meta->Substitute(&instance, own, &first), 0u);
    std::vector<oxGfxPipelinePrimitive*> chain = ChainOf(&instance);
    ASSERT_EQ(chain.size(), 2u);
    // The chain's order after the new offer is not assumed: the primitive whose original is set is
    // the patched one, and the other is the untouched part.
    oxGfxPipelinePrimitive* patched = chain[0]->original ? chain[0] : chain[1];
    oxGfxPipelinePrimitive* kept = patched == chain[0] ? chain[1] : chain[0];
    EXPECT_EQ(patched->material, &first);
    EXPECT_EQ(patched->original, own);
    EXPECT_EQ(kept->material, geometry.entries[1].material);
    EXPECT_EQ(kept->original, nullptr);
    EXPECT_EQ(first.RefCount(), 1);
    // Both parts were withdrawn, not just the patched one: a new copy sends the whole instance
    // round again.
    EXPECT_EQ(a->removed.size(), 2u);  // offered again

    // The same pair again causes no removal: the count stays at 2, and the one primitive holding
    // the copy gets an update instead.
    EXPECT_EQ(meta->Substitute(&instance, own, &first), 0u);
    EXPECT_EQ(a->removed.size(), 2u);
    ASSERT_EQ(a->updated.size(), 1u);
    EXPECT_EQ(a->updated[0]->material, &first);

    EXPECT_EQ(meta->Substitute(&instance, own, &second), 0u);
    // The primitive found earlier is still in use and now holds the second copy. Its reference
    // moved along: first drops from 1 to 0 and second rises from 0 to 1.
    EXPECT_EQ(patched->material, &second);
    EXPECT_EQ(first.RefCount(), 0);
    EXPECT_EQ(second.RefCount(), 1);
    // Counts the successful calls, so the repeated pair is included.
    EXPECT_EQ(meta->SubstitutionCount(), 3u);

    FakeInstance absent;
    // Neither refused call may leave a reference behind, or second would not be back at 0 after
    // the removal below.
    EXPECT_EQ(meta->Substitute(&absent, own, &second), 1u);
    EXPECT_EQ(meta->Substitute(&instance, own, nullptr), 1u);
    EXPECT_EQ(meta->RemoveInstanceCustom(&instance), 0u);
    EXPECT_EQ(second.RefCount(), 0);
}

TEST_F(MetaPipelineTest, ReassignAndUpdateOne) {
    FakePipeline* a = Add("A", 0);
    meta->Init();
    FakeGeometry geometry(2);
    FakeInstance instance(&geometry);
    meta->AddInstanceCustom(&instance);
    EXPECT_EQ(meta->Reassign(&instance), 0u);
    // Both primitives are withdrawn and offered once more. As held is never shortened, it shows 2
    // + 2 = 4.
    EXPECT_EQ(a->removed.size(), 2u);
    EXPECT_EQ(a->held.size(), 4u);
    EXPECT_EQ(a->drawnThisFrame, 1u);
    // Material and instance together pick out one of the two primitives, and the value reaches the
    // pipeline unchanged.
    EXPECT_EQ(meta->UpdateOne(geometry.entries[0].material, &instance, 9), 0u);
    ASSERT_EQ(a->updated.size(), 1u);
    EXPECT_EQ(a->updated[0]->material, geometry.entries[0].material);
    EXPECT_EQ(a->updateValue, 9u);
    FakeInstance absent;
    // An instance that is not in the table makes both calls fail with 1.
    EXPECT_EQ(meta->Reassign(&absent), 1u);
    EXPECT_EQ(meta->UpdateOne(nullptr, &absent, 1), 1u);
}

// A GLOD with pop distances 100 and 400 seen from the origin (w = 1) with a field of view of pi/3:
// squared distances scale by tan^2(pi/6) = 1/3.
TEST_F(MetaPipelineTest, LevelOfDetailFollowsTheScaledSquaredDistance) {
    FakePipeline* a = Add("A", 0);
    meta->Init();
    FakeGeometry near(1), far(1);
    FakeLod lod;
    lod.levels = {{&near, 100.0f}, {&far, 400.0f}};
    FakeInstance instance(&lod);
    ASSERT_EQ(meta->AddInstanceCustom(&instance), 0u);
    ASSERT_EQ(ChainOf(&instance).size(), 2u);
    oxGfxCamera camera;
    camera.position = {0, 0, 0, 1};
    camera.fieldOfView = 3.14159265358979f / 3.0f;
    oxGfxSceneView view;
    view.camera = &camera;

    // After scaling by a third, 297 gives 99, below 100, so level 0; 303 gives 101, past 100 but
    // below 400, so level 1; 1203 gives 401, past the last distance, so nothing is drawn. The
    // values stay clear of the limits because the factor is rounded.
    const struct {
        float squaredDistance;
        int level;  // -1: nothing submitted
    } cases[] = {{297, 0}, {303, 1}, {1203, -1}};
    for (const auto& c : cases) {
        a->submitted.clear();
        // With the camera at the origin, an offset along x by the root gives back the wanted
        // squared distance.
        instance.translation = {std::sqrt(c.squaredDistance), 0, 0, 1};
        // Must be set again before each frame, because Render clears the mark, as the check after
        // it shows.
        instance.renderFlags |= oxGfxSceneInstance::kVisibleThisFrame;
        meta->Render(view);
        EXPECT_FALSE(instance.renderFlags & oxGfxSceneInstance::kVisibleThisFrame);
        if (c.level < 0) {
            EXPECT_TRUE(a->submitted.empty()) << c.squaredDistance;
        } else {
            // The chain holds a primitive for each level, but a frame submits just the one whose
            // level fits.
            ASSERT_EQ(a->submitted.size(), 1u) << c.squaredDistance;
            EXPECT_EQ(a->submitted[0]->level, uint16_t(c.level));
        }
    }
    // An instance not marked visible is not submitted at all.
    a->submitted.clear();
    meta->Render(view);
    EXPECT_TRUE(a->submitted.empty());

    // The camera manager's current camera wins over the view's.
    oxGfxCameraManager cameras;
    cameras.InitCameraSets(8);
    cameras.currentIndex = 0;
    cameras.sets[0][0].position = {std::sqrt(297.0f), 0, 0, 1};
    g_GfxCameraManager = &cameras;
    instance.translation = {0, 0, 0, 1};
    instance.renderFlags |= oxGfxSceneInstance::kVisibleThisFrame;
    meta->Render(view);
    // Reset before the checks: a failing ASSERT returns at once and would leave the global
    // pointing at a local that is gone.
    g_GfxCameraManager = nullptr;
    ASSERT_EQ(a->submitted.size(), 1u);
    EXPECT_EQ(a->submitted[0]->level, 0u);
}

TEST_F(MetaPipelineTest, LevelsOfDetailSetsAreDrawnThroughTheirViews) {
    FakePipeline* a = Add("A", 0);
    meta->Init();
    // The pool is created before the inner block and destroyed after it, so every geometry in the
    // block can still return its primitives to it.
    oxGfxPrimitivePool::Create();
    {
        oxGfxMaterial material;
        material.AddRef();  // held by the test: the geometries never give it back to a manager
        oxGfxGenericPrimitive part;
        oxGfxGenericGeometry levels[3];
        oxGfxGenericLod lod;
        for (uint32_t i = 0; i < 3; ++i) {
            ASSERT_EQ(levels[i].AttachResource(&part, &material), 0u);
            // The test's own reference, as with the material: the set's reference is then never
            // the last one on an object that lives on the stack.
            levels[i].AddRef();
            ASSERT_TRUE(lod.AddLevel(&levels[i], i == 0 ? 100.0f : i == 1 ? 400.0f : 1600.0f));
        }
        std::unique_ptr<oxGfxSceneGeometry> view = oxGfxMakeSceneGeometry(&lod);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->LevelCount(), 3u);
        EXPECT_EQ(view->LevelGeometry(1)->SubGeometry(0).material, &material);
        // Compared with the record held by the level itself, not with the part that was passed to
        // AttachResource.
        EXPECT_EQ(view->LevelGeometry(1)->SubGeometry(0).subGeometry, levels[1].SubGeometries()[0].primitive);
        // A resource that is not a geometry gets no view.
        EXPECT_EQ(oxGfxMakeSceneGeometry(&material), nullptr);

        FakeInstance instance(view.get());
        ASSERT_EQ(meta->AddInstanceCustom(&instance), 0u);
        ASSERT_EQ(ChainOf(&instance).size(), 3u);
        oxGfxCamera camera;
        camera.position = {0, 0, 0, 1};
        camera.fieldOfView = 3.14159265358979f / 3.0f;  // the squared distance counts a third
        oxGfxSceneView sceneView;
        sceneView.camera = &camera;
        // Here d is the distance after scaling, against limits of 100, 400 and 1600: 390 falls in
        // the second level, 1610 is past the last one and 90 is in the first. Ending on the
        // nearest level shows that a frame with nothing drawn has no effect on the next.
        const struct {
            float d;
            int level;                                // -1: nothing drawn
        } cases[] = {{390, 1}, {1610, -1}, {90, 0}};  // clear of the pop distances: the factor rounds
        for (const auto& c : cases) {
            a->submitted.clear();
            // The factor 3 cancels the camera's third: for d = 390 the squared distance is 1170,
            // which scales back to about 390.
            instance.translation = {std::sqrt(3 * c.d), 0, 0, 1};
            instance.renderFlags |= oxGfxSceneInstance::kVisibleThisFrame;
            meta->Render(sceneView);
            if (c.level < 0) {
                EXPECT_TRUE(a->submitted.empty()) << c.d;
            } else {
                ASSERT_EQ(a->submitted.size(), 1u) << c.d;
                EXPECT_EQ(a->submitted[0]->level, uint16_t(c.level)) << c.d;
            }
        }
        // Removed while the view and the levels still exist, since the primitives refer to them.
        meta->RemoveInstanceCustom(&instance);
    }  // the set, then the levels, give back what they hold
    oxGfxPrimitivePool::Destroy();
}

// A part whose primitive record was refused keeps its place in the geometry but no pipeline gets it: it
// would be drawn with no vertex declaration and a stride of 0.
TEST_F(MetaPipelineTest, APrimitiveRefusedAtLoadIsNeverOffered) {
    FakePipeline* a = Add("A", 0);
    meta->Init();
    oxGfxPrimitivePool::Create();
    {
        oxGfxMaterial material;
        material.AddRef();
        oxGfxGenericPrimitive good;
        oxGfxGenericPrimitive refused;
        // An empty node is enough to make the load fail and leave the record marked as refused.
        EXPECT_EQ(refused.Load(oxXMBNode()), 1u);
        EXPECT_TRUE(refused.refused);
        oxGfxGenericGeometry geometry;
        // Receives the record that the geometry holds for the good part, which is what the
        // primitive is compared with later.
        oxGfxGenericPrimitive* drawn = nullptr;
        ASSERT_EQ(geometry.AttachResource(&good, &material, &drawn), 0u);
        ASSERT_EQ(geometry.AttachResource(&refused, &material), 0u);
        geometry.AddRef();
        std::unique_ptr<oxGfxSceneGeometry> view = oxGfxMakeSceneGeometry(&geometry);
        ASSERT_NE(view, nullptr);
        // The refused part still counts, so the indices of the other parts do not shift; a null
        // sub-geometry marks it as not to be drawn.
        ASSERT_EQ(view->SubGeometryCount(), 2u);
        EXPECT_EQ(view->SubGeometry(1).subGeometry, nullptr);
        FakeInstance instance(view.get());
        ASSERT_EQ(meta->AddInstanceCustom(&instance), 0u);
        const std::vector<oxGfxPipelinePrimitive*> chain = ChainOf(&instance);
        ASSERT_EQ(chain.size(), 1u);
        EXPECT_EQ(static_cast<oxGfxPipelinePrimitiveGeometry*>(chain[0])->subGeometry, drawn);
        EXPECT_EQ(a->held.size(), 1u);
        meta->RemoveInstanceCustom(&instance);
    }
    oxGfxPrimitivePool::Destroy();
}

TEST_F(MetaPipelineTest, AFrameBracketsEveryPipelineInOneSceneAndSkipsTheUninitialised) {
    FakePipeline* a = Add("A", 3);
    FakePipeline* broken = Add("Broken", 3, 1);
    // C stops at its PreRender, so only that call shows up for it in the expected list, while A
    // goes through all three.
    FakePipeline* c = Add("C", 3);
    c->preRender = 1;
    meta->Init();
    EXPECT_FALSE(meta->Ready());
    EXPECT_EQ(broken->initialised, 0u);
    // Drops the device calls made so far, so that the counts below belong to the two frames alone.
    Log().Clear();
    oxGfxSceneView view;
    meta->Render(view);
    meta->Render(view);
    // Two frames give two scenes, although several pipelines take part: the bracket is around the
    // frame, not around each pipeline.
    EXPECT_EQ(Scenes(compat::gfx::CallId::BeginScene), 2u);
    EXPECT_EQ(Scenes(compat::gfx::CallId::EndScene), 2u);
    const std::vector<std::string> frame = {"A prerender", "A render", "A postrender", "C prerender"};
    std::vector<std::string> twice = frame;
    twice.insert(twice.end(), frame.begin(), frame.end());
    EXPECT_EQ(calls, twice);
    EXPECT_EQ(meta->FrameCounter(), 2u);
    (void)a;
    const std::string text = RenderLog();
    const std::string line = "WARNING : oxGfxMetaPipeline::Render() - Broken not initialised, not drawn";
    ASSERT_NE(text.find(line), std::string::npos);
    // Searching from one character past the first hit finds a second copy of the line if there is
    // one. Two frames were drawn, so this shows the warning is not repeated per frame.
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);  // reported once
}

// A query released by the frame's ageing.
struct AgedQuery final : oxGfxOcclusionQuery {
    explicit AgedQuery(std::vector<uint32_t>& log) : released(log) {}
    void Release() override { released.push_back(id); }
    std::vector<uint32_t>& released;
};

// Each frame drops the queries that reached their age limit, then stamps those to be issued: a query
// issued every frame lives on, one no longer issued goes once its limit has passed since its last issue.
TEST_F(MetaPipelineTest, AFrameAgesTheTimedCaches) {
    Add("A", 3);
    meta->Init();
    std::vector<uint32_t> released;
    auto* list = new oxGfxQueryList;
    for (uint32_t id : {1u, 2u}) {
        auto* query = new AgedQuery(released);
        query->id = id;
        // State 1 means the query is to be issued, which renews its stamp in every frame; state 0
        // leaves the stamp as it is.
        query->state = 1;
        query->ageLimit = 3;
        list->queries.push_back(query);
    }
    meta->AddTimedCache(list);
    EXPECT_EQ(meta->TimedCacheCount(), 1u);
    oxGfxSceneView view;
    for (int frame = 0; frame < 5; ++frame)
        meta->Render(view);
    // Five frames exceed the limit of 3, yet nothing is released: each frame stamps both queries
    // anew, so their age at the next check is only 1.
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(list->queries[1]->stampedFrame, 5u);
    // From here the second query keeps its stamp of 5. Its age is 1 in frame 6, 2 in frame 7 and 3
    // in frame 8, where it reaches the limit and is released. The first one is still stamped each
    // time and stands at 8 in the end.
    list->queries[1]->state = 0;  // last issued in frame 5
    meta->Render(view);           // 6
    meta->Render(view);           // 7
    EXPECT_TRUE(released.empty());
    meta->Render(view);  // 8: three frames old
    EXPECT_EQ(released, (std::vector<uint32_t>{2}));
    ASSERT_EQ(list->queries.size(), 1u);
    EXPECT_EQ(list->queries[0]->id, 1u);
    EXPECT_EQ(list->queries[0]->stampedFrame, 8u);
}

TEST_F(MetaPipelineTest, AnEmptyListDrawsNothing) {
    meta->Init();
    oxGfxSceneView view;
    Log().Clear();
    meta->Render(view);
    // With no pipeline in the list the frame does not even open a scene on the device.
    EXPECT_EQ(Scenes(compat::gfx::CallId::BeginScene), 0u);
    EXPECT_EQ(Scenes(compat::gfx::CallId::EndScene), 0u);
}

TEST_F(MetaPipelineTest, DisplayListsLiveForOneFrame) {
    FakePipeline* a = Add("A", 1);
    FakePipeline* b = Add("B", 0);
    meta->Init();
    // The group holds the shared display list of its layout, declared on the device.
    oxGfxVertexDeclarationManager layouts;
    // Sets the global resource device for the length of the test and resets it in the destructor,
    // so an early return from a failed ASSERT resets it too. It is declared before the group and
    // thus destroyed after it, so the group still has its device when it goes.
    struct DeviceForResources {
        explicit DeviceForResources(compat::gfx::IDevice* device) { oxGfxSetResourceDevice(device); }
        ~DeviceForResources() { oxGfxSetResourceDevice(nullptr); }
    } resources(raw);
    oxGfxDisplayListGroup group;
    oxGfxAlignedVector<uint32_t> layout;
    layout.PushBack(MakeVertexElement(2, 0, 0, 0, 0));  // a position
    ASSERT_EQ(group.Init(layout), 0u);
    // Only the addresses matter here: each one serves as a display list to be told apart from the
    // others.
    int lists[3];
    for (int& list : lists)
        group.Add(&list);
    EXPECT_EQ(meta->AddDisplayLists(&group), 0u);
    ASSERT_EQ(b->held.size(), 3u);
    for (oxGfxPipelinePrimitive* p : b->held) {
        EXPECT_TRUE(p->IsKind(oxGfxPipelinePrimitive::kDisplayList));
        // Display lists belong to no instance of the scene, so their primitives all carry one
        // shared instance.
        EXPECT_EQ(p->instance, oxGfxMetaPipeline::DisplayListInstance());
        EXPECT_EQ(p->next, nullptr);  // copies are not linked to the kept primitive
    }
    // The lists are offered in the order they were added to the group.
    EXPECT_EQ(static_cast<oxGfxPipelinePrimitiveDisplayList*>(b->held[1])->displayList, &lists[1]);
    // For each of the three lists A keeps one primitive and lets the offer go on, and B keeps a
    // copy: 3 x 2 = 6.
    EXPECT_EQ(meta->DisplayListPool()->UseCount(), 6u);
    oxGfxSceneView view;
    meta->Render(view);
    // The frame has returned all six, so the pointers in held are no longer to be followed, and a
    // list wanted in the next frame has to be added again.
    EXPECT_EQ(meta->DisplayListPool()->UseCount(), 0u);
    (void)a;
}

TEST_F(MetaPipelineTest, MessagesReachEveryPipelineThenItsChildren) {
    // The least a child needs to be accepted; only its message handler leaves a trace.
    struct Child final : oxGfxSubPipeline {
        uint32_t HandleMessage(oxGfxMessage*) override {
            Note("child message");
            return 0;
        }
        uint32_t Init() override { return 0; }
        uint32_t Terminate() override { return 0; }
        uint32_t Render(oxGfxViewContext&) override { return 0; }
        bool HasWork() override { return false; }
        uint32_t AddPrimitive(oxGfxPipelinePrimitive*) override { return 3; }
        bool RemovePrimitive(oxGfxPipelinePrimitive*) override { return false; }
        void Submit(oxGfxViewContext&, oxGfxPipelinePrimitive*) override {}
    };
    FakePipeline* a = Add("A", 3);
    Add("B", 3);
    a->AddChild(new Child);
    // Init was not called, so messages reach pipelines that are not initialised as well. The null
    // message is fine here because the fakes do not look at it.
    EXPECT_EQ(meta->HandleMessage(nullptr), 0u);
    // The child comes directly after its parent and before B, so each pipeline's children are
    // served before the next pipeline.
    EXPECT_EQ(calls, (std::vector<std::string>{"A message", "child message", "B message"}));
}

// The scene's visibility set holds the scene's instances of the frame, each marked shown this frame (bit
// 0) and shown in the frame before (bit 1); an instance removed from the scene leaves the set.
TEST_F(MetaPipelineTest, TheScenesVisibilitySetMarksItsInstancesEachFrame) {
    Add("A", 3);
    meta->Init();
    meta->refCount += 1;  // the fixture keeps its own use
    FakeGeometry geometry(1);
    FakeInstance shown(&geometry), hidden(&geometry);
    hidden.flags |= oxGfxInstance::kHidden;
    meta->AddInstanceCustom(&shown);
    meta->AddInstanceCustom(&hidden);
    {
        oxGfxSceneMetaPipeline scenePipeline(meta);
        oxGfxScene scene;
        // A reference, not a copy, so the loop sees the set as each frame leaves it.
        const oxGfxVisibilitySet& set = scenePipeline.View().visibility;
        struct Frame {
            bool hideShown, hideHidden, removeHidden;
            uint32_t members, shownMarks, hiddenMarks;
        };
        // Each word moves from frame to frame: the first instance goes 0x1, 0x3, 0x2 and then 0x0,
        // since by the fourth frame it has been hidden for two. The second would reach 0x3 there
        // if it were still in the scene; that it stays at 0x1 shows that a removed instance is not
        // marked any more.
        const Frame frames[] = {
            {false, true, false, 2, 0x1, 0x0},  // one shown, one hidden
            {false, true, false, 2, 0x3, 0x0},  // shown again: both bits
            {true, false, false, 2, 0x2, 0x1},  // swapped: the first keeps only its last frame
            {true, false, true, 1, 0x0, 0x1},   // the second removed: not in the set, its word untouched
        };
        for (const Frame& f : frames) {
            // Assigns the whole flags word, so no mark from the frame before carries over.
            shown.flags = f.hideShown ? oxGfxInstance::kHidden : 0;
            hidden.flags = f.hideHidden ? oxGfxInstance::kHidden : 0;
            if (f.removeHidden) meta->RemoveInstanceCustom(&hidden);
            scenePipeline.Render(scene, 0);
            // A hidden instance is still a member, hence 2 in the first three frames; only the
            // removal lowers the count.
            EXPECT_EQ(set.members.Count(), f.members);
            EXPECT_EQ(shown.visibility, f.shownMarks);
            EXPECT_EQ(hidden.visibility, f.hiddenMarks);
        }
    }
    meta->RemoveInstanceCustom(&shown);
    // The scene pipeline has given back its use on leaving the block, and the one left belongs to
    // the fixture, which deletes meta itself.
    EXPECT_EQ(meta->refCount, 1u);
}

// A scene's frame clears with the scene's own flags and colour: nothing for a scene drawn over another's
// frame, colour and depth in the scene's colour for one that starts the frame.
TEST_F(MetaPipelineTest, TheScenesClearFlagsAndColourReachTheDevice) {
    FakePipeline* first = Add("A", 3);
    first->clearOn = &wrapper;
    meta->Init();
    meta->refCount += 1;  // the fixture keeps its own use
    {
        oxGfxSceneMetaPipeline scenePipeline(meta);
        oxGfxScene scene;
        struct Case {
            uint32_t flags, colour;
            bool cleared;
            uint32_t deviceFlags, deviceColour;  // the wrapper swaps the colour's red and blue bytes
        };
        const uint32_t all =
            compat::gfx::kClearTarget | compat::gfx::kClearZBuffer | compat::gfx::kClearStencil;
        // Flags of 3 reach the device as target, depth and stencil together. In 0xFF102030 the
        // outer colour bytes 10 and 30 change places, giving 0xFF302010, while alpha and green
        // stay; black is the same either way. Flags of 0 must give no call, whatever the colour.
        const Case cases[] = {
            {3, 0xFF102030u, true, all, 0xFF302010u},
            {3, 0xFF000000u, true, all, 0xFF000000u},
            {0, 0xFF102030u, false, 0, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.flags);
            scene.clearFlags = c.flags;
            scene.clearColour = c.colour;
            // Cleared for each case, so that the count below is that of a single frame.
            Log().Clear();
            scenePipeline.Render(scene, 0);
            const std::vector<compat::gfx::Call> clears = Calls({compat::gfx::CallId::Clear});
            ASSERT_EQ(clears.size(), c.cleared ? 1u : 0u);
            // With no Clear recorded there are no arguments to read.
            if (!c.cleared) continue;
            // Arguments 2 and 3 of the recorded call are its flags and its colour.
            EXPECT_EQ(clears[0].U32At(2), c.deviceFlags);
            EXPECT_EQ(clears[0].U32At(3), c.deviceColour);
        }
    }
    EXPECT_EQ(meta->refCount, 1u);
}

// The scene drawing a frame becomes every pipeline's current scene first, so a pipeline whose filter names
// one scene draws in that scene only.
TEST_F(MetaPipelineTest, TheDrawingSceneBecomesEveryPipelinesCurrentScene) {
    FakePipeline* everywhere = Add("A", 3);
    FakePipeline* filtered = Add("B", 3);
    meta->Init();
    meta->refCount += 1;  // the fixture keeps its own use
    {
        oxGfxSceneMetaPipeline scenePipeline(meta);
        oxGfxScene sceneA, sceneB;
        filtered->sceneFilter.PushBack(&sceneB);
        // Going back to the first scene shows that the current scene is set for each frame: the
        // filtered pipeline answers no, yes, no. The other one has an empty filter and draws in
        // all three.
        for (oxGfxScene* scene : {&sceneA, &sceneB, &sceneA}) {
            scenePipeline.Render(*scene, 0);
            EXPECT_EQ(everywhere->currentScene, scene);
            EXPECT_EQ(filtered->currentScene, scene);
            EXPECT_TRUE(everywhere->DrawsInCurrentScene());
            EXPECT_EQ(filtered->DrawsInCurrentScene(), scene == &sceneB);
        }
    }
    EXPECT_EQ(meta->refCount, 1u);
}

// A stand-in post effect: only its references matter here.
class StubEffect final : public oxGfxResource {
  public:
    // Takes a reference of its own, so that the scene giving back its reference never brings the
    // count of a stack object to 0.
    StubEffect() : oxGfxResource(MemoryOrderFourCC("FXST")) { AddRef(); }
    uint32_t RestoreDeviceObjects() override { return 0; }
    uint32_t ReleaseDeviceObjects() override { return 0; }
    uint32_t Unload(oxGfxResourceManager&) override { return 0; }
    uint32_t LoadFromNode(const oxXMBNode&, oxGfxResourceManager&) override { return 0; }
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override { return nullptr; }
};

// Kept at namespace level because the two hooks below are lambdas without captures and can reach
// the effects and the results only this way.
StubEffect* s_StageEffect = nullptr;
StubEffect* s_StrayEffect = nullptr;
std::vector<std::pair<uint32_t, uint32_t>> s_ChainsRun;  // tag, effects

// The effects posted to a scene for a frame run as chains: each group after the pipeline its key names,
// key 0's group once at the end of the frame, a group whose key names no pipeline not at all.
TEST_F(MetaPipelineTest, TheScenesEffectGroupsRunAsChainsAfterThePipelineOfTheirKey) {
    Add("A", 3);
    meta->Init();
    meta->refCount += 1;  // the fixture keeps its own use
    {
        oxGfxSceneMetaPipeline scenePipeline(meta);
        oxGfxScene scene;
        StubEffect atStage, atEnd, atEnd2, stray;
        s_StageEffect = &atStage;
        s_StrayEffect = &stray;
        // The fakes are all built with the tag PTST, so that key names pipeline A. NONE matches no
        // pipeline, and 0 puts the effect in the group for the end of the frame.
        oxGfxScene::effectKey = [](oxGfxResource* effect) -> uint32_t {
            if (effect == s_StageEffect) return MemoryOrderFourCC("PTST");
            return effect == s_StrayEffect ? MemoryOrderFourCC("NONE") : 0u;
        };
        // Records each chain's tag and number of effects in place of drawing it, which is enough
        // to check grouping and order.
        g_GfxPostFxRunner = [](oxGfxPostFxChain& chain, oxGfxViewContext&) -> uint32_t {
            s_ChainsRun.emplace_back(chain.tag, chain.count);
            return 0;
        };
        s_ChainsRun.clear();
        for (StubEffect* effect : {&atStage, &stray, &atEnd, &atEnd2})
            ASSERT_EQ(scene.AddEffect(effect), 0u);
        scenePipeline.Render(scene, 0);
        // Four effects give two chains: the one for A with a single effect, then the closing one
        // with two. The stray effect's group does not appear.
        const std::vector<std::pair<uint32_t, uint32_t>> expected = {{MemoryOrderFourCC("PTST"), 1u},
                                                                     {0u, 2u}};
        EXPECT_EQ(s_ChainsRun, expected);
        // After the frame the meta pipeline still offers the closing group, the one with key 0; a
        // frame without effects resets it to null, as checked below.
        EXPECT_EQ(meta->FramePostEffects()->tag, 0u);
        // Without effects the next frame runs no chain.
        scene.ClearEffects();
        s_ChainsRun.clear();
        scenePipeline.Render(scene, 0);
        EXPECT_TRUE(s_ChainsRun.empty());
        EXPECT_EQ(meta->FramePostEffects(), nullptr);
        // Both hooks are global, so they are reset to keep later tests from running them.
        oxGfxScene::effectKey = nullptr;
        g_GfxPostFxRunner = nullptr;
    }
    EXPECT_EQ(meta->refCount, 1u);
}

}  // namespace
